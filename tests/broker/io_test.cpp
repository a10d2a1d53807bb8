// The readers of the broker tool inputs (their exact messages), the echo of an input
// as the tool understood it, and a bracket in words.
#include <gtest/gtest.h>

#include "broker/copy/inputs.hpp"
#include "broker/copy/specs.hpp"
#include "broker/copy/sync/sync_task.hpp"
#include "broker/orders/io.hpp"
#include "broker/orders/specs.hpp"
#include "broker/protect/records.hpp"
#include "host/tool.hpp"
#include "core/json/json.hpp"
#include "host/tool_error.hpp"
#include "host/topic.hpp"

namespace corvane::broker::orders::io {
namespace {

namespace json = core::json;

using copy::CopyCreateInput;
using copy::CopyFollower;
using copy::CopyGroupIdInput;
using copy::CopyFlattenInput;
using copy::CopyListInput;
using copy::CopyResyncInput;
using copy::CopyUpdateInput;

// Parses the text, converts it to T and answers the converter's message, or the word "read" when
// the conversion succeeds. One string for both outcomes lets a single table mix accepted and
// refused inputs. The text itself must be well-formed JSON: what is under test is the conversion,
// not the parser.
template <class T>
std::string read_error(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto r = json::from_value<T>(*v);
  if (r) return "read";
  return r.error().message;
}

// The counterpart for inputs expected to be accepted. A refusal fails the test with the text and
// the reader's message, and a default-made T is returned so that the checks after it still run; T
// must therefore be default constructible.
template <class T>
T read(std::string_view text) {
  auto r = json::from_value<T>(*json::parse(text));
  // The conditional asks for the error only when there is one; on success an empty text is
  // streamed instead.
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : T{};
}

// The five required fields of an order with the closing brace left off, so that each case appends
// its own fields and closes the object. A case may name a key a second time, and the later value
// is the one judged: with `,"qty":null}` appended the order is refused for the null, although
// `"qty":1` stands before it.
constexpr std::string_view kOrder =
    R"({"accountId":"paper-main","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market")";

// One input read by one record's reader, and what the reader answers ("read" when it reads).
struct ReadCase {
  // A plain function pointer, so that one table can hold read_error instantiated for different
  // record types.
  std::string (*reader)(std::string_view);
  // Owned text rather than a view, because many rows build theirs by appending to kOrder, and that
  // temporary is gone once the row is made.
  std::string text;
  std::string message;
};

TEST(BrokerInputReaderTest, Messages) {
  // When several things are wrong the first one is told: `{}` names `accountId` alone, and
  // `{"accountId":5,"side":"up"}` reports the number and not the bad side. Nothing is coerced to a
  // boolean, so `"true"` is refused. An enum may be a word or a map with a single key whose value
  // is null, which is why `{"sell":1}` fails on its 1 and a map with two keys fails as a map. The
  // last row shows that topic parameters ignore unknown keys, where the tool inputs refuse them.
  const ReadCase cases[] = {
      {read_error<CancelOrderInput>, R"({"zzz":1})", "unknown field `zzz`, expected `accountId` or `orderId`"},
      {read_error<GetLockInput>, "[]", "invalid length 0, expected struct GetLockInput with 2 elements"},
      {read_error<AccountScopeInput>, "[]", "invalid length 0, expected struct AccountScopeInput with 2 elements"},
      {read_error<GetLockInput>, R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {read_error<GetLockInput>, R"(["a"])", "read"},
      {read_error<OrderInput>, R"({"accountId":"a"})", "missing field `instrument`"},
      {read_error<OrderInput>, "{}", "missing field `accountId`"},
      {read_error<OrderInput>, R"({"accountId":5,"side":"up"})", "invalid type: integer `5`, expected a string"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"qty":null})",
       "invalid type: null, expected a number or a decimal string"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"side":{"sell":1}})",
       "invalid type: integer `1`, expected unit"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"side":{"buy":null,"sell":null}})",
       "invalid value: map, expected map with a single key"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"side":"Buy"})",
       "unknown variant `Buy`, expected `buy` or `sell`"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"side":1})", "invalid type: integer `1`, expected string or map"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"reduceOnly":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"bracket":{"breakeven":{"triggerTicks":4}}})",
       "missing field `offsetTicks`"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"bracket":{"stopTicks":-1}})",
       "invalid value: integer `-1`, expected u32"},
      {read_error<OrderInput>, std::string(kOrder) + R"(,"extra":1})",
       "unknown field `extra`, expected one of `accountId`, `instrument`, `side`, `qty`, `orderType`, `limitPrice`, "
       "`stopPrice`, `tif`, `bracket`, `reduceOnly`, `clientOrderId`"},
      {read_error<OrderInput>, "5", "invalid type: integer `5`, expected struct OrderInput"},
      {read_error<GetAccountsInput>, R"({"x":1})", "unknown field `x`, there are no fields"},
      {read_error<GetAccountsInput>, "null", "invalid type: null, expected struct GetAccountsInput"},
      {read_error<GetAccountsInput>, "[]", "read"},
      {read_error<GetAccountsInput>, "{}", "read"},
      {read_error<CopyFollower>, R"({"accountId":"f","micro":null})", "invalid type: null, expected a boolean"},
      {read_error<CopyCreateInput>, R"({"leaderId":"l","followers":null})", "invalid type: null, expected a sequence"},
      {read_error<LockAccountInput>, R"({"accountId":"a","span":"x"})",
       "invalid type: string \"x\", expected internally tagged enum LockSpan"},
      {read_error<LockAccountInput>, R"({"accountId":"a","span":{"kind":"session","session":"paris"}})",
       "unknown variant `paris`, expected one of `new_york`, `london`, `tokyo`"},
      {read_error<LockAccountInput>, R"({"accountId":"a","span":{"kind":"week"}})",
       "unknown variant `week`, expected one of `minutes`, `market_close`, `next_open`, `trading_day`, `session`"},
      {read_error<AccountParams>, R"({"accountId":"a","other":1})", "read"},
  };
  // All rows share this line, so the input is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(c.reader(c.text), c.message) << c.text;
}

