/*
 * Runs a single question through one of the analyst's agents and returns its text or a tool error.
 * list() offers the agents that can be named, and write() takes one of them through a fixed
 * sequence: provider ready, model resolved, endpoint and id obtained, tool policy set, token
 * minted, conversation opened, one turn awaited, conversation closed. Policy, token and
 * conversation all carry the same one-off session id, which ties them together.
 */
#include "runtime/agent/feedback_writers.hpp"

#include <chrono>

#include <fmt/format.h>

#include "agent/agent_service.hpp"
#include "agent/await_answer.hpp"
#include "agent/resolve_model.hpp"
#include "agent/session_tokens.hpp"
#include "core/generated_id.hpp"
#include "host/invoker.hpp"

namespace corvane::runtime::agent {

namespace asio = boost::asio;
namespace ag = corvane::agent;
using feedback::Writer;

namespace {

constexpr auto kRunLimit = std::chrono::seconds(120);

// Marks the failures that another try may get past: the runtime not listening yet, a run that
// ended without an answer, and a run out of time.
host::ToolErrorInfo unavailable(std::string text) {
  return host::ToolErrorInfo(host::ToolErrorCode::unavailable, std::move(text)).with_retryable(true);
}

// "ses_" and a fresh random (version 4) UUID.
std::expected<std::string, host::ToolErrorInfo> one_off_session_id() {
  const auto uuid = core::random_uuid_v4();
  if (!uuid)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, "no random source for a session id"));
  return core::format_prefixed_id("ses_", *uuid);
}

// The destructor runs on each co_return after the mint and also when a suspended coroutine is
// destroyed. It holds only a reference to the token table, so `tokens` in write() has to be
// declared before it and thus be destroyed after it.
struct RevokeOnExit {
  ag::SessionTokens& tokens;
  core::SessionId session;
  ~RevokeOnExit() { tokens.revoke(session); }
};

class AgentFeedbackWriters final : public feedback::FeedbackWriters {
 public:
  explicit AgentFeedbackWriters(std::shared_ptr<ag::AgentService> service) : service_(std::move(service)) {}

  std::vector<Writer> list() override {
    std::vector<Writer> out;
    for (auto& choice : service_->analyst_models()) {
      // A model whose provider cannot be looked up is left out, so the list may be shorter than
      // analyst_models(); the order of the rest is kept.
      auto entry = service_->providers()->provider(choice.provider);
      if (!entry) continue;
      out.push_back({choice.provider, entry->provider->name(), std::move(choice.model), std::move(choice.effort)});
    }
    return out;
  }

  asio::awaitable<std::expected<std::string, host::ToolErrorInfo>> write(const Writer& writer, std::string instruction,
                                                                        std::string prompt) override {
    // The checks down to the session id come before any policy or token exists, so a failure among
    // them leaves nothing to undo.
    auto provider = co_await service_->providers()->ready(writer.provider);
    if (!provider) co_return std::unexpected(std::move(provider.error()));
    ag::ModelPick asked{writer.model, writer.effort};
    auto pick = co_await ag::resolve_model(**provider, std::move(asked));
    if (!pick) co_return std::unexpected(std::move(pick.error()));
    auto url = service_->mcp_url();
    auto tokens = service_->session_tokens();
    if (!url || !tokens) co_return std::unexpected(unavailable("the runtime is not listening yet"));
    auto id = one_off_session_id();
    if (!id) co_return std::unexpected(std::move(id.error()));
    const core::SessionId session(*id);
    const auto origin = core::Origin::agent(session, writer.provider);
    // The run may call no tool; the instruction tells the agent so as well.
    if (auto invoker = service_->invoker()) {
      // An engaged but empty list is what says "no tool". It is set before the mint, so the policy
      // is in place by the time the agent holds a token.
      host::OriginPolicy nothing;
      nothing.allowed = std::vector<std::string>{};
      invoker->set_origin_policy(origin, std::move(nothing));
    }
    auto token = tokens->mint(origin);
    if (!token) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, token.error()));
    // Revoked however the run ends, a cancelled run included.
    const RevokeOnExit revoke{*tokens, session};

    auto [sink, source] = async::make_mpsc<ag::SessionEventMessage>();
    // The URL and the token are moved out here and must not be read afterwards. Model and effort
    // come from the resolved pick, not from what the writer asked for.
    ag::SessionOpenParams params{.session_id = *id,
                                 .mcp_url = std::move(*url),
                                 .mcp_token = std::move(*token),
                                 .model = pick->model,
                                 .effort = pick->effort,
                                 .thread = std::nullopt,
                                 .system_prompt = std::make_shared<const std::string>(instruction),
                                 .events = std::move(sink)};
    auto opened = co_await (*provider)->open_session(std::move(params));
    if (!opened) co_return std::unexpected(opened.error().to_tool_error());
    auto conversation = std::move(*opened);

    ag::TurnInput turn;
    turn.text = std::move(prompt);
    turn.model = pick->model;
    turn.effort = pick->effort;
    const auto& clock = service_->clock();
    const auto name = (*provider)->name();
    // The deadline is a fixed point in time taken once the conversation is open: opened at second
    // 30, the run ends at second 150. Time spent on readying the provider and opening does not
    // count against it.
    auto answer = co_await ag::await_answer(*conversation, std::move(turn), source, name, *clock,
                                            clock->now() + kRunLimit);
    // Closed before the outcome is looked at, so that none of the returns below has to do it. The
    // token is revoked later, when the guard goes out of scope.
    co_await conversation->close();
    // A tool error is passed on as it is, while a run without an answer is wrapped as retryable.
    // What matches none of the three tests is the time limit.
    if (auto* got = std::get_if<ag::Answered>(&answer)) co_return std::move(got->text);
    if (auto* none = std::get_if<ag::NotAnswered>(&answer)) co_return std::unexpected(unavailable(std::move(none->text)));
    if (auto* failed = std::get_if<host::ToolErrorInfo>(&answer)) co_return std::unexpected(std::move(*failed));
    co_return std::unexpected(unavailable(fmt::format("{} did not answer in time", name)));
  }

 private:
  std::shared_ptr<ag::AgentService> service_;
};

}  // namespace

std::shared_ptr<feedback::FeedbackWriters> agent_feedback_writers(std::shared_ptr<ag::AgentService> service) {
  return std::make_shared<AgentFeedbackWriters>(std::move(service));
}

}  // namespace corvane::runtime::agent
