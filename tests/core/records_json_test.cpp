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

ExactDecimal d(std::string_view text) { return *parse_decimal_text(text); }
InstrumentId id(std::string_view text) { return *InstrumentId::from_str(text); }

using corvane::testing::read;
using corvane::testing::refusal;

template <class T>
std::string schema_text(Direction d) {
  return json::print(json::schema_of<T>(d));
}

template <class T>
json::Value required_of(Direction d) {
  const json::Value s = json::schema_of<T>(d);
  const json::Value* req = s.find("required");
  return req ? *req : json::Value();
}

json::Value keys(std::initializer_list<const char*> names) {
  json::Value::Array a;
  for (const char* n : names) a.push_back(json::Value(n));
  return json::Value(std::move(a));
}

// ---- Instruments ----

TEST(InstrumentJson, IdReadsThroughTheParser) {
  EXPECT_EQ(read<InstrumentId>(R"(" nqz6.cme ")").str(), "NQZ6.CME");
  EXPECT_EQ(refusal<InstrumentId>(R"("a.b.c")"),
            "invalid instrument id \"a.b.c\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /");
  EXPECT_EQ(refusal<InstrumentId>("5"), "invalid type: integer `5`, expected a string");
  auto positioned = json::from_text<InstrumentId>(R"("A.B.C")");
  ASSERT_FALSE(positioned);
  EXPECT_TRUE(positioned.error().has_position());
  EXPECT_EQ(schema_text<InstrumentId>(Direction::input),
            R"({"description":"Instrument id: SYMBOL or SYMBOL.VENUE, e.g. QQQ, NQZ6.CME, BTC-USD.COINBASE. Use market.search_instruments to resolve names like NQ or BTC.","pattern":"^[A-Za-z0-9][A-Za-z0-9_/-]*(\\.[A-Za-z0-9][A-Za-z0-9_/-]*)?$","type":"string"})");
}

TEST(InstrumentJson, ContractMonthAndExchangeContract) {
  EXPECT_EQ(read<ContractMonth>(R"(" 2026-12 ")"), (ContractMonth{2026, 12}));
  EXPECT_EQ(refusal<ContractMonth>(R"("2026-13")"),
            "invalid contract month \"2026-13\": expected YYYY-MM");
  EXPECT_EQ(json::to_text(ContractMonth{999, 3}), R"("0999-03")");
  const auto with_null = read<ExchangeContract>(R"({"exchange":"CME","root":"NQ","expiry":null})");
  const auto without = read<ExchangeContract>(R"({"root":"NQ","exchange":"CME"})");
  EXPECT_EQ(with_null, without);
  EXPECT_EQ(refusal<ExchangeContract>(R"({"exchange":"CME"})"), "missing field `root`");
  // The reader takes the texts as written; only make() normalises.
  EXPECT_EQ(read<ExchangeContract>(R"({"exchange":"cme","root":"nq"})").exchange, "cme");
}

TEST(InstrumentJson, InstrumentWritesOptionalKeysAsNull) {
  const auto inst = read<Instrument>(
      R"({"id":"QQQ","symbol":"QQQ","name":"Invesco QQQ Trust","assetClass":"etf",)"
      R"("exchange":"NASDAQ","currency":"USD","isFront":false,"tradable":true,"extra":[1,{}]})");
  EXPECT_FALSE(inst.root);
  EXPECT_FALSE(inst.expiry);
  EXPECT_EQ(json::to_text(inst),
            R"({"id":"QQQ","symbol":"QQQ","name":"Invesco QQQ Trust","assetClass":"etf",)"
            R"("exchange":"NASDAQ","currency":"USD","root":null,"expiry":null,"isFront":false,)"
            R"("tradable":true})");
  EXPECT_EQ(refusal<Instrument>(R"({"id":"QQQ"})"), "missing field `symbol`");
  EXPECT_EQ(refusal<AssetClass>(R"("Equity")"),
            "unknown variant `Equity`, expected one of `equity`, `etf`, `index`, `future`, "
            "`crypto`, `option`");
}

