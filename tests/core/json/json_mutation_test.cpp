// Damaged input never crashes the reader, and whatever reads also round-trips.
#include <gtest/gtest.h>

#include <random>

#include "core/json/json.hpp"
#include "core/json_fixtures.hpp"

namespace corvane::core::json::testing {
namespace {

// A text that reads is written, read and written again, and the two writings must agree. The first
// text is no yardstick, since it may hold blanks, unknown keys or another order. The detour
// through a value tree has to end in the same text.
template <class T>
void check_round_trip(std::string_view text) {
  auto r = json::from_text<T>(text);
  if (!r) {
    EXPECT_FALSE(r.error().message.empty());
    return;
  }
  std::string again = json::to_text(*r);
  auto r2 = json::from_text<T>(again);
  ASSERT_TRUE(r2) << again << " -> " << r2.error().to_string();
  EXPECT_EQ(json::to_text(*r2), again);
  auto from_tree = json::from_value<T>(json::to_value(*r));
  ASSERT_TRUE(from_tree);
  EXPECT_EQ(json::to_text(*from_tree), again);
}

TEST(JsonMutation, DamagedDocumentsFailCleanly) {
  // The seeds fit Call, Note in its object and array forms, and Counts, yet each damaged text is
  // read as all three types, so mismatched shapes are tried too.
  const std::string seeds[] = {
      R"({"tool":"t","origin":{"sessionId":"S15","provider":"codex","kind":"agent"},"onBehalf":["external","c"],"input":{"a":[1,2.5,-3,"x\u00e9",true,null,{"b":{}}]}})",
      R"({"title":"t","color":"red","author":null,"unsaved":true,"tags":["a","b"],"side":{"buy":null},"currency":"EUR","tail":"z"})",
      R"(["t",null,"me",false,[],"sell",{"GBP":null}])",
      R"({"n":4294967295,"small":255,"signedN":-9223372036854775808,"ratio":1e-7,"byName":{"x":1}})",
  };
  // A fixed seed makes each run damage the texts in the same way, so a failure can be repeated.
  std::mt19937 rng(20261217);
  const char kBytes[] = "{}[]\",:\\0123456789-+.eEtrufalsn \t\n\x01\xff\xc3";
  for (const std::string& seed : seeds) {
    for (int i = 0; i < 2000; ++i) {
      std::string text = seed;
      int edits = 1 + static_cast<int>(rng() % 3);
      // A cut at position 0 empties the text, and the next edit would then take a remainder by
      // zero; hence the test for emptiness.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        std::size_t at = rng() % text.size();
        switch (rng() % 4) {
          // The size counts the terminating zero of the array, which the subtraction keeps out of
          // the draw.
          case 0: text[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
          case 1: text.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]); break;
          case 2: text.erase(at, 1); break;
          default: text.resize(at); break;
        }
      }
      SCOPED_TRACE(text);
      check_round_trip<Call>(text);
      check_round_trip<Note>(text);
      check_round_trip<Counts>(text);
      auto v = json::parse(text);
      if (v) {
        auto again = json::parse(json::print(*v));
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *v);
      } else {
        // A refusal by the parser itself has to say where it happened.
        EXPECT_TRUE(v.error().has_position());
      }
    }
  }
}

}  // namespace
}  // namespace corvane::core::json::testing
