// Chat cards: the forms they are written in (text in declaration order, the `cards`
// topic's value in byte order) and how a stored card reads back, its body being read
// buffered: the card and its actions, the data coverage body and the trading session
// report.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/card_store.hpp"
#include "support/json_reads.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;
using corvane::testing::read;
using corvane::testing::refusal;

// What `check_reads` expects in place of a message when a text is accepted.
const std::string kRead(corvane::testing::kAccepted);
using corvane::testing::check_reads;

// A card with one day, one action and no download. The empty note and download are there to show
// that absent values are written as null.
Card coverage_card() {
  Card c;
  c.id = "card-pull_1";
  c.body = DataCoverage{"ES", "rth", "2026-01-05", "2026-01-05",
                        {CoverageDay{"2026-01-05", "ESH6", Held::saved, Held::partial, false, std::nullopt}}, std::nullopt};
  c.actions = {CardAction{"Download 1 day", "market.pull_trades", json::Object{{"symbol", "ES"}}, true}};
  // Nanoseconds since 1970.
  c.updated_at = core::Timestamp{1767600000000000000};
  return c;
}

// The text of `coverage_card()`, keys in declaration order. Change the two together: the tests
// compare them in both directions.
const std::string kCoverageCard =
    R"({"id":"card-pull_1","body":{"kind":"data_coverage","symbol":"ES","scope":"rth","from":"2026-01-05",)"
    R"("to":"2026-01-05","days":[{"date":"2026-01-05","contract":"ESH6","prints":"saved","bars":"partial",)"
    R"("outOfReach":false,"note":null}],"download":null},"actions":[{"label":"Download 1 day",)"
    R"("tool":"market.pull_trades","input":{"symbol":"ES"},"primary":true}],"updatedAt":1767600000000000000})";

// Cards count as the same when they are written the same, so no equality operator is needed.
bool same_card(const Card& a, const Card& b) { return json::to_text(a) == json::to_text(b); }

TEST(CardJson, TextKeepsDeclarationOrderAndTheTopicPrintsByteOrder) {
  EXPECT_EQ(json::to_text(coverage_card()), kCoverageCard);
  EXPECT_TRUE(same_card(read<Card>(kCoverageCard), coverage_card()));
  // Going through a value tree sorts the keys of every object, nested ones too: `actions` now
  // stands before `body` and `id`, and `kind` sits in the middle of the body.
  EXPECT_EQ(json::print(json::to_value(coverage_card())),
            R"({"actions":[{"input":{"symbol":"ES"},"label":"Download 1 day","primary":true,)"
            R"("tool":"market.pull_trades"}],"body":{"days":[{"bars":"partial","contract":"ESH6",)"
            R"("date":"2026-01-05","note":null,"outOfReach":false,"prints":"saved"}],"download":null,)"
            R"("from":"2026-01-05","kind":"data_coverage","scope":"rth","symbol":"ES","to":"2026-01-05"},)"
            R"("id":"card-pull_1","updatedAt":1767600000000000000})");

  // The card store publishes that value form.
  auto bus = std::make_shared<Bus>();
  // No writer is passed, so this runs the store's own default, unlike a store given a writer by
  // its test.
  CardStore store(bus);
  ASSERT_TRUE(bus->register_topic("cards", 512, 32));
  store.upsert(coverage_card());
  auto sub = bus->subscribe("cards");
  ASSERT_EQ(sub->replay.size(), 1u);
  EXPECT_EQ(sub->replay[0]->json(), json::print(json::to_value(coverage_card())));
  // A client that asks for a snapshot gets the very text that subscribers got.
  EXPECT_EQ(store.snapshot_for("card-pull_1").events, std::vector<std::string>{sub->replay[0]->json()});
}