TEST(InstrumentJson, ContractSpecReadsUncheckedValuesAndArrays) {
  const std::string spec =
      R"({"instrument":"NQZ6.CME","assetClass":"future","root":"NQ","tickSize":"-0.25",)"
      R"("tickValue":{"amount":5,"currency":"USD"},"multiplier":20,"currency":"USD",)"
      R"("priceDecimals":2,"qtyStep":1,"minQty":0.5,"sessions":"cme_equity_index",)"
      R"("tz":"America/Chicago","expiry":"2026-12-18","lastTrade":null,"rollDate":null,"microOf":null})";
  const auto s = read<ContractSpec>(spec);
  EXPECT_EQ(s.tick_size, d("-0.25"));
  EXPECT_EQ(s.sessions, SessionCalendar::cme_equity_index);
  EXPECT_EQ(json::to_text(s), R"({"instrument":"NQZ6.CME","assetClass":"future","root":"NQ",)"
                              R"("tickSize":-0.25,"tickValue":{"amount":5,"currency":"USD"},)"
                              R"("multiplier":20,"currency":"USD","priceDecimals":2,"qtyStep":1,)"
                              R"("minQty":0.5,"sessions":"cme_equity_index","tz":"America/Chicago",)"
                              R"("expiry":"2026-12-18","lastTrade":null,"rollDate":null,"microOf":null})");
  EXPECT_EQ(refusal<ContractSpec>(R"(["NQZ6.CME","future"])"),
            "invalid length 2, expected struct ContractSpec with 16 elements");
  EXPECT_EQ(refusal<ContractSpec>(R"({"instrument":"NQZ6.CME","assetClass":"future"})"),
            "missing field `tickSize`");
  const json::Value out = json::schema_of<ContractSpec>(Direction::output);
  EXPECT_EQ(json::print(*out.find("properties")->find("multiplier")),
            R"({"description":"Point value: money per 1.0 price move per unit (NQ 20, MNQ 2, ES 50, MES 5, stocks 1).","format":"double","type":"number"})");
  EXPECT_EQ(json::print(*out.find("properties")->find("priceDecimals")),
            R"({"description":"Decimal places to render prices with.","format":"uint32","minimum":0,"type":"integer"})");
}

// ---- Timeframes and print bars ----

TEST(TimeframeJson, TextFormAndMessage) {
  EXPECT_EQ(read<Timeframe>(R"(" 15 S ")"), (Timeframe{15, TimeUnit::seconds}));
  EXPECT_EQ(json::to_text(read<Timeframe>(R"("1440m")")), R"("24h")");
  EXPECT_EQ(refusal<Timeframe>(R"("1w")"),
            "unknown timeframe \"1w\"; write a count and a unit, like 15s 5m 2h 1D, from 1s to 24h "
            "or 1D to 365D");
  EXPECT_EQ(refusal<Timeframe>("15"), "invalid type: integer `15`, expected a string");
  EXPECT_EQ(json::print(*json::schema_of<Timeframe>(Direction::output).find("examples")),
            R"(["15s","1m","5m","1h","1D"])");
}

TEST(PrintBarsJson, TaggedByKind) {
  EXPECT_EQ(read<PrintBars>(R"({"size":500,"kind":"tick"})"), (PrintBars{PrintBarsKind::tick, 500}));
  EXPECT_EQ(read<PrintBars>(R"({"kind":"tick","size":0})").size, 0u);
  EXPECT_EQ(read<PrintBars>(R"({"kind":"renko","size":4,"colour":"red"})"),
            (PrintBars{PrintBarsKind::renko, 4}));
  EXPECT_EQ(json::to_text(PrintBars{PrintBarsKind::delta, 300}), R"({"kind":"delta","size":300})");
  EXPECT_EQ(refusal<PrintBars>(R"({"kind":"Tick","size":1})"),
            "unknown variant `Tick`, expected one of `tick`, `range`, `volume`, `delta`, `renko`");
  EXPECT_EQ(refusal<PrintBars>(R"({"size":1})"), "missing field `kind`");
  EXPECT_EQ(refusal<PrintBars>(R"({"kind":"tick"})"), "missing field `size`");
  EXPECT_EQ(refusal<PrintBars>(R"({"kind":"tick","size":1,"size":2})"), "duplicate field `size`");
  EXPECT_EQ(refusal<PrintBars>(R"(["range"])"),
            "invalid length 0, expected struct variant PrintBars::Range with 1 element");
  EXPECT_EQ(refusal<PrintBars>("7"),
            "invalid type: integer `7`, expected internally tagged enum PrintBars");
  const json::Value s = json::schema_of<PrintBars>(Direction::input);
  ASSERT_EQ(s.find("oneOf")->as_array().size(), 5u);
  EXPECT_EQ(json::print(s.find("oneOf")->as_array()[0]),
            R"({"description":"A bar every `size` prints.","properties":{"kind":{"const":"tick","type":"string"},"size":{"description":"Prints a bar.","format":"uint32","minimum":0,"type":"integer"}},"required":["kind","size"],"type":"object"})");
}

