/*
 * Sends analytics events in the background. capture queues an event and starts a drain when none
 * is running; the drain takes batches off the queue, and send filters each and posts it as JSON. A
 * counter of unfinished events lets flush wait for the work. A batch that fails is logged at debug
 * level and dropped, not retried.
 */
#include "runtime/telemetry/analytics_client.hpp"

#include <deque>
#include <mutex>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "async/watch.hpp"
#include "core/json/json.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::telemetry {
namespace asio = boost::asio;
using core::json::Value;

namespace {

// Used when there is no HTTP client: events vanish and flush finishes at once.
class DisabledClient final : public AnalyticsClient {
 public:
  void capture(AnalyticsEvent) override {}
  asio::awaitable<void> flush() override { co_return; }
};

// Must be owned by a shared_ptr, since each drain holds one to keep the client alive while it
// runs.
class HttpAnalyticsClient final : public AnalyticsClient, public std::enable_shared_from_this<HttpAnalyticsClient> {
 public:
  HttpAnalyticsClient(asio::any_io_executor ex, std::shared_ptr<const net::HttpClient> http, AnalyticsOptions options)
      : ex_(std::move(ex)), http_(std::move(http)), options_(std::move(options)) {}

  void capture(AnalyticsEvent event) override {
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      // When the queue is full the new event is dropped and the older ones stay. Events already
      // taken for sending no longer count towards the limit.
      if (queue_.size() >= options_.queue_limit) return;
      queue_.push_back(std::move(event));
      // Raised under the lock, before a drain can take the event, so the later subtraction cannot
      // go below zero.
      pending_.modify([](std::size_t& n) { ++n; });
      start = !draining_;
      draining_ = true;
    }
    // Started after the lock is released, because drain takes the same mutex.
    if (start) asio::co_spawn(ex_, drain(shared_from_this()), asio::detached);
  }

  asio::awaitable<void> flush() override {
    auto pending = pending_.subscribe();
    // Events captured during the wait count too, so flush returns only when the count is seen at
    // zero or the sender is gone.
    while (pending.get() > 0)
      if (!co_await pending.changed()) co_return;
  }

 private:
  static asio::awaitable<void> drain(std::shared_ptr<HttpAnalyticsClient> self) {
    while (true) {
      std::vector<AnalyticsEvent> taken;
      {
        std::lock_guard lock(self->mutex_);
        if (self->queue_.empty()) {
          // Cleared under the same lock that found the queue empty. A capture either adds its
          // event before this check or sees the flag down and starts a new drain, so no event is
          // stranded.
          self->draining_ = false;
          co_return;
        }
        // With a batch_limit of 100, 250 queued events leave as 100, 100 and 50.
        while (!self->queue_.empty() && taken.size() < self->options_.batch_limit) {
          taken.push_back(std::move(self->queue_.front()));
          self->queue_.pop_front();
        }
      }
      co_await self->send(taken);
      // send moves the events out but keeps the vector's size, so filtered and failed events are
      // subtracted as well; otherwise flush would never finish.
      self->pending_.modify([n = taken.size()](std::size_t& p) { p -= n; });
    }
  }

  asio::awaitable<void> send(std::vector<AnalyticsEvent>& events) const {
    Value batch = Value::array();
    for (auto& event : events) {
      // The hook may change an event or drop it by returning none; if none remain, no request is
      // made.
      auto leaving = options_.before_send ? options_.before_send(std::move(event)) : std::optional(std::move(event));
      if (leaving) batch.push_back(batch_item(*leaving));
    }
    if (batch.as_array().empty()) co_return;
    Value body = Value::object();
    body["api_key"] = options_.key;
    body["batch"] = std::move(batch);
    net::HttpRequest request;
    request.method = net::HttpMethod::post;
    request.url = options_.base + "/batch/";
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = core::json::to_text(body);
    // An exception escaping here would end the drain with draining_ still set, and no later
    // capture would start another.
    try {
      auto answer = co_await http_->send(std::move(request));
      if (!answer)
        log("corvane_runtime::telemetry")->debug("an analytics batch was not sent; error={}", answer.error().text);
      else if (answer->status / 100 != 2)
        log("corvane_runtime::telemetry")->debug("an analytics batch was refused; status={}", answer->status);
    } catch (const std::exception& e) {
      log("corvane_runtime::telemetry")->debug("an analytics batch was not sent; error={}", e.what());
    }
  }

  asio::any_io_executor ex_;
  std::shared_ptr<const net::HttpClient> http_;
  AnalyticsOptions options_;
  std::mutex mutex_;
  std::deque<AnalyticsEvent> queue_;  // under mutex_
  bool draining_ = false;             // under mutex_: a drain task runs
  async::WatchSender<std::size_t> pending_{0};  // queued or being sent
};

}  // namespace

Value batch_item(const AnalyticsEvent& event) {
  Value item = Value::object();
  item["event"] = event.event;
  item["distinct_id"] = event.distinct_id;
  item["properties"] = event.properties;
  if (event.timestamp) item["timestamp"] = event.timestamp->to_rfc3339();
  return item;
}

std::shared_ptr<AnalyticsClient> disabled_analytics_client() { return std::make_shared<DisabledClient>(); }

std::shared_ptr<AnalyticsClient> make_analytics_client(asio::any_io_executor ex,
                                                       std::shared_ptr<const net::HttpClient> http,
                                                       AnalyticsOptions options) {
  if (!http) return disabled_analytics_client();
  return std::make_shared<HttpAnalyticsClient>(std::move(ex), std::move(http), std::move(options));
}

}  // namespace corvane::runtime::telemetry
