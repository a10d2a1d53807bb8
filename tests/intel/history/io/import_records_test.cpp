/*
 * Checks the JSON form of a level history import, both the request that comes in and the answer
 * that goes out. Requests are parsed from text into a record whose adapter is a variant chosen by
 * `kind` (saved, script or mapping), and malformed ones must fail to parse. The answer is filled
 * in by hand and compared with one exact string, so a renamed, reordered or dropped key fails the
 * test. No import is run here.
 */
#include "intel/history/io/import_records.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::intel::history::io {
namespace {

namespace json = core::json;

TEST(ImportRecords, TheInputReadsEachAdapterAndLeavesTheDefaultsToTheCall) {
  auto saved = json::from_text<ImportLevelHistoryInput>(
      R"({"path":"~/acme.csv","adapter":{"kind":"saved","vendor":"acme levels"}})");
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(std::get<SavedAdapterChoice>(saved->adapter).vendor, "acme levels");
  // An absent dryRun or save stays nullopt, not false, so the code that runs the import can tell
  // unset from an explicit false and apply its own default.
  EXPECT_EQ(saved->dry_run, std::nullopt);
  EXPECT_EQ(saved->save, std::nullopt);

  auto script = json::from_text<ImportLevelHistoryInput>(
      R"({"text":"a","fileName":"a.txt","dryRun":false,"save":true,"everySeconds":60,
          "adapter":{"kind":"script","vendor":"Acme","code":"export function records() {}"}})");
  ASSERT_TRUE(script) << script.error().to_string();
  EXPECT_EQ(std::get<ScriptAdapterChoice>(script->adapter).code, "export function records() {}");
  EXPECT_EQ(script->every_seconds, 60u);

  auto mapping = json::from_text<ImportLevelHistoryInput>(
      R"({"path":"/x","adapter":{"kind":"mapping","mapping":{"vendor":"Acme","time":"t"}}})");
  ASSERT_TRUE(mapping) << mapping.error().to_string();
  EXPECT_EQ(std::get<MappingAdapterChoice>(mapping->adapter).mapping.time, "t");
  EXPECT_EQ(json::from_text<ImportLevelHistoryInput>(json::to_text(*mapping)), *mapping);

  // In order: no adapter, an unknown kind, a saved adapter without its vendor, a saved adapter
  // that also carries a script's `code`, a nested mapping without its vendor, and an unknown
  // top-level key.
  for (std::string bad : {R"({"path":"/x"})", R"({"adapter":{"kind":"psychic"}})",
                          R"({"adapter":{"kind":"saved"}})", R"({"adapter":{"kind":"saved","vendor":"a","code":"x"}})",
                          R"({"adapter":{"kind":"mapping","mapping":{"time":"t"}}})", R"({"colour":1,"adapter":{"kind":"saved","vendor":"a"}})"}) {
    EXPECT_FALSE(json::from_text<ImportLevelHistoryInput>(bad)) << bad;
  }
  EXPECT_EQ(json::from_text<ImportLevelHistoryInput>(R"({"adapter":{"kind":"mapping","mapping":{"time":"t"}}})")
                .error()
                .message.find("missing field `vendor`") != std::string::npos,
            true);
}

TEST(ImportRecords, TheAnswerWritesEveryKeyInOrder) {
  // Fields left unset are still written: counts as 0, optionals as null, lists as []. dryRun
  // starts out true.
  ImportLevelHistoryOutput out;
  out.vendor = "Acme Levels";
  out.adapter = "mapping:acme-levels";
  out.series.push_back(ImportedSeries{"acme-levels.call_wall", "", "call_wall", std::nullopt, "NDX", 2, 1,
                                      "2026-10-07", "2026-10-08"});
  out.problems.push_back(RowProblem{3, "no instrument"});
  EXPECT_EQ(json::to_text(out),
            R"({"dryRun":true,"importId":null,"vendor":"Acme Levels","adapter":"mapping:acme-levels","rows":0,)"
            R"("records":0,"imported":0,"duplicates":0,"unreadable":0,"problems":[{"line":3,"message":"no instrument"}],)"
            R"("series":[{"name":"acme-levels.call_wall","package":"","level":"call_wall","label":null,"instrument":"NDX",)"
            R"("records":2,"new":1,"firstDate":"2026-10-07","lastDate":"2026-10-08"}],"instruments":[],"firstDate":null,)"
            R"("lastDate":null,"days":0,"samples":[],"saved":null,"notes":[]})");
}

}  // namespace
}  // namespace corvane::intel::history::io
