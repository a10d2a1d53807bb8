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
  EXPECT_EQ(scrub_redacted("short abcdefghijkl abcdefgh"), "short [redacted] [redacted]");
}

}  // namespace
}  // namespace corvane::runtime