// Defaults and absent values are written out as well, so a reader of the text finds the same keys
// each time.
TEST(CardJson, DownloadAndReportWriteEveryKey) {
  CoverageDownload d;
  d.pull_id = "pull_1";
  d.state = PullState::done;
  d.days = 3;
  d.done = 3;
  EXPECT_EQ(json::to_text(d),
            R"({"pullId":"pull_1","state":"done","days":3,"done":3,"failed":0,"outOfReach":0,"current":null,)"
            R"("piecesDone":0,"pieces":0,"etaSeconds":null,"waitingFor":null,"waitingWhy":null,"fetching":0,)"
            R"("fetched":0,"later":0,"auto":false})");
  // The missing exit price and the NaN multiple both come out as null. The quantity is a double,
  // so 2 is written as 2.0.
  SessionTrade t{"t1", "MNQ", core::Side::sell, 2, 21000.25, std::nullopt, 2, -12.5,
                 std::numeric_limits<double>::quiet_NaN(), core::Timestamp{5}, std::nullopt};
  EXPECT_EQ(json::to_text(t),
            R"({"id":"t1","symbol":"MNQ","side":"sell","qty":2.0,"entryPrice":21000.25,"exitPrice":null,)"
            R"("priceDecimals":2,"netPnl":-12.5,"rMultiple":null,"openedAt":5,"closedAt":null})");
  TradingSessionReport report;
  report.environment = core::Environment::funded;
  report.net_pnl = std::numeric_limits<double>::infinity();
  const std::string text = json::to_text(CardBody{report});
  EXPECT_EQ(text,
            R"({"kind":"trading_session","date":"","accountId":"","accountName":"","environment":"funded",)"
            R"("startedAt":0,"endedAt":0,"trades":[],"netPnl":null,"log":"","issues":[]})");
  // A non-finite amount is written null, and a required amount refuses it.
  EXPECT_EQ(refusal<CardBody>(text), "invalid type: null, expected f64");
}

// ---- The card and its actions ----

const std::string kBody = R"({"kind":"data_coverage","symbol":"ES","scope":"rth","from":"a","to":"b","days":[]})";

// Builds a card from a fixed id and body. `members` brings its own leading comma; an empty string
// leaves the card without `updatedAt`.
std::string card_with(std::string_view members) {
  return std::string(R"({"id":"card-1","body":)") + kBody + std::string(members) + "}";
}
// `updatedAt` is already there, so the action is the one thing that can be refused. `action` may
// also be several actions joined by commas.
std::string action_card(std::string_view action) { return card_with(std::string(R"(,"updatedAt":1,"actions":[)") + std::string(action) + "]"); }

TEST(CardRead, KeysDefaultsAndArrayForms) {
  // Leaving `actions` out gives an empty list, whereas an explicit null is refused in the table
  // below.
  EXPECT_TRUE(read<Card>(card_with(R"(,"updatedAt":1)")).actions.empty());
  // Keys match by exact case, so `Id` is an unknown key and `id` is missing; unknown keys are
  // skipped whatever they hold. The array form goes by position: id, body, actions, updatedAt.
  // With two elements the message says length 3, not 2, because `actions` has a default and the
  // first element really lacking is the fourth, at index 3.
  check_reads<Card>({
      {card_with(R"(,"updatedAt":1,"actions":null)"), "invalid type: null, expected a sequence"},
      {"{}", "missing field `id`"},
      {R"({"id":"card-1"})", "missing field `body`"},
      {card_with(""), "missing field `updatedAt`"},
      {card_with(R"(,"updatedAt":1,"actions":[],"actions":[])"), "duplicate field `actions`"},
      {R"({"Id":"card-1","body":)" + kBody + R"(,"UpdatedAt":1,"updatedAt":1})", "missing field `id`"},
      {card_with(R"(,"updatedAt":1,"extra":{"deep":[1,{"x":null}]})"), kRead},
      {R"(["card-1",)" + kBody + "]", "invalid length 3, expected struct Card with 4 elements"},
      {R"(["card-1",)" + kBody + ",5]", "invalid type: integer `5`, expected a sequence"},
      {R"(["card-1",)" + kBody + ",[],5]", kRead},
      {R"(["card-1",)" + kBody + ",[],5,null]", "trailing characters"},
      {card_with(R"(,"updatedAt":"2026-12-16")"), kRead},
  });
  // A plain date is accepted for a time and means the same instant as parsing it directly.
  EXPECT_EQ(read<Card>(card_with(R"(,"updatedAt":"2026-12-16")")).updated_at, *core::Timestamp::parse("2026-12-16"));
}

