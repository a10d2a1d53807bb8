// The save path of `research.save_study` over a scripted market connection and a
// temporary ledger: the defaults a bare input gets, the instrument stored resolved, a
// script's declared inputs counted, and refusals that store nothing.
#include <gtest/gtest.h>

#include <regex>

#include "host/invoker.hpp"
#include "research/ledger_fixture.hpp"
#include "research/tools/handlers.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// Runs the real handler against a market that knows one contract. The typed text `NQ` maps to
// `NQZ6.CME`, so a test can tell a resolved instrument from the text the caller sent.
class SaveStudy : public LedgerTest {
 protected:
  SaveStudy() {
    auto conn = std::make_shared<corvane::testing::ScriptedMarketProvider>("conn-a");
    conn->contracts = {{"NQZ6.CME", core::ContractSpec{}}};
    conn->typed = {{"NQ", "NQZ6.CME"}};
    conn->instrument_answer = corvane::testing::nqz6_only;
    router->add_provider(conn);
    // The handler's state gets a ledger of its own over the fixture's store, so a study it saves
    // can be read back through the fixture's `ledger`.
    state = std::make_shared<const ResearchState>(ResearchLedger(store, router, clock), pool);
  }

  // Takes the input as JSON text, so the reader and the handler are tested together, and runs the
  // handler's task on `io` until it is done. The origin set here must turn up on the stored study.
  host::ToolResult<Study> save(std::string_view input) {
    SaveStudyHandler handler(state);
    host::ToolContext ctx;
    ctx.origin = core::Origin::external("client-7");
    auto in = json::from_value<SaveStudyInput>(js(input));
    EXPECT_TRUE(in) << in.error().message;
    return corvane::testing::run_task(io, handler.run(std::move(*in), ctx));
  }

  boost::asio::io_context io;
  async::BlockingPool pool{2};
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::shared_ptr<const ResearchState> state;
};

// `more` goes in after the strategy and must start with a comma if it is not empty.
std::string input(std::string_view instrument, std::string more = "") {
  return R"({"name":"EMA","hypothesis":"Trends persist.","data":{"instrument":")" + std::string(instrument) +
         R"(","tf":"5m"},"strategy":{"kind":"rules","rule":{"rule":"ema_cross","fast":9,"slow":21}})" + more + "}";
}

TEST_F(SaveStudy, ABareInputGetsTheDefaultsItsDescriptionPromises) {
  auto saved = save(input("NQ"));
  ASSERT_TRUE(saved) << saved.error().message;
  // No id was given, so one is made: `study-call_` and 32 lower-case hex digits.
  EXPECT_TRUE(std::regex_match(saved->id, std::regex("study-call_[0-9a-f]{32}"))) << saved->id;
  EXPECT_EQ(saved->data.instrument.str(), "NQZ6.CME");
  // The family is built from the strategy and the resolved contract without its exchange:
  // `ema_cross` on `NQZ6.CME` gives `ema-cross/NQZ6`.
  EXPECT_EQ(saved->family, "ema-cross/NQZ6");
  EXPECT_EQ(saved->execution, Execution{});
  EXPECT_EQ(saved->gates, Gates{});
  EXPECT_EQ(saved->placebo_runs, 100u);
  EXPECT_FALSE(saved->notes);
  EXPECT_EQ(saved->state, ExperimentState::draft);
  EXPECT_EQ(saved->generation, 1u);
  EXPECT_EQ(saved->origin, core::Origin::external("client-7"));
  // Compares the returned study with the stored one, so the two cannot drift apart.
  EXPECT_EQ(ledger.get_study(saved->id), *saved);
  EXPECT_EQ(SaveStudyHandler(state).summary(*saved), "EMA \u00b7 generation 1");

  auto blank_family = save(input("NQZ6.CME", R"(,"family":" \u3000","placeboRuns":0,"notes":"")"));
  ASSERT_TRUE(blank_family) << blank_family.error().message;
  EXPECT_EQ(blank_family->family, "ema-cross/NQZ6");
  EXPECT_EQ(blank_family->placebo_runs, 0u);
  EXPECT_EQ(blank_family->notes, "");
}

TEST_F(SaveStudy, RefusalsStoreNothing) {
  // Three refusals from different checks: an instrument the market does not know, a name of one
  // space, and code that does not parse. The last two use a valid instrument, so it cannot be what
  // refuses them.
  auto unknown = save(input("XYZZ9.CME"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(unknown.error().message, "unknown instrument XYZZ9.CME");
  auto unnamed = save(R"({"name":" ","hypothesis":"h","data":{"instrument":"NQ","tf":"5m"},)"
                      R"("strategy":{"kind":"rules","rule":{"rule":"ema_cross","fast":9,"slow":21}}})");
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(unnamed.error().message, "a study needs a name");
  auto broken = save(R"({"name":"S","hypothesis":"h","data":{"instrument":"NQ","tf":"5m"},)"
                     R"("strategy":{"kind":"script","code":"export const strategy = {"}})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_TRUE(broken.error().message.starts_with("the strategy's code: ")) << broken.error().message;
  EXPECT_TRUE(ledger.list_studies()->empty());
}

TEST_F(SaveStudy, AScriptCountsEveryInputItDeclares) {
  // The doubled backslash leaves `\n` as a JSON escape, and the single quotes inside the script
  // need no escaping in the JSON string.
  const std::string code =
      "export const strategy = { inputs: { fast: 9, slow: 21, mult: { type: 'number', default: 2 } } };\\n"
      "export function positions(bars) { return new Array(bars.length).fill(NaN); }";
  auto saved = save(R"({"name":"S","hypothesis":"h","data":{"instrument":"NQ","tf":"5m"},)"
                    R"("strategy":{"kind":"script","freeParameters":1,"code":")" + code + R"("}})");
  ASSERT_TRUE(saved) << saved.error().message;
  // The script declares `fast`, `slow` and `mult`, so the caller's count of 1 is raised to 3.
  EXPECT_EQ(std::get<ScriptStrategy>(saved->strategy).free_parameters, 3u);
  EXPECT_EQ(saved->family, "script/NQZ6");
  // More declared by hand than the code has: the larger count stays.
  auto more = save(R"({"id":")" + saved->id + R"(","name":"S","hypothesis":"h","data":{"instrument":"NQ","tf":"5m"},)"
                   R"("strategy":{"kind":"script","freeParameters":5,"code":")" + code + R"("}})");
  ASSERT_TRUE(more) << more.error().message;
  EXPECT_EQ(std::get<ScriptStrategy>(more->strategy).free_parameters, 5u);
  EXPECT_EQ(more->id, saved->id);
  // Saving again with the first study's id replaces it instead of adding a second.
  EXPECT_EQ(ledger.list_studies()->size(), 1u);
}

}  // namespace
}  // namespace corvane::research
