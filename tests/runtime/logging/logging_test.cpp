/*
 * Checks which log lines reach the console and runtime.log, and that crash reports hide remembered
 * secrets in both places. The filter tests go through log_after, which sets SPDLOG_LEVEL, starts
 * logging in a temporary data directory, writes four lines and returns what each side received.
 * Logging starts once per process, so those tests need a process each. The crash tests do their
 * work in a death test's child, which keeps its handler and secrets out of the parent.
 */
#include <gtest/gtest.h>

#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime {
namespace {

TEST(LogFilter, Validity) {
  // Spaces around a filter and a trailing comma are accepted, but a directive needs both a target
  // and a known level.
  for (std::string_view ok : {"warn", "info,corvane_runtime::cli=debug", "off,a=trace", " debug ", "a=err,"})
    EXPECT_TRUE(is_valid_log_filter(ok)) << ok;
  for (std::string_view bad : {"", "loud", "a=loud", "=info", "info,x=", "   "})
    EXPECT_FALSE(is_valid_log_filter(bad)) << bad;
}

TEST(PanicReport, NamesTheThread) {
  EXPECT_EQ(panic_text("boom"), "thread 'main' panicked: boom");
  std::string other;
  // The thread names itself, so the test's own thread keeps its name; the join makes `other` ready
  // to read.
  std::thread([&] {
    pthread_setname_np(pthread_self(), "worker-3");
    other = panic_text("x");
  }).join();
  EXPECT_EQ(other, "thread 'worker-3' panicked: x");
}

TEST(Redaction, ScrubsRememberedSecretsOnly) {
  remember_secret("short");  // under 8 bytes: ignored
  remember_secret("abcdefgh");
  remember_secret("abcdefghijkl");  // the longer one wins where they overlap
  // Replacing the shorter secret first would leave `ijkl` readable.
  EXPECT_EQ(scrub_redacted("short abcdefghijkl abcdefgh"), "short [redacted] [redacted]");
}

}  // namespace
}  // namespace corvane::runtime

#include <fstream>

#include "runtime/datadir/data_dir.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime {
namespace {

// Terminating inside the catch block keeps the exception current, so the terminate handler can
// still read its message.
[[noreturn]] void die_with(const char* what) {
  try {
    throw std::runtime_error(what);
  } catch (...) {
    std::terminate();
  }
}

TEST(PanicReportDeathTest, StderrReportIsScrubbed) {
  EXPECT_DEATH(
      {
        install_panic_report();
        remember_secret("hunter2-hunter2");
        die_with("login failed for hunter2-hunter2");
      },
      "thread 'main' panicked: login failed for \\[redacted\\]");
}

TEST(PanicReportDeathTest, LogFileReportIsScrubbed) {
  testing::TempDir tmp;
  EXPECT_DEATH(
      {
        install_panic_report();
        auto lock = lock_data_dir(tmp.path());
        if (!lock || !init_logging(**lock)) std::abort();
        remember_secret("hunter2-hunter2");
        die_with("login failed for hunter2-hunter2");
      },
      "");
  // The abort on a failed setup also counts as a death, so the file is the real proof. The child
  // ends without normal clean-up, so the report must be written out before it dies.
  std::ifstream in(tmp.path() / "logs" / "runtime.log");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("error panic: thread 'main' panicked: login failed for [redacted]"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace corvane::runtime

namespace corvane::runtime {
namespace {

std::string log_after(const char* filter, std::string& console) {
  // The variable has to be settled before init_logging.
  if (filter) ::setenv("SPDLOG_LEVEL", filter, 1);
  else ::unsetenv("SPDLOG_LEVEL");
  testing::TempDir tmp;
  auto lock = lock_data_dir(tmp.path());
  if (!lock) return "no lock";
  ::testing::internal::CaptureStderr();
  if (!init_logging(**lock)) return "no logging";
  log("corvane_runtime::cli")->debug("own-debug");
  log("corvane_runtime::cli")->info("own-info");
  log("hyper")->debug("lib-debug");
  log("hyper")->warn("lib-warn");
  console = ::testing::internal::GetCapturedStderr();
  std::ifstream in(tmp.path() / "logs" / "runtime.log");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool has(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }

// Each case runs in a process of its own (logging is set up once per process).
TEST(Logging, DefaultFilters) {
  std::string console;
  auto file = log_after(nullptr, console);
  EXPECT_TRUE(has(file, "corvane_runtime::cli: own-debug"));
  EXPECT_TRUE(has(file, "corvane_runtime::cli: own-info"));
  EXPECT_FALSE(has(file, "lib-debug"));
  EXPECT_TRUE(has(file, "hyper: lib-warn"));
  EXPECT_FALSE(has(console, "own-debug"));
  EXPECT_TRUE(has(console, "own-info"));
  EXPECT_FALSE(has(console, "corvane_runtime::cli"));  // the console leaves the target out
  EXPECT_FALSE(has(console, "\x1b["));                  // not a terminal: no colour codes
}

TEST(Logging, EnvironmentOverridesBoth) {
  std::string console;
  // One filter replaces both defaults, so own-info leaves the file too.
  auto file = log_after("warn", console);
  EXPECT_FALSE(has(file, "own-info"));
  EXPECT_FALSE(has(console, "own-info"));
  EXPECT_TRUE(has(file, "lib-warn"));
  EXPECT_TRUE(has(console, "lib-warn"));
}

TEST(Logging, UnreadableFilterFallsBackToDefaults) {
  std::string console;
  auto file = log_after("loud", console);
  EXPECT_TRUE(has(file, "own-debug"));
  EXPECT_TRUE(has(console, "own-info"));
  EXPECT_FALSE(has(console, "own-debug"));
}

TEST(Logging, TargetDirectivesCoverSubTargets) {
  std::string console;
  // `corvane_runtime` also covers `corvane_runtime::cli`, while hyper falls under the bare `error`
  // and loses its warning.
  auto file = log_after("error,corvane_runtime=debug", console);
  EXPECT_TRUE(has(console, "own-debug"));
  EXPECT_FALSE(has(file, "lib-warn"));
}

}  // namespace
}  // namespace corvane::runtime