TEST(CardRead, Actions) {
  // `input` must be present, but null is a proper value for it; leaving the key out is an error,
  // as the table shows.
  const std::string action = R"({"label":"Go","tool":"market.pull_trades","input":null})";
  const auto read_one = read<Card>(action_card(action));
  ASSERT_EQ(read_one.actions.size(), 1u);
  EXPECT_TRUE(read_one.actions[0].input.is_null());
  EXPECT_FALSE(read_one.actions[0].primary);
  EXPECT_TRUE(json::to_text(read_one).find(R"({"label":"Go","tool":"market.pull_trades","input":null,"primary":false})") !=
              std::string::npos);
  // In the array form too the last element, `primary`, may be left out and is then false.
  EXPECT_FALSE(read<Card>(action_card(R"(["Go","t",{}])")).actions[0].primary);
  // `primary` takes a JSON boolean and nothing that resembles one: 1, "true" and null are refused.
  // The default stands in for a missing key, not for null. In the last case the second action is
  // also the first bad one, so its missing `tool` is reported and not the faults of the third.
  check_reads<Card>({
      {action_card(R"({"label":"Go","tool":"t","input":1,"primary":1})"), "invalid type: integer `1`, expected a boolean"},
      {action_card(R"({"label":"Go","tool":"t","input":1,"primary":"true"})"),
       R"(invalid type: string "true", expected a boolean)"},
      {action_card(R"({"label":"Go","tool":"t","input":1,"primary":null})"), "invalid type: null, expected a boolean"},
      {action_card(R"({"label":"Go","tool":"t"})"), "missing field `input`"},
      {action_card(R"({"label":"Go","input":1})"), "missing field `tool`"},
      {action_card(R"(["Go","t"])"), "invalid length 2, expected struct CardAction with 4 elements"},
      {action_card(R"(["Go","t",1,true,5])"), "trailing characters"},
      {action_card(R"(5)"), "invalid type: integer `5`, expected struct CardAction"},
      // The first failing action decides.
      {action_card(R"({"label":"Go","tool":"t","input":1},{"label":"Go"},{"primary":1})"), "missing field `tool`"},
  });
  // A nested input comes back member for member.
  const std::string nested = R"({"label":"Go","tool":"t","input":{"z":[1,2.5,{"b":null,"a":"x"}],"a":{"c":{"d":[]}}},"primary":true})";
  const auto card = read<Card>(action_card(nested));
  EXPECT_EQ(json::to_text(card.actions.at(0)),
            R"({"label":"Go","tool":"t","input":{"a":{"c":{"d":[]}},"z":[1,2.5,{"a":"x","b":null}]},"primary":true})");
}

// A card kept in a transcript is nested in a tagged event, itself read buffered: there the
// body's tag may also be given by its position.
struct CardEventBody {
  Card card;
};
// Describes the wrapper as the `Card` variant of `Event` with one field. The unnamed `Tag`
// argument merely selects the overload, and the record is built once and then shared.
const json::Record& json_decl(json::Tag<CardEventBody>) {
  static const json::Record r = json::struct_variant<CardEventBody>("Event", "Card").field("card", &CardEventBody::card);
  return r;
}
using CardEvent = std::variant<CardEventBody>;
// An event names its variant under `type`, and the word `card` stands for the wrapper above.
const json::Union& json_decl(json::Tag<CardEvent>) {
  static const json::Union u = json::tagged_union<CardEvent>("Event", "type").variant<CardEventBody>("card");
  return u;
}

