// The desk's records read and written key for key: watchlist inputs and stored lists, the
// Trade panel change, tile and dock inputs, tile requests as the dock keeps them, the
// areas and their views, and the MCP client inputs beside them. Each table is the texts
// a caller may send and how the read ends, from the parsed value (as tool calls and
// stored values are read) and, where the wording is the same, from text too.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/drawing_tools.hpp"
#include "protocol/io.hpp"
#include "protocol/layout_tools.hpp"
#include "protocol/mcp.hpp"
#include "protocol/surfaces.hpp"
#include "protocol/theme/chart_theme.hpp"
#include "protocol/theme/theme_records.hpp"
#include "protocol/trade_panel.hpp"
#include "protocol/watchlists.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;
using corvane::testing::read;
using corvane::testing::written;

// Marks a row whose read must succeed. Any other second string in a row is the full refusal text,
// so changing a message's wording or the order of the names it lists breaks the rows that quote
// it.
const std::string ok(kAccepted);

// The tile kinds in the order a refusal lists them, appended to the `unknown variant` rows of the
// open, move and request tests. `watchlist` is not among them, and rows below rely on that. A new
// kind has to be put here at its place in the order.
constexpr const char* kTileKinds =
    "one of `chart`, `trade`, `analyst`, `markets`, `positions`, `accounts`, `alerts`, `dom`, `tape`, `journal`, "
    "`indicators`, `copy`";
// Matched whole: `2h` and `2v` are presets but a bare `2` is not, and the apply-preset rows check
// that.
constexpr const char* kPresets =
    "one of `1`, `2h`, `2v`, `3`, `4`, `6`, `trade`, `scalp`, `analyse`, `review`, `reset`";

// Both inputs, where they word the refusal alike.
template <class T>
void check_both(const std::vector<corvane::testing::ReadRow>& rows) {
  // The text reader and the value reader must agree on each row, down to the wording. A row where
  // they word the refusal differently belongs in a separate `check_value_reads` table, or it fails
  // here.
  check_reads<T>(rows);
  check_value_reads<T>(rows);
}

// ---- Watchlists ----

