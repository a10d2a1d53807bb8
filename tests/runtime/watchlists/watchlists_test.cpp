// The watchlists: the rules of the store (look-up, names, symbols, ids), the seven
// tools over a real settings store, the schema and id check of markets.watchlists, and
// the start-up move of the older single watchlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "runtime/settings/settings_module.hpp"
#include "runtime/watchlists/watchlist_store.hpp"
#include "runtime/watchlists/watchlists_document.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::watchlists {
namespace {

using host::ToolErrorCode;
using settings::testing::js;
using settings::testing::run_sync;
using Texts = std::vector<std::string>;

// Tests the watchlists from the inside out: the rules over lists built in memory, the stored JSON
// document, the tools over a settings store, and the start-up move of the older list. The rule
// tests get their lists, without symbols, from this helper. The tool tests share
// WatchlistToolsTest: they seed the document with store, run a tool with reply or one of its
// wrappers, and read the result back through load_watchlists. A listener counts writes to the
// watchlists key, which separates a call that changed nothing from one that saved. A test that
// reopens the store and then calls tools has to build them again first.
Lists named(std::initializer_list<std::pair<const char*, const char*>> id_name) {
  Lists out;
  for (auto [id, name] : id_name) out.push_back(Watchlist{id, name, {}});
  return out;
}

// ---- The store's rules ----

TEST(WatchlistRules, LookUp) {
  // Id and name differ on purpose, so a look-up that went by name could not pass for one that goes
  // by id.
  const Lists one = named({{"main", "Watchlist"}});
  struct Case {
    const Lists* lists;
    // Unset means the caller gave no id. The rows show that a blank id is treated the same way:
    // both pick the first list.
    std::optional<std::string> id;
    // Set when the look-up must succeed; unset when it must fail with not_found and the text in
    // error.
    std::optional<std::size_t> index;
    const char* error;
  };
  const Lists none;
  // The given id is trimmed, so " main " finds index 0, but its case counts, so "Main" finds
  // nothing. An unknown id is answered with the ids that exist. When no id is given and there are
  // no lists either, the message points to watchlists.create instead.
  const Case cases[] = {
      {&one, " main ", 0, ""},
      {&one, "", 0, ""},
      {&one, std::nullopt, 0, ""},
      {&one, "Main", std::nullopt, "no watchlist Main (ids: main)"},
      {&none, "x", std::nullopt, "no watchlist x (ids: there are none)"},
      {&none, std::nullopt, std::nullopt, "there is no watchlist: create one with watchlists.create"},
      {&none, "  ", std::nullopt, "there is no watchlist: create one with watchlists.create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.value_or("(none)"));
    auto at = resolve_watchlist(*c.lists, c.id);
    if (c.index) {
      ASSERT_TRUE(at) << at.error().message;
      EXPECT_EQ(*at, *c.index);
    } else {
      ASSERT_FALSE(at);
      EXPECT_EQ(at.error().code, ToolErrorCode::not_found);
      EXPECT_EQ(at.error().message, c.error);
    }
  }
  const Lists two = named({{"main", "A"}, {"futures", "B"}});
  // The answer is a position in the vector, not a list: futures is the second entry, so 1. Such an
  // index holds until the lists are reordered or one is removed.
  EXPECT_EQ(resolve_watchlist(two, "futures"), 1u);
  // The ids in the message come in list order, not sorted.
  EXPECT_EQ(resolve_watchlist(two, "nope").error().message, "no watchlist nope (ids: main, futures)");
}

// check_watchlist_name answers the name as it will be stored, trimmed, or the refusal. It covers
// length and uniqueness; the id is made elsewhere.
TEST(WatchlistRules, Names) {
  const Lists lists = named({{"futures", "Futures"}, {"fx", "Éclair"}});
  // Must outlive the table: one row keeps a bare pointer into this string as its expected name.
  const std::string forty(40, 'n');
  struct Case {
    std::string name;
    // The id of the list being renamed, whose own name does not count as taken. With futures
    // exempt, Futures may become futures; with fx exempt, FUTURES still clashes with the other
    // list.
    std::optional<std::string> exempt;
    const char* want;  // the stored name, or the error
    bool ok;
  };
  // Length is measured after trimming: forty letters with two spaces on either side are 44
  // characters, yet pass as 40. The trimming knows more than ASCII blanks, since a name of a
  // space, a tab and U+3000 counts as empty. The clash message quotes the name as the other list
  // has it, not as it was typed.
  const Case cases[] = {
      {"", std::nullopt, "a watchlist's name is 1 to 40 characters", false},
      {" \t\u3000", std::nullopt, "a watchlist's name is 1 to 40 characters", false},
      {std::string(41, 'n'), std::nullopt, "a watchlist's name is 1 to 40 characters", false},
      {"  " + forty + "  ", std::nullopt, forty.c_str(), true},
      {"FUTURES", std::nullopt, "a watchlist is already named Futures (id futures): pick another name", false},
      {"futures", std::string("futures"), "futures", true},
      {"FUTURES", std::string("fx"), "a watchlist is already named Futures (id futures): pick another name", false},
      // Lower-cased beyond ASCII.
      {"ÉCLAIR", std::nullopt, "a watchlist is already named Éclair (id fx): pick another name", false},
      {"Energy", std::nullopt, "Energy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = check_watchlist_name(c.name, lists, c.exempt);
    if (c.ok) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, ToolErrorCode::invalid_input);
      EXPECT_EQ(got.error().message, c.want);
    }
  }
  // Characters, not bytes: 40 two-byte letters fit.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "é";
  EXPECT_TRUE(check_watchlist_name(wide, {}, std::nullopt));
  // The other side of the limit: a forty-first letter is refused.
  EXPECT_FALSE(check_watchlist_name(wide + "é", {}, std::nullopt));
}

TEST(WatchlistRules, SymbolTidying) {
  // Symbols are trimmed first, then empty ones and repeats go and the first occurrence keeps its
  // place. " NQ" becomes NQ, so the second NQ is a repeat, while nq stays because case counts.
  auto tidy = normalize_watchlist_symbols({" NQ", "NQ", "", "nq", "  ", "NQZ6.CME"});
  ASSERT_TRUE(tidy);
  EXPECT_EQ(*tidy, (Texts{"NQ", "nq", "NQZ6.CME"}));
  const std::string long_symbol(65, 'X');
  // One symbol that is too long refuses the whole call, although NQ beside it is fine. The message
  // quotes the trimmed text, so the length is measured without the blanks.
  auto refused = normalize_watchlist_symbols({"NQ", " " + long_symbol + " "});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ToolErrorCode::invalid_input);
  EXPECT_EQ(refused.error().message, "a symbol is at most 64 characters: " + long_symbol);
  EXPECT_TRUE(normalize_watchlist_symbols({std::string(64, 'X')}));
}