// A complete, valid report. The helpers below change it by replacing exact pieces of this text, so
// a change of spelling or spacing here has to be made in their arguments too.
const std::string kReport =
    R"({"kind":"trading_session","date":"2026-12-16","accountId":"paper-main","accountName":"Paper",)"
    R"("environment":"paper","startedAt":1,"endedAt":2,"trades":[],"netPnl":0,"log":"l","issues":[]})";

// The same integer tag is accepted or refused depending on where the body is read: inside an event
// it stands for a position, directly it must be a name.
TEST(CardRead, BodyTagsByNameAndInsideABufferedEventByPosition) {
  std::string report_by_index = kReport;
  // 17 is the length of the word with its two quotes. Position 1 is the report, as the data
  // coverage body is position 0.
  report_by_index.replace(report_by_index.find(R"("trading_session")"), 17, "1");
  auto event = [](const std::string& body) {
    return R"({"type":"card","card":{"id":"c","body":)" + body + R"(,"updatedAt":1}})";
  };
  auto e = read<CardEvent>(event(report_by_index));
  EXPECT_TRUE(std::holds_alternative<TradingSessionReport>(std::get<CardEventBody>(e).card.body));
  std::string two = report_by_index;
  // Two kinds of body exist, so 2 is the first position out of range. The 8 is the length of the
  // replaced text.
  two.replace(two.find(R"("kind":1)"), 8, R"("kind":2)");
  EXPECT_EQ(refusal<CardEvent>(event(two)), "invalid value: integer `2`, expected variant index 0 <= i < 2");
  // Read directly, the tag must be the exact word, in lower case and given once. An empty array
  // counts as a body without a tag, while a bare number is not a body at all.
  check_reads<CardBody>({
      {report_by_index, "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"Data_coverage"})", "unknown variant `Data_coverage`, expected `data_coverage` or `trading_session`"},
      {R"({"symbol":"ES"})", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"kind":"trading_session","kind":"trading_session"})", "duplicate field `kind`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum CardBody"},
  });
}

// ---- The data coverage body ----

const std::string kDay = R"({"date":"d","contract":"ESH6","prints":"saved","bars":"missing"})";
// Holds the eight keys that a download cannot do without; those left out are optional or have a
// default.
const std::string kDownload =
    R"({"pullId":"p","state":"running","days":4,"done":1,"failed":0,"outOfReach":0,"piecesDone":2,"pieces":26})";

// As with `card_with`, `members` starts with its own comma, and an empty string leaves `days` out.
std::string coverage(std::string_view members) {
  return R"({"kind":"data_coverage","symbol":"NQ","scope":"rth","from":"a","to":"b")" + std::string(members) + "}";
}
// `day` may be several days joined by commas.
std::string with_day(std::string_view day) { return coverage(std::string(R"(,"days":[)") + std::string(day) + "]"); }
std::string with_download(std::string_view download) {
  return coverage(std::string(R"(,"days":[],"download":)") + std::string(download));
}
// Replaces the first place where `from` occurs in `kDownload`. The text must be there, as
// `replace` throws when `find` has found nothing. A key is added by replacing a member with itself
// plus the new one.
std::string download_with(std::string_view from, std::string_view to) {
  std::string d = kDownload;
  d.replace(d.find(from), from.size(), to);
  return with_download(d);
}

