/*
 * Pins down how instrument ids, contract codes, contract months and exchange contracts are read
 * from text, brought to one spelling, matched and printed. Most tests walk a table and stream the
 * row's input into the failure message, so a broken row names itself. The layers build on each
 * other: an id gives a symbol, the symbol's code gives a root, a month and a shortened year, and a
 * reference year turns that year into a full one. The reference year is passed in as a plain
 * number, so those results do not depend on the day the tests run.
 */
#include "core/instrument.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "core/calendar.hpp"
#include "core/contract_code.hpp"

namespace corvane::core {
namespace {

// Reading an id trims it and upper-cases it, and the trim covers the no-break space as well as
// ASCII blanks. A hyphen may stand inside the symbol or the venue, and a digit may lead, as in 6E.
TEST(InstrumentId, NormalisesValidIds) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  for (const Case& c : {Case{" nqz6.cme ", "NQZ6.CME"}, Case{"btc-usd.coinbase", "BTC-USD.COINBASE"},
                        Case{"NQZ6.CME-RITHMIC", "NQZ6.CME-RITHMIC"},
                        Case{"NQZ6-R1.CME", "NQZ6-R1.CME"}, Case{"\u00a0ES\t", "ES"},
                        Case{"6E_/X", "6E_/X"}, Case{"NQZ6.CME", "NQZ6.CME"}, Case{"NQZ6.cme", "NQZ6.CME"},
                        Case{"nQZ6.CME", "NQZ6.CME"}, Case{"NQZ6.CME\n", "NQZ6.CME"}}) {
    auto id = InstrumentId::from_str(c.in);
    // The check has to stop the test, since the next line reads through the result.
    ASSERT_TRUE(id) << c.in;
    EXPECT_EQ(id->str(), c.want);
  }
}

// The refusals are a second dot, an empty symbol or venue, a part that opens with a hyphen,
// underscore or slash, a blank inside, nothing but blanks, and a letter outside ASCII.
TEST(InstrumentId, RefusesMalformedIds) {
  for (std::string_view bad : {"A.B.C", "NQZ6.", ".CME", "NQZ6..CME", "-NQ", "NQ Z6", "", "   ",
                               "\u00c9S", "NQ.cme.x", "_NQ", "NQ./X"}) {
    auto id = InstrumentId::from_str(bad);
    ASSERT_FALSE(id) << bad;
    // The error keeps the text as it was given, so three blanks come back as three blanks and not
    // as the empty text the trim would leave.
    EXPECT_EQ(id.error().text, bad);
  }
}

// One part of an id, as the journal's instrument check takes it (after the parse has
// trimmed and upper-cased the text).
TEST(InstrumentId, ValidPart) {
  for (std::string_view ok : {"NQZ6", "BTC-USD", "ES_F", "A/B", "6E"}) EXPECT_TRUE(InstrumentId::valid_part(ok)) << ok;
  // Lower case is refused here although from_str accepts it, because this check normalises nothing
  // itself. Hyphen, underscore and slash are fine after the first character, so ES_F passes and _X
  // does not.
  for (std::string_view bad : {"nq", "-NQ", "N Q", "", "_X", "/X", "\u00c9S"}) {
    EXPECT_FALSE(InstrumentId::valid_part(bad)) << bad;
  }
}

// The two-part form joins its arguments with a dot and holds the result to the same rules as a
// whole id. A symbol that already has a dot therefore yields three parts, and the error quotes the
// joined text, NQ.CME.X.
TEST(InstrumentId, JoinsSymbolAndVenue) {
  EXPECT_EQ(InstrumentId::parse("nq", "cme")->str(), "NQ.CME");
  auto bad = InstrumentId::parse("NQ.CME", "X");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "NQ.CME.X");
}

// The limit is 64 bytes for symbol, dot and venue together. With 30 and 34 letters both parts are
// well below it, but the dot brings the id to 65 and it is refused, also when the parts are handed
// over separately.
TEST(InstrumentId, LengthLimitCountsTheWholeId) {
  const std::string sym64(64, 'A');
  EXPECT_TRUE(InstrumentId::from_str(sym64));
  EXPECT_FALSE(InstrumentId::from_str(sym64 + "A"));
  const std::string split = std::string(30, 'A') + "." + std::string(34, 'B');  // 65 bytes
  EXPECT_FALSE(InstrumentId::from_str(split));
  EXPECT_FALSE(InstrumentId::parse(std::string(30, 'A'), std::string(34, 'B')));
  // Trimming happens before the length check.
  EXPECT_TRUE(InstrumentId::from_str("  " + sym64 + "  "));
}

