/*
 * Checks the identifier types, the generated ids, the slugs and the secret tokens with their
 * redaction. Generated ids are a prefix followed by a version 7 UUID in 32 hex digits, whose
 * leading time makes them sort in the order of creation. The generator is also run with a clock
 * and random source supplied by the test, to reach cases that real time rarely gives. The
 * redaction tests build their tokens by hand in the form that random_token returns.
 */
#include "core/ids.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <type_traits>

#include "core/generated_id.hpp"
#include "core/origin.hpp"

namespace corvane::core {
namespace {

// True for an empty text as well, so callers check the length too.
bool is_lower_hex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The static assertions fail the build if one kind of id, or a bare string, ever converts silently
// into another kind. The text is kept as given, outer spaces included.
TEST(Ids, DistinctTypesOverOpaqueTexts) {
  static_assert(!std::is_convertible_v<AccountId, OrderId>);
  static_assert(!std::is_convertible_v<std::string, AccountId>);
  EXPECT_EQ(AccountId(" paper-main ").text(), " paper-main ");
  EXPECT_TRUE(SessionId("").empty());
  EXPECT_EQ(SessionId::kDescription, "An agent session (`S15`).");
  EXPECT_EQ(DraftId::kSchemaId, "corvane_core::ids::DraftId");
  EXPECT_EQ(fmt::format("{}", BrokerId("amp")), "amp");
}

// An agent's key is built from its session alone; the second argument does not appear in it.
TEST(Origin, KeyAndKind) {
  EXPECT_EQ(Origin::user().key(), "user");
  EXPECT_EQ(Origin::agent(SessionId("S15"), "codex").key(), "agent:S15");
  EXPECT_EQ(Origin::external("c1").key(), "external:c1");
  EXPECT_EQ(Origin::external("c1").kind(), "external");
}

// The sizes are the prefix plus 32 hex digits: 3 + 32 = 35 for al_ and 2 + 32 = 34 for d_.
TEST(GeneratedIds, FormAndOrder) {
  const std::string a = new_prefixed_id("al_");
  const std::string b = new_prefixed_id("al_");
  EXPECT_EQ(a.size(), 35u);
  EXPECT_TRUE(is_lower_hex(a.substr(3)));
  EXPECT_NE(a, b);
  EXPECT_LT(a, b);
  EXPECT_EQ(new_call_id().size(), 37u);
  EXPECT_EQ(new_session_id().substr(0, 4), "ses_");
  const DraftId draft = new_draft_id();
  EXPECT_EQ(draft.text().substr(0, 2), "d_");
  EXPECT_EQ(draft.text().size(), 34u);
  // Version 7 and the RFC variant.
  EXPECT_EQ(a[3 + 12], '7');
  // Index 3 skips the prefix. Digit 16 starts with the variant bits 10, which leaves 8, 9, a or b.
  EXPECT_NE(std::string_view("89ab").find(a[3 + 16]), std::string_view::npos);
}

TEST(UuidV7Generator, MonotonicWithinAMillisecondAndWhenTheClockStepsBack) {
  std::uint64_t ms = 1790966550000;
  std::uint8_t fill = 0xFF;  // the largest random start leaves the most carries
  UuidV7Generator gen([&] { return ms; },
                      [&](void* p, std::size_t n) { std::memset(p, fill, n); });
  std::string prev = format_prefixed_id("", gen.next());
  EXPECT_EQ(prev.substr(0, 12), "01a0fdeccdf0");  // 1790966550000 ms in hex, 48 bits
  for (int i = 0; i < 1000; ++i) {
    // From here on the clock reads less than the time in earlier ids, so the order holds only if
    // the generator does not simply adopt that reading.
    if (i == 500) ms -= 5;  // clock steps back
    const std::string next = format_prefixed_id("", gen.next());
    EXPECT_LT(prev, next);
    prev = next;
  }
  // Now five milliseconds past the starting time, so a fresh random part is expected instead of
  // another increment.
  ms += 10;
  fill = 0;
  const std::string later = format_prefixed_id("", gen.next());
  EXPECT_LT(prev, later);
  // With zero random bytes only the version digit 7 and the variant digit 8 remain set.
  EXPECT_EQ(later.substr(12), "70008000000000000000");
}

TEST(UuidV7Generator, UniqueAcrossThreads) {
  std::vector<std::vector<std::string>> per_thread(4);
  std::vector<std::thread> threads;
  // Each thread appends to its own vector, so no lock is needed; the outer vector has its final
  // size already, which keeps the references valid.
  for (auto& out : per_thread) {
    threads.emplace_back([&out] {
      for (int i = 0; i < 2000; ++i) out.push_back(new_prefixed_id("x_"));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& out : per_thread) {
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1], out[i]);
    all.insert(out.begin(), out.end());
  }
  // Four threads with 2000 ids each; a duplicate would make the set smaller.
  EXPECT_EQ(all.size(), 8000u);
}

// A run of other characters becomes one hyphen, with none at the ends. Letters outside ASCII count
// as separators and are not transliterated.
TEST(Slugify, Cases) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  Acme Levels!  ", "acme-levels"},
      {"Rithmic Paper Trading", "rithmic-paper-trading"},
      {"--a__b--", "a-b"},
      {"\u00dcn\u00efcode", "n-code"},
      {"!!!", ""},
      {"", ""},
      {"\u3000Rithmic 01\u00a0", "rithmic-01"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

TEST(Tokens, RandomTokenForm) {
  const auto a = random_token("tst_");
  const auto b = random_token("tst_");
  ASSERT_TRUE(a.has_value());
  // A four-character prefix and 64 hex digits.
  EXPECT_EQ(a->size(), 68u);
  EXPECT_TRUE(is_lower_hex(a->substr(4)));
  EXPECT_NE(*a, *b);
}

TEST(Tokens, Redaction) {
  const std::string hex64(64, 'a');
  const std::string tss = "tss_" + hex64;
  const std::string tsk = "tsk_" + std::string(32, '0') + std::string(32, 'f');
  struct Case {
    std::string in;
    std::string out;
  };
  // A match needs a known prefix and 64 lower-case hex digits; 63 digits, capitals or tsx_ leave
  // the text alone. Neighbouring characters do not matter, so glued tokens are found too.
  const Case cases[] = {
      {"no underscore here", "no underscore here"},
      {"token " + tss + " end", "token [redacted] end"},
      {"glued" + tss + "Z", "glued[redacted]Z"},
      {tss + tsk, "[redacted][redacted]"},
      {tss + "abc", "[redacted]abc"},  // a longer run keeps its tail
      {"tss_" + std::string(63, 'a'), "tss_" + std::string(63, 'a')},
      {"tss_" + std::string(64, 'A'), "tss_" + std::string(64, 'A')},
      {"tsx_" + hex64, "tsx_" + hex64},
      {"ends tss_abc", "ends tss_abc"},
      {"a_b_c tst_" + hex64 + "\u00e9", "a_b_c [redacted]\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_tokens(c.in, "[redacted]"), c.out) << c.in;
  const auto m = find_next_token("xx " + tss, 0);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->begin, 3u);
  // The end is exclusive: 3 + 4 + 64 = 71.
  EXPECT_EQ(m->end, 71u);
}

}  // namespace
}  // namespace corvane::core