TEST(WatchlistCodec, InputsReadTheirKeysAndPlaces) {
  // Places run id, instruments, at. When an array is too short, the length in the refusal is the
  // index of the first required place left unfilled. For `[]` the optional id is passed over, and
  // `instruments` at index 1 is what is missing, hence length 1. `[null,["GC"]]` is enough because
  // the trailing `at` may be left out.
  check_both<WatchlistsAddInput>({
      {R"({"instruments":["GC"]})", ok},
      {"{}", "missing field `instruments`"},
      {R"({"instruments":null})", "invalid type: null, expected a sequence"},
      {R"({"instruments":["GC"],"at":null,"id":null})", ok},
      // The absent id takes its place: the array is one short of `instruments`.
      {"[]", "invalid length 1, expected struct WatchlistsAddInput with 3 elements"},
      {R"([null,["GC"]])", ok},
  });
  const auto add = read<WatchlistsAddInput>(R"({"instruments":["GC","SI"]})");
  // Printed keys come out in alphabetical order, not in the order of the places, and an unset
  // optional is written as null here and not dropped.
  EXPECT_EQ(json::print(json::to_value(add)), R"({"at":null,"id":null,"instruments":["GC","SI"]})");

  // `to` is an unsigned 32-bit place in the list: 4294967295 (2^32 - 1) is the last value accepted
  // and 4294967296 the first refused. The reader checks the type's range only and knows nothing of
  // how long the list is.
  check_both<WatchlistsMoveInput>({
      {R"({"id":"main","to":0})", ok},
      {R"({"id":"main","instrument":"NQ"})", "missing field `to`"},
      {R"({"id":"main","to":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"main","to":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"main","to":4294967295})", ok},
      {R"({"id":"main","to":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"(["main","NQ"])", "invalid length 2, expected struct WatchlistsMoveInput with 3 elements"},
      {R"(["main",null,2])", ok},
  });
  EXPECT_FALSE(read<WatchlistsMoveInput>(R"({"id":"main","to":1})").instrument);
  // Reading the largest value back shows it was neither narrowed nor turned into a negative number
  // on the way.
  EXPECT_EQ(read<WatchlistsMoveInput>(R"({"id":"main","to":4294967295})").to, 4294967295u);

  check_both<WatchlistsCreateInput>({
      {R"({"name":"Metals"})", ok},
      {R"({"name":"Metals","symbols":["GC",5]})", "invalid type: integer `5`, expected a string"},
      {"[]", "invalid length 0, expected struct WatchlistsCreateInput with 2 elements"},
  });
  // An explicit null is the same as leaving `symbols` out of a create call. The stored `Watchlist`
  // below is stricter: it refuses null and takes only absence as an empty list.
  EXPECT_EQ(read<WatchlistsCreateInput>(R"({"name":"Metals","symbols":null})").symbols, std::nullopt);
  check_value_reads<WatchlistsRenameInput>({
      {R"({"name":"x"})", "missing field `id`"},
      {R"(["main"])", "invalid length 1, expected struct WatchlistsRenameInput with 2 elements"},
  });
  check_value_reads<WatchlistsDeleteInput>({
      {"[]", "invalid length 0, expected struct WatchlistsDeleteInput with 1 element"},
  });
  // An input without fields still takes an empty array. For an array that is too long, the
  // reported length is the count of elements sent, so `[1]` gives 1; for one that is too short it
  // is the index of the missing place.
  check_value_reads<WatchlistsListInput>({
      {"[]", ok},
      {"[1]", "invalid length 1, expected fewer elements in array"},
  });
}

// A stored list without `symbols` loads as an empty one, but a missing id or name refuses the
// whole record. With both absent, `id` is reported because required fields are checked in their
// declared order.
TEST(WatchlistCodec, AStoredListNeedsItsIdAndNameButNotItsSymbols) {
  check_both<Watchlist>({
      {R"(["main","Main"])", ok},
      {R"({"id":"main","name":"Main","symbols":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"Main"})", "missing field `id`"},
      {R"({})", "missing field `id`"},
      {R"(["main"])", "invalid length 1, expected struct Watchlist with 3 elements"},
      {"5", "invalid type: integer `5`, expected struct Watchlist"},
  });
  EXPECT_TRUE(read<Watchlist>(R"(["main","Main"])").symbols.empty());
}

TEST(McpClientCodec, InputsNameTheirOwnKeys) {
  // A valid `id` does not excuse a stray key: the unknown `all` refuses the call. How the refusal
  // ends depends on how many keys exist: one is named alone, two are joined by `or`, three or more
  // follow `one of`, and a struct without any says `there are no fields`.
  check_value_reads<McpRevokeClientInput>({
      {R"({"id":"c1","all":true})", "unknown field `all`, expected `id`"},
      {"{}", "missing field `id`"},
  });
  check_value_reads<McpAddClientInput>({
      {R"({"kind":"claude-desktop"})", ok},
      {R"({"kind":"Claude Desktop"})",
       "unknown variant `Claude Desktop`, expected one of `claude-desktop`, `claude-code`, `codex`, `cursor`, `other`"},
  });
  // A client can be added by kind alone; name and policy stay unset, leaving their defaults to
  // whoever handles the input.
  const auto add = read<McpAddClientInput>(R"({"kind":"claude-desktop"})");
  EXPECT_FALSE(add.name || add.policy);
  // An id without a policy is refused, and so is a null policy, so this input cannot be used to
  // clear one. The words `string or map` reflect the two spellings of an enum: `"x"` or
  // `{"x":null}`.
  check_value_reads<McpSetClientPolicyInput>({
      {R"({"id":"c1"})", "missing field `policy`"},
      {"{}", "missing field `id`"},
      {R"({"id":"c1","policy":null})", "invalid type: null, expected string or map"},
  });
}

TEST(ThemeInputCodec, SavedThemeInputsAndTheChartTheme) {
  // `theme` takes any JSON at this stage, even the number 5; the reader does not check that it is
  // a theme. Only `name` is required, and it comes first, so `["Night"]` is a complete input.
  check_both<ThemeSaveInput>({
      {R"(["Night"])", ok},
      {"[]", "invalid length 0, expected struct ThemeSaveInput with 3 elements"},
      {R"({"from":"th_a"})", "missing field `name`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"Night","theme":5})", ok},
  });
  // An over-long array: text stops at the element past the end.
  check_value_reads<ThemeSaveInput>({{R"(["Night",null,null,1])", "invalid length 4, expected fewer elements in array"}});
  // A null theme reads as absent, so the handler cannot tell the two apart. The 5 in the next
  // check is kept as raw JSON.
  EXPECT_EQ(read<ThemeSaveInput>(R"({"name":"Night","theme":null})").theme, std::nullopt);
  EXPECT_EQ(read<ThemeSaveInput>(R"({"name":"Night","theme":5})").theme, json::Value(5));
  EXPECT_EQ(read<ThemeSaveInput>(R"(["Night"])"), (ThemeSaveInput{"Night", std::nullopt, std::nullopt}));
  check_both<ThemeRenameInput>({
      {"{}", "missing field `id`"},
      {R"({"id":"th_a"})", "missing field `name`"},
      {R"(["th_a"])", "invalid length 1, expected struct ThemeRenameInput with 2 elements"},
  });
  check_both<ThemeDeleteInput>({
      {"[]", "invalid length 0, expected struct ThemeDeleteInput with 1 element"},
      {R"({"id":"th_a","name":"x"})", "unknown field `name`, expected `id`"},
  });
  check_both<ChartThemeGetInput>({
      {"{}", ok},
      {"[]", ok},
      {R"({"preset":"nord"})", "unknown field `preset`, there are no fields"},
  });
  check_value_reads<ChartThemeGetInput>({{"[1]", "invalid length 1, expected fewer elements in array"}});
  ChartThemeOutput out;
  out.preset = "corvane";
  out.colors = {{"palette.text", "#ff0000"}, {"drawings.handles", std::nullopt}};
  // JSON has no NaN, so a font size that is not a number has to come out as null for the output to
  // stay parseable.
  out.fonts = {{"size", 11.5}, {"priceSize", std::numeric_limits<double>::quiet_NaN()}};
  out.value = json::Value::object();
  const std::string text = json::print(json::to_value(out));
  // Fragments are compared, not the whole text, so other fields of the output can change without
  // touching this test. `palette.text` was set first but prints second because map keys are
  // sorted, and a colour without a value is kept as null.
  EXPECT_NE(text.find(R"("colors":{"drawings.handles":null,"palette.text":"#ff0000"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("fonts":{"priceSize":null,"size":11.5})"), std::string::npos) << text;
}

// ---- The Trade panel ----

TEST(TradePanelCodec, AChangeReadsOnlyWhatIsGiven) {
  // Each field is optional, so `{}` and `[]` are valid changes that change nothing. The u32 fields
  // refuse any number written with a decimal point, even the whole `2.0`. A breakeven `offset` may
  // be negative while its `trigger` may not. Nested structs are as strict as the outer one, so
  // `breakEven` is refused inside `oco`. A quantity of 0 passes here; any lower limit on it is not
  // the reader's concern.
  check_both<TradeSetPanelInput>({
      {"{}", ok},
      {"[]", ok},
      {R"({"qty":0})", ok},
      {R"({"qty":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"qty":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"qty":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"risk":"250"})", "invalid type: string \"250\", expected f64"},
      {R"({"sizing":"Qty"})", "unknown variant `Qty`, expected `qty` or `risk`"},
      {R"({"sizing":{"risk":null}})", ok},
      {R"({"execute":null})", ok},
      {R"({"execute":"mini"})", "unknown variant `mini`, expected one of `chart`, `full`, `micro`"},
      {R"({"execute":{"micro":null}})", ok},
      {R"({"oco":{"breakeven":{"offset":-5}}})", ok},
      {R"({"oco":{"breakeven":{"offset":-2}}})", ok},
      {R"({"oco":{"breakeven":{"trigger":-5}}})", "invalid value: integer `-5`, expected u32"},
      {R"({"oco":{"trail":{"step":-1}}})", "invalid value: integer `-1`, expected u32"},
      {R"({"oco":{"breakEven":{"on":true}}})",
       "unknown field `breakEven`, expected one of `on`, `stop`, `target`, `breakeven`, `trail`"},
      {R"({"oco":{"stop":[true,"ticks",12]}})", ok},
      {R"({"oco":{"stop":[true]}})", ok},
      {R"({"oco":{"stop":5}})", "invalid type: integer `5`, expected struct OcoLegInput"},
      {R"({"oco":true})", "invalid type: boolean `true`, expected struct OcoInput"},
      {R"({"size":1})",
       "unknown field `size`, expected one of `tileId`, `layoutId`, `accountId`, `qty`, `sizing`, `risk`, "
       "`stopLimitTicks`, `execute`, `bracketOpen`, `rulesOpen`, `oco`"},
      {"5", "invalid type: integer `5`, expected struct TradeSetPanelInput"},
  });
  // A word met as neither a string nor a map: text says only "expected value".
  check_value_reads<TradeSetPanelInput>({
      {R"({"execute":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"oco":{"stop":[true,"ticks",12,1]}})", "invalid length 4, expected fewer elements in array"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 12, expected fewer elements in array"},
  });

  // A default-constructed change is the yardstick: an empty array and explicit nulls must both
  // equal it. Null therefore means "not given" and cannot be used to clear a panel setting.
  const TradeSetPanelInput none;
  EXPECT_EQ(read<TradeSetPanelInput>("[]"), none);
  EXPECT_EQ(read<TradeSetPanelInput>(R"({"qty":null,"oco":null,"sizing":null})"), none);
  // A quantity of 0 has to arrive as a set optional holding 0. If it were folded into "not given",
  // the request would be lost without an error.
  EXPECT_EQ(read<TradeSetPanelInput>(R"({"qty":0})").qty, 0u);
  // The integer 250 widens to the double 250.0 for `risk`, though the quoted `"250"` above is
  // refused. The map spellings `{"risk":null}` and `{"micro":null}` give the same enum values as
  // the plain words.
  const auto risk = read<TradeSetPanelInput>(R"({"risk":250,"sizing":{"risk":null},"execute":{"micro":null}})");
  EXPECT_EQ(risk.risk, 250.0);
  EXPECT_EQ(risk.sizing, TicketSizing::risk);
  EXPECT_EQ(risk.execute, ExecuteAs::micro);

  // A stop alone changes that leg's unit and distance and nothing else.
  for (const char* text : {R"({"oco":{"stop":{"unit":"points","value":12.5}}})",
                           R"({"oco":{"stop":{"unit":"usd","value":150}}})"}) {
    const auto in = accepted_both<TradeSetPanelInput>(text);
    // Stops the test before the lines below dereference `oco` and `stop`; an expectation that
    // carried on would read empty optionals.
    ASSERT_TRUE(in.oco && in.oco->stop) << text;
    // `on` must stay unset, not become false: setting a distance must not look like a request to
    // switch the leg off.
    EXPECT_FALSE(in.oco->stop->on) << text;
    EXPECT_FALSE(in.oco->on || in.oco->target || in.oco->breakeven || in.oco->trail) << text;
    EXPECT_TRUE(in.oco->stop->unit && in.oco->stop->value) << text;
  }
  EXPECT_EQ(read<TradeSetPanelInput>(R"({"oco":{"stop":{"unit":"points","value":12.5}}})").oco->stop->value, 12.5);
  // Arrays nest by place. In `[null,[true,"ticks",12]]` the null skips the bracket's own `on`, the
  // inner array is the stop leg, and its places are on, unit and value, giving true, ticks and
  // 12.0.
  const auto positional = read<TradeSetPanelInput>(R"({"oco":[null,[true,"ticks",12]]})");
  EXPECT_EQ(positional.oco->stop, (OcoLegInput{true, OcoUnit::ticks, 12.0}));
  EXPECT_EQ(read<TradeSetPanelInput>(R"({"oco":{"stop":[true]}})").oco->stop, (OcoLegInput{true, {}, {}}));
}

TEST(TradePanelCodec, AKeptBracketIsWrittenAsStored) {
  // The bracket is held as raw JSON, so a partial one is written back as it is: the stop has only
  // a value of 40, and no unit or `on` is filled in. A typed bracket would risk adding keys that
  // were not stored.
  OcoEntry entry{"paper-main", "NQ", corvane::testing::js(R"({"on":true,"stop":{"value":40}})")};
  EXPECT_EQ(json::print(json::to_value(entry)),
            R"({"accountId":"paper-main","oco":{"on":true,"stop":{"value":40}},"root":"NQ"})");
  check_value_reads<TradeGetPanelInput>({
      {"{}", ok},
      {R"({"tileID":"chart-1"})", "unknown field `tileID`, expected `tileId` or `layoutId`"},
  });
}

// ---- Tiles and dock inputs ----

TEST(TileInputCodec, OpenTileReadsItsSevenPlaces) {
  // `kind` is the one required place and comes first, so `[]` fails at index 0. `link` is a string
  // even when it looks like a number: `"2"` passes and `2` does not. Enum words and keys are
  // case-sensitive, hence the refusals of `Tab`, `Chart` and `layoutID`.
  check_both<WorkspaceOpenTileInput>({
      {"{}", "missing field `kind`"},
      {"[]", "invalid length 0, expected struct WorkspaceOpenTileInput with 7 elements"},
      {R"({"kind":"dom","link":"2"})", ok},
      {R"({"kind":"dom","link":2})", "invalid type: integer `2`, expected a string"},
      {R"({"kind":"dom","settings":null})", ok},
      {R"({"kind":"dom","settings":7})", ok},
      {R"({"kind":"chart","placement":"Tab"})", "unknown variant `Tab`, expected `split` or `tab`"},
      {R"({"kind":{"chart":null}})", ok},
      {R"({"kind":"Chart"})", std::string("unknown variant `Chart`, expected ") + kTileKinds},
      {R"({"kind":"dom","layoutID":"default"})",
       "unknown field `layoutID`, expected one of `kind`, `instrument`, `link`, `settings`, `placement`, `beside`, "
       "`layoutId`"},
  });
  // Null settings count as not given, while any other JSON, such as 7, is passed on unchecked for
  // the code that knows the tile kind to judge.
  EXPECT_EQ(read<WorkspaceOpenTileInput>(R"({"kind":"dom","settings":null})").settings, std::nullopt);
  EXPECT_EQ(read<WorkspaceOpenTileInput>(R"({"kind":"dom","settings":7})").settings, json::Value(7));
  EXPECT_EQ(read<WorkspaceOpenTileInput>(R"({"kind":{"chart":null}})").kind, OpenTileKind::chart);
}

TEST(TileInputCodec, MoveAndSettingsNeedTheirRequiredPlace) {
  // `to` is required but sits third, after the optional tile id and kind. A caller using an array
  // has to fill both earlier places, with null if need be: `["t",null]` stops at index 2, and
  // `[null,null,"left"]` is complete.
  check_both<WorkspaceMoveTileInput>({
      {R"({"to":"floating"})", ok},
      {R"({"to":"popout"})", ok},
      {R"({"to":"center"})",
       "unknown variant `center`, expected one of `centre`, `left`, `right`, `bottom`, `floating`, `popout`"},
      {R"({"to":"Left"})",
       "unknown variant `Left`, expected one of `centre`, `left`, `right`, `bottom`, `floating`, `popout`"},
      {R"(["t",null])", "invalid length 2, expected struct WorkspaceMoveTileInput with 4 elements"},
      {R"([null,"dom"])", "invalid length 2, expected struct WorkspaceMoveTileInput with 4 elements"},
      {R"([null,null,"left"])", ok},
  });
  check_value_reads<WorkspaceMoveTileInput>({
      {R"({"to":null})", "invalid type: null, expected string or map"},
      {R"({"to":"left","kind":"watchlist"})", std::string("unknown variant `watchlist`, expected ") + kTileKinds},
  });
  const auto left = read<WorkspaceMoveTileInput>(R"([null,null,"left"])");
  EXPECT_EQ(left.to, TilePlace::left);
  EXPECT_FALSE(left.tile_id || left.kind || left.layout_id);

  // `settings` must be present here but may be null, unlike the optional settings of an open call.
  // The tile id is checked first, so `{}` names `tileId` even though both are missing.
  check_both<WorkspaceSetTileSettingsInput>({
      {"{}", "missing field `tileId`"},
      {R"({"tileId":"dom-1"})", "missing field `settings`"},
      {R"({"tileId":null,"settings":{}})", "invalid type: null, expected a string"},
      {R"({"tileId":"dom-1","settings":null})", ok},
      {"[]", "invalid length 0, expected struct WorkspaceSetTileSettingsInput with 3 elements"},
      {R"(["dom-1"])", "invalid length 1, expected struct WorkspaceSetTileSettingsInput with 3 elements"},
      {R"(["dom-1",{"rowTicks":2}])", ok},
  });
  // The null survives as a JSON null in the field, so a handler can act on it. Making this field
  // optional would lose the difference between null and a missing key, which is refused.
  EXPECT_TRUE(read<WorkspaceSetTileSettingsInput>(R"({"tileId":"dom-1","settings":null})").settings.is_null());

  check_both<WorkspaceApplyPresetInput>({
      {"{}", "missing field `preset`"},
      {R"(["reset"])", ok},
      {"[]", "invalid length 0, expected struct WorkspaceApplyPresetInput with 2 elements"},
      {R"({"preset":"2"})", std::string("unknown variant `2`, expected ") + kPresets},
      {R"({"preset":"2h"})", ok},
  });
  check_value_reads<WorkspaceApplyPresetInput>({{R"({"preset":2})", "invalid type: integer `2`, expected string or map"}});
}

TEST(TileInputCodec, ViewportReadsTimesBarsAndPrices) {
  // Bar counts are bounded by u32 alone, so 0 and 9000 both pass. Times may be integer
  // nanoseconds, a float that is a whole number of nanoseconds, or a string; `1.5` fails because
  // it has a fraction. `autoscale` is refused because the key is `autoScale`.
  check_both<ChartSetViewportInput>({
      {"{}", ok},
      {R"({"lastBars":0})", ok},
      {R"({"lastBars":9000})", ok},
      {R"({"lastBars":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"lastBars":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"lastBars":150.5})", "invalid type: floating point `150.5`, expected u32"},
      {R"({"lastBars":"150"})", "invalid type: string \"150\", expected u32"},
      {R"({"from":1765897200000000000})", ok},
      {R"({"from":1.7658972e18})", ok},
      {R"({"from":"2026-12-16T15:00:00Z"})", ok},
      {R"({"from":1.5})", "invalid timestamp 1.5"},
      {R"({"from":true})",
       "invalid type: boolean `true`, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
      {R"({"priceMin":5000})", ok},
      {R"({"priceMin":"5000"})", "invalid type: string \"5000\", expected f64"},
      {R"({"autoscale":true})",
       "unknown field `autoscale`, expected one of `tileId`, `layoutId`, `from`, `to`, `lastBars`, `fitAll`, "
       "`priceMin`, `priceMax`, `autoScale`"},
  });
  const auto reset = read<ChartSetViewportInput>(R"({"lastBars":0,"priceMin":5000})");
  EXPECT_EQ(reset.last_bars, 0u);
  EXPECT_EQ(reset.price_min, 5000.0);
  // 1.7658972e18 is 17658972 × 10^11, which a double holds exactly, so the float and integer
  // spellings must give the same instant with no rounding allowed for.
  EXPECT_EQ(read<ChartSetViewportInput>(R"({"from":1.7658972e18})").from,
            read<ChartSetViewportInput>(R"({"from":1765897200000000000})").from);
  // A string time is converted to nanoseconds since the Unix epoch: here 1797433200 seconds ×
  // 10^9.
  EXPECT_EQ(read<ChartSetViewportInput>(R"({"from":"2026-12-16T15:00:00Z"})").from,
            core::Timestamp(1797433200000000000));
}

TEST(TileInputCodec, UnknownKeysAreNamedInSortedOrderAndMatchedExactly) {
  constexpr const char* kLinkKeys = "expected one of `tileId`, `layoutId`, `link`, `all`";
  // With two unknown keys one refusal is given, for the key that sorts first: `{"b":1,"a":1}`
  // names `a` although `b` was sent first. The message therefore does not depend on the order the
  // caller wrote them in.
  check_value_reads<ChartSetLinkInput>({
      {R"({"zoom":2})", std::string("unknown field `zoom`, ") + kLinkKeys},
      {R"({"b":1,"a":1})", std::string("unknown field `a`, ") + kLinkKeys},
      {R"({"Tileid":"chart-1"})", std::string("unknown field `Tileid`, ") + kLinkKeys},
  });
  check_value_reads<WorkspaceSetViewInput>({
      {R"({"layoutID":"default"})",
       "unknown field `layoutID`, expected one of `left`, `right`, `bottom`, `shareInterval`, `focus`, `layoutId`"},
      {R"({"left":null})", ok},
  });
  // An empty optional does not compare equal to false, so this proves `left` was set. Hiding a
  // side and leaving it alone must stay distinct, since null above reads as not given.
  EXPECT_EQ(read<WorkspaceSetViewInput>(R"({"left":false})").left, false);
  check_value_reads<WorkspaceMaximizeTileInput>({
      {R"({"Restore":true})", "unknown field `Restore`, expected one of `tileId`, `kind`, `restore`, `layoutId`"},
  });
  // A tile id and a kind may be sent together; the reader does not treat them as alternatives, so
  // any choice between them falls to the handler.
  check_value_reads<WorkspaceTileInput>({
      {R"({"tileId":"dom-1","kind":"dom"})", ok},
      {R"({"tile":"dom-1"})", "unknown field `tile`, expected one of `tileId`, `kind`, `layoutId`"},
  });
  check_value_reads<WorkspaceCreateInput>({
      {R"({"show":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"show":null})", ok},
  });
  check_value_reads<WorkspaceDuplicateInput>({
      {R"({"show":"true"})", "invalid type: string \"true\", expected a boolean"},
  });
}

// ---- Tile requests as the dock keeps them ----

TEST(TileRequestCodec, KindsParamsAndPlaces) {
  constexpr const char* kParams = R"("params":{"instrument":null,"link":null})";
  // `kind` is pasted in as raw JSON, quotes included, so that rows can pass a word, a map such as
  // `{"tape":null}` or a bare number through the same request.
  auto with_kind = [&](std::string kind) { return R"({"id":"open-3","kind":)" + kind + "," + kParams + "}"; };
  // Unlike the tool inputs above, a kept request tolerates a key it does not know: the extra
  // `pane` is accepted. All three fields must be there, but `params` may be an empty object.
  check_both<TileRequest>({
      {with_kind(R"("dom")"), ok},
      {with_kind(R"({"tape":null})"), ok},
      {with_kind(R"("grid")"), std::string("unknown variant `grid`, expected ") + kTileKinds},
      {with_kind(R"("Chart")"), std::string("unknown variant `Chart`, expected ") + kTileKinds},
      {R"(["open-3","dom"])", "invalid length 2, expected struct TileRequest with 3 elements"},
      {R"({"id":"open-3","kind":"dom"})", "missing field `params`"},
      {R"({"kind":"dom"})", "missing field `id`"},
      {R"({"id":"open-3","kind":"dom","params":{},"pane":2})", ok},
  });
  EXPECT_EQ(read<TileRequest>(with_kind(R"({"tape":null})")).kind, OpenTileKind::tape);
  check_value_reads<TileRequest>({
      {with_kind("3"), "invalid type: integer `3`, expected string or map"},
      // The older word of a saved dock's panels is no kind of a request.
      {with_kind(R"("watchlist")"), std::string("unknown variant `watchlist`, expected ") + kTileKinds},
  });
  // The lookup by name still maps the older word to `markets`, while the request reader refuses
  // it. The two paths are separate, and widening the request reader would break the row above.
  EXPECT_EQ(tile_kind_from_name("watchlist"), OpenTileKind::markets);

  // Object and array forms differ here. `link` may be missing from an object, as in
  // `{"settings":null}`, but an array has to supply its place: `["NQ"]` fails at index 1 and
  // `["NQ",null]` passes. The three places after it may be left off.
  check_both<TileRequestParams>({
      {R"(["NQ"])", "invalid length 1, expected struct TileRequestParams with 5 elements"},
      {R"(["NQ",null])", ok},
      {R"({"settings":null})", ok},
      {R"({"instrument":"nq z"})",
       "invalid instrument id \"nq z\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /"},
      {R"("NQ")", "invalid type: string \"NQ\", expected struct TileRequestParams"},
  });
  EXPECT_EQ(read<TileRequestParams>(R"({"settings":null})").settings, std::nullopt);

  // What the desk is handed back leaves out what was not asked for.
  TileRequestParams chart;
  chart.instrument = core::InstrumentId::parse("NQ").value();
  chart.placement = ChartPlacement::tab;
  // An unset `link` is written as null, while unset settings and the other trailing field vanish.
  // A blanket rule for nulls in either direction would change this text.
  EXPECT_EQ(written(chart), R"({"instrument":"NQ","link":null,"placement":"tab"})");
}

TEST(TileRequestCodec, OutputsLeaveOutWhatTheirPartsOmit) {
  // Aimed at a tile by its kind, with no tile id. Unlike the request params, a dock request writes
  // each unset field as null, so all seven keys appear.
  DockRequest by_kind{"op-4", DockOp::close, std::nullopt, OpenTileKind::tape, std::nullopt, std::nullopt,
                      std::nullopt};
  EXPECT_EQ(json::print(json::to_value(by_kind)),
            R"({"id":"op-4","kind":"tape","op":"close","place":null,"preset":null,"settings":null,"tileId":null})");
  ChartSetViewportOutput unanswered{"default", 4, by_kind, std::nullopt};
  // `find` gives a null pointer when the key itself is absent, so this tells a left-out `shown`
  // from one written as null. `group` is checked the same way for a tile in its own window.
  EXPECT_EQ(json::to_value(unanswered).find("shown"), nullptr);
  TileInfo own_window{"tape-2", "tape", "Tape", TilePlace::popout, true, std::nullopt, json::Value::object()};
  EXPECT_EQ(json::to_value(own_window).find("group"), nullptr);
}

// ---- Areas and views ----

TEST(AreaCodec, ShowAreaAndItsViews) {
  constexpr const char* kAreas =
      "one of `desk`, `markets`, `agents`, `indicators`, `research`, `journal`, `copy`, `settings`, `profile`";
  // `area` alone is required; the view that goes with it is optional. A bad word inside a nested
  // view refuses the whole call, and the message names the word but not the view it came from.
  check_both<UiShowAreaInput>({
      {"{}", "missing field `area`"},
      {R"({"area":"markets"})", ok},
      {R"({"area":"profile"})", ok},
      {R"({"area":{"desk":null}})", ok},
      {R"({"area":"Desk"})", std::string("unknown variant `Desk`, expected ") + kAreas},
      {"[]", "invalid length 0, expected struct UiShowAreaInput with 4 elements"},
      {R"({"area":"markets","markets":{"query":""}})", ok},
      {R"({"area":"journal","journal":{"section":"Reports"}})",
       "unknown variant `Reports`, expected one of `overview`, `trades`, `days`, `reports`, `playbooks`, `import`, "
       "`settings`"},
  });
  EXPECT_EQ(read<UiShowAreaInput>(R"({"area":{"desk":null}})").area, UiArea::desk);
  const auto query = read<UiShowAreaInput>(R"({"area":"markets","markets":{"query":""}})");
  ASSERT_TRUE(query.markets);
  // An empty query is a set value, distinct from no query: `""` must survive as a string, while
  // null, in the next check, gives the same view as the default.
  EXPECT_EQ(*query.markets, (MarketsView{.query = ""}));
  EXPECT_EQ(read<MarketsView>(R"({"query":null})"), MarketsView{});

  check_both<MarketsView>({
      {R"({"list":"futures"})", ok},
      {R"({"list":"stocks"})", ok},
      {R"({"list":"crypto"})", ok},
      {R"({"list":"Futures"})",
       "unknown variant `Futures`, expected one of `all`, `watchlist`, `futures`, `index`, `stocks`, `crypto`, "
       "`other`, `recent`, `positions`"},
  });
  constexpr const char* kRanges = "one of `week`, `month`, `30d`, `90d`, `ytd`, `all`";
  // Ranges match by exact word, so `YTD` fails where `ytd` passes. `30d` is read into `last_30d`,
  // since a C++ enumerator cannot begin with a digit.
  check_both<JournalView>({
      {"{}", ok},
      {R"({"range":"30d"})", ok},
      {R"({"range":"ytd"})", ok},
      {R"({"range":"1y"})", std::string("unknown variant `1y`, expected ") + kRanges},
      {R"({"range":"YTD"})", std::string("unknown variant `YTD`, expected ") + kRanges},
      {R"({"section":"reports","reportTab":"breakdowns","groupBy":"setup"})", ok},
  });
  // The filter is open JSON: null reads as not given, an empty object stays an empty object, and
  // even 5 is kept, so its shape has to be checked by whoever applies it.
  EXPECT_EQ(read<JournalView>(R"({"filter":null})").filter, std::nullopt);
  EXPECT_EQ(read<JournalView>(R"({"filter":{}})").filter, json::Value::object());
  EXPECT_EQ(read<JournalView>(R"({"filter":5})").filter, json::Value(5));
  EXPECT_EQ(read<JournalView>(R"({"range":"30d"})").range, JournalRange::last_30d);

  // `[null]` and `[]` fail differently: the first fills the place with the wrong type, the second
  // leaves index 0 empty. `["default","x"]` is too long and reports its full length, 2.
  check_value_reads<UiShowWorkspaceInput>({
      {"{}", "missing field `layoutId`"},
      {R"(["default"])", ok},
      {"[]", "invalid length 0, expected struct UiShowWorkspaceInput with 1 element"},
      {R"([null])", "invalid type: null, expected a string"},
      {R"(["default","x"])", "invalid length 2, expected fewer elements in array"},
      {R"({"layoutId":null})", "invalid type: null, expected a string"},
  });

  EXPECT_EQ(written(UiShowAreaOutput{UiArea::journal, std::nullopt}), R"({"area":"journal","previous":null})");
}

TEST(AreaCodec, SevenInputsReadFromAnEmptyObject) {
  // `refusal_both` yields the accepted marker when the read succeeds, so comparing with `ok`
  // proves that no field is required. Adding a required field to one of these inputs would break
  // callers that send no arguments, and would show up here.
  EXPECT_EQ(corvane::testing::refusal_both<ChartDrawingHistoryInput>("{}"), ok);
  EXPECT_EQ(corvane::testing::refusal_both<WorkspaceCreateInput>("{}"), ok);
  EXPECT_EQ(corvane::testing::refusal_both<WorkspaceDuplicateInput>("{}"), ok);
  EXPECT_EQ(corvane::testing::refusal_both<WorkspaceListTilesInput>("{}"), ok);
  EXPECT_EQ(corvane::testing::refusal_both<ChartSetLinkInput>("{}"), ok);
  EXPECT_EQ(corvane::testing::refusal_both<WorkspaceTileInput>("{}"), ok);
  EXPECT_EQ(corvane::testing::refusal_both<MarketsView>("{}"), ok);
}

}  // namespace
}  // namespace corvane::protocol