TEST(WatchlistRules, Ids) {
  Lists lists;
  // The id is made against the lists added so far, before the new one joins them. Futures takes
  // futures; Futures! comes to the same base, finds it taken and gets futures-2; Futures? finds
  // both taken and gets futures-3.
  for (const char* name : {"Futures", "Futures!", "Futures?"})
    lists.push_back(Watchlist{new_watchlist_id(name, lists), name, {}});
  EXPECT_EQ(lists[0].id, "futures");
  EXPECT_EQ(lists[1].id, "futures-2");
  EXPECT_EQ(lists[2].id, "futures-3");
  // Fifty letters, the alphabet and then A to X. The cut to 40 keeps the first 26 and the next 14,
  // so the expected id ends in n.
  const std::string fifty = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWX";
  const std::string cut = std::string(39, 'a') + " b";  // the 40-byte cut ends in "-"
  // A run of other characters turns into one dash, as " & " does in energy-metals, and dashes at
  // the ends go: É leaves clair, not -clair. A name with nothing usable gets list. In the last row
  // 39 letters, a dash and b make 41 bytes; the cut drops the b and the dash left at the end is
  // taken off.
  const std::pair<std::string, std::string> cases[] = {
      {"!!! ???", "list"},
      {"Éclair", "clair"},
      {"Energy & Metals", "energy-metals"},
      {fifty, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
      {cut, std::string(39, 'a')},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(new_watchlist_id(name, {}), id) << name;
  // A deleted list's id comes back for a name that makes the same base.
  EXPECT_EQ(new_watchlist_id("Futures", named({{"futures-2", "X"}})), "futures");
}

// ---- The stored document ----

TEST(WatchlistsDocument, SchemaAndIdCheck) {
  // Compared as a whole, so a limit changed in the code must be changed here as well. symbols is
  // not required, and unknown members are refused both beside lists and inside a list.
  EXPECT_EQ(watchlists_schema(), js(R"({"type": "object", "additionalProperties": false, "properties": {
      "lists": {"type": "array", "maxItems": 50, "items": {"type": "object", "additionalProperties": false,
          "required": ["id", "name"], "properties": {
              "id": {"type": "string", "minLength": 1, "maxLength": 64},
              "name": {"type": "string", "minLength": 1, "maxLength": 40},
              "symbols": {"type": "array", "maxItems": 500,
                          "items": {"type": "string", "minLength": 1, "maxLength": 64}}}}}}})"));
  // What a reader gets while nothing is stored. The tests below rely on its id main and its name
  // Watchlist.
  EXPECT_EQ(watchlists_default(), js(R"({"lists":[{"id":"main","name":"Watchlist",
      "symbols":["NQ","ES","MNQ","MES","RTY","YM","CL","GC"]}]})"));
  // The check answers the problem as text, or nothing when the ids are fine, so false is the good
  // outcome here. A document without lists has nothing to clash.
  EXPECT_FALSE(check_watchlist_ids(js("{}")));
  EXPECT_FALSE(check_watchlist_ids(js(R"({"lists":[]})")));
  // Ids are compared exactly, as in the look-up, so main and Main can stand side by side.
  EXPECT_FALSE(check_watchlist_ids(js(R"({"lists":[{"id":"main","name":"a"},{"id":"Main","name":"b"}]})")));
  // The repeats are not neighbours and main occurs three times; one message names the id once.
  EXPECT_EQ(check_watchlist_ids(js(R"({"lists":[{"id":"main","name":"a"},{"id":"x","name":"b"},
      {"id":"main","name":"c"},{"id":"main","name":"d"}]})")),
            std::optional<std::string>("two watchlists have the id main"));
}