TEST(CoverageRead, DaysAndTheirDefaults) {
  // `kDay` has no `outOfReach` and no `note`, and the coverage has no `download`; the checks that
  // follow look at what stands in for them.
  const auto body = read<CardBody>(with_day(kDay));
  const auto& cov = std::get<DataCoverage>(body);
  ASSERT_EQ(cov.days.size(), 1u);
  EXPECT_FALSE(cov.days[0].out_of_reach);
  EXPECT_FALSE(cov.days[0].note);
  EXPECT_FALSE(cov.download);
  // For the download an explicit null means the same as a missing key.
  EXPECT_FALSE(std::get<DataCoverage>(read<CardBody>(with_download("null"))).download);
  // Written back, the day carries all six keys and the coverage its download.
  EXPECT_EQ(json::to_text(body),
            R"({"kind":"data_coverage","symbol":"NQ","scope":"rth","from":"a","to":"b","days":[{"date":"d",)"
            R"("contract":"ESH6","prints":"saved","bars":"missing","outOfReach":false,"note":null}],"download":null})");
  // The array form starts with the tag, followed by the fields in declaration order. Here the
  // download is left out, and so are the last two fields of the day.
  EXPECT_EQ(std::get<DataCoverage>(read<CardBody>(R"(["data_coverage","NQ","rth","a","b",[["d","c","saved","saved"]]])"))
                .days.size(),
            1u);
  const std::string later_day = R"({"date":"e","contract":"ESH6","prints":"Saved","bars":"missing"})";
  // A state such as `saved` may also be written as a map with that one key, whose value must be
  // null or an empty map. The name is checked before the value: {"Saved":1} is reported as an
  // unknown variant, not for its 1. Where several keys are missing, the first in declaration order
  // is named, so the body without `scope` and `to` reports `scope`.
  check_reads<CardBody>({
      {coverage(R"(,"days":[])"), kRead},
      {coverage(""), "missing field `days`"},
      {coverage(R"(,"days":null)"), "invalid type: null, expected a sequence"},
      {R"({"kind":"data_coverage","symbol":"NQ","from":"a","days":[]})", "missing field `scope`"},
      {with_day(R"({"date":"d","contract":"c","prints":"saved","bars":"saved","outOfReach":0})"),
       "invalid type: integer `0`, expected a boolean"},
      {with_day(R"({"date":"d","contract":"c","prints":"saved","bars":"saved","outOfReach":null})"),
       "invalid type: null, expected a boolean"},
      {with_day(R"({"date":"d","contract":"c","prints":{"saved":{}},"bars":{"saved":null},"x":[1]})"), kRead},
      {with_day(R"({"date":"d","contract":"c","prints":{"saved":[]},"bars":"saved"})"),
       "invalid type: sequence, expected unit"},
      {with_day(R"({"date":"d","contract":"c","prints":{"Saved":1},"bars":"saved"})"),
       "unknown variant `Saved`, expected one of `saved`, `partial`, `missing`"},
      {with_day(R"({"date":"d","contract":"c","prints":{"saved":null,"partial":null},"bars":"saved"})"),
       "invalid value: map, expected map with a single key"},
      // The first failing day decides.
      {with_day(kDay + "," + later_day + R"(,{"date":"f"})"),
       "unknown variant `Saved`, expected one of `saved`, `partial`, `missing`"},
      {with_day(R"(["d","c","saved"])"), "invalid length 3, expected struct CoverageDay with 6 elements"},
  });
}

