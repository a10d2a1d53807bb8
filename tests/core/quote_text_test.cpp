// A quote's text written straight from the quote is the record writer's, byte for byte,
// whatever the quote holds and however its kept parts (instrument, source, trade date)
// change from one quote to the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/decimal.hpp"
#include "core/json/json.hpp"
#include "core/quote_text.hpp"

namespace corvane::core {
namespace {

// Dereferences the parse result unchecked, so the text passed in must be a valid decimal.
ExactDecimal dec(std::string_view text) { return *parse_decimal_text(text); }

// The starting quote for both tests. It has both sides, a last trade and a source but no session,
// so a case adds or removes just the part it is about.
Quote base(std::string_view instrument = "ESZ6.CME") {
  Quote q;
  q.instrument = *InstrumentId::parse(instrument);
  q.ts = Timestamp{1765990000123456789};
  q.bid = Price(dec("5012.25"));
  q.bid_size = Qty(dec("10"));
  q.ask = Price(dec("5012.5"));
  q.ask_size = Qty(dec("12"));
  q.last = Price(dec("5012.25"));
  q.last_size = Qty(dec("3"));
  q.source = DataSource{"rithmic-apex"};
  return q;
}

// Only the date varies between calls. Equal numbers under different dates show whether the date's
// text is renewed when the day changes.
SessionStats stats(CalendarDate day) {
  SessionStats s;
  s.trade_date = day;
  s.open = Price(dec("5001"));
  s.high = Price(dec("5020.75"));
  s.low = Price(dec("4990.5"));
  s.prev_close = Price(dec("4999.25"));
  s.volume = Qty(dec("1234567"));
  return s;
}

TEST(QuoteText, MatchesTheRecordWriterForEveryShape) {
  struct Case {
    const char* name;
    Quote quote;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh base quote, so changes do not build up. The order of the calls
  // still matters, because the cases are written in this order and each one follows the parts kept
  // from the one before.
  auto add = [&](const char* name, auto change) {
    Quote q = base();
    change(q);
    cases.push_back({name, std::move(q)});
  };
  add("full", [](Quote&) {});
  add("nothing but instrument and time", [](Quote& q) { q = Quote{q.instrument, q.ts}; });
  add("one side only", [](Quote& q) { q.ask.reset(), q.ask_size.reset(), q.last.reset(), q.last_size.reset(); });
  add("with session", [](Quote& q) { q.session = stats(CalendarDate(2026, 12, 16)); });
  // The date repeats while the high is gone, so text kept for the date must not bring the earlier
  // numbers with it.
  add("session, same date", [](Quote& q) { q.session = stats(CalendarDate(2026, 12, 16)); q.session->high.reset(); });
  add("session, next date", [](Quote& q) { q.session = stats(CalendarDate(2026, 12, 17)); });
  add("session without numbers", [](Quote& q) { q.session = SessionStats{CalendarDate(2026, 12, 17)}; });
  // A five-digit year does not fit the usual ten-character date, so nothing may assume that
  // length.
  add("session, far year", [](Quote& q) { q.session = SessionStats{CalendarDate(12026, 1, 2)}; });
  // The same quote as the first case, now written after one with a session, of which nothing may
  // remain.
  add("session gone again", [](Quote&) {});
  add("no source", [](Quote& q) { q.source.reset(); });
  add("source back", [](Quote&) {});
  add("other source", [](Quote& q) { q.source = DataSource{"rithmic-topstep"}; });
  // Holds a quote mark, a backslash, a newline, a control character and a two-byte UTF-8 letter,
  // so escaping is compared for each kind.
  add("source to escape", [](Quote& q) { q.source = DataSource{"a\"b\\c\n\x01 \xc3\xa9"}; });
  add("empty source", [](Quote& q) { q.source = DataSource{""}; });
  add("other instrument", [](Quote& q) { q.instrument = *InstrumentId::parse("NQH7.CME"); });
  add("instrument without venue", [](Quote& q) { q.instrument = *InstrumentId::parse("CL-F/7"); });
  add("empty instrument", [](Quote& q) { q.instrument = InstrumentId(); });
  // The smallest 64-bit value has no positive counterpart in the same type, so a writer that
  // simply negates it would overflow.
  add("times", [](Quote& q) { q.ts = Timestamp{std::numeric_limits<std::int64_t>::min()}; });
  add("time zero", [](Quote& q) { q.ts = Timestamp{0}; });
  add("time max", [](Quote& q) { q.ts = Timestamp{std::numeric_limits<std::int64_t>::max()}; });
  // Decimals on each side of the digits-or-double rule.
  for (const char* text : {"0", "-0.25", "0.0001", "0.00001", "0.000000001", "123456789012345", "1234567890123456",
                           "12345678901234.5", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                           "100000000000000000000", "1.000000000000000000", "5012.250", "-4990.123456789012345678",
                           "340282366920938463463374607431768211455"}) {
    Quote q = base();
    // The same decimal goes into prices and quantities, in the quote and in its session. The
    // values include the largest signed 64-bit integer and the one after it, 15 and 16 digits, and
    // trailing zeros.
    q.bid = Price(dec(text));
    q.ask_size = Qty(dec(text));
    q.session = stats(CalendarDate(2026, 12, 17));
    q.session->volume = Qty(dec(text));
    q.session->low = Price(dec(text));
    cases.push_back({text, std::move(q)});
  }
  // Each case twice: first with the kept parts of the case before, then its own.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(quote_text(c.quote), json::to_text(c.quote));
      // Starting from text that is not empty shows that appending keeps what the caller has
      // already written.
      std::string out = "[1,";
      append_quote_text(out, c.quote);
      EXPECT_EQ(out, "[1," + json::to_text(c.quote));
    }
}

// Many instruments in turn, more than a thread keeps, on several threads at once.
TEST(QuoteText, ManyInstrumentsOnSeveralThreads) {
  std::vector<Quote> quotes;
  for (int i = 0; i < 1500; ++i) {
    Quote q = base("S" + std::to_string(i) + ".CME");
    // The day is 1 + i % 28, so it stays within 1 to 28 and is valid in December.
    if (i % 3 == 0) q.session = stats(CalendarDate(2026, 12, 1 + i % 28));
    // Every fifth quote lacks a source, so every fifteenth has a session but no source, and
    // neighbours differ in which parts they hold.
    if (i % 5 == 0) q.source.reset();
    quotes.push_back(std::move(q));
  }
  // Each thread counts in its own element, so no lock is needed. Counting also leaves the
  // assertion to the main thread.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  // Thread t starts at quote t and takes every second one. Threads 0 and 2 share the even quotes
  // and 1 and 3 the odd ones, so from index 2 on each quote is written by two threads.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The second round comes back to an instrument after about 750 others, when its kept parts
      // may have given way and must be built again.
      for (int round = 0; round < 2; ++round)
        for (std::size_t i = static_cast<std::size_t>(t); i < quotes.size(); i += 2)
          if (quote_text(quotes[i]) != json::to_text(quotes[i])) ++wrong[static_cast<std::size_t>(t)];
    });
  // All threads must have ended before the counts are read, and before quotes and wrong, which
  // they use by reference, go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace corvane::core