// The reader is more lenient than the schema: an entry that is no object or lacks its id or name
// is skipped without losing its neighbours, an unknown member is ignored, and a document of the
// wrong shape reads as no lists.
TEST(WatchlistsDocument, ReadingPassesOverWhatIsNoWatchlist) {
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"lists":[5,{"id":"a"},{"id":"b","name":"B"}]})", 1},
      {R"({"lists":[{"id":"w1","name":"W1"},{"name":"no id"},5]})", 1},
      {R"({"lists":{"id":"a","name":"A"}})", 0},
      {R"([{"id":"a","name":"A"}])", 0},
      {R"({"lists":[{"id":"a","name":"A","symbols":["NQ"],"colour":"red"}]})", 1},
  };
  for (const auto& [doc, n] : cases) EXPECT_EQ(watchlists_from_value(js(doc)).size(), n) << doc;
  auto lists = watchlists_from_value(js(R"({"lists":[{"id":"b","name":"B"}]})"));
  ASSERT_EQ(lists.size(), 1u);
  // A list stored without symbols reads as an empty one, which the schema allows.
  EXPECT_TRUE(lists[0].symbols.empty());
}

// ---- The tools ----

class WatchlistToolsTest : public settings::testing::SettingsTest {
 protected:
  // The base goes first, because it sets up the settings_ store that build_tools uses.
  void SetUp() override {
    SettingsTest::SetUp();
    build_tools();
  }

  // The module's tools over the current settings store (again after a reopen).
  void build_tools() {
    auto [handle, tools] = settings::SettingsTools::make(settings_);
    // The origin comes from the context of the call, so the tools see the user that reply puts
    // there.
    module_ = std::make_shared<settings::SettingsModule>(handle, tools,
                                                         [](host::ToolContext& ctx) { return ctx.origin; });
    // A new registry each time, so the same tool names can be registered again over a reopened
    // store.
    registry_ = std::make_unique<host::ToolRegistry>();
    ASSERT_TRUE(module_->register_tools(*registry_));
    // Added to the store that settings_ points to now, which is why a reopen needs this again.
    // Calling build_tools twice over one store would add a second listener and spoil the count.
    settings_->add_listener([this](std::string_view key, const Value&) {
      if (key == kWatchlistsKey) ++writes_;
    });
  }

  // Runs a tool as the user and waits for its end, so the context may live on the stack. Keeps the
  // whole reply, for tests that look at the summary as well as the output.
  host::ToolResult<host::ToolReply> reply(std::string_view tool, std::string_view input) {
    auto t = registry_->get(tool);
    EXPECT_TRUE(t) << tool;
    host::ToolContext ctx;
    ctx.origin = core::Origin::user();
    return run_sync(t->run(js(input), ctx));
  }
  // The output without the summary; an error is passed on as it is.
  host::ToolResult<Value> call(std::string_view tool, std::string_view input) {
    auto r = reply(tool, input);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->output);
  }
  // The error of a call that must fail.
  host::ToolErrorInfo refusal(std::string_view tool, std::string_view input) {
    auto r = reply(tool, input);
    EXPECT_FALSE(r) << tool << " " << input;
    // If the call succeeds against expectation there is no error to read, so an empty one is
    // returned. The failure is already recorded, and the caller's comparison of code or message
    // runs without touching a missing error.
    return r ? host::ToolErrorInfo() : r.error();
  }
  // Goes through the normal set, so the document must satisfy the schema. Tests that count writes
  // take their starting value after this call. The assertion ends this helper, not the test that
  // called it.
  void store(std::string_view doc) { ASSERT_TRUE(set(std::string(kWatchlistsKey), js(doc))); }
  // What is really stored, or null when the key was never set. load_watchlists would answer the
  // default in that case.
  Value stored() { return settings_->get_stored(kWatchlistsKey).value_or(Value()); }
  Texts symbols_of(std::size_t list) {
    auto lists = load_watchlists(*settings_);
    // A position past the end gives no symbols instead of reading outside the vector.
    return list < lists.size() ? lists[list].symbols : Texts{};
  }
  Texts ids() {
    Texts out;
    for (const auto& l : load_watchlists(*settings_)) out.push_back(l.id);
    return out;
  }

  std::unique_ptr<host::ToolRegistry> registry_;
  std::shared_ptr<settings::SettingsModule> module_;
  int writes_ = 0;
};

