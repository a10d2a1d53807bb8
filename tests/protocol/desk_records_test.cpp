// JSON forms of the desk's records: areas and views, tiles and tile kinds, dock and tile
// requests, the Trade panel and watchlists. What reads and what is refused, how they are
// written, and the schema shapes callers rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "protocol/io.hpp"
#include "protocol/surfaces.hpp"
#include "protocol/trade_panel.hpp"
#include "protocol/watchlists.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::read;
using corvane::testing::value_refusal;
using corvane::testing::written;

// Whether `text` reads as T ("ok"), or the reader's message.
template <class T>
std::string reads(std::string_view text) {
  // value_refusal hands back either the reader's complaint or the marker "<accepted>". The marker
  // becomes "ok" here, and a complaint passes through untouched, so a table row has to spell out
  // the full message to match.
  std::string message = value_refusal<T>(text);
  return message == "<accepted>" ? "ok" : message;
}

// One row of the table below. Each row reads a different type, so the templated call is wrapped in
// a std::function to let all rows share one vector. Nothing is read while the table is being
// built; the loop at the end calls run.
struct ReadCase {
  const char* what;
  std::function<std::string()> run;
  // Either "ok" or the reader's whole message, compared for exact equality.
  std::string expected;
};

// Two kinds of refusal meet here: a key or word the type does not know, and a required key left
// out. "{}" therefore reads for inputs whose fields are all optional, while the move input names
// its missing `to` and the open input its missing `kind`.
TEST(DeskInputs, ReadOrRefuse) {
  // The wording depends on how many words are possible: two give "expected `split` or `tab`",
  // three or more give "expected one of", and a type without fields says "there are no fields".
  // Words are matched exactly, so "Desk", "YTD" and "center" are refused. A number where an enum
  // is due reports "expected string or map", since an enum can also be written as an object with
  // one key. Lists in the messages follow a fixed order, so adding or reordering a field or a word
  // changes the rows that quote it.
  const std::vector<ReadCase> cases = {
      {"{} tile", [] { return reads<WorkspaceTileInput>("{}"); }, "ok"},
      {"{} set view", [] { return reads<WorkspaceSetViewInput>("{}"); }, "ok"},
      {"{} maximize", [] { return reads<WorkspaceMaximizeTileInput>("{}"); }, "ok"},
      {"{} list tiles", [] { return reads<WorkspaceListTilesInput>("{}"); }, "ok"},
      {"{} move", [] { return reads<WorkspaceMoveTileInput>("{}"); }, "missing field `to`"},
      {"{} open", [] { return reads<WorkspaceOpenTileInput>("{}"); }, "missing field `kind`"},
      {"markets tile", [] { return reads<WorkspaceTileInput>(R"({"kind":"markets"})"); }, "ok"},
      {"markets open", [] { return reads<WorkspaceOpenTileInput>(R"({"kind":"markets"})"); }, "ok"},
      {"watchlist open", [] { return reads<WorkspaceOpenTileInput>(R"({"kind":"watchlist"})"); },
       "unknown variant `watchlist`, expected one of `chart`, `trade`, `analyst`, `markets`, `positions`, `accounts`, "
       "`alerts`, `dom`, `tape`, `journal`, `indicators`, `copy`"},
      {"chat open", [] { return reads<WorkspaceOpenTileInput>(R"({"kind":"chat"})"); },
       "unknown variant `chat`, expected one of `chart`, `trade`, `analyst`, `markets`, `positions`, `accounts`, "
       "`alerts`, `dom`, `tape`, `journal`, `indicators`, `copy`"},
      {"to centre", [] { return reads<WorkspaceMoveTileInput>(R"({"to":"centre"})"); }, "ok"},
      {"to popout", [] { return reads<WorkspaceMoveTileInput>(R"({"to":"popout","kind":"dom"})"); }, "ok"},
      {"to center", [] { return reads<WorkspaceMoveTileInput>(R"({"to":"center"})"); },
       "unknown variant `center`, expected one of `centre`, `left`, `right`, `bottom`, `floating`, `popout`"},
      {"link text", [] { return reads<WorkspaceOpenTileInput>(R"({"kind":"dom","link":"2"})"); }, "ok"},
      {"link number", [] { return reads<WorkspaceOpenTileInput>(R"({"kind":"dom","link":2})"); },
       "invalid type: integer `2`, expected a string"},
      {"placement window", [] { return reads<WorkspaceOpenTileInput>(R"({"kind":"chart","placement":"window"})"); },
       "unknown variant `window`, expected `split` or `tab`"},
      {"focus null", [] { return reads<WorkspaceSetViewInput>(R"({"focus":null})"); }, "ok"},
      {"unknown key", [] { return reads<WorkspaceSetViewInput>(R"({"top":true})"); },
       "unknown field `top`, expected one of `left`, `right`, `bottom`, `shareInterval`, `focus`, `layoutId`"},
      {"preset text", [] { return reads<WorkspaceApplyPresetInput>(R"({"preset":"1"})"); }, "ok"},
      {"preset number", [] { return reads<WorkspaceApplyPresetInput>(R"({"preset":1})"); },
       "invalid type: integer `1`, expected string or map"},
      {"preset 2x2", [] { return reads<WorkspaceApplyPresetInput>(R"({"preset":"2x2"})"); },
       "unknown variant `2x2`, expected one of `1`, `2h`, `2v`, `3`, `4`, `6`, `trade`, `scalp`, `analyse`, "
       "`review`, `reset`"},
      {"settings any", [] { return reads<WorkspaceSetTileSettingsInput>(R"({"tileId":"dom-1","settings":[1]})"); },
       "ok"},
      {"settings missing", [] { return reads<WorkspaceSetTileSettingsInput>(R"({"tileId":"dom-1"})"); },
       "missing field `settings`"},
      {"link all", [] { return reads<ChartSetLinkInput>(R"({"all":true})"); }, "ok"},
      {"viewport", [] { return reads<ChartSetViewportInput>(R"({"from":"2026-12-16","lastBars":300})"); }, "ok"},
      {"viewport bars", [] { return reads<ChartSetViewportInput>(R"({"lastBars":-1})"); },
       "invalid value: integer `-1`, expected u32"},
      // Areas.
      {"area only", [] { return reads<UiShowAreaInput>(R"({"area":"journal"})"); }, "ok"},
      {"area Desk", [] { return reads<UiShowAreaInput>(R"({"area":"Desk"})"); },
       "unknown variant `Desk`, expected one of `desk`, `markets`, `agents`, `indicators`, `research`, `journal`, "
       "`copy`, `settings`, `profile`"},
      {"journal key", [] { return reads<UiShowAreaInput>(R"({"area":"journal","journal":{"page":1}})"); },
       "unknown field `page`, expected one of `section`, `tradeId`, `date`, `setupId`, `reportTab`, `groupBy`, "
       "`account`, `range`, `filter`, `sort`, `ascending`"},
      {"range ytd", [] { return reads<JournalView>(R"({"range":"ytd","filter":{}})"); }, "ok"},
      {"range upper", [] { return reads<JournalView>(R"({"range":"YTD"})"); },
       "unknown variant `YTD`, expected one of `week`, `month`, `30d`, `90d`, `ytd`, `all`"},
      {"markets futures", [] { return reads<MarketsView>(R"({"list":"futures","query":""})"); }, "ok"},
      {"moving text", [] { return reads<MarketsView>(R"({"moving":"yes"})"); },
       "invalid type: string \"yes\", expected a boolean"},
      {"show workspace", [] { return reads<UiShowWorkspaceInput>("{}"); }, "missing field `layoutId`"},
      // Trade panel.
      {"panel {}", [] { return reads<TradeSetPanelInput>("{}"); }, "ok"},
      {"panel size", [] { return reads<TradeSetPanelInput>(R"({"qty":2,"size":2})"); },
       "unknown field `size`, expected one of `tileId`, `layoutId`, `accountId`, `qty`, `sizing`, `risk`, "
       "`stopLimitTicks`, `execute`, `bracketOpen`, `rulesOpen`, `oco`"},
      {"stop dollars", [] { return reads<TradeSetPanelInput>(R"({"oco":{"stop":{"unit":"dollars"}}})"); },
       "unknown variant `dollars`, expected one of `ticks`, `points`, `usd`, `pct`"},
      {"offset negative", [] { return reads<TradeSetPanelInput>(R"({"oco":{"breakeven":{"offset":-101}}})"); }, "ok"},
      {"qty negative", [] { return reads<TradeSetPanelInput>(R"({"qty":-1})"); },
       "invalid value: integer `-1`, expected u32"},
      // Watchlists.
      {"list {}", [] { return reads<WatchlistsListInput>("{}"); }, "ok"},
      {"list id", [] { return reads<WatchlistsListInput>(R"({"id":"main"})"); },
       "unknown field `id`, there are no fields"},
      {"create name", [] { return reads<WatchlistsCreateInput>(R"({"name":"Metals"})"); }, "ok"},
      {"add no list", [] { return reads<WatchlistsAddInput>(R"({"instruments":["GC"]})"); }, "ok"},
      {"add none", [] { return reads<WatchlistsAddInput>("{}"); }, "missing field `instruments`"},
      {"move to", [] { return reads<WatchlistsMoveInput>(R"({"id":"main"})"); }, "missing field `to`"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The row's label is
  // streamed because every failure would otherwise point at this one line.
  for (const ReadCase& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

// Looking a kind up by name is more lenient than reading it from JSON: tile_kind_from_name takes
// "watchlist" as markets, while the open input in the table above refuses the same word. Keep the
// two apart when adding kinds.
TEST(TileKinds, NamesReadByteForByteWithTheOlderWatchlist) {
  EXPECT_EQ(tile_kind_from_name("watchlist"), OpenTileKind::markets);
  EXPECT_EQ(tile_kind_from_name("markets"), OpenTileKind::markets);
  EXPECT_EQ(tile_kind_from_name("copy"), OpenTileKind::copy);
  // Nothing is trimmed or folded to lower case: a capital letter, a trailing space or an empty
  // text gives nullopt, not a nearest match.
  for (const char* none : {"Markets", "Watchlist", "chart ", "", "Chart"}) {
    EXPECT_EQ(tile_kind_from_name(none), std::nullopt) << none;
  }
  // The alias works in one direction. A kind looked up as "watchlist" is written as "markets", so
  // the older word does not survive being written back.
  EXPECT_EQ(written(OpenTileKind::markets), R"("markets")");
  EXPECT_EQ(written(std::optional<OpenTileKind>{}), "null");
  // The older word is no kind of the schema.
  const std::string schema = json::print(json::schema_of<OpenTileKind>(json::Direction::input));
  // The search runs over the whole printed schema, so the older word would also be caught inside a
  // description, not just among the listed values.
  EXPECT_EQ(schema.find("watchlist"), std::string::npos);
}

TEST(DockRequests, AreWrittenWholeAndReadWithTheirNulls) {
  // Filled by position: id, op, tile id, kind, preset, settings, place. Several neighbours are
  // optional, so a field inserted in the middle can shift these values onto the wrong members,
  // possibly without a compile error.
  DockRequest close{"op-8", DockOp::close, std::nullopt, OpenTileKind::dom, std::nullopt, std::nullopt, std::nullopt};
  // Keys come out in member order, and empty members are written as null instead of being left
  // out. A receiver can count on seven keys whatever the op is.
  EXPECT_EQ(written(close),
            R"({"id":"op-8","op":"close","tileId":null,"kind":"dom","preset":null,"settings":null,"place":null})");
  EXPECT_EQ(read<DockRequest>(R"({"id":"op-9","op":"move","place":"left"})"),
            (DockRequest{"op-9", DockOp::move, std::nullopt, std::nullopt, std::nullopt, std::nullopt, TilePlace::left}));
  // Only id and op are given on both sides. The members left out of the braces take their
  // defaults, and the comparison shows that absent keys leave the same state behind as written
  // nulls.
  EXPECT_EQ(read<DockRequest>(R"({"id":"op-10","op":"focus"})"), (DockRequest{"op-10", DockOp::focus}));
  EXPECT_EQ(value_refusal<DockRequest>(R"({"id":"op-9"})"), "missing field `op`");
  // "centre" is a word for a place, not for an op, so it is refused here although the move input
  // accepts it as `to`.
  EXPECT_EQ(value_refusal<DockRequest>(R"({"id":"op-9","op":"centre"})"),
            "unknown variant `centre`, expected one of `close`, `focus`, `preset`, `settings`, `move`, `view`, "
            "`maximize`, `viewport`, `drawings`, `trade`");

  // find returns a pointer into the schema, which here is a temporary that dies at the end of this
  // statement. Copying the value out keeps props valid for the lines below; a reference would
  // dangle.
  const json::Value props = *json::schema_of<DockRequest>(json::Direction::input).find("properties");
  // ASSERT stops the test before the next line dereferences a null pointer.
  ASSERT_NE(props.find("place")->find("default"), nullptr);
  EXPECT_TRUE(props.find("place")->find("default")->is_null());
  // These four may be left out just as `place` may, yet their schemas carry no default at all. The
  // null default belongs to `place` alone among the five, and this holds the difference in
  // position.
  for (const char* key : {"tileId", "kind", "preset", "settings"}) EXPECT_EQ(props.find(key)->find("default"), nullptr) << key;

  // A DOM that follows the active chart.
  TileRequest dom{"open-7", OpenTileKind::dom, {}};
  // With empty params, just instrument and link appear, both as null. The other members of the
  // five-element struct are left out when empty, unlike in DockRequest, where nulls are written
  // throughout.
  EXPECT_EQ(written(dom), R"({"id":"open-7","kind":"dom","params":{"instrument":null,"link":null}})");
  // An unknown key is dropped here, whereas the inputs in the table above refuse one. A request
  // with extra keys still reads, and the result equals empty params.
  EXPECT_EQ(read<TileRequestParams>(R"({"pane":1})"), TileRequestParams{});
  // settings takes any JSON value, even a bare number; its shape is not checked at this level.
  EXPECT_EQ(read<TileRequestParams>(R"({"settings":5,"placement":"tab"})").settings, json::Value(5));
  // In array form the first two positions must be present, even if null, and the rest may be left
  // off. One element is therefore refused, with a message that counts all five.
  EXPECT_EQ(read<TileRequestParams>("[null, null]"), TileRequestParams{});
  EXPECT_EQ(value_refusal<TileRequestParams>("[null]"),
            "invalid length 1, expected struct TileRequestParams with 5 elements");
  EXPECT_EQ(value_refusal<TileRequestParams>(R"({"link":2})"), "invalid type: integer `2`, expected a string");

  WorkspaceDockOutput out{"default", 8, close};
  // The first 45 characters end right after `"request":`, so the nested request, already covered
  // above, is not repeated. The count relies on a one-digit revision and the name "default";
  // changing either moves the cut.
  EXPECT_EQ(written(out).substr(0, 45), R"({"layoutId":"default","revision":8,"request":)");
}

TEST(DeskOutputs, WriteEveryKeyTheirPartsSay) {
  // An empty view writes all eleven keys as null, in the same order in which the unknown-field
  // message for `page` lists them.
  EXPECT_EQ(written(JournalView{}),
            R"({"section":null,"tradeId":null,"date":null,"setupId":null,"reportTab":null,"groupBy":null,)"
            R"("account":null,"range":null,"filter":null,"sort":null,"ascending":null})");
  EXPECT_EQ(written(MarketsView{.list = MarketsList::futures}),
            R"({"list":"futures","watchlist":null,"connection":null,"query":null,"moving":null,"instrument":null})");
  EXPECT_EQ(written(UiShowAreaOutput{UiArea::markets, std::nullopt}), R"({"area":"markets","previous":null})");
  EXPECT_EQ(written(UiShowWorkspaceOutput{"research", std::nullopt}), R"({"layoutId":"research","previous":null})");

  TicketView ticket;
  // risk is a floating-point field, so the whole number 250 is written as 250.0. stopLimitTicks is
  // an integer and stays 2. The other values in the expected text are the ticket's own defaults,
  // such as a qty of 1 and an open bracket.
  ticket.risk = 250;
  ticket.stop_limit_ticks = 2;
  EXPECT_EQ(written(ticket),
            R"({"accountId":null,"qty":1,"sizing":"qty","risk":250.0,"stopLimitTicks":2,"execute":"chart",)"
            R"("bracketOpen":true,"rulesOpen":false,"own":false})");

  // The sixth member is empty and leaves no key behind, in contrast to the nulls of the views
  // above. The params object is empty but still written, as {}.
  TileInfo popout{"tape-2", "tape", "Tape", TilePlace::popout, true, std::nullopt, json::Value::object()};
  EXPECT_EQ(written(popout), R"({"tileId":"tape-2","kind":"tape","title":"Tape","place":"popout","visible":true,"params":{}})");
  // params holds JSON null here. The round trip works only because that null is written as a
  // value: a tile without the key is refused, as the next check shows. kind is plain text in this
  // record, so a word like "x" is not what gets refused there.
  TileInfo old{"w-1", "markets", "Markets", TilePlace::left, false, "g1", json::Value()};
  EXPECT_EQ(read<TileInfo>(written(old)), old);
  EXPECT_EQ(value_refusal<TileInfo>(R"({"tileId":"w","kind":"x","title":"t","place":"left","visible":true})"),
            "missing field `params`");
  // Empty lists are written as [], never as null or as a missing key, so a reader can loop over
  // them without a check.
  EXPECT_EQ(written(WorkspaceTilesOutput{"default", 3, {}, {}}),
            R"({"layoutId":"default","revision":3,"tiles":[],"collapsed":[]})");

  // A stored list tolerates an unknown key and a missing `symbols`, which reads as empty. Writing
  // it back drops the first and adds the second, so the text can change although the list does
  // not.
  const auto list = read<Watchlist>(R"({"id":"main","name":"Main","extra":1})");
  EXPECT_TRUE(list.symbols.empty());
  EXPECT_EQ(written(list), R"({"id":"main","name":"Main","symbols":[]})");
}

TEST(TradePanelInputs, NullReadsAsNotGivenAndTheLegsKeepTheirShape) {
  // Once read, a null and a key left out cannot be told apart, so code that handles this input
  // cannot treat null as a request to clear the quantity.
  EXPECT_EQ(read<TradeSetPanelInput>(R"({"qty":null})"), read<TradeSetPanelInput>("{}"));
  const auto stop_only = read<TradeSetPanelInput>(R"({"oco":{"stop":{"value":12}}})");
  // The leg's members are on, unit and value, in that order. Giving just a value leaves the other
  // two empty instead of filling in a default unit, and the integer 12 reads as 12.0.
  EXPECT_EQ(stop_only.oco->stop, (OcoLegInput{std::nullopt, std::nullopt, 12.0}));
  // Naming one leg does not bring the others into being; whoever applies the input can see that
  // only the stop was mentioned.
  EXPECT_FALSE(stop_only.oco->on || stop_only.oco->target || stop_only.oco->breakeven || stop_only.oco->trail);
  EXPECT_EQ(written(OcoLegInput{.on = true}), R"({"on":true,"unit":null,"value":null})");
}

TEST(DeskSchemas, EnumsListTheirPlainWordsFirstAndInputsAreClosed) {
  // Words without a description share one "enum" entry, and that entry comes first in "oneOf".
  // Words with a description follow as entries of their own.
  auto first_alternative = [](const json::Value& s) { return json::print(s.find("oneOf")->as_array()[0]); };
  EXPECT_EQ(first_alternative(json::schema_of<MarketsList>(json::Direction::input)),
            R"({"enum":["futures","stocks","crypto"],"type":"string"})");
  // One shared entry for the three plain words, plus six described words, makes seven.
  EXPECT_EQ(json::schema_of<MarketsList>(json::Direction::input).find("oneOf")->as_array().size(), 7u);
  EXPECT_EQ(first_alternative(json::schema_of<OcoUnit>(json::Direction::input)),
            R"({"enum":["ticks","points"],"type":"string"})");
  // The schema's order is not the reader's: the refusal message for a range starts with `week`,
  // but `ytd` is the plain word and so leads here.
  EXPECT_EQ(first_alternative(json::schema_of<JournalRange>(json::Direction::input)),
            R"({"enum":["ytd"],"type":"string"})");

  // Every input is closed, and its optional fields default to null.
  auto check_input = [](const char* name, const json::Value& doc, std::vector<const char*> required) {
    // Names the input in every failure below, since all calls run through the same lines.
    SCOPED_TRACE(name);
    // ASSERT returns from the lambda only, so the inputs after a failing one are still checked.
    // The lambda has to return void for this to compile.
    ASSERT_NE(doc.find("additionalProperties"), nullptr);
    EXPECT_FALSE(doc.find("additionalProperties")->as_bool());
    std::vector<std::string> req;
    // A schema may have no "required" key at all; req then stays empty and matches a call that
    // passes {}.
    if (const json::Value* r = doc.find("required")) {
      for (const auto& k : r->as_array()) req.push_back(k.as_string());
    }
    // Order counts as well as content, so {"tileId", "settings"} would not match the reverse.
    // Turning both sides into std::string compares the texts instead of the addresses of the
    // literals.
    EXPECT_EQ(req, std::vector<std::string>(required.begin(), required.end()));
    if (const json::Value* props = doc.find("properties")) {
      for (const auto& [key, prop] : props->as_object()) {
        // A required key is passed over: nothing is asked about its default. For the remaining
        // keys a missing default fails just like one that is not null.
        if (std::find(req.begin(), req.end(), key) != req.end()) continue;
        const json::Value* dflt = prop.find("default");
        EXPECT_TRUE(dflt && dflt->is_null()) << key;
      }
    }
  };
  using json::Direction;
  check_input("UiShowAreaInput", json::schema_document<UiShowAreaInput>(Direction::input), {"area"});
  check_input("JournalView", json::schema_document<JournalView>(Direction::input), {});
  check_input("MarketsView", json::schema_document<MarketsView>(Direction::input), {});
  check_input("UiShowWorkspaceInput", json::schema_document<UiShowWorkspaceInput>(Direction::input), {"layoutId"});
  check_input("WorkspaceListTilesInput", json::schema_document<WorkspaceListTilesInput>(Direction::input), {});
  check_input("WorkspaceTileInput", json::schema_document<WorkspaceTileInput>(Direction::input), {});
  check_input("WorkspaceMoveTileInput", json::schema_document<WorkspaceMoveTileInput>(Direction::input), {"to"});
  check_input("WorkspaceSetViewInput", json::schema_document<WorkspaceSetViewInput>(Direction::input), {});
  check_input("WorkspaceMaximizeTileInput", json::schema_document<WorkspaceMaximizeTileInput>(Direction::input), {});
  check_input("WorkspaceApplyPresetInput", json::schema_document<WorkspaceApplyPresetInput>(Direction::input), {"preset"});
  check_input("WorkspaceSetTileSettingsInput", json::schema_document<WorkspaceSetTileSettingsInput>(Direction::input),
              {"tileId", "settings"});
  check_input("WorkspaceOpenTileInput", json::schema_document<WorkspaceOpenTileInput>(Direction::input), {"kind"});
  check_input("ChartSetLinkInput", json::schema_document<ChartSetLinkInput>(Direction::input), {});
  check_input("ChartSetViewportInput", json::schema_document<ChartSetViewportInput>(Direction::input), {});
  check_input("TradeSetPanelInput", json::schema_document<TradeSetPanelInput>(Direction::input), {});
  // check_input looks at the top-level properties only and does not descend, so the types nested
  // in the panel input get calls of their own here.
  check_input("OcoInput", json::schema_document<OcoInput>(Direction::input), {});
  check_input("OcoLegInput", json::schema_document<OcoLegInput>(Direction::input), {});
  check_input("BreakevenInput", json::schema_document<BreakevenInput>(Direction::input), {});
  check_input("TrailInput", json::schema_document<TrailInput>(Direction::input), {});
  check_input("WatchlistsListInput", json::schema_document<WatchlistsListInput>(Direction::input), {});
  check_input("WatchlistsCreateInput", json::schema_document<WatchlistsCreateInput>(Direction::input), {"name"});
  check_input("WatchlistsRenameInput", json::schema_document<WatchlistsRenameInput>(Direction::input), {"id", "name"});
  check_input("WatchlistsDeleteInput", json::schema_document<WatchlistsDeleteInput>(Direction::input), {"id"});
  check_input("WatchlistsAddInput", json::schema_document<WatchlistsAddInput>(Direction::input), {"instruments"});
  check_input("WatchlistsRemoveInput", json::schema_document<WatchlistsRemoveInput>(Direction::input), {"instruments"});
  check_input("WatchlistsMoveInput", json::schema_document<WatchlistsMoveInput>(Direction::input), {"id", "to"});

  // A watchlist's symbols default to the empty list; the output lists it as written.
  const json::Value watchlist = json::schema_of<Watchlist>(Direction::input);
  // An absent list is legal on input and means [], which is why the default is stated here and
  // `symbols` appears as required only in the output schema checked next.
  EXPECT_EQ(json::print(*watchlist.find("properties")->find("symbols")->find("default")), "[]");
  EXPECT_EQ(json::print(*json::schema_of<Watchlist>(Direction::output).find("required")), R"(["id","name","symbols"])");
  // accountId is always written, as text or null, so the output schema has to allow both types.
  EXPECT_EQ(json::print(*json::schema_of<TicketView>(Direction::output).find("properties")->find("accountId")->find("type")),
            R"(["string","null"])");
}

}  // namespace
}  // namespace corvane::protocol