TEST(CoverageRead, Download) {
  // Copied out, because the body that holds the download is a temporary.
  const auto bare = *std::get<DataCoverage>(read<CardBody>(with_download(kDownload))).download;
  EXPECT_FALSE(bare.current || bare.eta_seconds || bare.waiting_for || bare.waiting_why);
  // The counters are unsigned, so a sum of 0 stands for three zeros.
  EXPECT_EQ(bare.fetching + bare.fetched + bare.later, 0u);
  EXPECT_FALSE(bare.auto_started);
  EXPECT_EQ(bare.pieces, 26u);
  // Stops after `waitingFor`. The elements behind it may be left out, but `waitingFor` itself
  // needs its place, if only as null: the first case below has ten elements and is refused.
  const std::string eleven = R"(["p","done",4,4,0,0,null,0,0,null,null])";
  const auto short_form = *std::get<DataCoverage>(read<CardBody>(with_download(eleven))).download;
  EXPECT_EQ(short_form.state, PullState::done);
  EXPECT_FALSE(short_form.auto_started);
  const std::string u32 = "expected u32";
  // Counts must be whole numbers from 0 to 4294967295. Here -1 and 4294967296 are wrong values,
  // while 3.0 is a wrong type even though it is whole. `fetching` and `auto` may be missing but
  // not null. The length message for 17 elements differs from the `trailing characters` a card
  // itself gives, because the body is read from a buffer whose length is known.
  check_reads<CardBody>({
      {with_download(R"(["p","done",4,4,0,0,null,0,0,null])"),
       "invalid length 10, expected struct CoverageDownload with 16 elements"},
      {with_download(R"(["p","done",4,4,0,0,null,0,0,null,null,null,0,0,0,false,1])"),
       "invalid length 17, expected 16 elements in sequence"},
      {download_with(R"("pieces":26)", R"("x":1)"), "missing field `pieces`"},
      {download_with(R"("piecesDone":2,)", ""), "missing field `piecesDone`"},
      {download_with(R"("days":4)", R"("days":-1)"), "invalid value: integer `-1`, " + u32},
      {download_with(R"("days":4)", R"("days":4294967296)"), "invalid value: integer `4294967296`, " + u32},
      {download_with(R"("days":4)", R"("days":3.0)"), "invalid type: floating point `3.0`, " + u32},
      {download_with(R"("days":4)", R"("days":1.5)"), "invalid type: floating point `1.5`, " + u32},
      {download_with(R"("days":4)", R"("days":4,"fetching":null)"), "invalid type: null, " + u32},
      {download_with(R"("days":4)", R"("days":4,"auto":null)"), "invalid type: null, expected a boolean"},
      {download_with(R"("days":4)", R"("days":4,"etaSeconds":-1)"), "invalid value: integer `-1`, expected u64"},
      {download_with(R"("running")", R"("paused")"),
       "unknown variant `paused`, expected one of `running`, `cancelled`, `done`"},
      {download_with(R"("running")", R"({"done":{}})"), kRead},
  });
  // Reads back `etaSeconds` alone, from a download that is otherwise valid.
  auto eta = [&](std::string_view v) {
    return std::get<DataCoverage>(read<CardBody>(download_with(R"("days":4)", R"("days":4,"etaSeconds":)" + std::string(v))))
        .download->eta_seconds;
  };
  // Zero seconds left is a value and must not be taken for an unknown time, neither here nor when
  // written below.
  EXPECT_EQ(eta("0"), std::optional<std::uint64_t>(0));
  EXPECT_EQ(eta("null"), std::nullopt);
  CoverageDownload zero;
  zero.eta_seconds = 0;
  // The comma in the searched text makes sure the number ends after the 0.
  EXPECT_NE(json::to_text(zero).find(R"("etaSeconds":0,)"), std::string::npos);
}

// ---- The trading session report body ----

std::string report_with(std::string_view from, std::string_view to) {
  std::string r = kReport;
  r.replace(r.find(from), from.size(), to);
  return r;
}

// Leaves out the exit price, the multiple and the closing time, the three fields a trade may lack.
// The whole numbers for `qty` and `netPnl` are there to be read as doubles.
const std::string kTrade =
    R"({"id":"t1","symbol":"MNQ","side":"buy","qty":1,"entryPrice":21000.25,"priceDecimals":2,"netPnl":12,"openedAt":5})";
// Fills the report's empty list, so an error comes from the trade alone.
std::string with_trade(std::string_view trade) {
  return report_with(R"("trades":[])", std::string(R"("trades":[)") + std::string(trade) + "]");
}
std::string trade_with(std::string_view from, std::string_view to) {
  std::string t = kTrade;
  t.replace(t.find(from), from.size(), to);
  return with_trade(t);
}

