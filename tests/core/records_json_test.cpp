// JSON forms of the core records: what they write, what they accept and in which words
// they refuse, and their input and output schemas.
#include <gtest/gtest.h>

#include "core/capabilities.hpp"
#include "core/health.hpp"
#include "core/json/json.hpp"
#include "core/levels.hpp"
#include "core/limits.hpp"
#include "core/market.hpp"
#include "core/orders.hpp"
#include "core/session_calendar.hpp"
#include "support/json_reads.hpp"

namespace corvane::core {
namespace {

using json::Direction;
using corvane::testing::accepted_both;
using corvane::testing::read_both;
using corvane::testing::refusal_both;
using corvane::testing::written_both;
using Written = std::pair<std::string, std::string>;

// The parse result is dereferenced without a check, so pass only literals that parse. A bad
// literal here would not show up as an ordinary test failure.
ExactDecimal d(std::string_view text) { return *parse_decimal_text(text); }
// Like d(), this takes the parser's result unchecked and is meant for well-formed ids. Refused ids
// are tested through the JSON readers instead.
InstrumentId id(std::string_view text) { return *InstrumentId::from_str(text); }

using corvane::testing::read;
using corvane::testing::refusal;

// Gives the schema of T as one string for exact comparison. The printer puts keys in byte order,
// so expected literals have "description" before "pattern" before "type", whatever order the
// schema was built in.
template <class T>
std::string schema_text(Direction d) {
  return json::print(json::schema_of<T>(d));
}

// Takes the list of required keys out of a schema. A schema without that list gives a null value,
// so "nothing is required" is tested with is_null() and not by comparing with an empty array.
template <class T>
json::Value required_of(Direction d) {
  const json::Value s = json::schema_of<T>(d);
  const json::Value* req = s.find("required");
  // The schema is a local and `req` points into it, so the list must be returned by value.
  // Returning the pointer or a reference would leave the caller with a dead object.
  return req ? *req : json::Value();
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // Only the first match is replaced, so `from` has to be specific enough to hit the intended key.
  // In order_json(""), for example, the first "paper" in quotes is the environment's value.
  const auto at = text.find(from);
  // A missing `from` fails the test here. Without this check a refusal table would run on the
  // unchanged text and report a confusing mismatch further on.
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  // std::string::replace throws std::out_of_range for a start of npos, so the text is left as it
  // is when nothing was found.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Builds a JSON array of strings in the order given. The lists compared with it follow the
// declared order of the fields, so moving a field in a record also means moving it in these
// expectations.
json::Value keys(std::initializer_list<const char*> names) {
  json::Value::Array a;
  for (const char* n : names) a.push_back(json::Value(n));
  return json::Value(std::move(a));
}

// ---- Instruments ----

TEST(InstrumentJson, IdReadsThroughTheParser) {
  // The id is normalised on the way in: outer blanks are dropped and letters raised, so " nqz6.cme
  // " is held as NQZ6.CME.
  EXPECT_EQ(read<InstrumentId>(R"(" nqz6.cme ")").str(), "NQZ6.CME");
  // An id has at most one dot, between symbol and venue, so a third part is refused. The message
  // quotes the text as it was given, in lower case, and not a normalised form.
  EXPECT_EQ(refusal<InstrumentId>(R"("a.b.c")"),
            "invalid instrument id \"a.b.c\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /");
  // A wrong JSON type is refused in the reader's general words. The id's own message is kept for
  // strings that fail to parse.
  EXPECT_EQ(refusal<InstrumentId>("5"), "invalid type: integer `5`, expected a string");
  // Reads from text directly, because here the test needs the error object and its position and
  // not just the message.
  auto positioned = json::from_text<InstrumentId>(R"("A.B.C")");
  ASSERT_FALSE(positioned);
  EXPECT_TRUE(positioned.error().has_position());
  // The pattern is a little narrower than the reader. It allows lower case, which the reader
  // raises, but it is anchored at both ends and has no room for the outer blanks that the reader
  // trims.
  EXPECT_EQ(schema_text<InstrumentId>(Direction::input),
            R"({"description":"Instrument id: SYMBOL or SYMBOL.VENUE, e.g. QQQ, NQZ6.CME, BTC-USD.COINBASE. Use market.search_instruments to resolve names like NQ or BTC.","pattern":"^[A-Za-z0-9][A-Za-z0-9_/-]*(\\.[A-Za-z0-9][A-Za-z0-9_/-]*)?$","type":"string"})");
}

// Both types are small, but they treat text differently: a contract month is trimmed and
// range-checked, while an exchange contract keeps its strings untouched.
TEST(InstrumentJson, ContractMonthAndExchangeContract) {
  EXPECT_EQ(read<ContractMonth>(R"(" 2026-12 ")"), (ContractMonth{2026, 12}));
  // Month 13 has the right shape but is out of range. It gets the same message as malformed text,
  // so callers can't tell the two cases apart by the words.
  EXPECT_EQ(refusal<ContractMonth>(R"("2026-13")"),
            "invalid contract month \"2026-13\": expected YYYY-MM");
  // The year is padded to four digits when written, so 999 becomes 0999 and the text keeps the
  // YYYY-MM shape that the reader's message asks for.
  EXPECT_EQ(json::to_text(ContractMonth{999, 3}), R"("0999-03")");
  // An explicit null and an absent key must give equal records, and the order of keys must not
  // matter. The second text leaves out `expiry` and swaps the other two keys to check both at
  // once.
  const auto with_null = read<ExchangeContract>(R"({"exchange":"CME","root":"NQ","expiry":null})");
  const auto without = read<ExchangeContract>(R"({"root":"NQ","exchange":"CME"})");
  EXPECT_EQ(with_null, without);
  EXPECT_EQ(refusal<ExchangeContract>(R"({"exchange":"CME"})"), "missing field `root`");
  // The reader takes the texts as written; only make() normalises.
  EXPECT_EQ(read<ExchangeContract>(R"({"exchange":"cme","root":"nq"})").exchange, "cme");
}

// The input leaves out `root` and `expiry` and carries an unknown key with a nested value. The
// reader has to skip the whole of `extra`, and the writer must not bring it back.
TEST(InstrumentJson, InstrumentWritesOptionalKeysAsNull) {
  const auto inst = read<Instrument>(
      R"({"id":"QQQ","symbol":"QQQ","name":"Invesco QQQ Trust","assetClass":"etf",)"
      R"("exchange":"NASDAQ","currency":"USD","isFront":false,"tradable":true,"extra":[1,{}]})");
  EXPECT_FALSE(inst.root);
  EXPECT_FALSE(inst.expiry);
  // Absent optional fields come back as explicit nulls in their declared places, here between
  // `currency` and `isFront`. Consumers can therefore count on a fixed set of keys.
  EXPECT_EQ(json::to_text(inst),
            R"({"id":"QQQ","symbol":"QQQ","name":"Invesco QQQ Trust","assetClass":"etf",)"
            R"("exchange":"NASDAQ","currency":"USD","root":null,"expiry":null,"isFront":false,)"
            R"("tradable":true})");
  // With several required keys absent, the refusal names the first one in declared order, which is
  // `symbol`.
  EXPECT_EQ(refusal<Instrument>(R"({"id":"QQQ"})"), "missing field `symbol`");
  // Variant words are matched by case, so "Equity" is unknown. The message lists the accepted
  // words in declared order, which makes it depend on that order.
  EXPECT_EQ(refusal<AssetClass>(R"("Equity")"),
            "unknown variant `Equity`, expected one of `equity`, `etf`, `index`, `future`, "
            "`crypto`, `option`");
}

// Reading checks types and not trading sense: a negative tick size given as a string is accepted.
// Whatever needs a positive tick size can't rely on this reader to enforce it.
TEST(InstrumentJson, ContractSpecReadsUncheckedValuesAndArrays) {
  const std::string spec =
      R"({"instrument":"NQZ6.CME","assetClass":"future","root":"NQ","tickSize":"-0.25",)"
      R"("tickValue":{"amount":5,"currency":"USD"},"multiplier":20,"currency":"USD",)"
      R"("priceDecimals":2,"qtyStep":1,"minQty":0.5,"sessions":"cme_equity_index",)"
      R"("tz":"America/Chicago","expiry":"2026-12-18","lastTrade":null,"rollDate":null,"microOf":null})";
  const auto s = read<ContractSpec>(spec);
  EXPECT_EQ(s.tick_size, d("-0.25"));
  EXPECT_EQ(s.sessions, SessionCalendar::cme_equity_index);
  // Decimals are written as JSON numbers even when they were read from strings, so "-0.25" comes
  // back as -0.25. The last three optional dates and references are written as null.
  EXPECT_EQ(json::to_text(s), R"({"instrument":"NQZ6.CME","assetClass":"future","root":"NQ",)"
                              R"("tickSize":-0.25,"tickValue":{"amount":5,"currency":"USD"},)"
                              R"("multiplier":20,"currency":"USD","priceDecimals":2,"qtyStep":1,)"
                              R"("minQty":0.5,"sessions":"cme_equity_index","tz":"America/Chicago",)"
                              R"("expiry":"2026-12-18","lastTrade":null,"rollDate":null,"microOf":null})");
  // Records may also be given as arrays in declared order. The two elements here fill `instrument`
  // and `assetClass`, and the refusal gives the length reached and the full count of 16.
  EXPECT_EQ(refusal<ContractSpec>(R"(["NQZ6.CME","future"])"),
            "invalid length 2, expected struct ContractSpec with 16 elements");
  // `root` is declared before `tickSize` and is absent too, but it is optional. The reader passes
  // over it and names the first absent key that it can't do without.
  EXPECT_EQ(refusal<ContractSpec>(R"({"instrument":"NQZ6.CME","assetClass":"future"})"),
            "missing field `tickSize`");
  // The schema is kept in a local because find() returns pointers into it, and the following
  // checks dereference them.
  const json::Value out = json::schema_of<ContractSpec>(Direction::output);
  EXPECT_EQ(json::print(*out.find("properties")->find("multiplier")),
            R"({"description":"Point value: money per 1.0 price move per unit (NQ 20, MNQ 2, ES 50, MES 5, stocks 1).",)"
            R"("exclusiveMaximum":7.922816251426434e28,"exclusiveMinimum":-7.922816251426434e28,"format":"double","type":"number"})");
  // An unsigned 32-bit field is described with a minimum of 0 and the format uint32. There is no
  // maximum in the schema, so the upper limit is enforced by the reader and shown here only
  // through the format.
  EXPECT_EQ(json::print(*out.find("properties")->find("priceDecimals")),
            R"({"description":"Decimal places to render prices with.","format":"uint32","minimum":0,"type":"integer"})");
}

// ---- Timeframes and print bars ----

TEST(TimeframeJson, TextFormAndMessage) {
  // Blanks around and inside the text are dropped and the unit letter may be upper case, so " 15 S
  // " means 15 seconds.
  EXPECT_EQ(read<Timeframe>(R"(" 15 S ")"), (Timeframe{15, TimeUnit::seconds}));
  // A count that fits a larger clock unit is written in that unit: 1440 minutes / 60 = 24 hours.
  // It stops at "24h" and does not become "1D", since the D unit counts sessions and is a
  // different timeframe.
  EXPECT_EQ(json::to_text(read<Timeframe>(R"("1440m")")), R"("24h")");
  // The unit w is not known. The message spells out both allowed ranges, clock units up to 24h and
  // sessions up to 365D, so it has to change along with those limits.
  EXPECT_EQ(refusal<Timeframe>(R"("1w")"),
            "unknown timeframe \"1w\"; write a count and a unit, like 15s 5m 2h 1D, from 1s to 24h "
            "or 1D to 365D");
  EXPECT_EQ(refusal<Timeframe>("15"), "invalid type: integer `15`, expected a string");
  EXPECT_EQ(json::print(*json::schema_of<Timeframe>(Direction::output).find("examples")),
            R"(["15s","1m","5m","1h","1D"])");
}

TEST(PrintBarsJson, TaggedByKind) {
  // The tag may stand after the field it governs. The reader must therefore be able to take `size`
  // before it knows which kind it belongs to.
  EXPECT_EQ(read<PrintBars>(R"({"size":500,"kind":"tick"})"), (PrintBars{PrintBarsKind::tick, 500}));
  // The reader sets no lower bound on the size, so a value of 0 passes. Code that builds bars has
  // to deal with it itself.
  EXPECT_EQ(read<PrintBars>(R"({"kind":"tick","size":0})").size, 0u);
  EXPECT_EQ(read<PrintBars>(R"({"kind":"renko","size":4,"colour":"red"})"),
            (PrintBars{PrintBarsKind::renko, 4}));
  EXPECT_EQ(json::to_text(PrintBars{PrintBarsKind::delta, 300}), R"({"kind":"delta","size":300})");
  EXPECT_EQ(refusal<PrintBars>(R"({"kind":"Tick","size":1})"),
            "unknown variant `Tick`, expected one of `tick`, `range`, `volume`, `delta`, `renko`");
  EXPECT_EQ(refusal<PrintBars>(R"({"size":1})"), "missing field `kind`");
  EXPECT_EQ(refusal<PrintBars>(R"({"kind":"tick"})"), "missing field `size`");
  // Both sizes would be valid alone, but a repeated key is refused and the first value is not
  // quietly replaced by the second.
  EXPECT_EQ(refusal<PrintBars>(R"({"kind":"tick","size":1,"size":2})"), "duplicate field `size`");
  // In array form the tag is taken off before the rest is counted. ["range"] therefore has length
  // 0, and the message names the variant that the tag selected.
  EXPECT_EQ(refusal<PrintBars>(R"(["range"])"),
            "invalid length 0, expected struct variant PrintBars::Range with 1 element");
  // A value that is neither an object nor an array can't carry a tag, so it is refused in words
  // about the whole type and not about a missing `kind`.
  EXPECT_EQ(refusal<PrintBars>("7"),
            "invalid type: integer `7`, expected internally tagged enum PrintBars");
  const json::Value s = json::schema_of<PrintBars>(Direction::input);
  // One schema branch for each kind, in the same order as the variant words. This is an ASSERT
  // because the next check indexes into the array.
  ASSERT_EQ(s.find("oneOf")->as_array().size(), 5u);
  EXPECT_EQ(json::print(s.find("oneOf")->as_array()[0]),
            R"({"description":"A bar every `size` prints.","properties":{"kind":{"const":"tick","type":"string"},"size":{"description":"Prints a bar.","format":"uint32","minimum":0,"type":"integer"}},"required":["kind","size"],"type":"object"})");
}

// ---- Stop rules, brackets and requests ----

TEST(StopRulesJson, DefaultsAndArrays) {
  // No key of the stop rules is required, so an empty object is the same as a default record.
  // Older stored orders with fewer keys can be read under the same rule.
  const auto empty = read<StopRules>("{}");
  EXPECT_EQ(empty, StopRules{});
  // Unset optional rules are left out on writing, not written as null. `breakevenDone` is a plain
  // boolean and is written even when false.
  EXPECT_EQ(json::to_text(empty), R"({"breakevenDone":false})");
  EXPECT_EQ(read<StopRules>(R"({"breakeven":null,"trail":null})"), StopRules{});
  // Null stands for "not set" only where the field is optional. `breakevenDone` may be absent, but
  // if the key is there it must hold a boolean.
  EXPECT_EQ(refusal<StopRules>(R"({"breakevenDone":null})"),
            "invalid type: null, expected a boolean");
  // A short array is accepted because the remaining fields have defaults. [4,1] becomes trigger 4
  // and offset 1, [8,0,2] becomes distance 8, trigger 0 and step 2, and the string is read as the
  // entry price.
  const auto three = read<StopRules>(R"([[4,1],[8,0,2],"100.25"])");
  EXPECT_EQ(three.breakeven, (BreakevenRule{4, 1}));
  EXPECT_EQ(three.trail, (TrailRule{8, 0, 2}));
  EXPECT_EQ(three.entry_price, d("100.25"));
  EXPECT_FALSE(three.best_price);
  EXPECT_FALSE(three.breakeven_done);
  EXPECT_EQ(json::to_text(three),
            R"({"breakeven":{"triggerTicks":4,"offsetTicks":1},"trail":{"distanceTicks":8,"triggerTicks":0,"stepTicks":2},"entryPrice":100.25,"breakevenDone":false})");
}

TEST(StopRulesJson, TickCounts) {
  EXPECT_EQ(read<BreakevenRule>("[4,1]"), (BreakevenRule{4, 1}));
  // Unlike the stop rules around it, this rule has no defaults, so one element of two is refused.
  // A half-given rule can't pass as a rule with offset 0.
  EXPECT_EQ(refusal<BreakevenRule>("[4]"),
            "invalid length 1, expected struct BreakevenRule with 2 elements");
  EXPECT_NE(refusal<BreakevenRule>("[4,1,0]"), "<accepted>");
  EXPECT_EQ(refusal<BreakevenRule>(R"({"triggerTicks":4})"), "missing field `offsetTicks`");
  EXPECT_EQ(read<BreakevenRule>(R"({"triggerTicks":4,"offsetTicks":4,"note":"x"})"),
            (BreakevenRule{4, 4}));
  // The reader separates two mistakes: a negative integer has the right type and a wrong value,
  // while 1.5 has the wrong type altogether. Clients see these words, so the difference is fixed
  // here.
  EXPECT_EQ(refusal<BreakevenRule>(R"({"triggerTicks":-1,"offsetTicks":0})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(refusal<BreakevenRule>(R"({"triggerTicks":1.5,"offsetTicks":0})"),
            "invalid type: floating point `1.5`, expected u32");
  // 4294967295 is the largest 32-bit unsigned value and must be read without loss. One more is
  // refused, as the bracket test shows with 4294967296.
  EXPECT_EQ(read<TrailRule>(R"({"distanceTicks":4294967295,"triggerTicks":0,"stepTicks":1})"),
            (TrailRule{4294967295u, 0, 1}));
  EXPECT_EQ(refusal<TrailRule>("true"), "invalid type: boolean `true`, expected struct TrailRule");
}

TEST(OrderRequestJson, RequiredFieldsInOrder) {
  // `limitPrice` and `stopPrice` are absent as well and are declared before `tif`, but they are
  // optional, so `tif` is the first key to be missed.
  EXPECT_EQ(refusal<OrderRequest>(
                R"({"accountId":"a","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market"})"),
            "missing field `tif`");
  // Both `side` and `qty` are absent. The declared order decides that `side` is named.
  EXPECT_EQ(refusal<OrderRequest>(
                R"({"accountId":"a","instrument":"NQZ6.CME","orderType":"market","tif":"day"})"),
            "missing field `side`");
  EXPECT_EQ(refusal<OrderType>(R"("stopLimit")"),
            "unknown variant `stopLimit`, expected one of `market`, `limit`, `stop`, `stop_limit`");
  // Compares only the first 16 characters, which are exactly "unknown variant " with its closing
  // blank. The list of words is already checked just above.
  EXPECT_EQ(refusal<OrderType>(R"("STOP_LIMIT")").substr(0, 16), "unknown variant ");
  EXPECT_EQ(read<OrderType>(R"("stop_limit")"), OrderType::stop_limit);
  // A word without fields may also be given as an object with that word as its key and null as its
  // content. Both forms give the same value.
  EXPECT_EQ(read<Side>(R"({"buy":null})"), Side::buy);
}

TEST(OrderRequestJson, WritesEveryKeyAndReadsBack) {
  // The canonical form of the request read below: each of the eleven keys is present, and unset
  // ones are null or false. It is used both as expected output and as input.
  const std::string text =
      R"({"accountId":"paper-main","instrument":"QQQ","side":"buy","qty":25,"orderType":"limit",)"
      R"("limitPrice":487.25,"stopPrice":null,"tif":"day","bracket":null,"clientOrderId":null,)"
      R"("reduceOnly":false})";
  // A deliberately loose input: a lower-case id, quantity and price as strings, missing optional
  // keys and an unknown one. The check that follows shows it coming out in the canonical form.
  const auto req = read<OrderRequest>(
      R"({"accountId":"paper-main","instrument":"qqq","side":"buy","qty":"25","orderType":"limit",)"
      R"("limitPrice":"487.25","tif":"day","unknownKey":{"a":1}})");
  EXPECT_EQ(json::to_text(req), text);
  EXPECT_EQ(read<OrderRequest>(text), req);
  // The restatement is built from the record and not from the input text, so it shows the
  // normalised id and the price as a plain number.
  EXPECT_EQ(req.restatement(), "BUY 25 QQQ LMT 487.25 DAY");
  // Ten of eleven elements are enough, because the last one, `reduceOnly`, has a default. The
  // nulls for bracket and client order id still have to hold their places.
  const auto ten = read<OrderRequest>(
      R"(["a","NQZ6.CME","sell",0,"market",null,null,"gtc",null,null])");
  EXPECT_FALSE(ten.reduce_only);
  EXPECT_TRUE(ten.qty.is_zero());  // only validation refuses it
  // With nine elements the client order id is the one missing. It may be null, but in array form
  // its place must be filled, so the reader stops there.
  EXPECT_EQ(refusal<OrderRequest>(R"(["a","NQZ6.CME","sell",1,"market",null,null,"gtc",null])"),
            "invalid length 9, expected struct OrderRequest with 11 elements");
  EXPECT_EQ(refusal<OrderRequest>("[]"), "invalid length 0, expected struct OrderRequest with 11 elements");
  EXPECT_EQ(refusal<OrderRequest>(R"("x")"),
            "invalid type: string \"x\", expected struct OrderRequest");
}

TEST(BracketJson, PricesAlwaysWrittenDistancesOnlyWhenSet) {
  Bracket ticks;
  ticks.stop_ticks = 8;
  // The two price keys are always written, as null when unset. Tick distances appear only when
  // set, so a bracket made of distances shows which form was used.
  EXPECT_EQ(json::to_text(ticks), R"({"stopLoss":null,"takeProfit":null,"stopTicks":8})");
  EXPECT_EQ(refusal<Bracket>("[99.5]"), "invalid length 1, expected struct Bracket with 6 elements");
  // The first two positions are the prices and must be given in an array, even as null. The other
  // four may be left off, which is why [99.5] fails above and this passes.
  const auto only_stop = read<Bracket>("[99.5,null]");
  EXPECT_EQ(only_stop.stop_loss, d("99.5"));
  EXPECT_FALSE(only_stop.take_profit);
  // A stop price and a stop distance together are accepted by the reader and survive a round trip.
  // A rule against giving both can't be looked for here.
  const auto both = read<Bracket>(R"({"stopLoss":99.5,"stopTicks":8})");
  EXPECT_EQ(read<Bracket>(json::to_text(both)), both);
  EXPECT_EQ(refusal<Bracket>(R"({"stopTicks":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
}

TEST(OrderRequestJson, Schemas) {
  // The two directions differ on purpose. A caller must send six keys, while the output schema
  // promises all eleven because the writer leaves none out.
  EXPECT_EQ(required_of<OrderRequest>(Direction::input),
            keys({"accountId", "instrument", "side", "qty", "orderType", "tif"}));
  EXPECT_EQ(required_of<OrderRequest>(Direction::output),
            keys({"accountId", "instrument", "side", "qty", "orderType", "limitPrice", "stopPrice",
                  "tif", "bracket", "clientOrderId", "reduceOnly"}));
  // The properties are copied out of the schema. A reference would dangle, because the schema
  // itself is a temporary that ends with this statement.
  const json::Value props = *json::schema_of<OrderRequest>(Direction::input).find("properties");
  EXPECT_EQ(json::print(*props.find("reduceOnly")->find("default")), "false");
  // Words without a description share one enum branch, and a described word gets a branch of its
  // own. `stop` is declared third but appears after the group for that reason.
  EXPECT_EQ(json::print(json::schema_of<OrderType>(Direction::input)),
            R"({"oneOf":[{"enum":["market","limit","stop_limit"],"type":"string"},{"const":"stop","description":"Stop (market on trigger).","type":"string"}]})");
  // No word of this enum has its own description, so the schema stays a plain enum without oneOf.
  EXPECT_EQ(json::print(json::schema_of<Side>(Direction::input)),
            R"({"description":"Order side.","enum":["buy","sell"],"type":"string"})");
  // `required` on output follows what the writer always emits: both bracket prices, but none of
  // the tick distances. On input nothing is required, so the list is missing entirely.
  EXPECT_EQ(required_of<Bracket>(Direction::output), keys({"stopLoss", "takeProfit"}));
  EXPECT_TRUE(required_of<Bracket>(Direction::input).is_null());
  EXPECT_EQ(required_of<StopRules>(Direction::output), keys({"breakevenDone"}));
  EXPECT_TRUE(required_of<StopRules>(Direction::input).is_null());
}

// ---- Session calendars ----

TEST(SessionCalendarJson, RecordsWriteEveryKeyWithNullForNone) {
  const Timestamp open{1768777200000000000}, close{1768845600000000000};
  TradingSession halted;
  halted.calendar = SessionCalendar::cme_equity_index;
  halted.trade_date = CalendarDate{2026, 1, 20};
  halted.open = open;
  halted.close = close;
  halted.segments = {{open, close}};
  // Copied from the first session so that the two differ only in the regular hours and the early
  // close. A difference in output then points at those two keys.
  TradingSession regular = halted;
  regular.rth = SessionWindow{Timestamp{1768919400000000000}, Timestamp{1768942800000000000}};
  regular.early_close = true;
  // The members are given in declared order. The closing time "24:00" and the absent regular
  // session have to be written as they stand, the first as text and the second as null.
  SessionHours crypto{SessionCalendar::crypto24x7, "Crypto", "UTC", "Every day", "00:00", false, "24:00", std::nullopt};
  SessionHours energy{SessionCalendar::cme_energy, "NYMEX energy", "America/New_York", "Sun\u2013Fri", "18:00", true,
                      "17:00", ClockWindow{"09:00", "14:30"}};

  struct Case {
    std::string text;      // compact text, in declared order
    std::string as_value;  // as a value tree, keys in byte order
  };
  // Each row pairs a writer's result with the literal it must equal. The rows use compact text in
  // declared order, apart from the one made with print(to_value()), where `halt` moves ahead of
  // `name`. Two long records are cut to their tail so that just the changed keys are compared.
  const Case cases[] = {
      {json::to_text(SessionWindow{open, close}),
       R"({"start":1768777200000000000,"end":1768845600000000000})"},
      {json::to_text(ClockWindow{"09:30", "16:00"}), R"({"start":"09:30","end":"16:00"})"},
      {json::to_text(halted),
       R"({"calendar":"cme_equity_index","tradeDate":"2026-01-20","open":1768777200000000000,)"
       R"("close":1768845600000000000,"segments":[{"start":1768777200000000000,"end":1768845600000000000}],)"
       R"("rth":null,"earlyClose":false})"},
      {json::to_text(regular).substr(json::to_text(regular).find("\"rth\"")),
       R"("rth":{"start":1768919400000000000,"end":1768942800000000000},"earlyClose":true})"},
      {json::to_text(crypto),
       R"({"calendar":"crypto24x7","market":"Crypto","tz":"UTC","days":"Every day","opens":"00:00",)"
       R"("opensDayBefore":false,"closes":"24:00","rth":null})"},
      {json::to_text(energy).substr(json::to_text(energy).find("\"closes\"")),
       R"("closes":"17:00","rth":{"start":"09:00","end":"14:30"}})"},
      {json::to_text(MarketHoliday{CalendarDate{2026, 1, 19}, "Martin Luther King Jr. Day", close}),
       R"({"date":"2026-01-19","name":"Martin Luther King Jr. Day","halt":1768845600000000000})"},
      {json::print(json::to_value(MarketHoliday{CalendarDate{2026, 1, 19}, "Martin Luther King Jr. Day", close})),
       R"({"date":"2026-01-19","halt":1768845600000000000,"name":"Martin Luther King Jr. Day"})"},
      {json::to_text(MarketHoliday{CalendarDate{2026, 12, 25}, "Christmas Day", std::nullopt}),
       R"({"date":"2026-12-25","name":"Christmas Day","halt":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.as_value);
  // The first 39 characters end right after the key "close", which shows the sorting: in declared
  // order `tradeDate` would stand there.
  EXPECT_EQ(json::print(json::to_value(halted)).substr(0, 39), R"({"calendar":"cme_equity_index","close":)");

  EXPECT_EQ(read<SessionCalendar>(R"("cme_equity_index")"), SessionCalendar::cme_equity_index);
  EXPECT_EQ(refusal<SessionCalendar>(R"("CME_EQUITY_INDEX")"),
            "unknown variant `CME_EQUITY_INDEX`, expected one of `us_equities`, `cme_equity_index`, "
            "`cme_interest_rates`, `cme_fx`, `cme_energy`, `cme_gold`, `cme_silver`, `cme_copper`, "
            "`cme_platinum`, `cme_globex`, `crypto24x7`");
}

TEST(SessionCalendarJson, Schemas) {
  EXPECT_EQ(required_of<SessionWindow>(Direction::input), keys({"start", "end"}));
  EXPECT_EQ(required_of<ClockWindow>(Direction::output), keys({"start", "end"}));
  // Optional fields that are always written: required out, not in.
  EXPECT_EQ(required_of<TradingSession>(Direction::input),
            keys({"calendar", "tradeDate", "open", "close", "segments", "earlyClose"}));
  // The output list equals the input list plus `rth` in its declared place. If the writer began to
  // leave the key out when empty, it would have to go from this list too.
  EXPECT_EQ(required_of<TradingSession>(Direction::output),
            keys({"calendar", "tradeDate", "open", "close", "segments", "rth", "earlyClose"}));
  EXPECT_EQ(required_of<SessionHours>(Direction::input),
            keys({"calendar", "market", "tz", "days", "opens", "opensDayBefore", "closes"}));
  EXPECT_EQ(required_of<SessionHours>(Direction::output),
            keys({"calendar", "market", "tz", "days", "opens", "opensDayBefore", "closes", "rth"}));
  EXPECT_EQ(required_of<MarketHoliday>(Direction::input), keys({"date", "name"}));
  EXPECT_EQ(required_of<MarketHoliday>(Direction::output), keys({"date", "name", "halt"}));

  // Held in a local because `props` below is a reference into it and is used by several checks.
  const json::Value session = json::schema_of<TradingSession>(Direction::output);
  EXPECT_EQ(json::print(*session.find("description")),
            R"("One trading session (one trade date) of a calendar.")");
  const json::Value& props = *session.find("properties");
  // The schema of a segment stands inside `items` itself, so its own required keys can be reached
  // without following a reference.
  EXPECT_EQ(json::print(*props.find("segments")->find("items")->find("required")), R"(["start","end"])");
  EXPECT_EQ(json::print(*props.find("tradeDate")->find("format")), R"("date")");
  // Looks for parts of the text instead of the exact schema. It matters that null is allowed and
  // that the description is kept, not how the two are combined.
  const std::string rth = json::print(*props.find("rth"));
  EXPECT_NE(rth.find("null"), std::string::npos) << rth;
  EXPECT_NE(rth.find("The regular (cash) session, if the calendar has one."), std::string::npos) << rth;
  const std::string halt = json::print(*json::schema_of<MarketHoliday>(Direction::output).find("properties")->find("halt"));
  EXPECT_NE(halt.find("null"), std::string::npos) << halt;
  EXPECT_NE(halt.find("Empty when it is closed all day."), std::string::npos) << halt;
  const json::Value calendar = json::schema_of<SessionCalendar>(Direction::input);
  // Eleven branches for eleven words means that each calendar has its own description. Adding a
  // calendar without one would form a group branch and shift the positions used below.
  EXPECT_EQ(calendar.find("oneOf")->as_array().size(), 11u);
  EXPECT_EQ(json::print(calendar.find("oneOf")->as_array()[10]),
            R"({"const":"crypto24x7","description":"Continuous trading; the session date is the UTC date.","type":"string"})");
}

// ---- Orders, fills, positions ----

constexpr std::string_view kRequest =
    R"({"accountId":"a","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market","tif":"day"})";

// Wraps the smallest request in an order that has just the eight required keys. `extra` is placed
// before the closing brace, so it must be empty or start with a comma.
std::string order_json(std::string_view extra) {
  return std::string(R"({"id":"ord_1","request":)") + std::string(kRequest) +
         R"(,"role":"entry","status":"working","filledQty":0,"environment":"paper","createdAt":1,"updatedAt":2)" +
         std::string(extra) + "}";
}

TEST(OrderJson, OptionalKeys) {
  // A null `stopRules` reads like an absent one, and `note` is ignored. Neither may reappear when
  // the order is written.
  const auto order = read<Order>(order_json(R"(,"stopRules":null,"note":"x")"));
  EXPECT_FALSE(order.stop_rules);
  EXPECT_FALSE(order.broker_order_id);
  const std::string written = json::to_text(order);
  // Order has two kinds of optional key: `stopRules` disappears when unset, while `brokerOrderId`
  // and the others are written as null. New optional fields need a decision between the two.
  EXPECT_EQ(written.find("stopRules"), std::string::npos);
  EXPECT_EQ(written.find("note"), std::string::npos);
  EXPECT_NE(written.find(R"("brokerOrderId":null)"), std::string::npos);
  EXPECT_EQ(read<Order>(written), order);
  EXPECT_EQ(refusal<Order>(R"({"id":"ord_1"})"), "missing field `request`");
  // The base text already has a status, so adding one makes a repeated key. It is refused even
  // though the second value would be valid.
  EXPECT_EQ(refusal<Order>(order_json(R"(,"status":"filled")")), "duplicate field `status`");
  // The one-l spelling is not taken as an alias. The stored and accepted word is `cancelled`.
  EXPECT_EQ(refusal<OrderStatus>(R"("canceled")"),
            "unknown variant `canceled`, expected one of `pending_submit`, `held`, `working`, "
            "`partially_filled`, `pending_cancel`, `filled`, `cancelled`, `rejected`, `expired`");
  EXPECT_EQ(json::to_text(read<OrderStatus>(R"("cancelled")")), R"("cancelled")");
  EXPECT_EQ(required_of<Order>(Direction::input),
            keys({"id", "request", "role", "status", "filledQty", "environment", "createdAt",
                  "updatedAt"}));
  // Fifteen keys are always present on output. `stopRules` is missing from the list because the
  // writer may leave it out.
  EXPECT_EQ(required_of<Order>(Direction::output),
            keys({"id", "brokerOrderId", "draftId", "request", "role", "parentId", "status",
                  "filledQty", "avgFillPrice", "queueAhead", "triggeredAt", "environment",
                  "reason", "createdAt", "updatedAt"}));
  const json::Value status = json::schema_of<OrderStatus>(Direction::input);
  // `cancelled` is the one status without a description, so it forms the group branch, which comes
  // first. With the eight described words that makes nine branches.
  EXPECT_EQ(json::print(status.find("oneOf")->as_array()[0]),
            R"({"enum":["cancelled"],"type":"string"})");
  EXPECT_EQ(status.find("oneOf")->as_array().size(), 9u);
}

TEST(FillAndPositionJson, RequiredAndNullKeys) {
  const std::string fill =
      R"({"id":"f1","accountId":"a","instrument":"NQZ6.CME","side":"sell","qty":2,"price":"100.25",)"
      R"("ts":5,"fee":{"amount":"1.24","currency":"USD"},"source":"paper"})";
  const auto f = read<Fill>(fill);
  EXPECT_FALSE(f.realized_pnl);
  EXPECT_EQ(refusal<Fill>(
                R"({"id":"f1","accountId":"a","instrument":"NQZ6.CME","side":"sell","qty":2,"price":1,"ts":5,"source":"paper"})"),
            "missing field `fee`");
  // A negative quantity is read as it stands, since a position uses the sign for a short holding.
  // Unrealised profit and the mark are absent here and written as null below.
  const auto pos = read<Position>(
      R"({"accountId":"a","instrument":"NQZ6.CME","qty":-3,"avgPrice":100,)"
      R"("realizedPnl":{"amount":0,"currency":"USD"},"openedAt":7})");
  EXPECT_EQ(pos.qty, d("-3"));
  EXPECT_EQ(json::to_text(pos),
            R"({"accountId":"a","instrument":"NQZ6.CME","qty":-3,"avgPrice":100,)"
            R"("realizedPnl":{"amount":0,"currency":"USD"},"unrealizedPnl":null,"mark":null,"openedAt":7})");
  EXPECT_EQ(refusal<Position>(R"(["a","NQZ6.CME",1])"),
            "invalid length 3, expected struct Position with 8 elements");
}

TEST(OrderPreviewJson, WritesEveryEstimate) {
  OrderPreview p;
  // Builds the preview from a request that was read and leaves the estimates unset, to show that a
  // preview without market data still writes its full set of keys.
  p.request = read<OrderRequest>(kRequest);
  p.restatement = p.request.restatement();
  p.created_at = Timestamp{9};
  const std::string text = json::to_text(p);
  for (const char* key : {"referencePrice", "estPrice", "estValue", "estFees", "riskToStop",
                          "buyingPowerAfter", "positionAfter"}) {
    EXPECT_NE(text.find(std::string("\"") + key + "\":null"), std::string::npos) << key;
  }
  EXPECT_NE(text.find(R"("checks":[])"), std::string::npos);
  // The restatement gives NQZ6 for NQZ6.CME, so the venue is dropped in the readable line. A
  // market order shows MKT and no price.
  EXPECT_NE(text.find(R"("restatement":"BUY 1 NQZ6 MKT DAY")"), std::string::npos);
  // The seven estimates are absent from the input list because they are optional. The list of
  // checks is required even when it is empty.
  EXPECT_EQ(required_of<OrderPreview>(Direction::input),
            keys({"request", "environment", "restatement", "checks", "createdAt"}));
  EXPECT_EQ(json::schema_of<CheckSeverity>(Direction::output).find("oneOf")->as_array().size(), 3u);
}

// ---- Accounts ----

TEST(AccountJson, TradingAccountAndRiskStatus) {
  TradingAccount acc;
  acc.id = AccountId("paper-main");
  acc.display_name = "Paper";
  const std::string text = json::to_text(acc);
  // These four references are optional but always written. The round trip after the loop shows
  // that their nulls read back as unset.
  for (const char* key : {"programId", "ruleSetId", "groupId", "externalRefMasked"}) {
    EXPECT_NE(text.find(std::string("\"") + key + "\":null"), std::string::npos) << key;
  }
  EXPECT_EQ(read<TradingAccount>(text), acc);
  EXPECT_EQ(refusal<TradingAccount>(
                R"({"id":"a","displayName":"A","environment":"paper","brokerId":"b","connectionId":"c","currency":"USD"})"),
            "missing field `restrictions`");
  EXPECT_NE(refusal<Environment>(R"("Live")"), "<accepted>");
  EXPECT_NE(refusal<Environment>(R"("PAPER")"), "<accepted>");

  RiskStatus rs;
  rs.account_id = AccountId("a");
  const std::string status = json::to_text(rs);
  // `contractLimits` is left out when unset, whereas `lockedUntil` and `breach` right after it are
  // written as null.
  EXPECT_EQ(status.find("contractLimits"), std::string::npos);
  EXPECT_NE(status.find(R"("lockedUntil":null,"breach":null)"), std::string::npos);
  ContractLimits limits;
  limits.per_order = 5;
  // Inside the limits record unset sides are written as null, so a single set limit still shows
  // all three keys.
  EXPECT_EQ(json::to_text(limits), R"({"buy":null,"sell":null,"perOrder":5})");
  // The description of the enum itself sits beside oneOf, and those of the words sit inside the
  // branches. The word without one again goes into the group branch.
  EXPECT_EQ(json::print(json::schema_of<RuleKind>(Direction::output)),
            R"({"description":"Which prop rule a breach or a pre-trade refusal concerns.","oneOf":[{"enum":["daily_loss_limit"],"type":"string"},{"const":"trailing_drawdown","description":"The trailing drawdown threshold.","type":"string"}]})");
  EXPECT_EQ(required_of<RiskStatus>(Direction::output).as_array().size(), 11u);
}

// ---- Limits and locks ----

TEST(LimitsJson, RiskLimits) {
  EXPECT_EQ(read<RiskLimits>("{}"), RiskLimits{});
  // Unset limits are left out, so a record without limits is an empty object. Null is still
  // accepted when reading.
  EXPECT_EQ(json::to_text(RiskLimits{}), "{}");
  EXPECT_EQ(read<RiskLimits>(R"({"dailyLossLimit":null})"), RiskLimits{});
  EXPECT_NE(refusal<RiskLimits>(R"({"maxOrderQty":2.5})"), "<accepted>");
  EXPECT_NE(refusal<RiskLimits>(R"({"maxOrderQty":-1})"), "<accepted>");
  EXPECT_EQ(read<RiskLimits>(R"({"maxOrderQty":4294967295})").max_order_qty, 4294967295u);
  EXPECT_EQ(read<RiskLimits>(R"({"dailyLossLimit":500})").daily_loss_limit, 500.0);
  // Array positions follow the declared fields: 500 is the daily loss, null leaves the risk per
  // trade unset and 3 is the order quantity. Fields past the end stay unset.
  const auto arr = read<RiskLimits>("[500, null, 3]");
  EXPECT_EQ(arr.daily_loss_limit, 500.0);
  EXPECT_FALSE(arr.max_risk_per_trade);
  EXPECT_EQ(arr.max_order_qty, 3u);
  EXPECT_FALSE(arr.max_trades_per_day);
  EXPECT_NE(refusal<RiskLimits>("[1,2,3,4,5,6]"), "<accepted>");
  // Since each limit may be left out on writing, even the output schema can't require a key, and
  // the list is missing.
  EXPECT_TRUE(required_of<RiskLimits>(Direction::output).is_null());
}

TEST(LimitsJson, SettingDefaultsAndFallback) {
  LimitsSetting s;
  // A fresh setting writes the common limits and the firm switch. The account map and the early
  // unlock are left out until they hold something.
  EXPECT_EQ(json::to_text(s), R"({"every":{},"useFirmLimits":false})");
  // This account is added before "paper-main" but written after it. The map is written in key
  // order, so equal settings give equal text however they were filled.
  s.accounts["rtest-01"].max_order_qty = 1;
  s.accounts["paper-main"] = RiskLimits{};
  s.every.max_order_qty = 3;
  s.allow_early_unlock = true;
  EXPECT_EQ(json::to_text(s),
            R"({"every":{"maxOrderQty":3},"accounts":{"paper-main":{},"rtest-01":{"maxOrderQty":1}},)"
            R"("useFirmLimits":false,"allowEarlyUnlock":true})");
  // An entry of its own replaces the common limits as a whole, even when it is empty. paper-main
  // therefore has no limit on, although `every` allows 3 per order. This is how one account is
  // exempted.
  EXPECT_FALSE(s.limits_for(AccountId("paper-main")).any_on());
  // An account without an entry falls back to `every`. The difference between no entry and an
  // empty entry must survive storage, which is why empty entries are written.
  EXPECT_EQ(s.limits_for(AccountId("other")).max_order_qty, 3u);

  EXPECT_NE(refusal<LimitsSetting>(R"({"every":null})"), "<accepted>");
  const auto stored = *json::parse(R"({"every":null,"useFirmLimits":true})");
  // Stored settings are read with a fallback: one bad part makes the whole setting the default.
  // The valid `useFirmLimits` is dropped too, so nothing is taken over piecemeal.
  EXPECT_EQ(LimitsSetting::deserialize(stored), LimitsSetting{});
  EXPECT_EQ(LimitsSetting::deserialize(json::Value(true)), LimitsSetting{});
  EXPECT_EQ(LimitsSetting::deserialize(json::Value("x")), LimitsSetting{});
  const auto good = *json::parse(R"({"every":{"maxOrderQty":2},"accounts":{"a":{}},"useFirmLimits":true})");
  const auto read_back = LimitsSetting::deserialize(good);
  EXPECT_TRUE(read_back.use_firm_limits);
  EXPECT_EQ(read_back.every.max_order_qty, 2u);
  // The fallback reader takes the array form as well. The fourth position is the early unlock,
  // after the common limits, the account map and the firm switch.
  EXPECT_EQ(LimitsSetting::deserialize(*json::parse(R"([{},{},false,true])")).allow_early_unlock, true);

  const json::Value schema = json::schema_of<LimitsSetting>(Direction::output);
  const json::Value& props = *schema.find("properties");
  EXPECT_EQ(json::print(*props.find("every")->find("default")), "{}");
  EXPECT_EQ(json::print(*props.find("useFirmLimits")->find("default")), "false");
  // The schema gives no default for the early unlock, in contrast to the two keys that are always
  // written.
  EXPECT_EQ(props.find("allowEarlyUnlock")->find("default"), nullptr);
  EXPECT_EQ(required_of<LimitsSetting>(Direction::output), keys({"every", "useFirmLimits"}));
  EXPECT_TRUE(required_of<LimitsSetting>(Direction::input).is_null());
}

TEST(LimitsJson, StatusAndLockSpan) {
  LimitsStatus st;
  st.account_id = AccountId("a");
  const std::string text = json::to_text(st);
  // A default status is unlocked and says so with explicit keys. The kind of lock is the exception
  // and is left out until there is one.
  EXPECT_NE(text.find(R"("locked":false,"lockedWhy":null,"asOf":0)"), std::string::npos) << text;
  EXPECT_EQ(text.find("lockKind"), std::string::npos);

  // The tag may come first or last, and both orders must give the same span.
  EXPECT_EQ(read<LockSpan>(R"({"kind":"minutes","minutes":30})"),
            read<LockSpan>(R"({"minutes":30,"kind":"minutes"})"));
  EXPECT_EQ(read<LockSpan>(R"({"kind":"session","session":"london"})"),
            (LockSpan{LockSpan::Session{MarketSession::london}}));
  EXPECT_EQ(refusal<LockSpan>(R"({"kind":"minutes"})"), "missing field `minutes`");
  EXPECT_EQ(refusal<LockSpan>(R"({"minutes":3})"), "missing field `kind`");
  // Kinds without fields are written as an object holding just the tag, so consumers can look at
  // `kind` in the same way for each span.
  EXPECT_EQ(json::to_text(LockSpan{LockSpan::TradingDay{}}), R"({"kind":"trading_day"})");
  EXPECT_EQ(json::to_text(LockSpan{LockSpan::Minutes{90}}), R"({"kind":"minutes","minutes":90})");
  EXPECT_EQ(json::schema_of<LockSpan>(Direction::input).find("oneOf")->as_array().size(), 5u);
}

TEST(LimitsJson, StatusReadsByItsTable) {
  // `note` is an unknown key that the reader skips. It also serves as the placeholder that the
  // lambda further down swaps for the key under test.
  const std::string_view four = R"({"accountId":"paper-main","own":false,"locked":true,"asOf":"2026-03-14","note":1})";
  const LimitsStatus bare = accepted_both<LimitsStatus>(four);
  LimitsStatus expected;
  expected.account_id = AccountId("paper-main");
  expected.locked = true;
  // A date without a time is accepted for a timestamp and means midnight UTC of that day.
  expected.as_of = *Timestamp::parse("2026-03-14T00:00:00Z");
  EXPECT_EQ(bare, expected);

  // A key in its place in every one of the fifteen positions.
  const std::string full =
      R"(["a",true,{"amount":500,"currency":"USD"},[" 12.50 ","USD"],null,2,null,4,1,null,true,"why",7,"manual",9])";
  // Optional fields hold their places with null, so a value read into the wrong field would show
  // up below. The nested money is given once as an object and once as an array, where " 12.50 " is
  // trimmed and equals 12.5.
  const auto status = accepted_both<LimitsStatus>(full);
  EXPECT_EQ(status.daily_loss_limit, (Money{d("500"), Currency::kUsd}));
  EXPECT_EQ(status.daily_loss_left, (Money{d("12.5"), Currency::kUsd}));
  EXPECT_EQ(status.max_order_qty, 2u);
  EXPECT_EQ(status.lock_kind, LockKind::manual);
  EXPECT_EQ(status.locked_until, Timestamp(7));
  EXPECT_EQ(written_both(status).first,
            R"({"accountId":"a","own":true,"dailyLossLimit":{"amount":500,"currency":"USD"},)"
            R"("dailyLossLeft":{"amount":12.5,"currency":"USD"},"maxRiskPerTrade":null,"maxOrderQty":2,)"
            R"("maxPositionQty":null,"maxTradesPerDay":4,"tradesToday":1,"firmRoom":null,"locked":true,)"
            R"("lockedWhy":"why","lockedUntil":7,"lockKind":"manual","asOf":9})");

  // Puts one key into an otherwise valid status, so that a refusal can come only from that key.
  const auto with = [&](std::string_view key_value) { return replaced(std::string(four), R"("note":1)", key_value); };
  EXPECT_EQ(accepted_both<LimitsStatus>(with(R"("maxOrderQty":null)")).max_order_qty, std::nullopt);
  EXPECT_EQ(accepted_both<LimitsStatus>(with(R"("lockKind":null)")).lock_kind, std::nullopt);
  EXPECT_EQ(accepted_both<LimitsStatus>(with(R"("lockKind":{"manual":null})")).lock_kind, LockKind::manual);
  EXPECT_EQ(accepted_both<LimitsStatus>(with(R"("lockKind":"daily_loss")")).lock_kind, LockKind::daily_loss);
  // The texts are owned strings because with() returns temporaries. The array rows leave off 11,
  // 13 and 14 elements' successors: a place must be filled even if null would do, and the message
  // gives the number of elements found.
  const std::pair<std::string, std::string_view> refused[] = {
      {R"({"accountId":"a","locked":true})", "missing field `own`"},
      {R"({"accountId":"a","own":true,"locked":true})", "missing field `asOf`"},
      {with(R"("maxOrderQty":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(R"("maxOrderQty":2.5)"), "invalid type: floating point `2.5`, expected u32"},
      {with(R"("maxOrderQty":"2")"), "invalid type: string \"2\", expected u32"},
      {with(R"("lockKind":"Manual")"), "unknown variant `Manual`, expected `daily_loss` or `manual`"},
      {with(R"("dailyLossLimit":500)"), "invalid type: integer `500`, expected struct Money"},
      {with(R"("dailyLossLimit":{"amount":500})"), "missing field `currency`"},
      {R"({"accountId":"a","own":true,"locked":null,"asOf":1})", "invalid type: null, expected a boolean"},
      {R"(["a",true,null,null,null,null,null,null,null,null,true])",
       "invalid length 11, expected struct LimitsStatus with 15 elements"},
      {R"(["a",true,null,null,null,null,null,null,null,null,true,null,null])",
       "invalid length 13, expected struct LimitsStatus with 15 elements"},
      {R"(["a",true,null,null,null,null,null,null,null,null,true,null,null,null])",
       "invalid length 14, expected struct LimitsStatus with 15 elements"},
  };
  // Passing false waives the demand for a position in the text error. The words must still be the
  // same from both inputs.
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal_both<LimitsStatus>(text, false), message) << text;
  // A whole float is still a float.
  EXPECT_EQ(refusal<LimitsStatus>(with(R"("maxOrderQty":2.0)")), "invalid type: floating point `2.0`, expected u32");
}

// ---- Health ----

TEST(HealthJson, PhasesAndOptionalKeys) {
  ProviderHealth h;
  h.provider_id = "paper";
  h.kind = ProviderKind::broker;
  h.display_name = "Paper";
  h.status = HealthStatus::ok;
  // Without phases neither key is written, in either flavour.
  EXPECT_EQ(written_both(h),
            Written(R"({"providerId":"paper","kind":"broker","displayName":"Paper","status":"ok","latencyMs":null,)"
                    R"("lastMessageAt":null,"message":null,"checkedAt":0})",
                    R"({"checkedAt":0,"displayName":"Paper","kind":"broker","lastMessageAt":null,"latencyMs":null,)"
                    R"("message":null,"providerId":"paper","status":"ok"})"));
  // JSON has no NaN, so a latency that is not a number is written as null, the same as an unknown
  // one. Reading it back can't tell the two apart.
  h.latency_ms = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(json::to_text(h).find(R"("latencyMs":null)"), std::string::npos);
  // A phase with fields writes them after its tag, and a phase without fields writes just the tag.
  // The two phase keys stand side by side after the fixed ones.
  h.connection = ConnectionPhase{ConnectionPhase::Reconnecting{3, "socket closed"}};
  h.accounts = ConnectionPhase{ConnectionPhase::Live{}};
  EXPECT_NE(json::to_text(h).find(
                R"("connection":{"state":"reconnecting","attempt":3,"reason":"socket closed"},"accounts":{"state":"live"})"),
            std::string::npos);
  EXPECT_EQ(json::to_text(ConnectionPhase{ConnectionPhase::Refused{"bad password"}}),
            R"({"state":"refused","reason":"bad password"})");
  EXPECT_EQ(json::to_text(ConnectionPhase{ConnectionPhase::TakenOver{}}), R"({"state":"taken_over"})");
  // Each row has both written forms. The tag `state` leads in compact text but falls behind
  // `attempt` and `reason` in byte order, so readers can't depend on the tag coming first.
  const std::pair<ConnectionPhase, Written> phases[] = {
      {ConnectionPhase{ConnectionPhase::Reconnecting{3, "socket closed"}},
       {R"({"state":"reconnecting","attempt":3,"reason":"socket closed"})",
        R"({"attempt":3,"reason":"socket closed","state":"reconnecting"})"}},
      {ConnectionPhase{ConnectionPhase::Stopped{}}, {R"({"state":"stopped"})", R"({"state":"stopped"})"}},
      {ConnectionPhase{ConnectionPhase::Unreachable{"dns"}},
       {R"({"state":"unreachable","reason":"dns"})", R"({"reason":"dns","state":"unreachable"})"}},
  };
  for (const auto& [phase, forms] : phases) EXPECT_EQ(written_both(phase), forms);

  const json::Value kind = json::schema_of<ProviderKind>(Direction::output);
  EXPECT_EQ(json::print(kind.find("oneOf")->as_array()[0]),
            R"({"enum":["market_data"],"type":"string"})");
  EXPECT_EQ(kind.find("oneOf")->as_array().size(), 6u);
  const json::Value props = *json::schema_of<ProviderHealth>(Direction::output).find("properties");
  const json::Value& connection = *props.find("connection");
  // Asserted because the next line dereferences the result. An optional record is described as a
  // choice between its schema and null.
  ASSERT_NE(connection.find("anyOf"), nullptr);
  EXPECT_EQ(json::print(connection.find("anyOf")->as_array()[1]), R"({"type":"null"})");
  // The two phases are not among the required keys, as they are left out when unset, although the
  // other optional fields are required and nullable.
  EXPECT_EQ(required_of<ProviderHealth>(Direction::output),
            keys({"providerId", "kind", "displayName", "status", "latencyMs", "lastMessageAt",
                  "message", "checkedAt"}));
  const std::string phase = schema_text<ConnectionPhase>(Direction::output);
  EXPECT_EQ(phase.find("$ref"), std::string::npos);
  EXPECT_EQ(phase.find("$defs"), std::string::npos);
}

// ---- Levels ----

TEST(LevelJson, ReadsWritesAndDefaults) {
  // `additive` may be absent and is then zero, meaning a pure ratio. `to` is free text and is not
  // parsed as an instrument id. `ratio` has no default, as the refusal below shows.
  const auto ref = read<ConversionRef>(
      R"({"id":"c1","from":"NDX","to":"anything at all","ratio":"1.2","method":"ratio","asOf":1})");
  EXPECT_TRUE(ref.additive.is_zero());
  EXPECT_EQ(ref.to, "anything at all");
  EXPECT_EQ(refusal<ConversionRef>(R"({"id":"c1","from":"NDX","to":"X","method":"ratio","asOf":1})"),
            "missing field `ratio`");
  // The level has a source but no price, which is a valid record. The price keys come out as null,
  // including those inside the source.
  const auto level = read<Level>(
      R"({"key":"acme.classic.zero_gamma","instrument":"NQZ6.CME","label":"Zero Gamma","group":"gamma",)"
      R"("source":{"vendor":"Acme","package":"Classic","field":"zero_gamma","basis":"NDX","asOf":1}})");
  EXPECT_FALSE(level.price);
  EXPECT_FALSE(level.concept_annotation);
  EXPECT_EQ(json::to_text(level),
            R"({"key":"acme.classic.zero_gamma","instrument":"NQZ6.CME","label":"Zero Gamma",)"
            R"("short":null,"group":"gamma","price":null,"unavailableReason":null,"nativePrice":null,)"
            R"("source":{"vendor":"Acme","package":"Classic","field":"zero_gamma","basis":"NDX",)"
            R"("endpoint":null,"asOf":1,"conversion":null},"concept":null})");
  EXPECT_EQ(refusal<Level>(R"({"key":"k","instrument":"NQ","label":"L"})"), "missing field `group`");
  // Eight elements reach just past the native price, so the source in ninth place is the one
  // missed.
  EXPECT_EQ(refusal<Level>(R"(["k","NQ","L",null,"g",null,null,null])"),
            "invalid length 8, expected struct Level with 10 elements");
  EXPECT_NE(refusal<Equivalence>(R"("same")"), "<accepted>");
  const json::Value props = *json::schema_of<ConversionRecord>(Direction::output).find("properties");
  EXPECT_EQ(json::print(*props.find("additive")->find("default")), "0");
  EXPECT_EQ(json::print(*props.find("contract")->find("default")), "null");
  EXPECT_EQ(json::print(*props.find("ratio")->find("type")), R"("number")");
}

// ---- Quotes ----

TEST(QuoteJson, WritesEveryKeyInOrder) {
  Quote q;
  q.instrument = id("NQZ6.CME");
  q.ts = Timestamp{5};
  q.last = d("100.25");
  // The trade date is the one field set, so the session is written as an object with nulls. An
  // unset session would be written as null itself.
  q.session = SessionStats{CalendarDate(2026, 12, 14), {}, {}, {}, {}, {}};
  EXPECT_EQ(json::to_text(q),
            R"({"instrument":"NQZ6.CME","ts":5,"bid":null,"bidSize":null,"ask":null,"askSize":null,)"
            R"("last":100.25,"lastSize":null,"session":{"tradeDate":"2026-12-14","open":null,"high":null,)"
            R"("low":null,"prevClose":null,"volume":null},"source":null})");
  EXPECT_EQ(required_of<Quote>(Direction::input), keys({"instrument", "ts"}));
  EXPECT_EQ(required_of<Quote>(Direction::output),
            keys({"instrument", "ts", "bid", "bidSize", "ask", "askSize", "last", "lastSize",
                  "session", "source"}));
  const json::Value props = *json::schema_of<Quote>(Direction::output).find("properties");
  // Counts the defaults so that a new one on some other key is noticed. Only `source` documents
  // its null default, although the other optional keys are nullable too.
  int defaults = 0;
  for (const auto& [key, prop] : props.as_object()) {
    if (prop.find("default")) ++defaults;
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(props.find("source")->find("default")->is_null());
  // A record with one field still has an array form. The object may carry an unknown key and gives
  // the same value.
  EXPECT_EQ(read<DataSource>(R"(["rithmic-apex"])"), read<DataSource>(R"({"provider":"rithmic-apex","x":1})"));
  EXPECT_EQ(refusal<DataSource>("[]"), "invalid length 0, expected struct DataSource with 1 element");
  EXPECT_NE(refusal<Aggressor>(R"("Buy")"), "<accepted>");
  EXPECT_EQ(json::to_text(AggressorSource::replay_mapped), R"("replay_mapped")");
}

// ---- Schema documents ----

TEST(SchemaDocuments, CoreRecordsAreWrittenInPlace) {
  // Nested records and enums are written out in place, so each document can be used alone. The
  // list mixes both directions and the records with the deepest nesting to look for stray
  // references.
  for (const json::Value& doc :
       {json::schema_document<Order>(Direction::input), json::schema_document<OrderPreview>(Direction::output),
        json::schema_document<ProviderHealth>(Direction::output),
        json::schema_document<LimitsSetting>(Direction::input), json::schema_document<Level>(Direction::output),
        json::schema_document<MarketCapabilities>(Direction::output)}) {
    const std::string text = json::print(doc);
    EXPECT_EQ(text.find("$defs"), std::string::npos);
    EXPECT_EQ(text.find("$ref"), std::string::npos);
  }
  // The document adds a title taken from the type's name, so renaming the type changes the
  // published document.
  EXPECT_EQ(json::print(*json::schema_document<OrderPreview>(Direction::output).find("title")),
            R"("OrderPreview")");
}

// ---- Capabilities ----

TEST(CapabilitiesJson, WritesNullsAndLists) {
  MarketCapabilities m;
  // "1D" comes from the sessions unit and not from 24 hours, matching the way timeframes are read.
  m.history_timeframes = {Timeframe{1, TimeUnit::minutes}, Timeframe{1, TimeUnit::sessions}};
  m.asset_classes = {AssetClass::future};
  EXPECT_EQ(json::to_text(m),
            R"({"historyTimeframes":["1m","1D"],"liveTimeframes":[],"quotes":false,"trades":false,)"
            R"("depthLevels":null,"footprint":false,"assetClasses":["future"],)"
            R"("maxIntradayHistoryDays":null,"maxDailyHistoryDays":null,"realtime":false,"aggressorSource":null})");
  // Eleven keys are written, and four of them are nullable: the depth, the two history lengths and
  // the source of the aggressor. That leaves seven that an input must give.
  EXPECT_EQ(required_of<MarketCapabilities>(Direction::input).as_array().size(), 7u);
  const auto [text, value] = written_both(MarketCapabilities{});
  // Empty lists are written as [] and unknown numbers as null. The two must not be mixed up, as an
  // empty list says that nothing is supported.
  EXPECT_NE(text.find(R"("depthLevels":null,"footprint":false,"assetClasses":[],)"), std::string::npos) << text;
  EXPECT_NE(value.find(R"("assetClasses":[],)"), std::string::npos) << value;
  EXPECT_NE(value.find(R"("depthLevels":null,)"), std::string::npos) << value;
  IntelCapabilities intel;
  intel.vendor = "Acme";
  EXPECT_EQ(json::to_text(intel),
            R"({"vendor":"Acme","packages":[],"levels":false,"profiles":false,"conversions":false,)"
            R"("history":false,"realtime":false,"rthOnly":false})");
  BrokerCapabilities b;
  b.order_types = {OrderType::market, OrderType::stop_limit};
  b.environments = {Environment::paper};
  EXPECT_NE(json::to_text(b).find(R"("orderTypes":["market","stop_limit"])"), std::string::npos);
}


// ---- The codec forms, case by case ----

TEST(PrintBarsJson, FormsAndRefusals) {
  // Each text is read from both inputs. The rows cover an unknown key with nested content, the
  // array form with the tag first, and the two ends of the 32-bit range.
  const std::pair<std::string_view, PrintBars> accepted[] = {
      {R"({"kind":"tick","size":500})", {PrintBarsKind::tick, 500}},
      {R"({"kind":"renko","size":10,"colour":{"r":[1]}})", {PrintBarsKind::renko, 10}},
      {R"(["renko",10])", {PrintBarsKind::renko, 10}},
      {R"({"kind":"volume","size":0})", {PrintBarsKind::volume, 0}},
      {R"({"kind":"range","size":4294967295})", {PrintBarsKind::range, 4294967295u}},
  };
  for (const auto& [text, bars] : accepted) EXPECT_EQ(accepted_both<PrintBars>(text), bars) << text;
  EXPECT_EQ(written_both(PrintBars{PrintBarsKind::tick, 500}),
            Written(R"({"kind":"tick","size":500})", R"({"kind":"tick","size":500})"));
  EXPECT_FALSE(accepted_both<std::optional<PrintBars>>("null"));

  // 5e2 is a whole number but is parsed as a float, so it is refused and quoted as `500.0`. An
  // empty array has no tag at all, which gives the missing `kind` and not a length.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"kind":"tick","size":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"tick","size":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"tick","size":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"kind":"tick","size":5e2})", "invalid type: floating point `500.0`, expected u32"},
      {R"({"kind":"tick","size":"500"})", R"(invalid type: string "500", expected u32)"},
      {R"({"kind":"tick","size":null})", "invalid type: null, expected u32"},
      {R"({"kind":0,"size":5})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":"Renko","size":5})",
       "unknown variant `Renko`, expected one of `tick`, `range`, `volume`, `delta`, `renko`"},
      {R"(["renko"])", "invalid length 0, expected struct variant PrintBars::Renko with 1 element"},
      {"[]", "missing field `kind`"},
      {R"("tick")", R"(invalid type: string "tick", expected internally tagged enum PrintBars)"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal_both<PrintBars>(text, false), message) << text;
  // These cases can't be compared across inputs: a parsed value has already lost the repeated key,
  // and an over-long array is worded differently there.
  const std::pair<std::string_view, std::string_view> text_only[] = {
      {R"(["range",10,11])", "invalid length 2, expected 1 element in sequence"},
      {R"({"kind":"tick","kind":"tick","size":1})", "duplicate field `kind`"},
  };
  for (const auto& [text, message] : text_only) {
    EXPECT_EQ(json::from_text<PrintBars>(text).error().message, message) << text;
  }
}

constexpr std::string_view kSource =
    R"({"vendor":"Acme","package":"Classic","field":"zero_gamma","basis":"NDX","asOf":1})";

// Gives a level with its five required keys. `extra` follows the source and has to bring its own
// leading comma.
std::string level_json(std::string_view extra) {
  return std::string(R"({"key":"acme.classic.zero_gamma","instrument":"NQZ6.CME","label":"Zero Gamma",)") +
         R"("group":"gamma","source":)" + std::string(kSource) + std::string(extra) + "}";
}

TEST(LevelJson, OptionalKeysArraysAndWords) {
  const auto bare = accepted_both<Level>(level_json(""));
  EXPECT_FALSE(bare.short_tag || bare.price || bare.unavailable_reason || bare.native_price ||
               bare.concept_annotation);
  // Five explicit nulls, one for each optional field, must equal the level that lacks those keys.
  EXPECT_EQ(accepted_both<Level>(level_json(
                R"(,"short":null,"price":null,"unavailableReason":null,"nativePrice":null,"concept":null)")),
            bare);
  EXPECT_EQ(accepted_both<Level>(level_json(R"(,"color":{"any":[1,2]})")), bare);
  EXPECT_FALSE(bare.source.endpoint || bare.source.conversion);
  // The array form of the same level. Nulls hold the places of the short tag, the three price
  // fields and the concept.
  const std::string ten =
      R"(["acme.classic.zero_gamma","NQZ6.CME","Zero Gamma",null,"gamma",null,null,null,)" + std::string(kSource) +
      ",null]";
  EXPECT_EQ(accepted_both<Level>(ten), bare);

  // In the row without a label the source is missing as well, and the label is named because it is
  // declared first. Nine elements are refused since even the nullable concept must hold its place.
  const std::pair<std::string, std::string_view> refused[] = {
      {R"({"key":"k","instrument":"NQZ6.CME","label":"L","source":)" + std::string(kSource) + "}",
       "missing field `group`"},
      {R"({"key":"k","instrument":"NQZ6.CME","group":"g"})", "missing field `label`"},
      {R"(["k","NQZ6.CME","L",null,"g",null,null,null,)" + std::string(kSource) + "]",
       "invalid length 9, expected struct Level with 10 elements"},
      {R"({"key":"k","instrument":"NQ Z6","label":"L","group":"g","source":)" + std::string(kSource) + "}",
       R"(invalid instrument id "NQ Z6": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /)"},
      {"7", "invalid type: integer `7`, expected struct Level"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal_both<Level>(text), message) << text;

  // The length in the message is the place where reading stopped, not always the number of
  // elements. Four elements give 5: the fifth, `endpoint`, may be absent, and the sixth, `asOf`,
  // may not. Six elements give 6, as `conversion` has to be there.
  const std::pair<std::string_view, std::string_view> refs[] = {
      {R"(["Acme","Classic","zero_gamma","NDX"])", "invalid length 5, expected struct VendorRef with 7 elements"},
      {R"(["Acme","Classic","zero_gamma","NDX",null,1])", "invalid length 6, expected struct VendorRef with 7 elements"},
      {R"({"vendor":"Acme","package":"Classic","field":"f","basis":"NDX"})", "missing field `asOf`"},
  };
  for (const auto& [text, message] : refs) EXPECT_EQ(refusal_both<VendorRef>(text), message) << text;
  EXPECT_EQ(accepted_both<VendorRef>(R"(["Acme","Classic","zero_gamma","NDX",null,1,null])"), bare.source);
  EXPECT_EQ(accepted_both<VendorRef>(R"({"vendor":"Acme","package":"Classic","field":"zero_gamma","basis":"NDX",)"
                                     R"("asOf":1,"note":"x"})"),
            bare.source);

  // In array form `additive` can't be skipped and is given as 0, since the method and time follow
  // it.
  EXPECT_TRUE(accepted_both<ConversionRef>(R"(["c1","NDX","NQZ6.CME",20,0,"spot_ratio",1])").additive.is_zero());
  EXPECT_EQ(refusal_both<ConversionRef>(R"(["c1","NDX","NQZ6.CME",20,0,"spot_ratio"])"),
            "invalid length 6, expected struct ConversionRef with 7 elements");

  const std::pair<std::string_view, std::string_view> words[] = {
      {R"("Alias")", "unknown variant `Alias`, expected one of `alias`, `analogous`, `none`"},
      {R"({"alias":1})", "invalid type: integer `1`, expected unit"},
  };
  // The object form of a word accepts null as its content. A number there is refused as "expected
  // unit" and is not ignored.
  for (const auto& [text, message] : words) EXPECT_EQ(refusal_both<Equivalence>(text), message) << text;
  EXPECT_EQ(accepted_both<Equivalence>(R"({"alias":null})"), Equivalence::alias);
  // The pair holds the words from the value first and those from the text second. They differ
  // here, so refusal_both would fail on this input.
  EXPECT_EQ(testing::refusals<ConceptAnnotation>(R"({"concept":"gamma_flip","equivalence":null})"),
            Written("invalid type: null, expected string or map", "expected value"));
  EXPECT_EQ(accepted_both<ConceptAnnotation>(R"({"concept":"gamma_flip","equivalence":"none","note":"x"})"),
            (ConceptAnnotation{"gamma_flip", Equivalence::none}));
  EXPECT_EQ(accepted_both<ConceptAnnotation>(R"(["gamma_flip","analogous"])"),
            (ConceptAnnotation{"gamma_flip", Equivalence::analogous}));

  // Ratios are decimals: whole ones as integers.
  ConversionRef ratio{"c1", "NDX", "NQZ6.CME", d("20"), d("0"), "spot_ratio", Timestamp{1}};
  EXPECT_EQ(json::to_text(ratio), R"({"id":"c1","from":"NDX","to":"NQZ6.CME","ratio":20,"additive":0,)"
                                  R"("method":"spot_ratio","asOf":1})");
  ratio.ratio = d("20.125");
  // Checks the value tree as well as the text, as a fraction must not be rounded on either way
  // out.
  EXPECT_NE(json::print(json::to_value(ratio)).find(R"("ratio":20.125)"), std::string::npos);
  Level unavailable = bare;
  unavailable.unavailable_reason = "n/a";
  // A level can lack a price and still carry its native one along with a reason. The trailing zero
  // of 21000.50 is not kept on writing.
  unavailable.native_price = Price(d("21000.50"));
  EXPECT_NE(json::to_text(unavailable).find(R"("price":null,"unavailableReason":"n/a","nativePrice":21000.5,)"),
            std::string::npos);
}

TEST(StopRulesJson, RuleReadersAndStoredForm) {
  // Decimals are tried as a string and as a number and must be equal. The initialisers follow the
  // declared order: breakeven, trail, entry price, best price and the done flag.
  const std::pair<std::string_view, StopRules> accepted[] = {
      {"{}", StopRules{}},
      {"[]", StopRules{}},
      {R"({"breakeven":null,"note":"x"})", StopRules{}},
      {R"({"breakeven":[8,2]})", StopRules{BreakevenRule{8, 2}, {}, {}, {}, false}},
      {R"({"trail":{"distanceTicks":4,"triggerTicks":0,"stepTicks":1}})", StopRules{{}, TrailRule{4, 0, 1}, {}, {}, false}},
      {R"({"entryPrice":"21034.25"})", StopRules{{}, {}, Price(d("21034.25")), {}, false}},
      {R"({"entryPrice":21034.25})", StopRules{{}, {}, Price(d("21034.25")), {}, false}},
      {R"({"breakeven":{"triggerTicks":0,"offsetTicks":4294967295}})", StopRules{BreakevenRule{0, 4294967295u}, {}, {}, {}, false}},
  };
  for (const auto& [text, rules] : accepted) EXPECT_EQ(accepted_both<StopRules>(text), rules) << text;

  // Errors in a nested rule come out in that rule's words, without naming the outer key. A number
  // that fits a float but not an integer, such as 8.0, is refused even though nothing would be
  // lost.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"breakevenDone":null})", "invalid type: null, expected a boolean"},
      {R"({"breakeven":{"triggerTicks":8}})", "missing field `offsetTicks`"},
      {R"({"trail":[4,0]})", "invalid length 2, expected struct TrailRule with 3 elements"},
      {R"({"trail":{"triggerTicks":0}})", "missing field `distanceTicks`"},
      {R"({"trail":{"distanceTicks":4,"triggerTicks":0}})", "missing field `stepTicks`"},
      {R"({"breakeven":{"triggerTicks":8.0,"offsetTicks":2}})", "invalid type: floating point `8.0`, expected u32"},
      {R"({"breakeven":{"triggerTicks":8,"offsetTicks":"2"}})", R"(invalid type: string "2", expected u32)"},
      {R"({"breakeven":{"triggerTicks":-1,"offsetTicks":2}})", "invalid value: integer `-1`, expected u32"},
      // A bad value is met before an absent key is missed.
      {R"({"breakeven":{"triggerTicks":1.5}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"breakeven":{}})", "missing field `triggerTicks`"},
      {R"({"breakeven":"on"})", R"(invalid type: string "on", expected struct BreakevenRule)"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal_both<StopRules>(text), message) << text;

  StopRules rules;
  rules.breakeven = BreakevenRule{8, 2};
  // The nested keys are sorted too: `offsetTicks` moves ahead of `triggerTicks` in the value tree,
  // while the compact text keeps the declared order.
  EXPECT_EQ(written_both(rules), Written(R"({"breakeven":{"triggerTicks":8,"offsetTicks":2},"breakevenDone":false})",
                                         R"({"breakeven":{"offsetTicks":2,"triggerTicks":8},"breakevenDone":false})"));
  rules.entry_price = Price(d("20600.25"));
  // 20610.00 is written as 20610, with no decimal point, because a whole decimal is printed as an
  // integer.
  rules.best_price = Price(d("20610.00"));
  EXPECT_EQ(json::to_text(rules),
            R"({"breakeven":{"triggerTicks":8,"offsetTicks":2},"entryPrice":20600.25,"bestPrice":20610,"breakevenDone":false})");
  rules.trail = TrailRule{4294967295u, 0, 1};
  EXPECT_NE(json::to_text(rules).find(R"("trail":{"distanceTicks":4294967295,"triggerTicks":0,"stepTicks":1})"),
            std::string::npos);
  // The record now has four of its five fields set, so this round trip covers the nested rules,
  // both prices and the flag together.
  EXPECT_EQ(accepted_both<StopRules>(json::to_text(rules)), rules);
}

constexpr std::string_view kRestrictions =
    R"("restrictions":{"noCopyTrading":false,"blockedInstruments":[],"loosenNextSession":false})";

// `restrictions` is the complete key with its value. An empty one removes the key together with
// its comma, which keeps the text valid JSON for the missing-field case.
std::string account_json(std::string_view extra, std::string_view restrictions = kRestrictions) {
  return std::string(R"({"id":"paper-main","displayName":"Paper","environment":"paper","brokerId":"paper",)") +
         R"("connectionId":"paper","currency":"USD")" + (restrictions.empty() ? "" : ",") +
         std::string(restrictions) + std::string(extra) + "}";
}

TEST(AccountJson, ReadersOfAccountsAndCredentials) {
  const auto seven = accepted_both<TradingAccount>(account_json(""));
  EXPECT_FALSE(seven.program_id || seven.rule_set_id || seven.group_id || seven.external_ref_masked);
  // The array form of the restrictions is the copy flag, the blocked instruments and the loosening
  // flag. It must give the same account as the object form.
  EXPECT_EQ(accepted_both<TradingAccount>(
                account_json("", R"("restrictions":[false,[],false])")),
            seven);
  EXPECT_EQ(accepted_both<TradingAccount>(account_json("", R"("restrictions":{"loosenNextSession":false,)"
                                                           R"("blockedInstruments":[],"noCopyTrading":false,"x":1})")),
            seven);
  EXPECT_EQ(accepted_both<Environment>(R"({"live":null})"), Environment::live);

  const std::string environments =
      "expected one of `paper`, `sim`, `eval`, `funded`, `live`";
  // The restrictions are refused as a whole if one part is wrong: null is no substitute for an
  // empty list, and one number among the blocked instruments is enough. An optional id may be
  // absent but not a number.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"id":"a","displayName":"A","environment":"paper","connectionId":"c",)" + std::string(kRestrictions) + "}",
       "missing field `brokerId`"},
      {account_json("", ""), "missing field `restrictions`"},
      {account_json("", R"("restrictions":{})"), "missing field `noCopyTrading`"},
      {account_json("", R"("restrictions":{"noCopyTrading":false,"blockedInstruments":null,"loosenNextSession":false})"),
       "invalid type: null, expected a sequence"},
      {account_json("", R"("restrictions":{"noCopyTrading":false,"blockedInstruments":["CL",5],"loosenNextSession":false})"),
       "invalid type: integer `5`, expected a string"},
      {account_json("", R"("restrictions":[false,[]])"), "invalid length 2, expected struct Restrictions with 3 elements"},
      {account_json(R"(,"programId":5)"), "invalid type: integer `5`, expected a string"},
      {R"(["a","A","paper","b","c",null,null,"USD",[false,[],false],null])",
       "invalid length 10, expected struct TradingAccount with 11 elements"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal_both<TradingAccount>(text), message) << text;
  EXPECT_EQ(refusal_both<Environment>(R"("Live")"), "unknown variant `Live`, " + environments);
  EXPECT_EQ(refusal_both<Environment>(R"("Paper")"), "unknown variant `Paper`, " + environments);

  EXPECT_EQ(accepted_both<CredentialRef>(R"(["keyring","rithmic.main"])"),
            (CredentialRef{CredentialStore::keyring, "rithmic.main"}));
  EXPECT_FALSE(accepted_both<std::optional<CredentialRef>>("null"));
  EXPECT_EQ(refusal_both<CredentialRef>(R"({"store":"keyring"})"), "missing field `key`");
  // With just two words the message reads "expected `keyring` or `dev_file`", without "one of".
  // The longer enums above use the list form.
  EXPECT_EQ(refusal_both<CredentialRef>(R"({"store":"vault","key":"k"})"),
            "unknown variant `vault`, expected `keyring` or `dev_file`");
  EXPECT_EQ(json::to_text(CredentialRef{CredentialStore::dev_file, "k"}), R"({"store":"dev_file","key":"k"})");
}

TEST(OrderJson, StoredFormKeyByKey) {
  Order o = read<Order>(order_json(""));
  EXPECT_EQ(json::to_text(o),
            R"({"id":"ord_1","brokerOrderId":null,"draftId":null,"request":{"accountId":"a","instrument":"NQZ6.CME",)"
            R"("side":"buy","qty":1,"orderType":"market","limitPrice":null,"stopPrice":null,"tif":"day",)"
            R"("bracket":null,"clientOrderId":null,"reduceOnly":false},"role":"entry","parentId":null,)"
            R"("status":"working","filledQty":0,"avgFillPrice":null,"queueAhead":null,"triggeredAt":null,)"
            R"("environment":"paper","reason":null,"createdAt":1,"updatedAt":2})");
  // Rules that equal the default are still written, as an object, because the field is set. No
  // rules and empty rules are therefore different in storage, and only the first leaves the key
  // out.
  o.stop_rules = StopRules{};
  EXPECT_NE(json::to_text(o).find(R"("queueAhead":null,"stopRules":{"breakevenDone":false},"triggeredAt":null,)"),
            std::string::npos);
  // A fractional fill given as a string is kept exactly and comes out as the number 1.5.
  const Order half = accepted_both<Order>(replaced(order_json(""), R"("filledQty":0)", R"("filledQty":"1.5")"));
  EXPECT_EQ(half.filled_qty, d("1.5"));
  EXPECT_NE(json::to_text(half).find(R"("filledQty":1.5,)"), std::string::npos);

  // In the second row the order's own id is missing too, but the request is read as soon as it is
  // met. Its missing `accountId` is reported before the outer record is checked for absent keys.
  const std::pair<std::string, std::string> refused[] = {
      {"{}", "missing field `id`"},
      {R"({"request":{}})", "missing field `accountId`"},
      {replaced(order_json(""), R"("working")", R"("canceled")"),
       "unknown variant `canceled`, expected one of `pending_submit`, `held`, `working`, `partially_filled`, "
       "`pending_cancel`, `filled`, `cancelled`, `rejected`, `expired`"},
      {replaced(order_json(""), R"("buy")", R"("BUY")"),
       "unknown variant `BUY`, expected `buy` or `sell`"},
      {replaced(order_json(""), R"("paper")", R"("Paper")"),
       "unknown variant `Paper`, expected one of `paper`, `sim`, `eval`, `funded`, `live`"},
      {order_json(R"(,"stopRules":{"breakeven":[8]})"),
       "invalid length 1, expected struct BreakevenRule with 2 elements"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal_both<Order>(text), message) << text;

  // The bracket and the flag are given in the middle of the request, so these refusals come before
  // the end of the object. A null `reduceOnly` is refused, although leaving the key out gives
  // false.
  const std::pair<std::string_view, std::string_view> requests[] = {
      {R"({"accountId":"a","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market",)"
       R"("bracket":{"stopTicks":-1},"tif":"day"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"accountId":"a","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market",)"
       R"("bracket":{"targetTicks":4294967296},"tif":"day"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"accountId":"a","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market",)"
       R"("reduceOnly":null,"tif":"day"})",
       "invalid type: null, expected a boolean"},
  };
  for (const auto& [text, message] : requests) EXPECT_EQ(refusal_both<OrderRequest>(text), message) << text;
  const auto request = accepted_both<OrderRequest>(kRequest);
  EXPECT_FALSE(request.reduce_only);
  EXPECT_FALSE(request.limit_price);
  // A bracket has no `breakeven`, which belongs to the stop rules, so that key is ignored like any
  // other unknown one. Such a rule is lost without a message.
  EXPECT_EQ(accepted_both<Bracket>(R"({"stopTicks":4294967295,"breakeven":null})").stop_ticks, 4294967295u);
  // As an object a bracket may be empty, in contrast to the array form, which needs its two price
  // places.
  EXPECT_EQ(accepted_both<Bracket>("{}"), Bracket{});
  Bracket stop_only;
  stop_only.stop_loss = Price(d("99.50"));
  EXPECT_EQ(json::to_text(stop_only), R"({"stopLoss":99.5,"takeProfit":null})");
}

TEST(FillAndPositionJson, StoredFormKeyByKey) {
  Fill f;
  f.id = FillId("f1");
  f.account_id = AccountId("a");
  f.instrument = id("NQZ6.CME");
  f.side = Side::sell;
  f.qty = Qty(d("2"));
  f.price = Price(d("21000.25"));
  f.ts = Timestamp{5};
  f.fee = Money{d("2.50"), Currency::kUsd};
  f.source = "paper";
  // The fill is written once in each form. `text` is then the base for the altered inputs below,
  // and `value` is checked for its order.
  const auto [text, value] = written_both(f);
  EXPECT_EQ(text, R"({"id":"f1","brokerFillId":null,"orderId":null,"accountId":"a","instrument":"NQZ6.CME",)"
                  R"("side":"sell","qty":2,"price":21000.25,"ts":5,"fee":{"amount":2.5,"currency":"USD"},)"
                  R"("realizedPnl":null,"source":"paper"})");
  // The two writers give the same keys and values; only the printed order differs.
  EXPECT_EQ(*json::parse(text), json::to_value(f));
  // The first 15 characters show that `accountId` leads in byte order, where the compact text
  // starts with `id`.
  EXPECT_EQ(value.substr(0, 15), R"({"accountId":"a)");
  EXPECT_EQ(accepted_both<Fill>(text), f);
  f.fee.amount = d("0.00");
  EXPECT_NE(json::to_text(f).find(R"("fee":{"amount":0,"currency":"USD"})"), std::string::npos);

  // The lambda holds its own copy of the text, so each call starts from the same valid fill and
  // changes do not add up.
  const auto with = [&, stored = text](std::string_view from, std::string_view to) { return replaced(stored, from, to); };
  EXPECT_EQ(accepted_both<Fill>(with(R"("NQZ6.CME")", R"(" nqz6.cme ")")).instrument.str(), "NQZ6.CME");
  // The trailing comma is removed along with the key to keep the JSON valid. For `source`, the
  // last key, the comma before it is taken instead.
  EXPECT_EQ(accepted_both<Fill>(with(R"("realizedPnl":null,)", "")).realized_pnl, std::nullopt);
  // The refused id is quoted with its blanks and lower case, so the user sees what was sent.
  // Currency codes are matched by case, so "usd" is not accepted for USD.
  const std::pair<std::string, std::string> refused[] = {
      {with(R"(,"source":"paper")", ""), "missing field `source`"},
      {with(R"("sell")", R"("short")"), "unknown variant `short`, expected `buy` or `sell`"},
      {with(R"("NQZ6.CME")", R"(" nq z6.cme ")"),
       R"(invalid instrument id " nq z6.cme ": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /)"},
      {with(R"("USD")", R"("usd")"),
       "unknown variant `usd`, expected one of `USD`, `EUR`, `GBP`, `USDC`, `BTC`, `ETH`"},
  };
  for (const auto& [body, message] : refused) EXPECT_EQ(refusal_both<Fill>(body), message) << body;

  Position p;
  p.account_id = AccountId("a");
  p.instrument = id("NQZ6.CME");
  p.qty = Qty(d("-3"));
  p.avg_price = Price(d("21000.50"));
  // Fields not set here show the defaults: a realised profit of zero USD, null for the two
  // optional values and 0 for the opening time.
  EXPECT_EQ(written_both(p),
            Written(R"({"accountId":"a","instrument":"NQZ6.CME","qty":-3,"avgPrice":21000.5,)"
                    R"("realizedPnl":{"amount":0,"currency":"USD"},"unrealizedPnl":null,"mark":null,"openedAt":0})",
                    R"({"accountId":"a","avgPrice":21000.5,"instrument":"NQZ6.CME","mark":null,"openedAt":0,"qty":-3,)"
                    R"("realizedPnl":{"amount":0,"currency":"USD"},"unrealizedPnl":null})"));
}

TEST(QuoteJson, TenKeysInTableAndByteOrder) {
  Quote q;
  q.instrument = id("NQZ6.CME");
  q.ts = Timestamp{5};
  // An empty quote shows the sorting best: `ts` is second in declared order and last in byte
  // order, and `ask` moves to the front.
  EXPECT_EQ(written_both(q),
            Written(R"({"instrument":"NQZ6.CME","ts":5,"bid":null,"bidSize":null,"ask":null,"askSize":null,)"
                    R"("last":null,"lastSize":null,"session":null,"source":null})",
                    R"({"ask":null,"askSize":null,"bid":null,"bidSize":null,"instrument":"NQZ6.CME","last":null,)"
                    R"("lastSize":null,"session":null,"source":null,"ts":5})"));
  // Only the open is set. It is written as 21000 with no fraction, and the other figures stay
  // null.
  SessionStats stats{CalendarDate(2026, 12, 16), Price(d("21000")), {}, {}, {}, {}};
  EXPECT_EQ(written_both(stats),
            Written(R"({"tradeDate":"2026-12-16","open":21000,"high":null,"low":null,"prevClose":null,"volume":null})",
                    R"({"high":null,"low":null,"open":21000,"prevClose":null,"tradeDate":"2026-12-16","volume":null})"));
  EXPECT_EQ(json::to_text(Aggressor::unknown), R"("unknown")");
  // Null does not count as an unset aggressor. The enum has its own word for the unknown case, so
  // null is refused in both inputs, each with its own words.
  EXPECT_EQ(testing::refusals<Aggressor>("null"), Written("invalid type: null, expected string or map", "expected value"));
}

TEST(LimitsJson, LockSpanForms) {
  using LS = LockSpan;
  // The rows show what is let through for later code to judge or drop. An index is counted from 0
  // in declared order, so 1 is london, and a market session may also be an object whose content is
  // an empty object.
  const std::pair<std::string_view, LockSpan> accepted[] = {
      {R"({"kind":"minutes","minutes":15,"extra":1})", LS{LS::Minutes{15}}},
      {R"({"kind":"market_close","minutes":5})", LS{LS::MarketClose{}}},
      {R"(["minutes",20])", LS{LS::Minutes{20}}},
      {R"({"kind":"session","session":"tokyo"})", LS{LS::Session{MarketSession::tokyo}}},
      // A lock span's body is buffered: a market session may be given by its index there.
      {R"({"kind":"session","session":1})", LS{LS::Session{MarketSession::london}}},
      {R"({"kind":"session","session":{"new_york":{}}})", LS{LS::Session{MarketSession::new_york}}},
      {R"({"kind":"session","session":{"london":{}}})", LS{LS::Session{MarketSession::london}}},
      // A word without fields drops the other keys.
      {R"({"kind":"next_open","minutes":30})", LS{LS::NextOpen{}}},
      {R"(["trading_day"])", LS{LS::TradingDay{}}},
      // No range here: the end computation refuses 0 and 5000.
      {R"({"kind":"minutes","minutes":0})", LS{LS::Minutes{0}}},
      {R"({"kind":"minutes","minutes":5000})", LS{LS::Minutes{5000}}},
  };
  for (const auto& [text, span] : accepted) EXPECT_EQ(accepted_both<LockSpan>(text), span) << text;
  // The session index must be below 3, so 3 is the first one refused. The outer tag never takes an
  // index here, which is why `kind` 0 fails although session 1 passes.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"kind":"minutes"})", "missing field `minutes`"},
      {R"({"kind":"minutes","minutes":-1})", "invalid value: integer `-1`, expected u32"},
      // The tag's index stands only inside a buffered body (a stored lock's cause).
      {R"({"kind":0,"minutes":30})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":"session","session":"paris"})",
       "unknown variant `paris`, expected one of `new_york`, `london`, `tokyo`"},
      {R"({"kind":"session","session":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"kind":"session","session":{"london":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"kind":"week"})",
       "unknown variant `week`, expected one of `minutes`, `market_close`, `next_open`, `trading_day`, `session`"},
      {R"(["minutes"])", "invalid length 0, expected struct variant LockSpan::Minutes with 1 element"},
      {R"(["session"])", "invalid length 0, expected struct variant LockSpan::Session with 1 element"},
      {"30", "invalid type: integer `30`, expected internally tagged enum LockSpan"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal_both<LockSpan>(text, false), message) << text;
  // Checked from text alone, because the count after the tag is 2 where one element is expected
  // and the other input words it differently.
  EXPECT_EQ(json::from_text<LockSpan>(R"(["minutes",20,21])").error().message,
            "invalid length 2, expected 1 element in sequence");
  // Outside a buffered body a market session is a word only.
  EXPECT_EQ(testing::refusals<MarketSession>("1"),
            Written("invalid type: integer `1`, expected string or map", "expected value"));

  // One span of each of the five kinds is written in both forms and read back from both. A new
  // kind should be added here as well.
  for (const LockSpan& span : {LS{LS::Minutes{30}}, LS{LS::MarketClose{}}, LS{LS::NextOpen{}},
                               LS{LS::TradingDay{}}, LS{LS::Session{MarketSession::london}}}) {
    const auto [text, value] = written_both(span);
    // The first seven characters are the brace and the quoted tag. The tag leads in byte order
    // too, since "kind" sorts before "minutes" and "session".
    EXPECT_EQ(text.substr(0, 7), R"({"kind")") << text;
    EXPECT_EQ(value.substr(0, 7), R"({"kind")") << value;
    EXPECT_EQ(accepted_both<LockSpan>(text), span) << text;
    EXPECT_EQ(accepted_both<LockSpan>(value), span) << value;
  }
  EXPECT_EQ(json::to_text(LS{LS::Session{MarketSession::london}}), R"({"kind":"session","session":"london"})");
}

}  // namespace
}  // namespace corvane::core
