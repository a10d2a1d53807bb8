/*
 * Connects the indicators service to the host. The handlers forward a tool call to one service
 * method and, for some tools, turn the result into a short activity line; they keep no state
 * beyond the shared service pointer. Registration pairs a spec with its handler, in a fixed order.
 * topics() must run before start(): it records the series registries that start() hands to the
 * task which stops them at its end.
 */
#include "indicators/tools/indicators_module.hpp"

#include "indicators/series/series_topic.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "host/invoker.hpp"
#include "indicators/series_params.hpp"
#include "indicators/service/service_messages.hpp"
#include "indicators/tools/indicators_tool_specs.hpp"

namespace corvane::indicators {

using host::ToolContext;
using host::ToolFuture;

// list() answers directly, with no co_await, so the co_return is what makes this a coroutine.
ToolFuture<IndicatorsListOutput> ListHandler::run(Input, ToolContext&) const { co_return service->list(); }

std::optional<std::string> ListHandler::summary(const Output& out) const {
  return fmt::format("{} built-in, {} custom", out.builtins.size(), out.custom.size());
}

namespace {

// Gives no summary for a detail without a custom part. A custom indicator titled EMA cross at
// version 3 reads "EMA cross v3".
std::optional<std::string> versioned_title(const IndicatorDetail& d) {
  if (!d.custom) return std::nullopt;
  return fmt::format("{} v{}", d.custom->spec.title, d.custom->version);
}

}  // namespace

// The built-in part is tested first; a detail with neither part ends as nullopt through
// versioned_title.
std::optional<std::string> GetHandler::summary(const Output& out) const {
  if (out.builtin) return out.builtin->spec.title;
  return versioned_title(out);
}

std::optional<std::string> CreateCustomHandler::summary(const Output& out) const {
  if (!out.custom) return std::nullopt;
  return fmt::format("{} ({})", out.custom->spec.title, out.custom->id);
}

std::optional<std::string> UpdateCustomHandler::summary(const Output& out) const { return versioned_title(out); }

ToolFuture<IndicatorDetail> GetHandler::run(Input input, ToolContext&) const {
  co_return co_await service->get(std::move(input.id), input.version);
}

// The input is moved whole into the service. The context is a reference, so it must still be alive
// when the body reads the origin and start time from it.
ToolFuture<IndicatorDetail> CreateCustomHandler::run(Input input, ToolContext& ctx) const {
  co_return co_await service->create_custom(std::move(input), ctx.origin, ctx.started_at);
}

ToolFuture<IndicatorDetail> UpdateCustomHandler::run(Input input, ToolContext& ctx) const {
  co_return co_await service->update_custom(std::move(input), ctx.origin, ctx.started_at);
}

ToolFuture<DeleteCustomOutput> DeleteCustomHandler::run(Input input, ToolContext&) const {
  co_return co_await service->delete_custom(std::move(input));
}

ToolFuture<IndicatorSeries> ComputeHandler::run(Input input, ToolContext&) const {
  co_return co_await service->compute(std::move(input));
}

std::optional<std::string> ComputeHandler::summary(const Output& out) const {
  // {:.0f} rounds the time to whole milliseconds: 12.6 shows as 13 ms, and 0.4 as 0 ms.
  return fmt::format("{} on {} {}: {} bars, {:.0f} ms", out.spec.short_name, out.instrument.str(), out.tf.to_string(),
                     out.bars, out.compute_ms);
}

ToolFuture<IndicatorSeries> PreviewHandler::run(Input input, ToolContext&) const {
  co_return co_await service->preview(std::move(input));
}

std::optional<std::string> PreviewHandler::summary(const Output& out) const {
  return fmt::format("{}: {} bars, {:.0f} ms", out.spec.short_name, out.bars, out.compute_ms);
}

ToolFuture<ReachOutput> ReachHandler::run(Input input, ToolContext&) const {
  co_return co_await service->reach(std::move(input));
}

namespace {

// Handler{service} is aggregate initialisation, so a handler type needs the service pointer as its
// first field. The handler is shared as const, which is why run and summary are const and per-call
// state belongs in the coroutine.
template <class Handler>
std::expected<void, host::RegisterError> add_tool(host::ToolRegistry& registry, host::ToolSpec spec,
                                                  const std::shared_ptr<IndicatorService>& service) {
  auto handler = std::make_shared<const Handler>(Handler{service});
  return registry.register_tool(host::make_tool(std::move(spec), std::move(handler)));
}

// Waits until aborted; its end stops the live series of the topics built.
boost::asio::awaitable<void> stop_live_series_at_end(std::vector<std::weak_ptr<SeriesTasks>> registries) {
  // The work sits in a destructor so that it runs however the coroutine ends, whether by an
  // exception from the wait or by its frame being destroyed. A registry whose topic is already
  // gone fails to lock and is skipped.
  struct StopAll {
    std::vector<std::weak_ptr<SeriesTasks>> registries;
    ~StopAll() {
      for (auto& weak : registries)
        if (auto r = weak.lock()) r->stop_all();
    }
  };
  // Built before the wait, so that an abort during the wait finds it in place.
  StopAll stop{std::move(registries)};
  // A timer of the runtime's own context: dropped with it, so the wait holds nothing alive.
  boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
  co_await forever.async_wait(boost::asio::use_awaitable);
}

}  // namespace

// The first refusal is returned at once. If compute_spec() is refused, the five tools before it
// stay registered and the two after it are not tried.
std::expected<void, host::RegisterError> IndicatorsModule::register_tools(host::ToolRegistry& registry) {
  // In registration order.
  if (auto r = add_tool<ListHandler>(registry, list_spec(), service_); !r) return r;
  if (auto r = add_tool<GetHandler>(registry, get_spec(), service_); !r) return r;
  if (auto r = add_tool<CreateCustomHandler>(registry, create_custom_spec(), service_); !r) return r;
  if (auto r = add_tool<UpdateCustomHandler>(registry, update_custom_spec(), service_); !r) return r;
  if (auto r = add_tool<DeleteCustomHandler>(registry, delete_custom_spec(), service_); !r) return r;
  if (auto r = add_tool<ComputeHandler>(registry, compute_spec(), service_); !r) return r;
  if (auto r = add_tool<PreviewHandler>(registry, preview_spec(), service_); !r) return r;
  return add_tool<ReachHandler>(registry, reach_spec(), service_);
}

std::vector<std::shared_ptr<host::Topic>> IndicatorsModule::topics(const host::ModuleContext& context) {
  auto series = std::make_shared<SeriesTopic>(service_, context.executor, context.clock);
  // Taken before the topic is moved into the result below. The list grows with each call and holds
  // weak pointers, so it does not keep a registry alive.
  live_series_.push_back(series->registry());
  return {std::move(series), std::make_shared<CatalogTopic>(service_)};
}

std::vector<async::TaskHandle<void>> IndicatorsModule::start(const host::ModuleContext& context) {
  std::vector<async::TaskHandle<void>> out;
  // Without a recorded registry or an executor there is nothing to stop or nowhere to run, and no
  // task is made.
  if (live_series_.empty() || !context.executor) return out;
  // The list is copied into the coroutine, so topics built after this call are not covered by this
  // task.
  out.push_back(async::spawn(context.executor, stop_live_series_at_end(live_series_), "live series"));
  return out;
}

// The parameters are checked and then unused. Bad parameters give an error, while a catalogue that
// cannot be read is logged and answered with a reply that has no events.
boost::asio::awaitable<host::SnapshotResult> CatalogTopic::snapshot(core::json::Value params) {
  auto read = host::read_snapshot_params<NoParams>(params);
  if (!read) co_return std::unexpected(std::move(read.error()));
  host::SnapshotReply reply;
  auto text = service_->catalog_text();
  if (!text) {
    spdlog::error("corvane_host::topic: {}; error={}", messages::kSnapshotFailed, text.error());
    co_return reply;
  }
  reply.events.push_back(std::move(*text));
  co_return reply;
}

}  // namespace corvane::indicators
