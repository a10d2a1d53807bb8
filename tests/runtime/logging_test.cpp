/*
 * Checks which log filters are accepted, how a panic report names its thread, and that remembered
 * secrets are scrubbed from it. The death tests install the report, remember a secret and
 * terminate in a child process; the parent then judges the child's stderr or the log file it
 * leaves.
 */
#include <gtest/gtest.h>

#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime {
namespace {

TEST(LogFilter, Validity) {
  for (std::string_view ok : {"warn", "info,corvane_runtime::cli=debug", "off,a=trace", " debug ", "a=err,"})
    EXPECT_TRUE(is_valid_log_filter(ok)) << ok;
  for (std::string_view bad : {"", "loud", "a=loud", "=info", "info,x=", "   "})
    EXPECT_FALSE(is_valid_log_filter(bad)) << bad;
}

TEST(PanicReport, NamesTheThread) {
  EXPECT_EQ(panic_text("boom"), "thread 'main' panicked: boom");
  std::string other;
  // The thread names itself and builds the report there; join completes the write to other before
  // it is compared.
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
  // Had the 8-byte secret been replaced first, the 12-byte one would have left "[redacted]ijkl".
  EXPECT_EQ(scrub_redacted("short abcdefghijkl abcdefgh"), "short [redacted] [redacted]");
}

}  // namespace
}  // namespace corvane::runtime

#include <fstream>

#include "runtime/datadir/data_dir.hpp"
#include "test_support.hpp"

namespace corvane::runtime {
namespace {

// Terminates inside the catch block, while the exception is still current, so a terminate handler
// can reach its text through std::current_exception.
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
  std::ifstream in(tmp.path() / "logs" / "runtime.log");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("error panic: thread 'main' panicked: login failed for [redacted]"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace corvane::runtime