TEST(ReportRead, KeysNumbersAndLists) {
  const auto body = read<CardBody>(kReport);
  const auto& r = std::get<TradingSessionReport>(body);
  EXPECT_TRUE(r.trades.empty() && r.issues.empty());
  EXPECT_EQ(r.environment, core::Environment::paper);
  // Written back: the ten keys in order, the whole amount as a double.
  EXPECT_EQ(json::to_text(body), report_with(R"("netPnl":0)", R"("netPnl":0.0)"));
  // A copy, since the report it comes from does not outlive this statement.
  const auto trade = std::get<TradingSessionReport>(read<CardBody>(with_trade(kTrade))).trades.at(0);
  EXPECT_EQ(trade.net_pnl, 12.0);
  EXPECT_FALSE(trade.exit_price || trade.r_multiple || trade.closed_at);
  EXPECT_NE(json::to_text(trade).find(R"("netPnl":12.0,)"), std::string::npos);
  // A time given as a date is written back as nanoseconds: 2026-12-16 is 1797379200 seconds after
  // 1970, followed by nine zeros.
  const auto started = std::get<TradingSessionReport>(read<CardBody>(report_with(R"("startedAt":1)", R"("startedAt":"2026-12-16")")));
  EXPECT_EQ(started.started_at, *core::Timestamp::parse("2026-12-16"));
  EXPECT_NE(json::to_text(CardBody{started}).find(R"("startedAt":1797379200000000000,)"), std::string::npos);
  // The quotes matter: with them the text matches the environment, not `paper-main` or `Paper`.
  EXPECT_EQ(std::get<TradingSessionReport>(read<CardBody>(report_with(R"("paper")", R"("funded")"))).environment,
            core::Environment::funded);
  // The largest value that fits; the table below refuses the next one.
  EXPECT_EQ(std::get<TradingSessionReport>(read<CardBody>(trade_with(R"("priceDecimals":2)", R"("priceDecimals":4294967295)")))
                .trades[0]
                .price_decimals,
            4294967295u);

  const std::string u32 = "expected u32";
  // The date is free text, so "someday" is accepted, and `Date` is just an unknown key. A missing
  // key is reported in declaration order: without both `side` and `qty` the message names `side`.
  // In the array form the tag is taken off first, which is why an array with nothing but the tag
  // has length 0. Null is accepted for the three optional trade fields and refused for `netPnl`.
  check_reads<CardBody>({
      {report_with(R"(,"log":"l")", ""), "missing field `log`"},
      {R"({"kind":"trading_session","accountId":"a","accountName":"A","environment":"paper","startedAt":1,)"
       R"("endedAt":2,"trades":[],"netPnl":0,"log":"l"})",
       "missing field `date`"},
      {R"({"kind":"trading_session"})", "missing field `date`"},
      {R"(["trading_session"])", "invalid length 0, expected struct TradingSessionReport with 10 elements"},
      {report_with(R"("netPnl":0)", R"("netPnl":null)"), "invalid type: null, expected f64"},
      {report_with(R"("netPnl":0)", R"("netPnl":0,"netPnl":0)"), "duplicate field `netPnl`"},
      {report_with(R"("trades":[])", R"("trades":null)"), "invalid type: null, expected a sequence"},
      {report_with(R"("trades":[])", R"("trades":{})"), "invalid type: map, expected a sequence"},
      {report_with(R"("trades":[])", R"("trades":["t1"])"), R"(invalid type: string "t1", expected struct SessionTrade)"},
      {report_with(R"("issues":[])", R"("issues":[5])"), "invalid type: integer `5`, expected struct SessionIssue"},
      {report_with(R"("paper")", R"("demo")"),
       "unknown variant `demo`, expected one of `paper`, `sim`, `eval`, `funded`, `live`"},
      {report_with(R"("date":"2026-12-16")", R"("date":"someday","Date":1,"note":[])"), kRead},
      {trade_with(R"("side":"buy",)", ""), "missing field `side`"},
      {trade_with(R"("side":"buy","qty":1,)", ""), "missing field `side`"},
      {trade_with(R"("qty":1)", R"("qty":"1")"), R"(invalid type: string "1", expected f64)"},
      {trade_with(R"("netPnl":12)", R"("netPnl":null)"), "invalid type: null, expected f64"},
      {trade_with(R"("netPnl":12)", R"("netPnl":12,"exitPrice":null,"rMultiple":null,"closedAt":null)"), kRead},
      {trade_with(R"("priceDecimals":2)", R"("priceDecimals":2.0)"), "invalid type: floating point `2.0`, " + u32},
      {trade_with(R"("priceDecimals":2)", R"("priceDecimals":-1)"), "invalid value: integer `-1`, " + u32},
      {trade_with(R"("priceDecimals":2)", R"("priceDecimals":4294967296)"),
       "invalid value: integer `4294967296`, " + u32},
  });
}

