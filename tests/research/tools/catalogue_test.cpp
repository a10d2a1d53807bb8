// The research tools as the registry publishes them: the catalogue's descriptors in
// registration order, the shared preamble, the codes of research failures and the
// summary lines of successful calls.
#include <gtest/gtest.h>

#include "host/tool_registry.hpp"
#include "research/ledger_fixture.hpp"
#include "research/tools/catalogue.hpp"
#include "research/tools/research_module.hpp"
#include "research/tools/summaries.hpp"
#include "research/tools/tool_error.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// What one published tool must look like. `input` and `output` hold the titles of its JSON
// schemas, and `preamble` says whether its description ends with the shared text.
struct CatalogueRow {
  std::string name;
  std::string title;
  std::string risk;
  std::uint64_t timeout_ms;
  std::string activity_label;
  std::string input;
  std::string output;
  bool preamble;
};

// The expected values are written out by hand and not taken from the catalogue, so a change there
// has to be repeated here. The order of the rows matters: the tests compare it with the catalogue
// and with the registry's order of registration. Running a study has the longest limit, 180,000 ms
// or three minutes.
const std::vector<CatalogueRow> kCatalogue = {
    {"research.list_studies", "List research studies", "read", 30000, "Reading the research ledger", "NoInput",
     "StudyList", true},
    {"research.get_study", "Get a research study", "read", 30000, "Reading a study", "StudyIdInput", "StudyDetail",
     false},
    {"research.save_study", "Register or change a study", "modify", 30000, "Registering a study", "SaveStudyInput",
     "Study", true},
    {"research.freeze_study", "Freeze a study", "modify", 30000, "Freezing a study", "StudyIdInput", "Study", false},
    {"research.run_study", "Run a study", "modify", 180000, "Running a study", "StudyIdInput", "RunDigest", true},
    {"research.get_run", "Get a study's run", "read", 30000, "Reading a run", "RunIdInput", "StudyRun", false},
    {"research.list_runs", "List research runs", "read", 30000, "Reading the research runs", "NoInput", "RunList",
     false},
    {"research.archive_run", "Archive a research run", "modify", 30000, "Archiving a run", "ArchiveRunInput",
     "RunDigest", false},
    {"research.delete_run", "Delete a research run", "modify", 30000, "Deleting a run", "RunIdInput", "Deleted", false},
    {"research.study_signal", "A study's signal now", "read", 60000, "Reading a study's signal", "StudyIdInput",
     "StudySignal", false},
    {"research.study_trades", "Study journaled trades", "modify", 30000, "Registering a study of trades",
     "StudyTradesInput", "Study", true},
    {"research.delete_study", "Delete a study", "modify", 30000, "Deleting a study", "StudyIdInput", "Deleted", false},
};

TEST(ResearchCatalogue, EveryToolInItsPlaceWithItsSpec) {
  // A fatal check, because the loop uses one index for both tables and would read past the end of
  // a shorter one.
  ASSERT_EQ(kResearchTools.size(), kCatalogue.size());
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    const CatalogueRow& row = kCatalogue[i];
    EXPECT_EQ(kResearchTools[i].name, row.name);
    // The names are held in two lists, and both must have the same order for an index to mean the
    // same tool in each.
    EXPECT_EQ(research_tool_rows()[i].name, row.name);
    const host::ToolSpec spec = research_tool_spec(row.name);
    EXPECT_EQ(spec.title, row.title) << row.name;
    EXPECT_EQ(host::tool_risk_text(spec.risk), row.risk) << row.name;
    EXPECT_EQ(spec.timeout_ms, row.timeout_ms) << row.name;
    EXPECT_EQ(spec.activity_label, row.activity_label) << row.name;
    EXPECT_EQ(spec.category, "research") << row.name;
    // A tool is marked as repeatable exactly when its risk is read; none of the modifying tools
    // may claim it.
    EXPECT_EQ(spec.idempotent, row.risk == "read") << row.name;
    EXPECT_FALSE(spec.user_only || spec.hidden || spec.icon || spec.result_view) << row.name;
  }
}

