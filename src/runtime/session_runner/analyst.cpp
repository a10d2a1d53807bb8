/*
 * Answers the Analyst interface by passing each call to one shared AgentService and turning its
 * errors into plain message text. The session summary, the stored events and the adding of a card
 * are packed into closures that agent::pool_call takes together with the blocking pool; the other
 * calls go straight to the service. Each closure owns its arguments and its own handle on the
 * service or store, so it needs neither this object nor the caller's strings once it is built.
 */
#include "runtime/session_runner/analyst.hpp"

#include <utility>

#include "agent/agent_service.hpp"
#include "agent/pool_call.hpp"
#include "store/agent_repo.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;
using host::ToolErrorInfo;

namespace {

// Keeps only the message of a ToolErrorInfo; its code is lost here. It moves the value out of the
// answer, which a void answer does not have, so the void calls below unwrap their errors by hand.
template <class T>
std::expected<T, std::string> as_text(std::expected<T, ToolErrorInfo> answer) {
  if (!answer) return std::unexpected(std::move(answer.error().message));
  return std::move(*answer);
}

class ServiceAnalyst final : public Analyst {
 public:
  ServiceAnalyst(std::shared_ptr<agent::AgentService> service, async::BlockingPool* blocking)
      : service_(std::move(service)), blocking_(blocking) {}

  bool is_answering(const std::string& session_id) override {
    return service_->is_turn_running(core::SessionId(session_id));
  }

  // The id is taken by value because an awaitable starts only when it is awaited; a reference
  // could outlive the caller's string by then.
  asio::awaitable<std::expected<protocol::AgentSessionSummary, std::string>> session(std::string session_id) override {
    auto work = [service = service_, id = core::SessionId(std::move(session_id))] { return service->session_summary(id); };
    co_return as_text(co_await agent::pool_call(blocking_, std::move(work)));
  }

  asio::awaitable<std::expected<void, std::string>> release_queue(std::string session_id) override {
    auto released = co_await service_->release_queue(core::SessionId(std::move(session_id)));
    if (!released) co_return std::unexpected(std::move(released.error().message));
    co_return std::expected<void, std::string>{};
  }

  asio::awaitable<std::expected<std::string, std::string>> start_session(
      protocol::AgentStartSessionInput input) override {
    auto started = co_await service_->start_session(std::move(input));
    if (!started) co_return std::unexpected(std::move(started.error().message));
    co_return started->id.text();
  }

  std::expected<void, std::string> set_mode(const std::string& session_id, protocol::SessionMode mode) override {
    auto set = service_->set_mode(core::SessionId(session_id), mode);
    if (!set) return std::unexpected(std::move(set.error().message));
    return {};
  }

  asio::awaitable<std::expected<protocol::AgentSendOutput, std::string>> send(protocol::AgentSendInput input) override {
    co_return as_text(co_await service_->send(std::move(input)));
  }

  asio::awaitable<void> interrupt(std::string session_id) override {
    (void)co_await service_->interrupt(core::SessionId(std::move(session_id)));
  }

  std::expected<void, std::string> remove_queued(const std::string& session_id, const std::string& queued_id) override {
    auto removed = service_->remove_queued(core::SessionId(session_id), queued_id);
    if (!removed) return std::unexpected(std::move(removed.error().message));
    return {};
  }

  // Pages through the store by sequence number: 1200 events come as 500, 500 and 200, and the
  // short third page ends the loop without another query. With exactly 1000, a third, empty page
  // ends it.
  asio::awaitable<std::vector<agent::AgentEventEnvelope>> session_events(std::string session_id) override {
    auto work = [db = service_->store(), id = std::move(session_id)]()
        -> std::expected<std::vector<agent::AgentEventEnvelope>, ToolErrorInfo> {
      constexpr std::uint32_t kPage = 500;
      store::AgentRepo repo(db);
      std::vector<agent::AgentEventEnvelope> out;
      std::int64_t after = 0;
      for (;;) {
        auto page = repo.events_after<agent::AgentEventEnvelope>(id, after, kPage);
        // A failure on a later page discards the pages already gathered, so the caller gets the
        // whole history or nothing.
        if (!page) return std::unexpected(ToolErrorInfo(host::ToolErrorCode::internal, page.error().to_string()));
        if (page->empty()) break;
        // The cursor and the page's size are taken before the loop below moves the events out.
        after = static_cast<std::int64_t>(page->back().seq);
        const bool last = page->size() < kPage;
        for (auto& e : *page) out.push_back(std::move(e));
        if (last) break;
      }
      return out;
    };
    auto events = co_await agent::pool_call(blocking_, std::move(work));
    // The error text ends here: a failed read looks the same to the caller as a session without
    // events.
    if (!events) co_return std::vector<agent::AgentEventEnvelope>{};
    co_return std::move(*events);
  }

  asio::awaitable<std::expected<void, std::string>> add_card(std::string session_id, host::Card card) override {
    // Mutable so that the card can be moved on to the service; the closure is therefore good for
    // one run.
    auto work = [service = service_, id = core::SessionId(std::move(session_id)), card = std::move(card)]() mutable {
      return service->add_card(id, std::move(card));
    };
    auto added = co_await agent::pool_call(blocking_, std::move(work));
    if (!added) co_return std::unexpected(std::move(added.error().message));
    co_return std::expected<void, std::string>{};
  }

  asio::awaitable<std::vector<protocol::AgentProviderInfo>> providers() override {
    co_return co_await service_->providers()->list(false);
  }

 private:
  std::shared_ptr<agent::AgentService> service_;
  // Not owned; unless null, the pool must outlive this object.
  async::BlockingPool* blocking_;
};

}  // namespace

std::shared_ptr<Analyst> service_analyst(std::shared_ptr<agent::AgentService> service, async::BlockingPool* blocking) {
  return std::make_shared<ServiceAnalyst>(std::move(service), blocking);
}

}  // namespace corvane::runtime::session_runner