// The array forms: positions in field order, optional ones left off the end.
TEST(BrokerInputReaderTest, ArrayForms) {
  // A null holds the place of an optional field, so a later one can be given without it. Nested
  // records follow the same rules: a bracket of `[null]` is too short, because its first two
  // places must be present even when both are null. An enum with a tag is written as the tag
  // followed by its fields, as in `["minutes",15]`. Tick counts are tested at both edges of u32:
  // 4294967295 reads, 4294967296 and -1 are refused as values, and 2.5 is refused as a type.
  const ReadCase cases[] = {
      // `name` may be left off, `leaderId` may not: the first missing required position is 1.
      {read_error<CopyCreateInput>, "[]", "invalid length 1, expected struct CopyCreateInput with 4 elements"},
      {read_error<GetOrdersInput>, "[]", "read"},
      {read_error<GetFillsInput>, "[]", "read"},
      {read_error<copy::sync::CopyStatusInput>, "[]", "read"},
      {read_error<CopyListInput>, "[]", "read"},
      {read_error<AccountFilterInput>, "[]", "read"},
      {read_error<GetLimitsInput>, "[]", "read"},
      {read_error<RiskStatusInput>, "[]", "invalid length 0, expected struct RiskStatusInput with 1 element"},
      {read_error<OrderInput>, R"(["a","NQZ6","buy"])", "invalid length 3, expected struct OrderInput with 11 elements"},
      {read_error<OrderInput>, R"(["a","NQZ6","buy",1,"market",null,null,null,null,null,null,null])",
       "invalid length 12, expected fewer elements in array"},
      // The first bad element decides, whatever follows it.
      {read_error<OrderInput>, R"(["a",5,"long"])", "invalid type: integer `5`, expected a string"},
      {read_error<OrderInput>, R"(["a","NQZ6","long",1,"market"])", "unknown variant `long`, expected `buy` or `sell`"},
      {read_error<OrderInput>, R"(["a","NQZ6","buy",1,"market",null,null,null,[null]])",
       "invalid length 1, expected struct Bracket with 6 elements"},
      {read_error<OrderInput>, R"(["a","NQZ6","buy",1,"market",null,null,null,"tight"])",
       "invalid type: string \"tight\", expected struct Bracket"},
      {read_error<OrderInput>, R"(["a","NQZ6","buy",1,"market",null,null,null,[null,null,null,null,[4]]])",
       "invalid length 1, expected struct BreakevenRule with 2 elements"},
      {read_error<ReverseInput>, R"(["a","NQZ6",[null,null,8,16,null,[4,2]]])",
       "invalid length 2, expected struct TrailRule with 3 elements"},
      {read_error<BreakevenStopInput>, R"(["a","NQZ6",-1])", "invalid value: integer `-1`, expected u32"},
      {read_error<BreakevenStopInput>, R"(["a","NQZ6",4294967296])",
       "invalid value: integer `4294967296`, expected u32"},
      {read_error<BreakevenStopInput>, R"(["a","NQZ6",2.5])", "invalid type: floating point `2.5`, expected u32"},
      {read_error<BreakevenStopInput>, R"(["a","NQZ6",4294967295])", "read"},
      {read_error<ContractForInput>, R"(["a",null,"CME","NQ","2026-13"])",
       "invalid contract month \"2026-13\": expected YYYY-MM"},
      {read_error<LockAccountInput>, R"(["a",["minutes",15]])", "read"},
      {read_error<LockAccountInput>, R"(["a"])", "invalid length 1, expected struct LockAccountInput with 3 elements"},
      {read_error<CopyCreateInput>, R"([null,"lead",null])", "invalid type: null, expected a sequence"},
      {read_error<CopyUpdateInput>, R"(["g",null,null,null])", "read"},
      {read_error<CopyResyncInput>, R"(["g",null])", "read"},
      {read_error<CopyFlattenInput>, R"(["g",null,"x"])", "invalid length 3, expected fewer elements in array"},
      {read_error<CopyGroupIdInput>, "[]", "invalid length 0, expected struct CopyGroupIdInput with 1 element"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reader(c.text), c.message) << c.text;

  // Five values cover the required fields, and the six left off stay empty. The quantity may be
  // text as well as a number. The reader does not ask a limit order for its limit price, so this
  // one reads without it.
  const auto five = read<OrderInput>(R"(["a","NQZ6","buy","1","limit"])");
  EXPECT_EQ(five.order_type, core::OrderType::limit);
  EXPECT_FALSE(five.limit_price || five.stop_price || five.tif || five.bracket || five.reduce_only ||
               five.client_order_id);
  // The null in seventh place stands for `stopPrice`; without it "gtc" would be read as a price
  // instead of as the time in force.
  const auto priced = read<OrderInput>(R"(["a","NQZ6","buy",1,"limit","20600.25",null,"gtc",[null,null]])");
  EXPECT_EQ(priced.limit_price->to_string(), "20600.25");
  EXPECT_EQ(priced.tif, core::TimeInForce::gtc);
  // A bracket given as two nulls is present but empty, which differs from a bracket left out.
  EXPECT_EQ(priced.bracket, core::Bracket{});
  // Prices are accepted as a number or as decimal text. The third place, null here, is the stop
  // distance in ticks, so 16 lands on the target distance.
  const auto bracket = read<ReverseInput>(R"(["a","NQZ6",[20580,"20650.5",null,16]])").bracket;
  ASSERT_TRUE(bracket);
  EXPECT_EQ(bracket->stop_loss->to_string(), "20580");
  EXPECT_EQ(bracket->take_profit->to_string(), "20650.5");
  EXPECT_EQ(bracket->target_ticks, 16u);
  // In an update, null followers read as no list at all. In a create the list may be left off and
  // is then empty, but an explicit null there is refused, as the table above shows.
  EXPECT_EQ(read<CopyUpdateInput>(R"(["g",null,null,null])").followers, std::nullopt);
  EXPECT_EQ(read<CopyCreateInput>(R"([null,"lead"])").followers.size(), 0u);
}

// A follower as a copy group names it: unknown keys refused, no range checked here.
TEST(BrokerInputReaderTest, CopyFollowers) {
  // Builds the expected follower. Its decimals are made from text, so that 0.5 is exact and
  // compares equal to what the reader produces.
  const auto one = [](std::string_view account, const char* multiplier, std::optional<const char*> fixed, bool micro,
                      bool paused) {
    return CopyFollower{std::string(account), *core::parse_decimal_text(multiplier),
                        fixed ? core::parse_decimal_text(*fixed).value() : std::optional<core::ExactDecimal>(),
                        micro, paused};
  };
  // Without a multiplier the follower gets 1. In the array form the null keeps the place of
  // `fixedQty`, so the `true` after it lands on `micro`. The last row carries a negative fixed
  // quantity through unchanged: whoever uses the record must check its range.
  const std::pair<std::string_view, CopyFollower> accepted[] = {
      {R"({"accountId":"eval-2"})", one("eval-2", "1", std::nullopt, false, false)},
      {R"(["eval-2"])", one("eval-2", "1", std::nullopt, false, false)},
      {R"(["eval-2",2,null,true])", one("eval-2", "2", std::nullopt, true, false)},
      {R"({"accountId":"eval-2","multiplier":"0.5","fixedQty":null})", one("eval-2", "0.5", std::nullopt, false, false)},
      {R"({"accountId":"eval-2","multiplier":50,"fixedQty":-1,"paused":true})", one("eval-2", "50", "-1", false, true)},
  };
  for (const auto& [text, follower] : accepted) EXPECT_EQ(read<CopyFollower>(text), follower) << text;
  // `multiplier` has a default but does not take null, while `fixedQty` takes both; leaving a
  // field out and giving it as null are therefore different things here. Six values are one more
  // than the record has fields.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"accountId":"eval-2","qty":1})",
       "unknown field `qty`, expected one of `accountId`, `multiplier`, `fixedQty`, `micro`, `paused`"},
      {R"({"accountId":"eval-2","multiplier":null})", "invalid type: null, expected a number or a decimal string"},
      {R"(["eval-2",null])", "invalid type: null, expected a number or a decimal string"},
      {R"(["eval-2",1,null,false,false,1])", "invalid length 6, expected fewer elements in array"},
      {R"({"multiplier":2})", "missing field `accountId`"},
      {"[]", "invalid length 0, expected struct CopyFollower with 5 elements"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(read_error<CopyFollower>(text), message) << text;
  // One bad follower fails the whole create input, even after a good one. The message is the
  // follower's own and does not tell which entry of the list it came from.
  EXPECT_EQ(read_error<CopyCreateInput>(R"({"leaderId":"l","followers":[{"accountId":"a"},{"accountId":"b","qty":1}]})"),
            "unknown field `qty`, expected one of `accountId`, `multiplier`, `fixedQty`, `micro`, `paused`");
}

// A group id is at most 256 bytes for every copy tool that names one, read by the
// record's own reader as well as through a tool's bounded read.
TEST(BrokerInputReaderTest, CopyGroupIdsAreCappedAlike) {
  // Makes an input whose id has exactly the given number of bytes, so that 256 and 257 test the
  // two sides of the cap. Key and quotes do not count towards it.
  const auto group = [](std::size_t bytes) { return R"({"groupId":")" + std::string(bytes, 'g') + R"("})"; };
  const std::string too_long = "invalid value: a text of 257 bytes, expected at most 256 bytes";
  EXPECT_EQ(read_error<CopyGroupIdInput>(group(256)), "read");
  EXPECT_EQ(read_error<copy::sync::CopyStatusInput>(group(256)), "read");
  EXPECT_EQ(read_error<CopyGroupIdInput>(group(257)), too_long);
  EXPECT_EQ(read_error<copy::sync::CopyStatusInput>(group(257)), too_long);
}

// The account parameters of a broker topic subscription: none means every account.
TEST(BrokerInputReaderTest, TopicParams) {
  // A default-made value and an empty array both read as no account. A value of the wrong shape is
  // still refused rather than taken as none, as the number 5 below shows.
  EXPECT_EQ(host::read_snapshot_params<AccountParams>(json::Value())->account_id, std::nullopt);
  EXPECT_EQ(host::read_snapshot_params<AccountParams>(*json::parse(R"(["paper-main"])"))->account_id, "paper-main");
  EXPECT_EQ(host::read_snapshot_params<AccountParams>(*json::parse("[]"))->account_id, std::nullopt);
  auto bad = host::read_snapshot_params<AccountParams>(json::Value(5));
  ASSERT_FALSE(bad);
  // -32602 is the JSON-RPC code for invalid params. The reader's own message is kept after the
  // "invalid params: " prefix.
  EXPECT_EQ(bad.error().code, -32602);
  EXPECT_EQ(bad.error().message, "invalid params: invalid type: integer `5`, expected struct AccountParams");
}

// The reader's message must reach the tool's caller unchanged, since it names the bad field and
// the ones accepted.
TEST(BrokerInputReaderTest, ReaderFailuresBecomeInvalidInput) {
  auto r = json::from_value<CancelOrderInput>(*json::parse(R"({"zzz":1})"));
  auto e = host::ToolErrorInfo::from_json_error(r.error());
  EXPECT_EQ(e.code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(e.message, "unknown field `zzz`, expected `accountId` or `orderId`");
  // Sending the same input again would fail the same way, so a retry is not offered.
  EXPECT_FALSE(e.retryable);
}

TEST(BrokerInputReaderTest, ValuesAndDefaults) {
  // `qty` and `side` are given a second time to show that the later value wins. The unknown key
  // `zz` inside the bracket is ignored, although an unknown key of the order itself is refused.
  auto o = read<OrderInput>(std::string(kOrder) +
                            R"(,"qty":"1.5","side":{"sell":null},"tif":null,"bracket":{"stopTicks":8,"zz":1}})");
  // 15 with one decimal place is 1.5, so the expected quantity is built without going through a
  // floating point number.
  EXPECT_EQ(o.qty, core::Qty(core::ExactDecimal::from_scaled(15, 1)));
  EXPECT_EQ(o.side, core::Side::sell);
  EXPECT_EQ(o.tif, std::nullopt);
  ASSERT_TRUE(o.bracket);
  EXPECT_EQ(o.bracket->stop_ticks, 8u);
  EXPECT_EQ(o.reduce_only, std::nullopt);

  // Only the account is given; the checks below fix what the other four fields become.
  auto f = read<CopyFollower>(R"({"accountId":"f"})");
  EXPECT_EQ(f.multiplier, core::ExactDecimal(1));
  EXPECT_FALSE(f.micro);
  EXPECT_FALSE(f.paused);
  EXPECT_EQ(f.fixed_qty, std::nullopt);

  auto lock = read<LockAccountInput>(R"({"accountId":"a","span":{"kind":"minutes","minutes":15}})");
  // The span is written back to the text it was read from, with its tag `kind` first.
  EXPECT_EQ(json::to_text(lock.span), R"({"kind":"minutes","minutes":15})");
}

TEST(BrokerInputEchoTest, WritesEveryFieldInOrder) {
  // Input given in the array form is echoed as an object with its field names.
  EXPECT_EQ(json::to_text(read<UnlockAccountInput>(R"(["a","LIFTIT"])")), R"({"accountId":"a","confirm":"LIFTIT"})");
  EXPECT_EQ(json::to_text(read<CopyListInput>("{}")), R"({"accountId":null})");
  EXPECT_EQ(json::to_text(read<GetAccountsInput>("{}")), "{}");
  // Fields the caller left out are echoed as null instead of being dropped, so the echo shows the
  // whole record, in the same order as the array form.
  EXPECT_EQ(json::to_text(read<OrderInput>(std::string(kOrder) + "}")),
            R"({"accountId":"paper-main","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market",)"
            R"("limitPrice":null,"stopPrice":null,"tif":null,"bracket":null,"reduceOnly":null,"clientOrderId":null})");
}

// An output has three ways to show that it has nothing to tell: the key is dropped (`copies`,
// `placed`), it holds an array (`bracket`), or it is null (`lock`). Readers of these outputs
// depend on which one a field uses.
TEST(BrokerOutputTest, CopiesAndPlacedAreLeftOutWhenAbsent) {
  SubmitOutput s;
  auto v = json::to_value(s);
  EXPECT_FALSE(v.find("copies"));
  EXPECT_TRUE(v.find("bracket")->is_array());
  BreakevenStopOutput b;
  auto bv = json::to_value(b);
  EXPECT_FALSE(bv.find("placed"));
  EXPECT_FALSE(bv.find("copies"));
  AccountLockOutput l;
  EXPECT_TRUE(json::to_value(l).find("lock")->is_null());
}

TEST(BrokerSchemaTest, InputsForbidExtraKeysAndDefaultOptionalsToNull) {
  auto doc = json::schema_document<OrderInput>(json::Direction::input);
  auto text = json::to_text(doc);
  EXPECT_NE(text.find(R"("additionalProperties":false)"), std::string::npos) << text;
  // The same five fields that kOrder carries, in the record's order.
  EXPECT_NE(text.find(R"("required":["accountId","instrument","side","qty","orderType"])"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("default":null)"), std::string::npos);
}

TEST(BracketWordsTest, Legs) {
  core::Bracket b;
  // One tick checks the singular; the 8 ticks below check the plural.
  b.stop_ticks = 1;
  b.take_profit = core::Price(core::ExactDecimal(20650));
  EXPECT_EQ(bracket_words(b), "stop 1 tick from the fill and target 20650");
  core::Bracket t;
  // With a single leg there is no "and", and with none the words are an empty text.
  t.target_ticks = 8;
  EXPECT_EQ(bracket_words(t), "target 8 ticks from the fill");
  EXPECT_EQ(bracket_words(core::Bracket{}), "");
  // A leg with a price and a distance is told by its price; no tick count is 0 "ticks".
  core::Bracket both;
  both.stop_loss = core::Price(core::ExactDecimal(20580));
  both.stop_ticks = 8;
  // Zero is a distance that was given, not a missing one, so the leg is still told.
  both.target_ticks = 0;
  EXPECT_EQ(bracket_words(both), "stop 20580 and target 0 ticks from the fill");
  // The formatter passed in is applied to prices only: the target becomes $20650 while the tick
  // distance keeps its words.
  EXPECT_EQ(bracket_words(b, [](const core::Price& p) { return "$" + p.to_string(); }),
            "stop 1 tick from the fill and target $20650");
}

}  // namespace
}  // namespace corvane::broker::orders::io

namespace corvane::broker::orders::io {
namespace {

// Account and lock records as tools and topics write them.
TEST(AccountRecordJsonTest, Forms) {
  AccountUpdate u;
  u.account.id = core::AccountId("paper-main");
  // Amounts go out as JSON numbers without trailing zeros: 1250.00 is written as 1250, and 0.10
  // below as 0.1.
  u.summary.balance = core::Money{*core::parse_decimal_text("1250.00"), core::Currency::kUsd};
  u.summary.day_pnl = core::Money{*core::parse_decimal_text("-37.5"), core::Currency::kUsd};
  u.summary.open_pnl = core::Money{*core::parse_decimal_text("0.10"), core::Currency::kUsd};
  auto v = json::to_value(u);
  EXPECT_EQ(v.as_object().size(), 3u);  // no limits on: the key is left out
  // Unlike the limits, a missing risk record keeps its key and is written as null, so it is one of
  // the three keys counted above.
  EXPECT_TRUE(v.find("risk")->is_null());
  auto text = json::to_text(u.summary);
  EXPECT_NE(text.find(R"("balance":{"amount":1250,"currency":"USD"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("dayPnl":{"amount":-37.5,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("openPnl":{"amount":0.1,)"), std::string::npos) << text;

  // A default-made status shows both habits in one record: `contractLimits` is dropped when
  // absent, `breach` is written as null.
  core::RiskStatus r;
  auto risk = json::to_text(r);
  EXPECT_EQ(risk.find("contractLimits"), std::string::npos) << risk;
  EXPECT_NE(risk.find(R"("breach":null)"), std::string::npos) << risk;

  LockState daily;
  // Only the kind is set. The times go out as 0 and the two optional fields as null, so a reader
  // finds every one of these keys.
  daily.kind = core::LockKind::daily_loss;
  auto lock = json::to_text(daily);
  EXPECT_NE(lock.find(R"("kind":"daily_loss","since":0,"until":0,"by":null,"span":null)"), std::string::npos) << lock;

  core::Order o;
  o.request.side = core::Side::sell;
  o.request.order_type = core::OrderType::stop_limit;
  o.role = core::OrderRole::take_profit;
  auto order = json::to_text(o);
  // Enum values go out as lower-case words joined by underscores, each checked on its own because
  // the rest of the order is not under test here.
  for (auto word : {R"("side":"sell")", R"("orderType":"stop_limit")", R"("role":"take_profit")"})
    EXPECT_NE(order.find(word), std::string::npos) << word;
}

// Topic payloads as their text goes out: keys in table order, nothing between them.
TEST(AccountRecordJsonTest, TopicPayloadTexts) {
  AccountUpdate u;
  u.account.id = core::AccountId("paper-main");
  const auto text = json::to_text(u);
  // rfind from position 0 can only match at the start, which makes this a test that the text
  // begins with these words.
  EXPECT_EQ(text.rfind(R"({"account":{"id":"paper-main",)", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(R"(,"risk":null})")) << text;
  EXPECT_NE(text.find(R"(},"summary":{)"), std::string::npos) << text;
  // Once limits are set they follow `risk` as the last key. Inside them each limit that is not set
  // is written as null instead of being dropped.
  u.limits = core::LimitsStatus{};
  u.limits->account_id = core::AccountId("paper-main");
  EXPECT_TRUE(json::to_text(u).ends_with(
      R"("risk":null,"limits":{"accountId":"paper-main","own":false,"dailyLossLimit":null,"dailyLossLeft":null,)"
      R"("maxRiskPerTrade":null,"maxOrderQty":null,"maxPositionQty":null,"maxTradesPerDay":null,"tradesToday":null,)"
      R"("firmRoom":null,"locked":false,"lockedWhy":null,"asOf":0}})"))
      << json::to_text(u);

  // The fields are filled by position, in the same order in which they are written below. An empty
  // `callId` stays as an empty text, and the timestamp goes out as a bare number.
  const protect::ProtectionNote note{core::AccountId("paper-main"), "MNQZ6.CME", "Moved the stop", "ok", "", core::Timestamp(7)};
  EXPECT_EQ(json::to_text(note),
            R"({"accountId":"paper-main","instrument":"MNQZ6.CME","text":"Moved the stop","tone":"ok","callId":"","ts":7})");
}

}  // namespace
}  // namespace corvane::broker::orders::io


namespace corvane::broker::orders::io {
namespace {

// The order tools' input record through the generic tool wrapper: the schema forbids
// extra keys, and a draft's preview echoes the input with every field.
struct ContractForHandler {
  using Input = ContractForInput;
  using Output = ContractForOutput;
  // Completes the handler for make_tool. The test below only looks at the descriptor and the spec
  // and parses an input, so this is not called.
  boost::asio::awaitable<host::ToolResult<Output>> run(Input, host::ToolContext&) const { co_return Output{}; }
};

TEST(BrokerToolSpecTest, ContractForAndCopyList) {
  auto tool = host::make_tool(contract_for_spec(), std::make_shared<const ContractForHandler>());
  EXPECT_EQ(tool->descriptor().mcp_name, "orders_contract_for");
  EXPECT_EQ(tool->spec().risk, host::ToolRisk::read);
  auto input = json::to_text(tool->descriptor().input_schema);
  EXPECT_NE(input.find(R"("additionalProperties":false)"), std::string::npos);
  // The tool's own parsing must agree with the schema checked above: an input with an extra key is
  // refused as invalid_input before a handler is involved.
  auto bad = tool->parse_input(*json::parse(R"({"accountId":"a","zzz":1})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(copy::copy_list_spec().activity_label, "Read the copy groups");
  // Only the closing words are compared, so the rest of the description can change without
  // touching this test.
  EXPECT_TRUE(copy::copy_list_spec().description.ends_with("copy.resync puts it there."));
}

}  // namespace
}  // namespace corvane::broker::orders::io
