// The market tool records: how their inputs read (object and array forms, which fault
// is reported first), what their outputs write, and what their schemas publish.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "host/tool.hpp"
#include "market/io/big_trade_records.hpp"
#include "market/io/depth_history_records.hpp"
#include "market/io/instrument_records.hpp"
#include "market/io/pull_records.hpp"
#include "market/io/quote_records.hpp"
#include "market/io/replay_inputs.hpp"
#include "market/io/trade_records.hpp"
#include "market/module/market_topics.hpp"
#include "market/saved_trades_export.hpp"

namespace corvane::market {
namespace {

namespace json = core::json;

// Uses EXPECT and not ASSERT because ASSERT may only be used in functions that return void. Text
// that does not parse still fails the running test, which then goes on with a default Value
// instead of dereferencing an error.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The reader's refusal of a tool input, or "" when it reads.
template <class T>
std::string refusal(std::string_view text) {
  // The text becomes a Value first and the record is read from that. The messages in the table
  // below therefore carry no line or column, unlike those from reading a record straight from
  // text.
  auto read = json::from_value<T>(parse(text));
  return read ? std::string() : read.error().to_string();
}

// One row of the table. It keeps the record type out of the struct: each row stores an
// instantiation of refusal<T> as a function, so inputs of many types can share one parameterised
// test.
struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold no spaces
  // or dashes; googletest rejects such names when it registers the suite.
  const char* name;
  std::function<std::string(std::string_view)> read;
  // JSON text as a caller would send it. An object names its keys; an array gives the same fields
  // by position, in the order the record declares its keys.
  const char* input;
  const char* error;  // "" : accepted
};

// Holds no state; it exists to tie the suite to its parameter type.
class InputReading : public ::testing::TestWithParam<ReadCase> {};

// The whole message is compared, not a part of it, so a change of wording, of the quoted value or
// of the list of expected keys fails here. Since refusal returns an empty text for an accepted
// input, the same comparison covers both outcomes.
TEST_P(InputReading, AcceptsOrRefusesWithTheReadersText) {
  const auto& c = GetParam();
  EXPECT_EQ(c.read(c.input), c.error) << c.input;
}

// In the array form, optional elements at the end may be left off, while a required one may not.
// The length in the error is the position of the first required element that is missing, not the
// number given: `["NQZ6.CME"]` for a replay has one element, its second is optional and falls back
// to absent, the third is required, so the text says length 2. Too many elements report the real
// count. Whole floats such as 5.0 are refused for u32, and 4294967295 is the last value that fits.
// Null stands for absent on an optional field but is refused by `query` and by the pull dates.
INSTANTIATE_TEST_SUITE_P(
    ToolInputs, InputReading,
    ::testing::Values(
        ReadCase{"QuoteObject", refusal<GetQuoteInput>, R"({"instrument":"NQ"})", ""},
        ReadCase{"QuoteArray", refusal<GetQuoteInput>, R"(["NQ"])", ""},
        ReadCase{"QuoteEmptyArray", refusal<GetQuoteInput>, "[]",
                 "invalid length 0, expected struct GetQuoteInput with 1 element"},
        ReadCase{"QuoteTwoElements", refusal<GetQuoteInput>, R"(["NQ","ES"])",
                 "invalid length 2, expected fewer elements in array"},
        ReadCase{"QuoteBareText", refusal<GetQuoteInput>, R"("NQ")",
                 "invalid type: string \"NQ\", expected struct GetQuoteInput"},
        ReadCase{"QuoteEmptyObject", refusal<GetQuoteInput>, "{}", "missing field `instrument`"},
        // An unknown key is reported before the missing instrument.
        ReadCase{"QuoteOnlyUnknownKey", refusal<GetQuoteInput>, R"({"Instrument":"NQ"})",
                 "unknown field `Instrument`, expected `instrument`"},
        ReadCase{"QuoteNumber", refusal<GetQuoteInput>, R"({"instrument":12})",
                 "invalid type: integer `12`, expected a string"},
        ReadCase{"QuoteBlanksKept", refusal<GetQuoteInput>, R"({"instrument":" nq "})", ""},
        ReadCase{"DepthLevelsNull", refusal<GetDepthInput>, R"({"instrument":"NQ","levels":null})", ""},
        ReadCase{"DepthExtraKey", refusal<GetDepthInput>, R"({"instrument":"NQ","depth":5})",
                 "unknown field `depth`, expected `instrument` or `levels`"},
        ReadCase{"CandlesTwoElements", refusal<GetCandlesInput>, R"(["NQ","5m"])", ""},
        ReadCase{"CandlesNoTf", refusal<GetCandlesInput>, R"({"instrument":"NQ"})", "missing field `tf`"},
        ReadCase{"CandlesNeitherRequired", refusal<GetCandlesInput>, "{}", "missing field `instrument`"},
        ReadCase{"CandlesOneElement", refusal<GetCandlesInput>, R"(["NQ"])",
                 "invalid length 1, expected struct GetCandlesInput with 8 elements"},
        ReadCase{"CandlesNineElements", refusal<GetCandlesInput>,
                 R"(["NQ","5m",null,null,null,null,null,null,null])",
                 "invalid length 9, expected fewer elements in array"},
        ReadCase{"CandlesSessionRth", refusal<GetCandlesInput>, R"({"instrument":"NQ","tf":"5m","session":"rth"})", ""},
        ReadCase{"CandlesSessionAsMap", refusal<GetCandlesInput>,
                 R"({"instrument":"NQ","tf":"5m","session":{"rth":null}})", ""},
        ReadCase{"CandlesSessionUpper", refusal<GetCandlesInput>, R"({"instrument":"NQ","tf":"5m","session":"RTH"})",
                 "unknown variant `RTH`, expected `all` or `rth`"},
        ReadCase{"CandlesLimitNegative", refusal<GetCandlesInput>, R"({"instrument":"NQ","tf":"5m","limit":-1})",
                 "invalid value: integer `-1`, expected u32"},
        ReadCase{"CandlesLimitTooLarge", refusal<GetCandlesInput>,
                 R"({"instrument":"NQ","tf":"5m","limit":4294967296})",
                 "invalid value: integer `4294967296`, expected u32"},
        ReadCase{"CandlesLimitMax", refusal<GetCandlesInput>, R"({"instrument":"NQ","tf":"5m","limit":4294967295})",
                 ""},
        ReadCase{"CandlesLimitFraction", refusal<GetCandlesInput>, R"({"instrument":"NQ","tf":"5m","limit":5.0})",
                 "invalid type: floating point `5.0`, expected u32"},
        ReadCase{"SearchEmptyArray", refusal<SearchInstrumentsInput>, "[]", ""},
        ReadCase{"SearchQueryNull", refusal<SearchInstrumentsInput>, R"({"query":null})",
                 "invalid type: null, expected a string"},
        ReadCase{"SearchFourElements", refusal<SearchInstrumentsInput>, R"(["NQ",null,5,1])",
                 "invalid length 4, expected fewer elements in array"},
        ReadCase{"ListEmptyObject", refusal<ListInstrumentsInput>, "{}", ""},
        ReadCase{"SpecSecondElement", refusal<GetContractSpecInput>, R"(["NQ","ES"])",
                 "invalid length 2, expected fewer elements in array"},
        ReadCase{"SessionsThirtiethFebruary", refusal<GetSessionsInput>,
                 R"({"instrument":"NQ","from":"2026-02-30"})", "input is out of range"},
        ReadCase{"SessionsFromNumber", refusal<GetSessionsInput>, R"({"instrument":"NQ","from":20260101})",
                 "invalid type: integer `20260101`, expected a formatted date string"},
        ReadCase{"SessionsFromNull", refusal<GetSessionsInput>, R"({"instrument":"NQ","from":null})", ""},
        // Faults are reported in key byte order: `from` before `to`, both before the
        // missing instrument.
        ReadCase{"TradesFirstFaultByKeyOrder", refusal<GetTradesInput>, R"({"to":"x","from":"y"})",
                 "invalid timestamp \"y\": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD"},
        ReadCase{"TradesMinSizeAuto", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":"auto"})", ""},
        ReadCase{"TradesMinSizeDecimal", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":"12.5"})", ""},
        ReadCase{"TradesMinSizeCapital", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":"Auto"})",
                 "data did not match any variant of untagged enum MinSize"},
        ReadCase{"TradesMinSizeBool", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":true})",
                 "data did not match any variant of untagged enum MinSize"},
        ReadCase{"TradesSevenElements", refusal<GetTradesInput>, R"(["NQ",null,null,null,null,null,null])",
                 "invalid length 7, expected fewer elements in array"},
        ReadCase{"BigTradesAutoIsNoQuantity", refusal<GetBigTradesInput>, R"({"instrument":"NQ","minSize":"auto"})",
                 "invalid decimal string \"auto\": Failed to parse"},
        ReadCase{"BigTradesTierNotInList", refusal<GetBigTradesInput>, R"({"instrument":"NQ","tiers":"high"})",
                 "invalid type: string \"high\", expected a sequence"},
        ReadCase{"PrintBarsOneElement", refusal<GetPrintBarsInput>, R"(["NQ"])",
                 "invalid length 1, expected struct GetPrintBarsInput with 3 elements"},
        ReadCase{"DeltaResetNone", refusal<GetDeltaInput>, R"({"instrument":"NQ","tf":"1m","reset":"none"})", ""},
        ReadCase{"DepthHistoryPriceText", refusal<GetDepthHistoryInput>, R"({"instrument":"NQ","priceFrom":"5000"})",
                 "invalid type: string \"5000\", expected f64"},
        ReadCase{"DepthHistoryNegativePrice", refusal<GetDepthHistoryInput>, R"({"instrument":"NQ","priceFrom":-3})",
                 ""},
        ReadCase{"OpenReplayOnlyInstrument", refusal<OpenReplayInput>, R"(["NQZ6.CME"])",
                 "invalid length 2, expected struct OpenReplayInput with 6 elements"},
        ReadCase{"OpenReplayThreeElements", refusal<OpenReplayInput>, R"(["NQZ6.CME",null,"2026-12-01"])", ""},
        ReadCase{"OpenReplayMonth13", refusal<OpenReplayInput>, R"({"instrument":"NQZ6.CME","tradeDate":"2026-13-01"})",
                 "input is out of range"},
        ReadCase{"ReplaysNull", refusal<GetReplaysInput>, "null",
                 "invalid type: null, expected struct GetReplaysInput"},
        ReadCase{"ReplaysEmptyArray", refusal<GetReplaysInput>, "[]", ""},
        ReadCase{"ReplayDaysEmptyObject", refusal<ListReplayDaysInput>, "{}", ""},
        ReadCase{"ReplayDaysSecondElement", refusal<ListReplayDaysInput>, R"([null,"NQ"])",
                 "invalid length 2, expected fewer elements in array"},
        ReadCase{"PullFromNull", refusal<core::PullRequest>,
                 R"({"instrument":"NQ","from":null,"to":"2026-12-01","scope":"rth"})",
                 "invalid type: null, expected a formatted date string"},
        ReadCase{"CandlesUnknownKeyListsTheEight", refusal<GetCandlesInput>,
                 R"({"instrument":"NQ","tf":"5m","foo":1})",
                 "unknown field `foo`, expected one of `instrument`, `tf`, `from`, `to`, `limit`, `session`, "
                 "`cachedOnly`, `frontMonths`"},
        ReadCase{"TradesUnknownKeyListsTheSix", refusal<GetTradesInput>, R"({"instrument":"NQ","side":"buy"})",
                 "unknown field `side`, expected one of `instrument`, `from`, `to`, `limit`, `minSize`, `aggregate`"},
        ReadCase{"TradesMinSizeWhole", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":25})", ""},
        ReadCase{"TradesMinSizeFraction", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":2.5})", ""},
        ReadCase{"TradesMinSizeNull", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":null})", ""},
        ReadCase{"TradesMinSizeAutomatic", refusal<GetTradesInput>, R"({"instrument":"NQ","minSize":"automatic"})",
                 "data did not match any variant of untagged enum MinSize"},
        ReadCase{"ProfileModeComposite", refusal<GetVolumeProfileInput>, R"({"instrument":"NQ","mode":"composite"})",
                 ""},
        ReadCase{"ProfilePeriodRefusesComposite", refusal<GetVolumeProfileInput>,
                 R"({"instrument":"NQ","period":"composite"})",
                 "unknown variant `composite`, expected one of `session`, `day`, `week`, `month`"},
        ReadCase{"ProfilePeriodRefusesRange", refusal<GetVolumeProfileInput>, R"({"instrument":"NQ","period":"range"})",
                 "unknown variant `range`, expected one of `session`, `day`, `week`, `month`"},
        ReadCase{"ProfileModeUnitWithAValue", refusal<GetVolumeProfileInput>,
                 R"({"instrument":"NQ","mode":{"day":true}})", "invalid type: boolean `true`, expected unit"},
        ReadCase{"PullFifthKey", refusal<core::PullRequest>,
                 R"({"instrument":"NQ","from":"2026-12-01","to":"2026-12-02","scope":"rth","days":3})",
                 "unknown field `days`, expected one of `instrument`, `from`, `to`, `scope`"},
        ReadCase{"PullThreeElements", refusal<core::PullRequest>, R"(["NQ","2026-12-01","2026-12-02"])",
                 "invalid length 3, expected struct PullRequest with 4 elements"},
        ReadCase{"PullFromNumber", refusal<core::PullRequest>,
                 R"({"instrument":"NQ","from":20261201,"to":"2026-12-02","scope":"rth"})",
                 "invalid type: integer `20261201`, expected a formatted date string"},
        ReadCase{"PullScopeAsMap", refusal<core::PullRequest>,
                 R"({"instrument":"NQ","from":"2026-12-01","to":"2026-12-02","scope":{"rth":null}})", ""},
        ReadCase{"PullScopeCapitals", refusal<core::PullRequest>,
                 R"({"instrument":"NQ","from":"2026-12-01","to":"2026-12-02","scope":"RTH"})",
                 "unknown variant `RTH`, expected `rth` or `session`"},
        ReadCase{"EstimateExtraKey", refusal<EstimatePullInput>, R"({"instrument":"NQ","days":3})",
                 "unknown field `days`, expected one of `instrument`, `from`, `to`, `scope`"}),
    [](const auto& info) { return std::string(info.param.name); });

// Leaving a key out of an object and leaving an element off an array must give the same record,
// since callers may use either form.
TEST(MarketRecords, OptionalInputsReadAsNotGivenInBothForms) {
  auto object = json::from_value<GetCandlesInput>(parse(R"({"instrument":"NQ","tf":"5m"})"));
  // Six of the eight elements are left off; `instrument` and `tf` are the required ones and come
  // first, which is what makes this short form possible.
  auto array = json::from_value<GetCandlesInput>(parse(R"(["NQ","5m"])"));
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, *array);
  // Each optional converts to whether it holds a value, not to the value itself. A `cached_only`
  // holding false would therefore count as given and fail this check.
  EXPECT_FALSE(object->from || object->to || object->limit || object->session || object->cached_only ||
               object->front_months);