// The shared text goes to four tools only. Each of them must carry it whole, at the very end and
// once, and the rest must not contain even a piece of it.
TEST(ResearchCatalogue, FourDescriptionsEndWithThePreambleAndNoOtherHoldsAnyOfIt) {
  const std::string_view preamble = ledger_preamble();
  // The exact length, together with the checks on its start and end, catches an edit in the middle
  // without repeating the whole text here.
  EXPECT_EQ(preamble.size(), 753u);
  EXPECT_TRUE(preamble.starts_with("Studies are Corvane's research ledger: register the hypothesis,"));
  EXPECT_TRUE(preamble.ends_with("separate from the hypothesis and from your interpretation; never as a promise."));
  for (const CatalogueRow& row : kCatalogue) {
    const std::string d = research_tool_description(row.name);
    if (row.preamble) {
      EXPECT_TRUE(d.ends_with(" " + std::string(preamble))) << row.name;
      // `find` returns the first match, so a match at exactly this offset proves that the text
      // does not also appear earlier in the description.
      EXPECT_EQ(d.find("Studies are Corvane's research ledger"), d.size() - preamble.size()) << row.name;
    } else {
      // An opening phrase and a closing phrase are searched for, so a partial copy from either end
      // is caught too.
      EXPECT_EQ(d.find("Studies are Corvane's"), std::string::npos) << row.name;
      EXPECT_EQ(d.find("never as a promise"), std::string::npos) << row.name;
    }
  }
  EXPECT_EQ(research_tool_description("research.list_studies"),
            "Every study in the research ledger with its state, generation and latest verdict, and every family's "
            "research budget. " + std::string(preamble));
  const std::string save = research_tool_description("research.save_study");
  EXPECT_TRUE(save.starts_with("Registers a new study (no id) or changes a draft. "));
  // Adjacent literals join without a separator, so the space before each closing quote is part of
  // the sentence searched for.
  EXPECT_NE(save.find("each half of the later sessions positive, development positive. Market-intelligence levels as "
                      "inputs: "),
            std::string::npos);
  EXPECT_NE(save.find("can shape entries further. For a question such as 'does max long gamma matter from 9:30 to "
                      "11:30': "),
            std::string::npos);
  EXPECT_EQ(research_tool_description("research.archive_run"),
            "Archives a run (archived: true), keeping it and its trial but taking it out of the Research list, or "
            "brings it back (archived: false).");
}

TEST(ResearchModule, RegistersItsToolsInCatalogueOrderWithTheirDescriptors) {
  // The store and the pool are declared before the state built from them, so they are destroyed
  // after it, in reverse order of declaration.
  store::Store db = temp_store();
  async::BlockingPool pool(1);
  auto state = std::make_shared<const ResearchState>(ResearchLedger(db, nullptr, std::make_shared<async::FakeClock>()), pool);
  ResearchModule module(state);
  EXPECT_EQ(module.name(), "research");
  host::ToolRegistry registry;
  ASSERT_TRUE(module.register_tools(registry));
  std::vector<std::string> expected;
  for (const CatalogueRow& row : kCatalogue) expected.push_back(row.name);
  // Comparing whole lists checks the count, the names and the order at once.
  EXPECT_EQ(registry.registration_order(), expected);
  for (const CatalogueRow& row : kCatalogue) {
    auto tool = registry.get(row.name);
    // The order check above reports a tool that was never registered; skipping it here keeps the
    // loop from reading through an empty result.
    if (!tool) continue;
    const json::Value d = json::to_value(tool->descriptor());
    // `substr(9)` drops the nine characters of "research.", so `research.get_run` is published as
    // `research_get_run`, with no dot in the name.
    EXPECT_EQ(d.find("mcpName")->as_string(), "research_" + row.name.substr(9)) << row.name;
    EXPECT_EQ(d.find("inputSchema")->find("title")->as_string(), row.input) << row.name;
    EXPECT_EQ(d.find("outputSchema")->find("title")->as_string(), row.output) << row.name;
    // Compared as printed text, so an extra or missing hint fails as well as a wrong one. The
    // empty icon and view are written as null.
    EXPECT_EQ(json::print(*d.find("uiHints")),
              R"({"activityLabel":")" + row.activity_label + R"(","hidden":false,"icon":null,"resultView":null})")
        << row.name;
    EXPECT_EQ(d.find("description")->as_string(), research_tool_description(row.name));
  }
  // A module without a state registers nothing.
  host::ToolRegistry empty;
  // A missing state is not an error: registration succeeds and the registry stays empty.
  ASSERT_TRUE(ResearchModule(nullptr).register_tools(empty));
  EXPECT_EQ(empty.size(), 0u);
}