// The message quotes the untrimmed, unfolded text and escapes quotes, backslashes and line feeds,
// so an id with a line break in it still gives a message of one line.
TEST(InstrumentId, MessageQuotesTheGivenText) {
  EXPECT_EQ(InstrumentId::from_str("a.b.c").error().message(),
            "invalid instrument id \"a.b.c\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /");
  EXPECT_EQ(InstrumentId::from_str(" a\"b\\\n").error().message(),
            "invalid instrument id \" a\\\"b\\\\\\n\": expected SYMBOL or SYMBOL.VENUE using A-Z "
            "0-9 - _ /");
}

TEST(InstrumentId, SymbolAndVenue) {
  auto id = *InstrumentId::from_str("NQZ6.CME");
  EXPECT_EQ(id.symbol(), "NQZ6");
  EXPECT_EQ(id.venue(), "CME");
  auto bare = *InstrumentId::from_str("QQQ");
  EXPECT_EQ(bare.symbol(), "QQQ");
  // An id without a dot has no venue at all, which is told apart from a venue that is an empty
  // text.
  EXPECT_FALSE(bare.venue());
}

// The form is four characters for the year, a dash and two for the month, after trimming. A plus
// sign may take up one of the month's two places, so "+5" reads as 5, while a minus sign in the
// year is refused.
TEST(ContractMonth, ParsesOnlyYearDashMonth) {
  EXPECT_EQ(ContractMonth::parse(" 2026-12 "), (ContractMonth{2026, 12}));
  EXPECT_EQ(ContractMonth::parse("2026-+5"), (ContractMonth{2026, 5}));
  for (std::string_view bad :
       {"2026-1", "2026-13", "2026-00", "26-12", "2026/12", "2026-12-01", "-026-12", "20a6-12", ""}) {
    EXPECT_FALSE(ContractMonth::parse(bad)) << bad;
  }
  // The year is padded to four digits, so 999 prints as 0999 and keeps the width that parse asks
  // for.
  EXPECT_EQ((ContractMonth{999, 3}).to_string(), "0999-03");
  EXPECT_EQ((ContractMonth{2026, 12}).to_string(), "2026-12");
}

// The letters are the futures month codes, F for January up to Z for December. Reading takes
// either case, and a letter outside the code, such as A, gives no month.
TEST(MonthCode, MapsTheTwelveLetters) {
  EXPECT_EQ(month_from_code('z'), 12u);
  EXPECT_EQ(month_from_code('F'), 1u);
  EXPECT_FALSE(month_from_code('A'));
  EXPECT_EQ(month_code(6), 'M');
  EXPECT_EQ(month_short_name(12), "Dec");
}

// One year digit is resolved to the year with that last digit between two before the reference and
// seven after it; two digits are taken in the 2000s. NQZ6 seen from 2029 cannot be 2026, three
// years back, so it becomes 2036. ESH4 seen from 2026 is still 2024, exactly two back, while ESH3
// moves on to 2033.
TEST(ContractCode, ResolvesYearsAgainstTheReference) {
  struct Case {
    std::string_view code;
    std::int32_t reference;
    std::optional<ContractCode> want;
  };
  const Case cases[] = {
      {"nqz25", 2026, ContractCode{"NQ", 12, 2025}},
      {"NQZ6", 2026, ContractCode{"NQ", 12, 2026}},
      {"NQZ6", 2029, ContractCode{"NQ", 12, 2036}},
      {"ESH4", 2026, ContractCode{"ES", 3, 2024}},
      {"ESH3", 2026, ContractCode{"ES", 3, 2033}},
      {"ESH0", 2026, ContractCode{"ES", 3, 2030}},
      {" mnqm7 ", 2026, ContractCode{"MNQ", 6, 2027}},
      {"ESH", 2026, std::nullopt},
      {"ESH123", 2026, std::nullopt},
      {"Z6", 2026, std::nullopt},
      {"ES Z6", 2026, std::nullopt},
      {"6EZ6", 2026, std::nullopt},
      {"ESA6", 2026, std::nullopt},
      {"ESZ6X", 2026, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_contract_code(c.code, c.reference), c.want) << c.code << " " << c.reference;
  }
}

// The window holds ten consecutive years, so each digit fits exactly one of them. From 2026 it
// runs from 2024 to 2033: digit 4 gives the oldest year and digit 3 the latest.
TEST(ContractCode, YearWindowRunsFromTwoBackToSevenAhead) {
  for (unsigned d = 0; d < 10; ++d) {
    const auto y = resolve_contract_year(d, 2026);
    EXPECT_GE(y, 2024);
    EXPECT_LE(y, 2033);
    EXPECT_EQ(static_cast<unsigned>(y % 10), d);
  }
}