  // The same tier twice is deliberate: the list is kept as sent, neither sorted nor reduced to
  // distinct tiers.
  auto tiers = json::from_value<GetBigTradesInput>(parse(R"({"instrument":"NQ","tiers":["high","low","high"]})"));
  ASSERT_TRUE(tiers);
  EXPECT_EQ(*tiers->tiers, (std::vector<BigTradeTier>{BigTradeTier::high, BigTradeTier::low, BigTradeTier::high}));
  auto none = json::from_value<GetBigTradesInput>(parse(R"({"instrument":"NQ","tiers":[]})"));
  ASSERT_TRUE(none && none->tiers);  // an empty list is not an absent one
  EXPECT_TRUE(none->tiers->empty());
}

// Reading lets fields be left out, but writing puts every key of an input back. A record read from
// the shortest form thus shows in full which values it ended up with.
TEST(MarketRecords, InputsWriteBackEveryKey) {
  auto read = json::from_value<SearchInstrumentsInput>(parse("[]"));
  ASSERT_TRUE(read);
  // The two kinds of not-given field differ here: `query` is a plain text whose default is the
  // empty string, while the others are optionals and write null.
  EXPECT_EQ(json::to_text(*read), R"({"query":"","assetClass":null,"limit":null})");
  auto quote = json::from_value<GetQuoteInput>(parse(R"(["NQ"])"));
  // The array form is a way of reading only; the record is written as an object even when it came
  // from an array.
  EXPECT_EQ(json::to_text(*quote), R"({"instrument":"NQ"})");
}

