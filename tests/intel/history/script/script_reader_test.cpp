/*
 * Checks adapters written in JavaScript, from the file's text to level values. The script's
 * records() function returns an object of lists or single values; script_records_to_read turns
 * that object into values, problems and notes, and read_with_script runs the code first and thins
 * the result afterwards. The first tests skip the engine and convert JSON written by hand, the
 * later ones run real scripts, including ones that fail. Nearly all results are compared as one
 * line of text made by shown().
 */
#include "intel/history/script/script_reader.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "intel/history/adapters/saved_adapters.hpp"

namespace corvane::intel::history {
namespace {

// Each value as "line instrument/package/level=value@seconds" ("-" without a price, with
// its reason), then each problem as "line: message", then the notes; or the failure.
std::string shown(const std::expected<LevelFileRead, std::string>& read) {
  if (!read) return read.error();
  // Parts are added in a fixed order, so a problem that turns up as a value, or a changed count of
  // rows, shows in the text. Times are cut to whole seconds.
  std::vector<std::string> parts;
  for (const auto& v : read->values) {
    const auto& s = read->series_of(v);
    parts.push_back(fmt::format("{} {}/{}/{}={}@{}{}", v.line, s.instrument, s.package, s.level,
                                v.value ? fmt::format("{}", *v.value) : "-", v.time.ns / 1'000'000'000,
                                read->reason_of(v) ? " (" + *read->reason_of(v) + ")" : ""));
  }
  for (const auto& p : read->problems) parts.push_back(fmt::format("{}: {}", p.line, p.message));
  for (const auto& n : read->notes) parts.push_back(n);
  parts.push_back(fmt::format("rows {}", read->rows));
  return fmt::format("{}", fmt::join(parts, "; "));
}

// Converts a result as if a script had returned it. The spaces around the vendor are deliberate:
// the expected reasons say "Acme gives no value", without them.
std::string converted(std::string_view returned, std::string_view printed = "") {
  auto value = core::json::parse(returned);
  EXPECT_TRUE(value) << returned;
  return shown(script_records_to_read(" Acme ", *value, printed));
}

// Lists must have one common length, and single values are repeated for each record. The error
// lists the lengths of the lists alone, so [3, 2] leaves out the single instrument and level. With
// nothing but single values there is one record. In the last case all six records are refused,
// each for its own reason, and `rows` still counts them.
TEST(ScriptRecords, ReadsListsAndSingleValuesIntoValuesAndProblems) {
  const std::pair<std::string_view, std::string> cases[] = {
      {R"([1,2])", "records() returned no time; return an object with time, instrument, level and value"},
      {R"({"time":1,"level":"l","value":1})",
       "records() returned no instrument; return an object with time, instrument, level and value"},
      {R"({"time":[1,2,3],"instrument":"NDX","level":"l","value":[1,2]})",
       "records() returned lists of different lengths ([3, 2])"},
      {R"({"time":[1],"instrument":"NDX","level":"l","value":[1],"package":[]})",
       "records() returned lists of different lengths ([1, 1, 0])"},
      // Single values are one record; empty lists none.
      {R"({"time":1700000000,"instrument":"NDX","level":"zero","value":21000.5})",
       "1 NDX//zero=21000.5@1700000000; rows 1"},
      {R"({"time":[],"instrument":[],"level":"l","value":[]})", "rows 0"},
      // A single instrument and a blank package hold for every record; a numeric ticker is its text.
      {R"({"time":[1700000000,"2023-11-14T22:13:21+00:00"],"instrument":500,"level":["a","b"],"value":[1,"2"],"package":" "})",
       "1 500//a=1@1700000000; 2 500//b=2@1700000001; rows 2"},
      // Not applicable: null, NaN and the missing markers, with the vendor's reason.
      {R"({"time":1700000000,"instrument":"NDX","level":["a","b"],"value":[null,"NaN"],"package":"Classic"})",
       "1 NDX/Classic/a=-@1700000000 (Acme gives no value); 2 NDX/Classic/b=-@1700000000 (Acme gives no value); "
       "rows 2"},
      // Records that cannot be read are left out, numbered from 1 in list order.
      {R"({"time":[true,"2023-11-14 22:13:20",1700000000,1700000000,1700000000,1700000000],)"
       R"("instrument":["NDX","NDX"," ","NDX","NDX","NDX"],"level":["a","a","a",null,"b","c"],)"
       R"("value":[1,1,1,1,"abc",[1]]})",
       "1: time: true is not a time; 2: time: 2023-11-14 22:13:20 has no zone or offset: say the file's timeZone (America/New_York, "
       "UTC); "
       "3: no instrument or level name; 4: no instrument or level name; 5: b: abc is not a number; "
       "6: c: [1] is not a number; rows 6"},
  };
  for (const auto& [returned, expect] : cases) EXPECT_EQ(converted(returned), expect) << returned;
}

TEST(ScriptRecords, NotesTheFirst400CharactersPrinted) {
  const std::string_view one = R"({"time":1700000000,"instrument":"NDX","level":"a","value":1})";
  // Output made only of blanks adds no note.
  EXPECT_EQ(converted(one, " \n"), "1 NDX//a=1@1700000000; rows 1");
  // 1,000 characters are printed and 400 are kept: 399 p and the é. The é takes two bytes in
  // UTF-8, so the kept text is 401 bytes long, and a cut at 400 bytes would split the character.
  const std::string printed = std::string(399, 'p') + "\u00e9" + std::string(600, 'q');
  EXPECT_EQ(converted(one, printed), "1 NDX//a=1@1700000000; it printed: " + std::string(399, 'p') + "\u00e9; rows 1");
}

// Prints the file's name and returns one record per line, with a single instrument for all.
// console.log ends its output with a newline, which is why the expected notes contain one.
constexpr std::string_view kEcho =
    "export function records(text, file) {\n"
    "  const rows = text.trim().split('\\n').map((l) => l.split(','));\n"
    "  console.log(file.name);\n"
    "  return { time: rows.map((r) => Number(r[0])), instrument: 'NDX', level: rows.map((r) => r[1]),\n"
    "           value: rows.map((r) => Number(r[2])) };\n"
    "}\n";

TEST(ScriptReader, RunsTheAdapterOverTheFilesText) {
  // The literal is split after the mark because a hex escape in C++ takes all the hex digits that
  // follow it; joined, \xBF would swallow the digits of the first time.
  const LevelFile file{"acme.txt", "\xEF\xBB\xBF" "1700000000,zero,1\n1700000030,zero,2\n1700000061,zero,3\n"};
  EXPECT_EQ(shown(read_with_script("Acme", kEcho, file, std::nullopt)),
            "1 NDX//zero=1@1700000000; 2 NDX//zero=2@1700000030; 3 NDX//zero=3@1700000061; it printed: acme.txt\n; "
            "rows 3");
  // The byte-order mark never reaches the script: its first time reads.
  EXPECT_EQ(shown(read_with_script("Acme", kEcho, file, 60)),
            "2 NDX//zero=2@1700000030; 3 NDX//zero=3@1700000061; it printed: acme.txt\n; rows 3");
  // The byte 0xFF can never occur in UTF-8, and the refusal names the file, not the script.
  EXPECT_EQ(shown(read_with_script("Acme", kEcho, LevelFile{"bad.txt", "1,\xFF\n"}, std::nullopt)),
            "bad.txt is not UTF-8 text");
}

TEST(ScriptReader, EngineFailuresNameTheAdaptersCode) {
  const std::string body = "export function records() { return { time: 1, instrument: 'x', level: 'l', value: 1 }; }\n";
  // The padding brings the code to exactly 256 KB (262,144 bytes); the 3 taken off are the two
  // slashes and the final newline. One more space, below, is then one byte too many.
  const std::string fits = body + "//" + std::string(262'144 - body.size() - 3, 'x') + "\n";
  ASSERT_EQ(fits.size(), 262'144u);
  EXPECT_EQ(shown(read_with_script("Acme", fits, LevelFile{"a", ""}, std::nullopt)), "1 x//l=1@1; rows 1");
  EXPECT_EQ(shown(read_with_script("Acme", fits + " ", LevelFile{"a", ""}, std::nullopt)),
            "the adapter's code: the code is longer than 256 KB");
  // An endless loop has to be stopped from outside. The limit of 50 ms replaces the default so
  // that the test ends quickly.
  const auto looped = read_with_script("Acme", "export function records() { for (;;) {} }\n", LevelFile{"a", ""},
                                       std::nullopt, script::ScriptLimits{64 * 1024 * 1024, std::chrono::milliseconds(50)});
  ASSERT_FALSE(looped);
  EXPECT_TRUE(looped.error().starts_with("the adapter's code: ran longer than")) << looped.error();
  // An adapter stored as Python is wrapped in code that the engine accepts, and reading with it
  // fails with a message that explains why.
  const auto python = read_with_script("Old", python_adapter_code("def records(t): pass"), LevelFile{"a", ""}, std::nullopt);
  ASSERT_FALSE(python);
  EXPECT_NE(python.error().find("This adapter was written in Python, which Corvane no longer runs"), std::string::npos)
      << python.error();
}

}  // namespace
}  // namespace corvane::intel::history