TEST_F(WatchlistToolsTest, ListAnswersTheDefaultUntilTheLastListGoes) {
  auto listed = reply("watchlists.list", "{}");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->output, js(R"({"lists":[{"id":"main","name":"Watchlist",
      "symbols":["NQ","ES","MNQ","MES","RTY","YM","CL","GC"]}]})"));
  EXPECT_EQ(listed->summary, std::optional<std::string>("1 watchlist"));
  // An empty array is taken as a call without arguments, while an unknown member is refused just
  // below.
  EXPECT_TRUE(reply("watchlists.list", "[]"));
  auto extra = refusal("watchlists.list", R"({"x":1})");
  EXPECT_EQ(extra.code, ToolErrorCode::invalid_input);

  auto deleted = reply("watchlists.delete", R"({"id":"main"})");
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(deleted->summary, std::optional<std::string>("0 watchlists left"));
  // Deleting the default list has to store an explicit empty document. If the key were left unset,
  // the next read would bring the default list back.
  EXPECT_EQ(stored(), js(R"({"lists":[]})"));
  auto empty = reply("watchlists.list", "{}");
  EXPECT_EQ(empty->output, js(R"({"lists":[]})"));
  EXPECT_EQ(empty->summary, std::optional<std::string>("0 watchlists"));
  EXPECT_EQ(refusal("watchlists.add", R"({"instruments":["NQ"]})").message,
            "there is no watchlist: create one with watchlists.create");
}

TEST_F(WatchlistToolsTest, CreateChecksNameCountAndSymbols) {
  // Starts from no lists at all; otherwise the default list main would stand before the new ones
  // in the ids checked below.
  store(R"({"lists":[]})");
  // The name is trimmed, the empty symbol is dropped and " NQ " repeats NQ, so two of the four
  // symbols remain.
  auto made = reply("watchlists.create", R"({"name":" Futures ","symbols":["NQ",""," NQ ","ES"]})");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->output, js(R"({"list":{"id":"futures","name":"Futures","symbols":["NQ","ES"]},
      "lists":[{"id":"futures","name":"Futures","symbols":["NQ","ES"]}]})"));
  EXPECT_EQ(made->summary, std::optional<std::string>("Futures \u00b7 2 symbols"));
  for (const char* again : {R"({"name":"Futures"})", R"({"name":"FUTURES"})"}) {
    auto taken = refusal("watchlists.create", again);
    EXPECT_EQ(taken.code, ToolErrorCode::invalid_input);
    EXPECT_EQ(taken.message, "a watchlist is already named Futures (id futures): pick another name");
  }
  // Another name as far as the uniqueness check goes, but with the same id base, so it gets a
  // number.
  ASSERT_TRUE(call("watchlists.create", R"({"name":"Futures!"})"));
  // A null for symbols is accepted and gives an empty list.
  auto third = reply("watchlists.create", R"({"name":"Futures?","symbols":null})");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->summary, std::optional<std::string>("Futures? \u00b7 0 symbols"));
  EXPECT_EQ(ids(), (Texts{"futures", "futures-2", "futures-3"}));
  EXPECT_EQ(refusal("watchlists.create", R"({"name":"X","symbols":["NQ",")" + std::string(65, 'Z') + R"("]})").message,
            "a symbol is at most 64 characters: " + std::string(65, 'Z'));
  // The create refused just above left nothing behind: there are still three lists.
  EXPECT_EQ(ids().size(), 3u);
}

