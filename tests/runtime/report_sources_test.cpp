// Two small readers that other services build on: the line of one recent problem for a
// feedback report, and the trading sessions' instructions file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <boost/asio/io_context.hpp>
#include <date/date.h>

#include "runtime/instructions_file.hpp"
#include "runtime/recent_problems.hpp"
#include "support/io_loop.hpp"
#include "test_support.hpp"

namespace corvane::runtime {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The parameter is in nanoseconds, so a row can add hours, minutes or microseconds to a day and
// the sum converts implicitly without loss.
core::Timestamp at(date::sys_time<std::chrono::nanoseconds> t) { return core::Timestamp{t.time_since_epoch().count()}; }

TEST(RecentProblemLine, Forms) {
  constexpr auto day = date::sys_days{date::year{2026} / 3 / 7};
  struct Row {
    RecentProblem problem;
    std::string line;
  };
  // Milliseconds are cut, not rounded: 45900us is 45.9 ms and shows as .045, and 999999999ns stays
  // at .999 instead of rolling into the next second. The message goes in as it is, so the line
  // break and the leading space of " path=/x" survive.
  const std::vector<Row> rows = {
      {{"corvane_market::hub", "rithmic reconnect failed", ProblemLevel::warn, at(day + 9h + 5min + 3s + 45900us)},
       "2026-03-07 09:05:03.045Z WARN corvane_market::hub: rithmic reconnect failed"},
      {{"corvane_runtime::cli", "stopped\nsecond line", ProblemLevel::error, at(day + 23h + 59min + 59s)},
       "2026-03-07 23:59:59.000Z ERROR corvane_runtime::cli: stopped\nsecond line"},
      {{"store", " path=/x", ProblemLevel::error, at(day + 999999999ns)},
       "2026-03-07 00:00:00.999Z ERROR store:  path=/x"},
  };
  for (const auto& row : rows) EXPECT_EQ(recent_problem_line(row.problem), row.line);
}

class InstructionsFile : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the path is returned. Binary mode keeps them exactly as given, which the invalid UTF-8
  // row needs.
  fs::path write(const std::string& name, const std::string& bytes) {
    const auto path = tmp_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testing::TempDir tmp_;
};

TEST_F(InstructionsFile, TextsAndRefusals) {
  const std::string astral = "\U0001F600";  // outside the Basic Multilingual Plane, 4 bytes
  std::string long_text;
  // Each pass adds one ASCII letter and one 4-byte character, so 10,000 passes give 20,000
  // characters in 50,000 bytes. The "z" is one character too many, and the expected answer is the
  // text without it: the limit counts characters, not bytes or UTF-16 units.
  for (int i = 0; i < 10'000; ++i) long_text += i % 2 ? "a" + astral : "b" + astral;
  long_text += "z";  // 20,001 characters
  struct Row {
    std::string name;
    std::optional<std::string> bytes;  // none: no such file
    InstructionsRead answer;
  };
  const auto p = [&](const std::string& name) { return (tmp_.path() / name).string(); };
  // Blank means Unicode white space too, as the ideographic space U+3000 shows, yet a text with
  // content keeps its outer spaces. A byte in the file name that is not UTF-8 appears as U+FFFD in
  // the message.
  const std::vector<Row> rows = {
      {"missing.md", std::nullopt,
       std::unexpected("The instructions file " + p("missing.md") + " cannot be read: No such file or directory")},
      {"blank.md", "   \n", std::unexpected("The instructions file " + p("blank.md") + " is empty")},
      {"spaces.md", "\u3000\t\n", std::unexpected("The instructions file " + p("spaces.md") + " is empty")},
      {"one.md", "  a \n", std::string("  a \n")},
      {"long.md", long_text, long_text.substr(0, long_text.size() - 1)},
      {"latin1.md", "caf\xe9", std::unexpected("The instructions file " + p("latin1.md") +
                                               " cannot be read: stream did not contain valid UTF-8")},
      {"odd\xff.md", std::nullopt,
       std::unexpected("The instructions file " + p("odd\uFFFD.md") + " cannot be read: No such file or directory")},
  };
  for (const auto& row : rows) {
    // Rows without bytes just name a path, so the reader meets a file that does not exist.
    const auto path = row.bytes ? write(row.name, *row.bytes) : tmp_.path() / row.name;
    EXPECT_EQ(read_instructions_now(path), row.answer) << row.name;
  }
  // The exact path is opened, whatever it shows as.
  EXPECT_EQ(read_instructions_now(write("odd\xff.md", "trade less")), std::string("trade less"));
}

TEST_F(InstructionsFile, ReadOnTheBlockingPool) {
  const auto path = write("rules.md", "Only the open.");
  boost::asio::io_context io;  // outlives the pool, whose thread wakes the task through it
  async::BlockingPool pool(1);
  EXPECT_EQ(corvane::testing::run_task(io, read_instructions_file(pool, path)), std::string("Only the open."));
}

}  // namespace
}  // namespace corvane::runtime