TEST(ReportRead, SidesAndIssues) {
  // A side may be the bare word or a map with that word as its one key and null or an empty map as
  // its value.
  for (const char* side : {R"("sell")", R"({"sell":null})", R"({"sell":{}})"}) {
    const auto r = read<CardBody>(trade_with(R"("buy")", side));
    EXPECT_EQ(std::get<TradingSessionReport>(r).trades.at(0).side, core::Side::sell) << side;
  }
  // With two variants the message joins them by `or`; the longer `expected one of` list is used
  // from three on. A number is not taken as a position here, and a map with both sides is refused
  // for its two keys, even though each is a known word.
  check_reads<CardBody>({
      {trade_with(R"("buy")", R"("Sell")"), "unknown variant `Sell`, expected `buy` or `sell`"},
      {trade_with(R"("buy")", "1"), "invalid type: integer `1`, expected string or map"},
      {trade_with(R"("buy")", R"({"sell":1})"), "invalid type: integer `1`, expected unit"},
      {trade_with(R"("buy")", R"({"buy":null,"sell":null})"), "invalid value: map, expected map with a single key"},
  });
  // Puts one issue into an otherwise valid report and returns the list by value, so it outlives
  // the report.
  auto issue = [](std::string_view i) {
    return std::get<TradingSessionReport>(read<CardBody>(report_with(R"("issues":[])", std::string(R"("issues":[)") + std::string(i) + "]"))).issues;
  };
  // The order is title, detail, from, url and the reason for not filing. A null in fourth place
  // leaves the url empty.
  const auto five = issue(R"(["t","d","analyst",null,"no repository"])");
  ASSERT_EQ(five.size(), 1u);
  EXPECT_FALSE(five[0].url);
  EXPECT_EQ(five[0].not_filed, "no repository");
  EXPECT_FALSE(issue(R"(["t","d","corvane",null,null])")[0].not_filed);
  // The last two may be null, but in the array form their places must be filled: three or four
  // elements are too few, six too many. In the object form `from` is required like the title and
  // the detail.
  check_reads<CardBody>({
      {report_with(R"("issues":[])", R"("issues":[["t","d","analyst",null]])"),
       "invalid length 4, expected struct SessionIssue with 5 elements"},
      {report_with(R"("issues":[])", R"("issues":[["t","d","analyst"]])"),
       "invalid length 3, expected struct SessionIssue with 5 elements"},
      {report_with(R"("issues":[])", R"("issues":[["t","d","analyst",null,null,null]])"),
       "invalid length 6, expected 5 elements in sequence"},
      {report_with(R"("issues":[])", R"("issues":[{"title":"t","detail":"d"}])"), "missing field `from`"},
  });
}

// Both fields are wrong in the same way, and the number in the message tells which one was read
// first.
TEST(ReportRead, ATreeIsReadInTheByteOrderOfItsKeys) {
  // A card that travels as a tool's output is a value tree: its keys come in byte order,
  // so of two bad values the one under the smaller key is met first.
  auto tree = json::parse(report_with(R"("date":"2026-12-16","accountId":"paper-main")", R"("date":1,"accountId":2)"));
  ASSERT_TRUE(tree);
  auto r = json::from_value<CardBody>(*tree);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid type: integer `2`, expected a string");
  // Read from text, the body keeps the order written.
  EXPECT_EQ(refusal<CardBody>(report_with(R"("date":"2026-12-16","accountId":"paper-main")", R"("date":1,"accountId":2)")),
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace corvane::host