TEST_F(WatchlistToolsTest, AtMostFiftyListsAndFiveHundredSymbols) {
  std::string doc = R"({"lists":[)";
  // Doubled braces are literal ones for fmt, and the first placeholder is the comma, left out for
  // the first entry. For i = 1 this gives ,{"id":"l1","name":"L1"}.
  for (int i = 0; i < 50; ++i) doc += fmt::format(R"({}{{"id":"l{}","name":"L{}"}})", i ? "," : "", i, i);
  store(doc + "]}");
  EXPECT_EQ(refusal("watchlists.create", R"({"name":"Futures"})").message, "at most 50 watchlists: delete one first");
  // The name is checked first.
  EXPECT_EQ(refusal("watchlists.create", R"({"name":")" + std::string(41, 'n') + R"("})").message,
            "a watchlist's name is 1 to 40 characters");

  std::string symbols;
  // S0 to S498, one short of the limit.
  for (int i = 0; i < 499; ++i) symbols += fmt::format(R"({}"S{}")", i ? "," : "", i);
  store(R"({"lists":[{"id":"futures","name":"Futures","symbols":[)" + symbols + "]}]}");
  // S3 is already held, so two symbols are new and 499 + 2 = 501. The call is refused as a whole;
  // NQ is not added on its own, as the 499 below shows.
  auto full = refusal("watchlists.add", R"({"instruments":["NQ","ES","S3"]})");
  EXPECT_EQ(full.code, ToolErrorCode::invalid_input);
  EXPECT_EQ(full.message, "a watchlist holds at most 500 symbols; Futures would hold 501");
  EXPECT_EQ(symbols_of(0).size(), 499u);
  // One new symbol lands exactly on 500, which is still allowed.
  auto last = reply("watchlists.add", R"({"instruments":["NQ"]})");
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_EQ(last->summary, std::optional<std::string>("Futures \u00b7 500 symbols"));
  std::string too_many;
  for (int i = 0; i < 501; ++i) too_many += fmt::format(R"({}"T{}")", i ? "," : "", i);
  EXPECT_EQ(refusal("watchlists.create", R"({"name":"Big","symbols":[)" + too_many + "]}").message,
            "a watchlist holds at most 500 symbols; Big would hold 501");
}

TEST_F(WatchlistToolsTest, RenameKeepsTheIdAndSkipsANoChange) {
  store(R"({"lists":[{"id":"futures","name":"Futures","symbols":["NQ"]},{"id":"fx","name":"FX"}]})");
  // Taken after store, so the seeding is not counted.
  const int before = writes_;
  // The trimmed name equals the stored one: the call succeeds, but nothing is written.
  auto same = reply("watchlists.rename", R"({"id":"futures","name":" Futures "})");
  ASSERT_TRUE(same);
  EXPECT_EQ(writes_, before);
  // A change of case alone is a real change. It is not refused as taken, because the list's own
  // name is exempt, and it costs one write.
  auto cased = reply("watchlists.rename", R"({"id":"futures","name":"futures"})");
  ASSERT_TRUE(cased) << cased.error().message;
  EXPECT_EQ(cased->summary, std::optional<std::string>("futures \u00b7 1 symbol"));
  EXPECT_EQ(*cased->output.find("list"), js(R"({"id":"futures","name":"futures","symbols":["NQ"]})"));
  EXPECT_EQ(writes_, before + 1);
  // The clash is checked against the name as it is now, so the message quotes futures in lower
  // case after the rename above.
  EXPECT_EQ(refusal("watchlists.rename", R"({"id":"fx","name":"FUTURES"})").message,
            "a watchlist is already named futures (id futures): pick another name");
  EXPECT_EQ(refusal("watchlists.rename", R"({"id":"gone","name":"X"})").code, ToolErrorCode::not_found);
  // A blank id names the first list.
  ASSERT_TRUE(call("watchlists.rename", R"({"id":" ","name":"Index"})"));
  EXPECT_EQ(load_watchlists(*settings_)[0].name, "Index");
}