// Two rules meet in these outputs. Inside a compact row, an unknown last element is left off and
// the row gets shorter. In a keyed object, an absent value stays as a null key, so a consumer can
// rely on the key being there; `contracts` is the exception and disappears.
TEST(MarketRecords, OutputsKeepTheirNullsAndLeaveOutOnlyContracts) {
  CandlesOutput candles;
  candles.instrument = *core::InstrumentId::parse("NQZ6.CME");
  candles.columns = bar_columns();
  // No buy volume, so this row ends after six elements. The next bar differs in having one and is
  // written with seven, which shows that rows of both lengths may stand in one list.
  candles.bars.push_back({core::Timestamp{60}, 1, 2, 0.5, 1.5, 10, std::nullopt});
  candles.bars.push_back({core::Timestamp{120}, 1, 2, 0.5, 1.5, 10, 4});
  const auto text = json::to_text(candles);
  // Searches the whole text for the word, not just for the key, so no other value in this record
  // may contain it.
  EXPECT_EQ(text.find("contracts"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("bars":[[60,1,2,0.5,1.5,10],[120,1,2,0.5,1.5,10,4]])"), std::string::npos) << text;

  // A connection that answered has no error and an empty instrument list. The `error` key must
  // still appear, because the output schema lists it as required.
  ListedConnection answered{"rithmic-apex", "Apex", true, {}, std::nullopt};
  EXPECT_NE(json::to_text(answered).find(R"("error":null)"), std::string::npos);

  PullEstimate estimate;
  // Only the instrument is set. The search below takes both nulls in one piece, so it also fixes
  // that `seconds` directly follows `size`.
  estimate.request.instrument = "NQ";
  const auto written = json::to_text(estimate);
  EXPECT_NE(written.find(R"("size":null,"seconds":null)"), std::string::npos) << written;

  TradesOutput trades;
  trades.columns = trade_columns();
  // The order key is absent here and 77 in the next trade, so the rows are written with four and
  // five elements. The side stands as -1 for a sell and 1 for a buy.
  trades.trades.push_back({core::Timestamp{5}, 21000.25, 2, -1, std::nullopt});
  trades.trades.push_back({core::Timestamp{6}, 21000.5, 1, 1, 77});
  const auto tape = json::to_text(trades);
  // One unbroken stretch from the rows to the gaps, so a key added or moved between them fails
  // this check. It also shows that empty lists write as [] and absent single values as null.
  EXPECT_NE(tape.find(R"("trades":[[5,21000.25,2,-1],[6,21000.5,1,1,77]],"aggregated":false,"prints":[],"last":[],)"
                      R"("threshold":null,"aggressorSource":null,"gaps":[])"),
            std::string::npos)
      << tape;

  DepthOutput depth;
  // A level with an order count writes three elements; the ask below has none and writes two.
  depth.bids.push_back({21034.25, 12, 3});
  depth.asks.push_back({21034.5, 7, std::nullopt});
  const auto book = json::to_text(depth);
  EXPECT_NE(book.find(R"("bids":[[21034.25,12,3]],"asks":[[21034.5,7]])"), std::string::npos) << book;

  // A big trade without tier, outcome and seq writes all three as null; so does a rule's
  // absent cuts and reach start.
  BigTrade big;
  // Sets just the time and side and leaves the rest at defaults, so the three nulls below come
  // from fields nobody filled.
  big.t = core::Timestamp{9};
  big.side = core::Aggressor::sell;
  const auto trade = json::to_text(big);
  // The three keys are looked for one by one, so these checks hold whatever their order; the order
  // itself is fixed by the key table below.
  EXPECT_NE(trade.find(R"("tier":null)"), std::string::npos) << trade;
  EXPECT_NE(trade.find(R"("outcome":null)"), std::string::npos) << trade;
  EXPECT_NE(trade.find(R"("seq":null)"), std::string::npos) << trade;
  // A default-made rule already has a mode, `auto`, while its optional parts stay null.
  const auto rule = json::to_text(BigTradeRule{});
  EXPECT_NE(rule.find(R"("mode":"auto")"), std::string::npos) << rule;
  EXPECT_NE(rule.find(R"("cuts":null)"), std::string::npos) << rule;
  EXPECT_NE(rule.find(R"("reachFrom":null)"), std::string::npos) << rule;
}

template <class T>
std::string keys_of() {
  // Joins the declared keys with single blanks; the separator is added once there is text, so none
  // stands in front. The unqualified json_decl is found by argument-dependent lookup: the record
  // is a template argument of Tag, so its own namespace is searched too. That is how records of
  // market and of core can both be listed here.
  std::string out;
  for (const auto k : json_decl(json::Tag<T>{}).keys()) out += (out.empty() ? "" : " ") + std::string(k);
  return out;
}

// Every declared key in the order the records write them (and the order of their
// array forms and of an unknown key's list).
TEST(MarketRecords, KeysAndTheirOrder) {
  // The keys are worked out when the table is built, because each row needs a different record
  // type and the struct cannot carry one. After that, a row is a plain comparison of two texts.
  struct Case {
    const char* record;
    std::string keys;
    const char* expected;
  };
  // Order matters as much as spelling. Because the array form goes by position, a key inserted in
  // the middle of an input would silently shift what existing callers send: with `instrument
  // levels`, the second element is the level count, and a new key between them would take it over.
  // New optional inputs therefore belong at the end. Similar records need not agree: BigTradeCuts
  // runs from low to high, BigTradeTierCounts from high to low. The names are the written ones,
  // such as cachedOnly for the member cached_only.
  const Case cases[] = {
      {"CandlesOutput", keys_of<CandlesOutput>(),
       "instrument tf priceDecimals tz columns bars lastBarOpen provider contracts"},
      {"ContractRun", keys_of<ContractRun>(), "instrument from to"},
      {"PrintBarsOutput", keys_of<PrintBarsOutput>(),
       "instrument bars priceDecimals columns candles lastBarOpen gaps filling"},
      {"SessionsOutput", keys_of<SessionsOutput>(), "instrument hours sessions holidays"},
      {"SearchInstrumentsOutput", keys_of<SearchInstrumentsOutput>(), "results"},
      {"ListInstrumentsOutput", keys_of<ListInstrumentsOutput>(), "connections"},
      {"ListedConnection", keys_of<ListedConnection>(), "id displayName feedsDesk instruments error"},
      {"ContractSpecOutput", keys_of<ContractSpecOutput>(), "instrument spec"},
      {"Instrument", keys_of<core::Instrument>(),
       "id symbol name assetClass exchange currency root expiry isFront tradable"},
      {"ContractSpec", keys_of<core::ContractSpec>(),
       "instrument assetClass root tickSize tickValue multiplier currency priceDecimals qtyStep minQty sessions tz "
       "expiry lastTrade rollDate microOf"},
      {"SessionHours", keys_of<core::SessionHours>(), "calendar market tz days opens opensDayBefore closes rth"},
      {"TradingSession", keys_of<core::TradingSession>(), "calendar tradeDate open close segments rth earlyClose"},
      {"MarketHoliday", keys_of<core::MarketHoliday>(), "date name halt"},
      {"ClockWindow", keys_of<core::ClockWindow>(), "start end"},
      {"SessionWindow", keys_of<core::SessionWindow>(), "start end"},
      {"GetCandlesInput", keys_of<GetCandlesInput>(), "instrument tf from to limit session cachedOnly frontMonths"},
      {"GetPrintBarsInput", keys_of<GetPrintBarsInput>(), "instrument bars sessions"},
      {"GetSessionsInput", keys_of<GetSessionsInput>(), "instrument from to"},
      {"SearchInstrumentsInput", keys_of<SearchInstrumentsInput>(), "query assetClass limit"},
      {"ListInstrumentsInput", keys_of<ListInstrumentsInput>(), "connection assetClass limit"},
      {"GetTradesInput", keys_of<GetTradesInput>(), "instrument from to limit minSize aggregate"},
      {"BigTradesOutput", keys_of<BigTradesOutput>(),
       "instrument priceDecimals from to rule trades count tiers buyVolume sellVolume orders gaps filling loaded "
       "aggressorSource provider"},
      {"BigTradeRule", keys_of<BigTradeRule>(),
       "mode tiers minSize maxSize cuts floor minNotional multiplier joinOrders reachLimit continuationMs sizeNow "
       "modelOrders modelSessions modelMinutes reachTicks reachFrom"},
      {"BigTrade", keys_of<BigTrade>(),
       "t durationNs side size price firstPrice lastPrice levels rangeTicks prints orders tier outcome seq"},
      {"BigTradeOutcome", keys_of<BigTradeOutcome>(), "kind decided reachTicks"},
      {"BigTradeCuts", keys_of<BigTradeCuts>(), "low medium high"},
      {"BigTradeTierCounts", keys_of<BigTradeTierCounts>(), "high medium low"},
      {"GetDepthHistoryInput", keys_of<GetDepthHistoryInput>(), "instrument from to priceFrom priceTo top"},
      {"GetVolumeProfileInput", keys_of<GetVolumeProfileInput>(),
       "instrument mode period count sessions from to session tpoMinutes rowTicks maxRows valueAreaPercent "
       "daysToLoad"},
      {"GetFootprintInput", keys_of<GetFootprintInput>(),
       "instrument tf from to limit rowTicks daysToLoad imbalanceRatio imbalanceMinVolume imbalanceMinDifference "
       "imbalanceIncludeZero"},
      {"GetDeltaInput", keys_of<GetDeltaInput>(), "instrument tf from to limit reset"},
      {"GetBigTradesInput", keys_of<GetBigTradesInput>(),
       "instrument from to tiers minSize maxSize joinOrders reachLimit limit daysToLoad"},
      {"OpenReplayInput", keys_of<OpenReplayInput>(), "instrument source tradeDate at speed playing"},
      {"ControlReplayInput", keys_of<ControlReplayInput>(), "instrument playing speed at"},
      {"PullRequest", keys_of<core::PullRequest>(), "instrument from to scope"},
      {"ExportTradesInput", keys_of<ExportTradesInput>(), "instrument from to scope dir source"},
      {"ExportTradesOutput", keys_of<ExportTradesOutput>(), "dir files missing"},
      {"ExportedDay", keys_of<ExportedDay>(), "date path contract source prints complete"},
      {"GetDepthInput", keys_of<GetDepthInput>(), "instrument levels"},
      {"DepthOutput", keys_of<DepthOutput>(), "instrument ts priceDecimals bids asks provider"},
      {"HistoryProgress", keys_of<HistoryProgress>(), "instrument from to filling"},
      {"TradesOutput", keys_of<TradesOutput>(),
       "instrument priceDecimals columns trades aggregated prints last threshold aggressorSource gaps filling "
       "truncated provider"},
      {"BigTradeThreshold", keys_of<BigTradeThreshold>(), "size floor orders sessions"},
      {"PrintGap", keys_of<PrintGap>(), "from to"},
      {"PrintsLoaded", keys_of<PrintsLoaded>(), "sessions held refused"},
  };
  // EXPECT and not ASSERT, so one run lists every record whose keys have changed.
  for (const auto& c : cases) EXPECT_EQ(c.keys, c.expected) << c.record;
}

// The direction changes what `required` means. For an input it lists what a caller must send; for
// an output, what a consumer will find. A field that may be omitted on reading but is written
// every time is thus required in one direction and not in the other.
TEST(MarketRecords, SchemasPublishInputsForReadingAndOutputsForWriting) {
  auto input = json::schema_document<GetDepthInput>(json::Direction::input);
  EXPECT_EQ(input["title"], json::Value("GetDepthInput"));
  // Agrees with the reader, which refuses an unknown key such as `depth` for this same input.
  EXPECT_EQ(input["additionalProperties"], json::Value(false));
  EXPECT_EQ(input["required"], parse(R"(["instrument"])"));
  EXPECT_TRUE(input["properties"]["levels"]["default"].is_null());
  // Asks for the key itself, so a default that is null is told apart from having no default.
  EXPECT_TRUE(input["properties"]["levels"].as_object().contains("default"));

  auto search = json::schema_document<SearchInstrumentsInput>(json::Direction::input);
  // An empty text and not null, in line with the reader, which refuses a null query.
  EXPECT_EQ(search["properties"]["query"]["default"], json::Value(""));
  // With no required field the `required` member is left out altogether, not published as an empty
  // list. This matches the reader accepting both `{}`-like and `[]` inputs for a record whose
  // fields all have fallbacks.
  EXPECT_FALSE(search.as_object().contains("required"));

  // `error` is optional to read but always written, so the output schema requires it.
  auto listed = json::schema_document<ListInstrumentsOutput>(json::Direction::output);
  EXPECT_EQ(listed["properties"]["connections"]["items"]["required"],
            parse(R"(["id","displayName","feedsDesk","instruments","error"])"));
  auto candles = json::schema_document<CandlesOutput>(json::Direction::output);
  // Eight of the nine keys; `contracts` is missing from the list because the writer may leave it
  // out, and a schema requiring it would reject valid output.
  EXPECT_EQ(candles["required"],
            parse(R"(["instrument","tf","priceDecimals","tz","columns","bars","lastBarOpen","provider"])"));
  // The row schema describes seven positions but requires six, the last being the buy volume that
  // a bar may lack. The three checks must move together if the row ever gains an element.
  auto& row = candles["properties"]["bars"]["items"];
  EXPECT_EQ(row["minItems"], json::Value(6));
  EXPECT_EQ(row["maxItems"], json::Value(7));
  EXPECT_EQ(row["prefixItems"].as_array().size(), 7u);
  auto estimate = json::schema_document<PullEstimate>(json::Direction::output);
  // An absent size is written as null, so the published type has to allow null beside the object.
  EXPECT_EQ(estimate["properties"]["size"]["type"], parse(R"(["object","null"])"));
}

// Goes through the tool wrapper instead of the bare reader, to check what a caller of the tool
// gets back: the prefix, the code and the retry flag.
TEST(MarketRecords, AToolRefusesAnUnreadableInputWithThePrefix) {
  // The smallest type make_tool is given here: Input and Output name the records, and run hands
  // its input back. The test calls nothing but parse_input, so the body of run plays no part in
  // the results.
  struct Echo {
    using Input = GetQuoteInput;
    using Output = GetQuoteInput;
    // A coroutine; the input is taken by value, so it lives in the coroutine's frame and not in
    // the caller's.
    host::ToolFuture<Output> run(Input in, host::ToolContext&) const { co_return in; }
  };
  auto tool = host::make_tool(host::ToolSpec::make("market.get_quote", "Get quote", host::ToolRisk::read),
                              std::make_shared<const Echo>());
  // The parsed value is a JSON string, neither an object nor an array, so no field is ever looked
  // at.
  auto refused = tool->parse_input(parse(R"("NQ")"));
  ASSERT_FALSE(refused);
  // The part after the prefix is word for word what the reader says in the QuoteBareText case
  // above; the wrapper adds to the text and does not reword it.
  EXPECT_EQ(refused.error().message, R"(invalid input: invalid type: string "NQ", expected struct GetQuoteInput)");
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::invalid_input);
  // Sending the same input again would fail in the same way, so the error must not invite a retry.
  EXPECT_FALSE(refused.error().retryable);
  EXPECT_EQ(tool->parse_input(parse("5")).error().message,
            "invalid input: invalid type: integer `5`, expected struct GetQuoteInput");
  // The array form gets through the wrapper as well, not just through the reader.
  EXPECT_TRUE(tool->parse_input(parse(R"(["NQ"])")));
}

}  // namespace
}  // namespace corvane::market