// The code is chosen from the wording of the message, so rewording an error elsewhere can change
// the code a caller receives.
TEST(ResearchToolError, TheCodeFollowsTheSentence) {
  using host::ToolErrorCode;
  // Case and wording both count. "no study s1" is not found, but "No study" is invalid input; "No
  // session of the range" and "no session in range" part in the same way. Only the ledger's own
  // read or write failure is internal here, while the similar sentence about level history is
  // invalid input.
  const std::vector<std::pair<std::string, ToolErrorCode>> rows = {
      {"no study s1", ToolErrorCode::not_found},
      {"no run r1", ToolErrorCode::not_found},
      {"There is no level history of acme.zero_gamma on NQZ5.CME yet", ToolErrorCode::not_found},
      {"No session of the range has every level input", ToolErrorCode::not_found},
      {"no session in range has an initial balance", ToolErrorCode::invalid_input},
      {"the research ledger could not be read or written: sqlite: disk I/O error", ToolErrorCode::internal},
      {"the level history could not be read: sqlite: locked", ToolErrorCode::invalid_input},
      {"a study needs a name", ToolErrorCode::invalid_input},
      {"unknown instrument XYZZ9.CME", ToolErrorCode::invalid_input},
      {"No study", ToolErrorCode::invalid_input},
  };
  for (const auto& [sentence, code] : rows) {
    const host::ToolErrorInfo e = research_tool_error(sentence);
    EXPECT_EQ(e.code, code) << sentence;
    // The sentence reaches the caller unchanged; the mapping adds a code and nothing else.
    EXPECT_EQ(e.message, sentence);
    EXPECT_FALSE(e.details || e.retryable) << sentence;
  }
}

TEST(ResearchSummaries, SaveRunAndSignalLines) {
  Study s = ema_study();
  s.name = "ORB";
  s.generation = 3;
  EXPECT_EQ(save_summary(s), "ORB \u00b7 generation 3");
  // No verdict is set before the first summary, and the line begins with "Rejected", so a new
  // digest counts as rejected until told otherwise.
  RunDigest run;
  run.reason = "The later sessions lost money in the base case; 4 of 4 gates failed.";
  EXPECT_EQ(run_summary(run), "Rejected: " + run.reason);
  run.verdict = Verdict::lead;
  EXPECT_EQ(run_summary(run), "Lead: " + run.reason);
  run.verdict = Verdict::qualified;
  EXPECT_EQ(run_summary(run), "Qualified: " + run.reason);
  StudySignal signal;
  signal.name = "ORB";
  // Positions are written as plain decimals: whole numbers have no `.0`, longs have no plus sign,
  // and 1e21 is spelt out in all its digits instead of with an exponent.
  for (const auto& [position, line] : std::vector<std::pair<double, std::string>>{
           {0, "ORB: 0"}, {-1, "ORB: -1"}, {0.5, "ORB: 0.5"}, {1, "ORB: 1"}, {-2, "ORB: -2"}, {1e21, "ORB: 1000000000000000000000"}, {0.1, "ORB: 0.1"}}) {
    signal.position = position;
    EXPECT_EQ(signal_summary(signal), line);
  }
}

}  // namespace
}  // namespace corvane::research