TEST_F(WatchlistToolsTest, AddInsertsNewSymbolsWhereAsked) {
  struct Case {
    // JSON text of the symbols array, spliced into the document below.
    const char* held;
    const char* input;
    Texts want;
    // False when the list already holds the symbols: the call succeeds without a write.
    bool written;
  };
  // New symbols go in as a block in the order given, and held ones keep their place. Into ES, NQ
  // at index 1 go CL and GC, which makes ES, CL, GC, NQ. An index past the end, 99 here, means the
  // end.
  const Case cases[] = {
      {R"(["ES"])", R"({"instruments":["NQ","ES"],"at":0})", {"NQ", "ES"}, true},
      {R"(["ES","NQ"])", R"({"instruments":["ES"," NQ"]})", {"ES", "NQ"}, false},
      {R"(["ES","NQ"])", R"({"instruments":["CL"],"at":99})", {"ES", "NQ", "CL"}, true},
      {R"(["ES","NQ"])", R"({"instruments":["CL","GC"],"at":1})", {"ES", "CL", "GC", "NQ"}, true},
      {R"(["NQ"])", R"({"id":"futures","instruments":["nq"]})", {"NQ", "nq"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    store(std::string(R"({"lists":[{"id":"futures","name":"Futures","symbols":)") + c.held + "}]}");
    const int before = writes_;
    auto out = call("watchlists.add", c.input);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(symbols_of(0), c.want);
    // One write for the whole call, even when it adds two symbols.
    EXPECT_EQ(writes_ - before, c.written ? 1 : 0);
  }
  EXPECT_EQ(refusal("watchlists.add", R"({"instruments":[" ",""]})").message, "name the symbols to add in instruments");
  // A negative index is refused, while one that is too large is brought back to the end.
  EXPECT_EQ(refusal("watchlists.add", R"({"instruments":["NQ"],"at":-1})").code, ToolErrorCode::invalid_input);
}

TEST_F(WatchlistToolsTest, RemoveTakesOutWhatTheListHolds) {
  store(R"({"lists":[{"id":"futures","name":"Futures","symbols":["NQ","ES","CL"]},{"id":"e","name":"Empty"}]})");
  // CL is held and GC is not: one match is enough for the call to succeed, and the other symbol is
  // ignored.
  auto out = reply("watchlists.remove", R"({"instruments":["CL","GC"]})");
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(symbols_of(0), (Texts{"NQ", "ES"}));
  EXPECT_EQ(out->summary, std::optional<std::string>("Futures \u00b7 2 symbols"));
  struct Case {
    const char* input;
    const char* error;
  };
  // With no match at all the call fails and the message lists both sides: the symbols asked for,
  // trimmed, and those held. CL is gone by now, so the list holds NQ and ES.
  const Case cases[] = {
      {R"({"instruments":["GC"," RTY"]})", "Futures holds none of GC, RTY (it holds NQ, ES)"},
      {R"({"instruments":["nq"]})", "Futures holds none of nq (it holds NQ, ES)"},
      {R"({"id":"e","instruments":["NQ"]})", "Empty holds none of NQ (it holds nothing)"},
  };
  for (const Case& c : cases) {
    auto refused = refusal("watchlists.remove", c.input);
    EXPECT_EQ(refused.code, ToolErrorCode::not_found);
    EXPECT_EQ(refused.message, c.error);
  }
  EXPECT_EQ(refusal("watchlists.remove", R"({"instruments":[]})").message,
            "name the symbols to remove in instruments");
  EXPECT_EQ(symbols_of(0), (Texts{"NQ", "ES"}));
}

TEST_F(WatchlistToolsTest, MoveReordersSymbolsOrLists) {
  const char* three = R"({"lists":[{"id":"a","name":"A","symbols":["NQ","ES","CL"]},{"id":"b","name":"B"},
      {"id":"c","name":"C"}]})";
  struct Case {
    const char* input;
    Texts ids;
    Texts symbols;
    const char* summary;
  };
  // The target is the position in the finished order. Moving a to 1 takes it out, leaving b, c,
  // and puts it back between them; 7 is past the end, so a goes last. A blank instrument counts as
  // not given, so the list itself moves. With an instrument the symbols change and the order of
  // the lists stays.
  const Case cases[] = {
      {R"({"id":"a","to":1})", {"b", "a", "c"}, {"NQ", "ES", "CL"}, "B, A, C"},
      {R"({"id":"a","to":7})", {"b", "c", "a"}, {"NQ", "ES", "CL"}, "B, C, A"},
      {R"({"id":"c","to":0})", {"c", "a", "b"}, {"NQ", "ES", "CL"}, "C, A, B"},
      {R"({"id":"a","instrument":" ","to":2})", {"b", "c", "a"}, {"NQ", "ES", "CL"}, "B, C, A"},
      {R"({"id":"a","instrument":"ES","to":0})", {"a", "b", "c"}, {"ES", "NQ", "CL"}, "A, B, C"},
      {R"({"id":"a","instrument":"NQ","to":99})", {"a", "b", "c"}, {"ES", "CL", "NQ"}, "A, B, C"},
      {R"({"id":"","instrument":"CL","to":1})", {"a", "b", "c"}, {"NQ", "CL", "ES"}, "A, B, C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    store(three);
    auto out = reply("watchlists.move", c.input);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(ids(), c.ids);
    auto lists = load_watchlists(*settings_);
    // Searched by id, since the move may have changed the place of a.
    EXPECT_EQ(std::find_if(lists.begin(), lists.end(), [](const Watchlist& l) { return l.id == "a"; })->symbols,
              c.symbols);
    EXPECT_EQ(out->summary, std::optional<std::string>(c.summary));
  }
  // The loop leaves the lists as its last case made them, so the document is set again first.
  store(three);
  EXPECT_EQ(refusal("watchlists.move", R"({"id":"a","instrument":"es","to":0})").message, "A does not hold es");
  // The only list moved anywhere stays first, and the value is still written.
  store(R"({"lists":[{"id":"a","name":"Futures"}]})");
  const int before = writes_;
  auto only = reply("watchlists.move", R"({"id":"a","to":5})");
  ASSERT_TRUE(only);
  EXPECT_EQ(only->summary, std::optional<std::string>("Futures"));
  EXPECT_EQ(writes_, before + 1);
}