// The texts both contract readers are given (trader codes and platform exports): the
// root read without a year is the one every reference year reads, and the pieces of a
// compact code are the ones both readers build on.
TEST(ContractCode, RootWithoutAYearAndThePiecesOfACode) {
  // The two expectations differ because the split neither trims nor changes case and does not
  // judge the root. So "ESz6" has the root ES but no pieces, and "H5" splits into an empty root,
  // month 3 and "5" although it is no contract code.
  struct Case {
    std::string_view text;
    std::optional<std::string> root;                            // contract_code_root
    std::optional<std::tuple<std::string_view, unsigned, std::string_view>> parts;  // of the text as it stands
  };
  using P = std::tuple<std::string_view, unsigned, std::string_view>;
  // The split leaves the number of year digits to its caller: NQZ12345 still comes apart, but a
  // contract root needs one or two digits.
  const Case cases[] = {
      {"NQZ5", "NQ", P{"NQ", 12, "5"}},
      {"nqz25", "NQ", std::nullopt},
      {" mnqm7 ", "MNQ", std::nullopt},
      {"MNQH6", "MNQ", P{"MNQ", 3, "6"}},
      {"NQZ025", std::nullopt, P{"NQ", 12, "025"}},
      {"NQZ2025", std::nullopt, P{"NQ", 12, "2025"}},
      {"NQZ12345", std::nullopt, P{"NQ", 12, "12345"}},
      {"6EZ6", std::nullopt, P{"6E", 12, "6"}},
      {"H5", std::nullopt, P{"", 3, "5"}},
      {"Z6", std::nullopt, P{"", 12, "6"}},
      {"ESH", std::nullopt, std::nullopt},
      {"ESH123", std::nullopt, P{"ES", 3, "123"}},
      {"ES Z6", std::nullopt, P{"ES ", 12, "6"}},
      {"ESA6", std::nullopt, std::nullopt},
      {"ESZ6X", std::nullopt, std::nullopt},
      {"ESz6", "ES", std::nullopt},
      {"2025", std::nullopt, std::nullopt},
      {"NQ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(contract_code_root(c.text), c.root);
    // The reference year may move the contract to another decade, but must not change the root or
    // whether the code reads.
    for (std::int32_t year : {2000, 2020, 2026, 2031}) {
      const auto code = parse_contract_code(c.text, year);
      EXPECT_EQ(code ? std::optional<std::string>(code->root) : std::nullopt, c.root) << year;
    }
    const auto parts = split_contract_code(c.text);
    EXPECT_EQ(parts ? std::optional<P>(P{parts->root, parts->month, parts->year_digits}) : std::nullopt, c.parts);
  }
}

// The root is matched in any case, but at the start of the symbol: MNQZ6 contains NQ and is still
// another contract. A symbol shorter than the root has to be refused as well.
TEST(ContractMonthOf, NeedsTheRootAsPrefix) {
  EXPECT_EQ(contract_month_of("NQZ6", "nq", 2026), (ContractMonth{2026, 12}));
  EXPECT_FALSE(contract_month_of("MNQZ6", "NQ", 2026));
  EXPECT_FALSE(contract_month_of("N", "NQ", 2026));
}

}  // namespace
}  // namespace corvane::core