// ---- Stop rules, brackets and requests ----

TEST(StopRulesJson, DefaultsAndArrays) {
  const auto empty = read<StopRules>("{}");
  EXPECT_EQ(empty, StopRules{});
  EXPECT_EQ(json::to_text(empty), R"({"breakevenDone":false})");
  EXPECT_EQ(read<StopRules>(R"({"breakeven":null,"trail":null})"), StopRules{});
  EXPECT_EQ(refusal<StopRules>(R"({"breakevenDone":null})"),
            "invalid type: null, expected a boolean");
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
  EXPECT_EQ(refusal<BreakevenRule>("[4]"),
            "invalid length 1, expected struct BreakevenRule with 2 elements");
  EXPECT_NE(refusal<BreakevenRule>("[4,1,0]"), "<accepted>");
  EXPECT_EQ(refusal<BreakevenRule>(R"({"triggerTicks":4})"), "missing field `offsetTicks`");
  EXPECT_EQ(read<BreakevenRule>(R"({"triggerTicks":4,"offsetTicks":4,"note":"x"})"),
            (BreakevenRule{4, 4}));
  EXPECT_EQ(refusal<BreakevenRule>(R"({"triggerTicks":-1,"offsetTicks":0})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(refusal<BreakevenRule>(R"({"triggerTicks":1.5,"offsetTicks":0})"),
            "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(read<TrailRule>(R"({"distanceTicks":4294967295,"triggerTicks":0,"stepTicks":1})"),
            (TrailRule{4294967295u, 0, 1}));
  EXPECT_EQ(refusal<TrailRule>("true"), "invalid type: boolean `true`, expected struct TrailRule");
}

TEST(OrderRequestJson, RequiredFieldsInOrder) {
  EXPECT_EQ(refusal<OrderRequest>(
                R"({"accountId":"a","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market"})"),
            "missing field `tif`");
  EXPECT_EQ(refusal<OrderRequest>(
                R"({"accountId":"a","instrument":"NQZ6.CME","orderType":"market","tif":"day"})"),
            "missing field `side`");
  EXPECT_EQ(refusal<OrderType>(R"("stopLimit")"),
            "unknown variant `stopLimit`, expected one of `market`, `limit`, `stop`, `stop_limit`");
  EXPECT_EQ(refusal<OrderType>(R"("STOP_LIMIT")").substr(0, 16), "unknown variant ");
  EXPECT_EQ(read<OrderType>(R"("stop_limit")"), OrderType::stop_limit);
  EXPECT_EQ(read<Side>(R"({"buy":null})"), Side::buy);
}

TEST(OrderRequestJson, WritesEveryKeyAndReadsBack) {
  const std::string text =
      R"({"accountId":"paper-main","instrument":"QQQ","side":"buy","qty":25,"orderType":"limit",)"
      R"("limitPrice":487.25,"stopPrice":null,"tif":"day","bracket":null,"clientOrderId":null,)"
      R"("reduceOnly":false})";
  const auto req = read<OrderRequest>(
      R"({"accountId":"paper-main","instrument":"qqq","side":"buy","qty":"25","orderType":"limit",)"
      R"("limitPrice":"487.25","tif":"day","unknownKey":{"a":1}})");
  EXPECT_EQ(json::to_text(req), text);
  EXPECT_EQ(read<OrderRequest>(text), req);
  EXPECT_EQ(req.restatement(), "BUY 25 QQQ LMT 487.25 DAY");
  const auto ten = read<OrderRequest>(
      R"(["a","NQZ6.CME","sell",0,"market",null,null,"gtc",null,null])");
  EXPECT_FALSE(ten.reduce_only);
  EXPECT_TRUE(ten.qty.is_zero());  // only validation refuses it
  EXPECT_EQ(refusal<OrderRequest>(R"(["a","NQZ6.CME","sell",1,"market",null,null,"gtc",null])"),
            "invalid length 9, expected struct OrderRequest with 11 elements");
  EXPECT_EQ(refusal<OrderRequest>("[]"), "invalid length 0, expected struct OrderRequest with 11 elements");
  EXPECT_EQ(refusal<OrderRequest>(R"("x")"),
            "invalid type: string \"x\", expected struct OrderRequest");
}

TEST(BracketJson, PricesAlwaysWrittenDistancesOnlyWhenSet) {
  Bracket ticks;
  ticks.stop_ticks = 8;
  EXPECT_EQ(json::to_text(ticks), R"({"stopLoss":null,"takeProfit":null,"stopTicks":8})");
  EXPECT_EQ(refusal<Bracket>("[99.5]"), "invalid length 1, expected struct Bracket with 6 elements");
  const auto only_stop = read<Bracket>("[99.5,null]");
  EXPECT_EQ(only_stop.stop_loss, d("99.5"));
  EXPECT_FALSE(only_stop.take_profit);
  const auto both = read<Bracket>(R"({"stopLoss":99.5,"stopTicks":8})");
  EXPECT_EQ(read<Bracket>(json::to_text(both)), both);
  EXPECT_EQ(refusal<Bracket>(R"({"stopTicks":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
}

TEST(OrderRequestJson, Schemas) {
  EXPECT_EQ(required_of<OrderRequest>(Direction::input),
            keys({"accountId", "instrument", "side", "qty", "orderType", "tif"}));
  EXPECT_EQ(required_of<OrderRequest>(Direction::output),
            keys({"accountId", "instrument", "side", "qty", "orderType", "limitPrice", "stopPrice",
                  "tif", "bracket", "clientOrderId", "reduceOnly"}));
  const json::Value props = *json::schema_of<OrderRequest>(Direction::input).find("properties");
  EXPECT_EQ(json::print(*props.find("reduceOnly")->find("default")), "false");
  EXPECT_EQ(json::print(json::schema_of<OrderType>(Direction::input)),
            R"({"oneOf":[{"enum":["market","limit","stop_limit"],"type":"string"},{"const":"stop","description":"Stop (market on trigger).","type":"string"}]})");
  EXPECT_EQ(json::print(json::schema_of<Side>(Direction::input)),
            R"({"description":"Order side.","enum":["buy","sell"],"type":"string"})");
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
  TradingSession regular = halted;
  regular.rth = SessionWindow{Timestamp{1768919400000000000}, Timestamp{1768942800000000000}};
  regular.early_close = true;
  SessionHours crypto{SessionCalendar::crypto24x7, "Crypto", "UTC", "Every day", "00:00", false, "24:00", std::nullopt};
  SessionHours energy{SessionCalendar::cme_energy, "NYMEX energy", "America/New_York", "Sun\u2013Fri", "18:00", true,
                      "17:00", ClockWindow{"09:00", "14:30"}};

  struct Case {
    std::string text;      // compact text, in declared order
    std::string as_value;  // as a value tree, keys in byte order
  };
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
  EXPECT_EQ(required_of<TradingSession>(Direction::output),
            keys({"calendar", "tradeDate", "open", "close", "segments", "rth", "earlyClose"}));
  EXPECT_EQ(required_of<SessionHours>(Direction::input),
            keys({"calendar", "market", "tz", "days", "opens", "opensDayBefore", "closes"}));
  EXPECT_EQ(required_of<SessionHours>(Direction::output),
            keys({"calendar", "market", "tz", "days", "opens", "opensDayBefore", "closes", "rth"}));
  EXPECT_EQ(required_of<MarketHoliday>(Direction::input), keys({"date", "name"}));
  EXPECT_EQ(required_of<MarketHoliday>(Direction::output), keys({"date", "name", "halt"}));

  const json::Value session = json::schema_of<TradingSession>(Direction::output);
  EXPECT_EQ(json::print(*session.find("description")),
            R"("One trading session (one trade date) of a calendar.")");
  const json::Value& props = *session.find("properties");
  EXPECT_EQ(json::print(*props.find("segments")->find("items")->find("required")), R"(["start","end"])");
  EXPECT_EQ(json::print(*props.find("tradeDate")->find("format")), R"("date")");
  const std::string rth = json::print(*props.find("rth"));
  EXPECT_NE(rth.find("null"), std::string::npos) << rth;
  EXPECT_NE(rth.find("The regular (cash) session, if the calendar has one."), std::string::npos) << rth;
  const std::string halt = json::print(*json::schema_of<MarketHoliday>(Direction::output).find("properties")->find("halt"));
  EXPECT_NE(halt.find("null"), std::string::npos) << halt;
  EXPECT_NE(halt.find("Empty when it is closed all day."), std::string::npos) << halt;
  const json::Value calendar = json::schema_of<SessionCalendar>(Direction::input);
  EXPECT_EQ(calendar.find("oneOf")->as_array().size(), 11u);
  EXPECT_EQ(json::print(calendar.find("oneOf")->as_array()[10]),
            R"({"const":"crypto24x7","description":"Continuous trading; the session date is the UTC date.","type":"string"})");
}

// ---- Orders, fills, positions ----

constexpr std::string_view kRequest =
    R"({"accountId":"a","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market","tif":"day"})";

std::string order_json(std::string_view extra) {
  return std::string(R"({"id":"ord_1","request":)") + std::string(kRequest) +
         R"(,"role":"entry","status":"working","filledQty":0,"environment":"paper","createdAt":1,"updatedAt":2)" +
         std::string(extra) + "}";
}

TEST(OrderJson, OptionalKeys) {
  const auto order = read<Order>(order_json(R"(,"stopRules":null,"note":"x")"));
  EXPECT_FALSE(order.stop_rules);
  EXPECT_FALSE(order.broker_order_id);
  const std::string written = json::to_text(order);
  EXPECT_EQ(written.find("stopRules"), std::string::npos);
  EXPECT_EQ(written.find("note"), std::string::npos);
  EXPECT_NE(written.find(R"("brokerOrderId":null)"), std::string::npos);
  EXPECT_EQ(read<Order>(written), order);
  EXPECT_EQ(refusal<Order>(R"({"id":"ord_1"})"), "missing field `request`");
  EXPECT_EQ(refusal<Order>(order_json(R"(,"status":"filled")")), "duplicate field `status`");
  EXPECT_EQ(refusal<OrderStatus>(R"("canceled")"),
            "unknown variant `canceled`, expected one of `pending_submit`, `held`, `working`, "
            "`partially_filled`, `pending_cancel`, `filled`, `cancelled`, `rejected`, `expired`");
  EXPECT_EQ(json::to_text(read<OrderStatus>(R"("cancelled")")), R"("cancelled")");
  EXPECT_EQ(required_of<Order>(Direction::input),
            keys({"id", "request", "role", "status", "filledQty", "environment", "createdAt",
                  "updatedAt"}));
  EXPECT_EQ(required_of<Order>(Direction::output),
            keys({"id", "brokerOrderId", "draftId", "request", "role", "parentId", "status",
                  "filledQty", "avgFillPrice", "queueAhead", "triggeredAt", "environment",
                  "reason", "createdAt", "updatedAt"}));
  const json::Value status = json::schema_of<OrderStatus>(Direction::input);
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
  p.request = read<OrderRequest>(kRequest);
  p.restatement = p.request.restatement();
  p.created_at = Timestamp{9};
  const std::string text = json::to_text(p);
  for (const char* key : {"referencePrice", "estPrice", "estValue", "estFees", "riskToStop",
                          "buyingPowerAfter", "positionAfter"}) {
    EXPECT_NE(text.find(std::string("\"") + key + "\":null"), std::string::npos) << key;
  }
  EXPECT_NE(text.find(R"("checks":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("restatement":"BUY 1 NQZ6 MKT DAY")"), std::string::npos);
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
  EXPECT_EQ(status.find("contractLimits"), std::string::npos);
  EXPECT_NE(status.find(R"("lockedUntil":null,"breach":null)"), std::string::npos);
  ContractLimits limits;
  limits.per_order = 5;
  EXPECT_EQ(json::to_text(limits), R"({"buy":null,"sell":null,"perOrder":5})");
  EXPECT_EQ(json::print(json::schema_of<RuleKind>(Direction::output)),
            R"({"description":"Which prop rule a breach or a pre-trade refusal concerns.","oneOf":[{"enum":["daily_loss_limit"],"type":"string"},{"const":"trailing_drawdown","description":"The trailing drawdown threshold.","type":"string"}]})");
  EXPECT_EQ(required_of<RiskStatus>(Direction::output).as_array().size(), 11u);
}

// ---- Limits and locks ----

TEST(LimitsJson, RiskLimits) {
  EXPECT_EQ(read<RiskLimits>("{}"), RiskLimits{});
  EXPECT_EQ(json::to_text(RiskLimits{}), "{}");
  EXPECT_EQ(read<RiskLimits>(R"({"dailyLossLimit":null})"), RiskLimits{});
  EXPECT_NE(refusal<RiskLimits>(R"({"maxOrderQty":2.5})"), "<accepted>");
  EXPECT_NE(refusal<RiskLimits>(R"({"maxOrderQty":-1})"), "<accepted>");
  EXPECT_EQ(read<RiskLimits>(R"({"maxOrderQty":4294967295})").max_order_qty, 4294967295u);
  EXPECT_EQ(read<RiskLimits>(R"({"dailyLossLimit":500})").daily_loss_limit, 500.0);
  const auto arr = read<RiskLimits>("[500, null, 3]");
  EXPECT_EQ(arr.daily_loss_limit, 500.0);
  EXPECT_FALSE(arr.max_risk_per_trade);
  EXPECT_EQ(arr.max_order_qty, 3u);
  EXPECT_FALSE(arr.max_trades_per_day);
  EXPECT_NE(refusal<RiskLimits>("[1,2,3,4,5,6]"), "<accepted>");
  EXPECT_TRUE(required_of<RiskLimits>(Direction::output).is_null());
}

TEST(LimitsJson, SettingDefaultsAndFallback) {
  LimitsSetting s;
  EXPECT_EQ(json::to_text(s), R"({"every":{},"useFirmLimits":false})");
  s.accounts["rtest-01"].max_order_qty = 1;
  s.accounts["paper-main"] = RiskLimits{};
  s.every.max_order_qty = 3;
  s.allow_early_unlock = true;
  EXPECT_EQ(json::to_text(s),
            R"({"every":{"maxOrderQty":3},"accounts":{"paper-main":{},"rtest-01":{"maxOrderQty":1}},)"
            R"("useFirmLimits":false,"allowEarlyUnlock":true})");
  EXPECT_FALSE(s.limits_for(AccountId("paper-main")).any_on());
  EXPECT_EQ(s.limits_for(AccountId("other")).max_order_qty, 3u);

  EXPECT_NE(refusal<LimitsSetting>(R"({"every":null})"), "<accepted>");
  const auto stored = *json::parse(R"({"every":null,"useFirmLimits":true})");
  EXPECT_EQ(LimitsSetting::deserialize(stored), LimitsSetting{});
  EXPECT_EQ(LimitsSetting::deserialize(json::Value(true)), LimitsSetting{});
  EXPECT_EQ(LimitsSetting::deserialize(json::Value("x")), LimitsSetting{});
  const auto good = *json::parse(R"({"every":{"maxOrderQty":2},"accounts":{"a":{}},"useFirmLimits":true})");
  const auto read_back = LimitsSetting::deserialize(good);
  EXPECT_TRUE(read_back.use_firm_limits);
  EXPECT_EQ(read_back.every.max_order_qty, 2u);
  EXPECT_EQ(LimitsSetting::deserialize(*json::parse(R"([{},{},false,true])")).allow_early_unlock, true);

  const json::Value schema = json::schema_of<LimitsSetting>(Direction::output);
  const json::Value& props = *schema.find("properties");
  EXPECT_EQ(json::print(*props.find("every")->find("default")), "{}");
  EXPECT_EQ(json::print(*props.find("useFirmLimits")->find("default")), "false");
  EXPECT_EQ(props.find("allowEarlyUnlock")->find("default"), nullptr);
  EXPECT_EQ(required_of<LimitsSetting>(Direction::output), keys({"every", "useFirmLimits"}));
  EXPECT_TRUE(required_of<LimitsSetting>(Direction::input).is_null());
}

TEST(LimitsJson, StatusAndLockSpan) {
  LimitsStatus st;
  st.account_id = AccountId("a");
  const std::string text = json::to_text(st);
  EXPECT_NE(text.find(R"("locked":false,"lockedWhy":null,"asOf":0)"), std::string::npos) << text;
  EXPECT_EQ(text.find("lockKind"), std::string::npos);

  EXPECT_EQ(read<LockSpan>(R"({"kind":"minutes","minutes":30})"),
            read<LockSpan>(R"({"minutes":30,"kind":"minutes"})"));
  EXPECT_EQ(read<LockSpan>(R"({"kind":"session","session":"london"})"),
            (LockSpan{LockSpan::Session{MarketSession::london}}));
  EXPECT_EQ(refusal<LockSpan>(R"({"kind":"minutes"})"), "missing field `minutes`");
  EXPECT_EQ(refusal<LockSpan>(R"({"minutes":3})"), "missing field `kind`");
  EXPECT_EQ(json::to_text(LockSpan{LockSpan::TradingDay{}}), R"({"kind":"trading_day"})");
  EXPECT_EQ(json::to_text(LockSpan{LockSpan::Minutes{90}}), R"({"kind":"minutes","minutes":90})");
  EXPECT_EQ(json::schema_of<LockSpan>(Direction::input).find("oneOf")->as_array().size(), 5u);
}

// ---- Health ----

TEST(HealthJson, PhasesAndOptionalKeys) {
  ProviderHealth h;
  h.provider_id = "paper";
  h.kind = ProviderKind::broker;
  h.display_name = "Paper";
  h.status = HealthStatus::ok;
  EXPECT_EQ(json::to_text(h),
            R"({"providerId":"paper","kind":"broker","displayName":"Paper","status":"ok",)"
            R"("latencyMs":null,"lastMessageAt":null,"message":null,"checkedAt":0})");
  h.latency_ms = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(json::to_text(h).find(R"("latencyMs":null)"), std::string::npos);
  h.connection = ConnectionPhase{ConnectionPhase::Reconnecting{3, "socket closed"}};
  h.accounts = ConnectionPhase{ConnectionPhase::Live{}};
  EXPECT_NE(json::to_text(h).find(
                R"("connection":{"state":"reconnecting","attempt":3,"reason":"socket closed"},"accounts":{"state":"live"})"),
            std::string::npos);
  EXPECT_EQ(json::to_text(ConnectionPhase{ConnectionPhase::Refused{"bad password"}}),
            R"({"state":"refused","reason":"bad password"})");
  EXPECT_EQ(json::to_text(ConnectionPhase{ConnectionPhase::TakenOver{}}), R"({"state":"taken_over"})");

  const json::Value kind = json::schema_of<ProviderKind>(Direction::output);
  EXPECT_EQ(json::print(kind.find("oneOf")->as_array()[0]),
            R"({"enum":["market_data"],"type":"string"})");
  EXPECT_EQ(kind.find("oneOf")->as_array().size(), 6u);
  const json::Value props = *json::schema_of<ProviderHealth>(Direction::output).find("properties");
  const json::Value& connection = *props.find("connection");
  ASSERT_NE(connection.find("anyOf"), nullptr);
  EXPECT_EQ(json::print(connection.find("anyOf")->as_array()[1]), R"({"type":"null"})");
  EXPECT_EQ(required_of<ProviderHealth>(Direction::output),
            keys({"providerId", "kind", "displayName", "status", "latencyMs", "lastMessageAt",
                  "message", "checkedAt"}));
  const std::string phase = schema_text<ConnectionPhase>(Direction::output);
  EXPECT_EQ(phase.find("$ref"), std::string::npos);
  EXPECT_EQ(phase.find("$defs"), std::string::npos);
}

// ---- Levels ----

TEST(LevelJson, ReadsWritesAndDefaults) {
  const auto ref = read<ConversionRef>(
      R"({"id":"c1","from":"NDX","to":"anything at all","ratio":"1.2","method":"ratio","asOf":1})");
  EXPECT_TRUE(ref.additive.is_zero());
  EXPECT_EQ(ref.to, "anything at all");
  EXPECT_EQ(refusal<ConversionRef>(R"({"id":"c1","from":"NDX","to":"X","method":"ratio","asOf":1})"),
            "missing field `ratio`");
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
  int defaults = 0;
  for (const auto& [key, prop] : props.as_object()) {
    if (prop.find("default")) ++defaults;
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(props.find("source")->find("default")->is_null());
  EXPECT_EQ(read<DataSource>(R"(["rithmic-apex"])"), read<DataSource>(R"({"provider":"rithmic-apex","x":1})"));
  EXPECT_EQ(refusal<DataSource>("[]"), "invalid length 0, expected struct DataSource with 1 element");
  EXPECT_NE(refusal<Aggressor>(R"("Buy")"), "<accepted>");
  EXPECT_EQ(json::to_text(AggressorSource::replay_mapped), R"("replay_mapped")");
}

// ---- Schema documents ----

TEST(SchemaDocuments, CoreRecordsAreWrittenInPlace) {
  for (const json::Value& doc :
       {json::schema_document<Order>(Direction::input), json::schema_document<OrderPreview>(Direction::output),
        json::schema_document<ProviderHealth>(Direction::output),
        json::schema_document<LimitsSetting>(Direction::input), json::schema_document<Level>(Direction::output),
        json::schema_document<MarketCapabilities>(Direction::output)}) {
    const std::string text = json::print(doc);
    EXPECT_EQ(text.find("$defs"), std::string::npos);
    EXPECT_EQ(text.find("$ref"), std::string::npos);
  }
  EXPECT_EQ(json::print(*json::schema_document<OrderPreview>(Direction::output).find("title")),
            R"("OrderPreview")");
}

// ---- Capabilities ----

TEST(CapabilitiesJson, WritesNullsAndLists) {
  MarketCapabilities m;
  m.history_timeframes = {Timeframe{1, TimeUnit::minutes}, Timeframe{1, TimeUnit::sessions}};
  m.asset_classes = {AssetClass::future};
  EXPECT_EQ(json::to_text(m),
            R"({"historyTimeframes":["1m","1D"],"liveTimeframes":[],"quotes":false,"trades":false,)"
            R"("depthLevels":null,"footprint":false,"assetClasses":["future"],)"
            R"("maxIntradayHistoryDays":null,"maxDailyHistoryDays":null,"realtime":false,"aggressorSource":null})");
  EXPECT_EQ(required_of<MarketCapabilities>(Direction::input).as_array().size(), 7u);
  BrokerCapabilities b;
  b.order_types = {OrderType::market, OrderType::stop_limit};
  b.environments = {Environment::paper};
  EXPECT_NE(json::to_text(b).find(R"("orderTypes":["market","stop_limit"])"), std::string::npos);
}

}  // namespace
}  // namespace corvane::core