TEST_F(WatchlistToolsTest, StoredValuesOfAnotherShapeReadAsFewerLists) {
  // A stored row that fails the schema is passed over at load: the key reads its default.
  put_row("markets.watchlists", R"({"lists":[{"id":"a","name":"A"}],"note":"kept by hand"})");
  // put_row changes the stored row beneath the settings store, which reads rows when it opens; the
  // tools then have to be made over the reopened store.
  reopen();
  build_tools();
  EXPECT_EQ(ids(), (Texts{"main"}));
  put_row("markets.watchlists", R"({"lists":[{"id":"a","name":"A"}]})");
  reopen();
  build_tools();
  auto listed = call("watchlists.list", "{}");
  // The stored list has no symbols member, but the answer shows an empty array.
  EXPECT_EQ(*listed, js(R"({"lists":[{"id":"a","name":"A","symbols":[]}]})"));
}

// Four adds to the same list run interleaved on one io_context. Each changes the one stored
// document, so a change based on an outdated copy would wipe out another's symbol; the test
// requires that the four symbols survive.
TEST_F(WatchlistToolsTest, ConcurrentChangesAllLand) {
  store(R"({"lists":[{"id":"main","name":"Watchlist"}]})");
  boost::asio::io_context io;
  int done = 0;
  // The contexts are held by pointer, so they stay where they are when the vector grows. The
  // coroutines keep plain pointers to them until io.run returns.
  std::vector<std::unique_ptr<host::ToolContext>> contexts;
  for (const char* symbol : {"NQ", "ES", "CL", "GC"}) {
    auto tool = registry_->get("watchlists.add");
    contexts.push_back(std::make_unique<host::ToolContext>());
    auto* ctx = contexts.back().get();
    ctx->origin = core::Origin::user();
    Value input = js(fmt::format(R"({{"instruments":["{}"]}})", symbol));
    // This only queues the coroutine; the work starts at io.run below. The tool and the input are
    // therefore captured by value, since the loop's own copies are gone by then.
    boost::asio::co_spawn(
        io,
        [tool, input, ctx, &done]() -> boost::asio::awaitable<void> {
          auto out = co_await tool->run(input, *ctx);
          EXPECT_TRUE(out) << out.error().message;
          ++done;
        },
        boost::asio::detached);
  }
  io.run();
  // Shows that each call came to its end and none was left waiting for another.
  EXPECT_EQ(done, 4);
  auto held = symbols_of(0);
  // Which call gets in first is not part of the rule, so the order is taken out before comparing.
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (Texts{"CL", "ES", "GC", "NQ"}));
}