namespace corvane::core {
namespace {

TEST(ExchangeContract, FromInstrumentRecords) {
  Instrument nq;
  nq.symbol = "NQZ6";
  nq.root = "nq";
  nq.exchange = "cme";
  EXPECT_EQ(ExchangeContract::of_instrument(nq, 2026),
            ExchangeContract::make("CME", "NQ", ContractMonth{2026, 12}));
  // An expiry date outweighs the reference year. The same NQZ6 that read as 2026 now gives
  // December 2036.
  nq.expiry = CalendarDate(2036, 12, 18);
  EXPECT_EQ(ExchangeContract::of_instrument(nq, 2026)->expiry, (ContractMonth{2036, 12}));
  nq.symbol = "NQ-DEC";  // no code in the symbol: the expiry date's month
  EXPECT_EQ(ExchangeContract::of_instrument(nq, 2026)->expiry, (ContractMonth{2036, 12}));
  // Without a root the symbol itself, trimmed and upper-cased, takes its place, and without a code
  // or an expiry the contract has no month.
  Instrument qqq;
  qqq.symbol = " qqq ";
  qqq.exchange = "NASDAQ";
  EXPECT_EQ(ExchangeContract::of_instrument(qqq, 2026),
            ExchangeContract::make("NASDAQ", "QQQ", std::nullopt));
  // A blank exchange leaves nothing to name the contract by, so there is no result.
  qqq.exchange = "  ";
  EXPECT_FALSE(ExchangeContract::of_instrument(qqq, 2026));
}

// The exchange is part of the contract but not of its printed form. Changing the root keeps the
// month and normalises the new root as make does.
TEST(ExchangeContract, DisplayAndRoot) {
  const auto c = ExchangeContract::make(" cme ", "nq", ContractMonth{2026, 12});
  EXPECT_EQ(c.exchange, "CME");
  EXPECT_EQ(c.to_string(), "NQ Dec 2026");
  EXPECT_EQ(c.with_root(" mnq").to_string(), "MNQ Dec 2026");
  EXPECT_EQ(ExchangeContract::make("NASDAQ", "QQQ", std::nullopt).to_string(), "QQQ");
}

// A shortened year comes round again, so a symbol belongs to its contract from the month after the
// previous holder's. NQZ6 for December 2026 was last used for December 2016, which gives 1 January
// 2017. With two digits the span is a hundred years, so NQZ26 goes back to 1 January 1927.
TEST(TradableFrom, OneSpanBeforeTheContract) {
  // Going through the zone gives the offset in force on that date: 1 January lies in New York's
  // standard time, 1 April 2017 in its daylight time.
  const auto ny_midnight = [](int y, unsigned m) {
    return local_time_ns(new_york_zone(), CalendarDate(y, m, 1), 0, 0);
  };
  struct Case {
    const char* name;
    const char* instrument;
    AssetClass asset_class;
    std::optional<std::string> root;
    std::optional<CalendarDate> expiry;
    std::optional<Timestamp> want;
  };
  const std::vector<Case> cases = {
      // A December contract's next month falls into the following year.
      {"Z6 carries into January", "NQZ6.CME", AssetClass::future, "NQ", CalendarDate(2026, 12, 18), ny_midnight(2017, 1)},
      {"H7", "NQH7.CME", AssetClass::future, "NQ", CalendarDate(2027, 3, 19), ny_midnight(2017, 4)},
      {"two year digits span a century", "NQZ26.CME", AssetClass::future, "NQ", CalendarDate(2026, 12, 18),
       ny_midnight(1927, 1)},
      {"no root: the expiry date's month", "NQZ6.CME", AssetClass::future, std::nullopt, CalendarDate(2026, 12, 18),
       ny_midnight(2017, 1)},
      {"no root and no expiry", "NQZ6.CME", AssetClass::future, std::nullopt, std::nullopt, std::nullopt},
      {"no year digit", "NQ.CME", AssetClass::future, "NQ", CalendarDate(2026, 12, 18), std::nullopt},
      {"not a future", "SPY6.ARCA", AssetClass::etf, "SPY", CalendarDate(2026, 12, 18), std::nullopt},
  };
  for (const auto& c : cases) {
    ContractSpec spec;
    spec.instrument = *InstrumentId::parse(c.instrument);
    spec.asset_class = c.asset_class;
    spec.root = c.root;
    spec.expiry = c.expiry;
    EXPECT_EQ(tradable_from(spec, 2026), c.want) << c.name;
  }
}

// Text names an id by the full id, the symbol, the contract root, or the symbol with the exchange
// that stands before a hyphen in the venue. The comparison is of whole pieces: NQZ is no match for
// NQZ6, and NQ does not match MNQZ6. A text with a venue needs an id that has one.
TEST(InstrumentId, MatchesTextAsTheOrderRoadReadsIt) {
  struct Case {
    const char* id;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"NQZ6.CME", "nqz6", true},         {"NQZ6.CME", "  NqZ6\t", true},
      {"NQZ6.CME", "NQZ6.CME", true},     {"NQZ6.CME", " nqz6.cme ", true},
      {"NQZ6.CME", "NQ", true},           {"NQZ6.CME", "CME", false},
      {"NQZ6.CME", "NQZ6.CBOT", false},   {"NQZ6.CME", "", false},
      {"NQZ6.CME", "   ", false},         {"NQZ6", "nqz6", true},
      {"NQZ6", "NQZ6.CME", false},        {"NQZ6", "NQZ", false},
      // A connection's id: the symbol with its exchange names it, as does its root.
      {"NQZ6.CME-RITHMIC", "NQZ6.CME", true},         {"NQZ6.CME-RITHMIC", "nqz6.cme", true},
      {"NQZ6.CME-RITHMIC", "NQZ6.CME-RITHMIC", true}, {"NQZ6.CME-RITHMIC", "NQZ6", true},
      {"NQZ6.CME-RITHMIC", "nq", true},               {"NQZ6.CME-RITHMIC", "NQZ6.CBOT", false},
      {"NQZ6.CME-RITHMIC", "NQH7.CME", false},        {"NQZ6.CME-RITHMIC", "NQZ6.CME-OTHER", false},
      {"NQZ6.CME-RITHMIC", "CME", false},             {"MNQZ6.CME-RITHMIC", "NQ", false},
      {"MNQZ6.CME-RITHMIC", "MNQ", true},             {"NQZ6.CME-RITHMIC", "NQZ", false},
  };
  for (const auto& c : cases) {
    const auto id = *InstrumentId::from_str(c.id);
    EXPECT_EQ(id.matches_text(c.text), c.matches) << c.id << " / \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace corvane::core
