// A firing's prompt reaches the alert's analyst session as the user's message would; a
// refusal's text is the answer the alert keeps.
#include <memory>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "agent/agent_fixture.hpp"
#include "agent/scripted_provider.hpp"
#include "async/clock.hpp"
#include "runtime/agent/alert_analyst.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::agent {
namespace {

using namespace corvane::agent;
using corvane::testing::run_ready;
using corvane::testing::run_task;

class NumberedTokens final : public SessionTokens {
 public:
  // Minting cannot fail here and gives tsk_1, tsk_2 and so on, so a session start is not refused
  // for want of a token.
  std::expected<std::string, std::string> mint(core::Origin) override { return "tsk_" + std::to_string(++n); }
  void revoke(const core::SessionId&) override {}
  int n = 0;
};

TEST(RuntimeAlertAnalystTest, APromptIsSentAsAMessageAndARefusalIsTheAnswer) {
  boost::asio::io_context io;
  auto clock = std::make_shared<async::FakeClock>();
  auto provider = std::make_shared<ScriptedProvider>(ProviderSettings{.enabled = true});
  // The job runner calls each job in place, so work handed to it is done before the call returns
  // and the test needs no extra thread.
  auto service = AgentService::create({fixtures::migrated_store(), fixtures::analyst_bus(), clock,
                                       [](std::function<void()> job) { job(); },
                                       {{"claude-code", [provider](const ProviderSettings&) {
                                          // The factory hands out the one provider made above,
                                          // which lets the test look into its sessions and the
                                          // messages sent to them.
                                          return std::shared_ptr<AgentProvider>(provider);
                                        }}}});
  // Provider settings, MCP URL and tokens are all in place before the session starts.
  service->providers()->set_settings({{"claude-code", ProviderSettings{.enabled = true}}});
  run_task(io, service->providers()->apply_settings());
  service->set_mcp_url("http://127.0.0.1:4100/mcp");
  service->set_session_tokens(std::make_shared<NumberedTokens>());
  auto started = run_task(io, service->start_session({.preset = "trader", .provider = "claude-code"}));
  ASSERT_TRUE(started);

  RuntimeAlertAnalyst analyst(service);
  // The session was started through the service and not by the analyst, so it is not the analyst's
  // own; asking it works all the same.
  EXPECT_FALSE(analyst.owns_session(started->id.text()));
  // No text back means the prompt was accepted.
  EXPECT_EQ(run_task(io, analyst.ask(started->id.text(), "NQ crossed above 21050")), std::nullopt);
  ASSERT_EQ(provider->sessions.back()->sent.size(), 1u);
  EXPECT_EQ(provider->sessions.back()->sent[0].text, "NQ crossed above 21050");
  // A busy session queues the next one behind its turn.
  EXPECT_EQ(run_task(io, analyst.ask(started->id.text(), "again")), std::nullopt);
  EXPECT_EQ(service->session_summary(started->id)->queue.size(), 1u);
  // An unknown session comes back as the answer's text, not as an exception.
  EXPECT_EQ(run_task(io, analyst.ask("ses_gone", "hello")), "no session ses_gone");
  run_ready(io);
}

}  // namespace
}  // namespace corvane::runtime::agent