TEST_F(WatchlistToolsTest, SettingsSetGuardsTheWholeValue) {
  const auto with_key = [](const char* m) { return std::string("markets.watchlists: ") + m; };
  // The schema cannot express unique ids, so this value has the right shape and is turned away by
  // the separate id check.
  auto dup = refusal("settings.set",
                     R"({"key":"markets.watchlists","value":{"lists":[{"id":"main","name":"A"},{"id":"main","name":"B"}]}})");
  EXPECT_EQ(dup.code, ToolErrorCode::invalid_input);
  EXPECT_EQ(dup.message, with_key("two watchlists have the id main"));
  // The preview of the same call fails with the call's own message, and writes nothing.
  auto set_tool = registry_->get("settings.set");
  host::ToolContext ctx;
  ctx.origin = core::Origin::user();
  auto preview = run_sync(set_tool->preview(
      js(R"({"key":"markets.watchlists","value":{"lists":[{"id":"main","name":"A"},{"id":"main","name":"B"}]}})"), ctx));
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message, dup.message);
  // Neither the refused call nor its preview left a value behind.
  EXPECT_FALSE(settings_->get_stored(kWatchlistsKey));

  std::string many_lists = "[";
  // 51 lists, one more than the schema's maxItems; the symbols below go to 501 for the same
  // reason.
  for (int i = 0; i < 51; ++i) many_lists += fmt::format(R"({}{{"id":"l{}","name":"L"}})", i ? "," : "", i);
  std::string many_symbols = "[";
  for (int i = 0; i < 501; ++i) many_symbols += fmt::format(R"({}"S{}")", i ? "," : "", i);
  // One rule broken per row: too many lists, too many symbols, a symbol that is too long, an empty
  // name, a name that is too long, a missing name, an empty id, an unknown member in a list, an
  // empty symbol and an unknown member beside lists.
  const std::string refused[] = {
      R"({"lists":)" + many_lists + "]}",
      R"({"lists":[{"id":"a","name":"A","symbols":)" + many_symbols + "]}]}",
      R"({"lists":[{"id":"a","name":"A","symbols":[")" + std::string(65, 'S') + R"("]}]})",
      R"({"lists":[{"id":"a","name":""}]})",
      R"({"lists":[{"id":"a","name":")" + std::string(41, 'n') + R"("}]})",
      R"({"lists":[{"id":"a"}]})",
      R"({"lists":[{"id":"","name":"A"}]})",
      R"({"lists":[{"id":"a","name":"A","colour":"red"}]})",
      R"({"lists":[{"id":"a","name":"A","symbols":[""]}]})",
      R"({"lists":[],"extra":1})",
  };
  for (const auto& value : refused) {
    auto r = SettingsTest::set("markets.watchlists", js(value));
    ASSERT_FALSE(r) << value.substr(0, 80);
    EXPECT_EQ(r.error().code, ToolErrorCode::invalid_input);
    // The message starts with the key, so a caller can tell which setting was turned down.
    EXPECT_TRUE(r.error().message.starts_with("markets.watchlists: ")) << r.error().message;
  }
  for (const char* value : {"{}", R"({"lists":[]})", R"({"lists":[{"id":"main","name":"A"},{"id":"Main","name":"B"}]})"})
    EXPECT_TRUE(SettingsTest::set("markets.watchlists", js(value))) << value;
}

// ---- The older single watchlist ----

TEST_F(WatchlistToolsTest, OlderWatchlistMovesOnce) {
  // (A number in the list would fail the preferences' schema, and the row would not load.)
  put_row("ui.preferences", R"({"watchlist":["ES"," ES ","","CL"]})");
  // The row is read at opening, and the move works on the opened store. No tools are called in
  // this test, so they are not built again.
  reopen();
  // The older symbols get the same tidying as new ones: " ES " repeats ES and the empty one goes,
  // which leaves ES and CL. The list takes the id and the name of the default one.
  run_sync(migrate_legacy_watchlist(*settings_));
  EXPECT_EQ(settings_->get_stored(kWatchlistsKey),
            js(R"({"lists":[{"id":"main","name":"Watchlist","symbols":["ES","CL"]}]})"));
  // The move copies: the older list stays in the preferences.
  EXPECT_TRUE(settings_->get_stored("ui.preferences")->find("watchlist"));
  // A second start finds markets.watchlists stored and leaves it.
  ASSERT_TRUE(set("markets.watchlists", js(R"({"lists":[]})")));
  // An empty document counts as stored, so a user who has deleted the last list does not get the
  // older one back at the next start.
  run_sync(migrate_legacy_watchlist(*settings_));
  EXPECT_EQ(settings_->get_stored(kWatchlistsKey), js(R"({"lists":[]})"));
}

TEST_F(WatchlistToolsTest, OlderWatchlistKeepsItsFirstFiveHundredSymbols) {
  // The first entry is 65 characters long, one over the limit, and is followed by S0 to S519. The
  // move skips it and goes on, where the tools would refuse the call.
  std::string old = R"({"watchlist":[")" + std::string(65, 'X') + R"(")";
  for (int i = 0; i < 520; ++i) old += fmt::format(R"(,"S{}")", i);
  put_row("ui.preferences", old + "]}");
  reopen();
  run_sync(migrate_legacy_watchlist(*settings_));
  auto lists = load_watchlists(*settings_);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].symbols.size(), 500u);
  EXPECT_EQ(lists[0].symbols.front(), "S0");
  // The limit of 500 counts the symbols kept, not those read: with the long one skipped, S0 to
  // S499 fill the list and the last twenty are left out.
  EXPECT_EQ(lists[0].symbols.back(), "S499");
}

}  // namespace
}  // namespace corvane::runtime::watchlists
