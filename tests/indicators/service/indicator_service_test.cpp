// The indicators service over a temporary store: what start loads and skips, the listing
// order, one indicator at a version, the code check's size limit, and the change
// operations' failures (unknown ids, a stale base version, deletes).
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "indicators/cache/frame_entry.hpp"
#include "indicators/series/refresh.hpp"
#include "indicators/service/indicator_service.hpp"
#include "market/market_router.hpp"
#include "indicators/tools/indicators_module.hpp"
#include "indicators/tools/indicators_tool_specs.hpp"
#include "support/io_loop.hpp"

namespace corvane::indicators {
namespace {

using corvane::testing::run_task;

// About the least code that passes the check: one plot and a compute that returns the closes under
// that plot's name.
const std::string kCode =
    "export const indicator = { title: 'Close', placement: 'pane', plots: ['v'] };\n"
    "export function compute(bars) { return { v: bars.close }; }\n";

struct ServiceFixture : ::testing::Test {
  boost::asio::io_context io;
  async::BlockingPool pool{2};
  store::Store db = *store::Store::open_temp();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();

  // Each call starts another service over the same store, so a second call shows what a restart
  // would load. No router is passed, so tests that need one start the service themselves.
  std::shared_ptr<IndicatorService> started() { return *IndicatorService::start(db, bus, pool); }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return run_task(io, std::move(op));
  }

  // Writes a row straight into the store, past the service and its code check, which is how rows
  // the service would refuse get there. A failed assertion here leaves only this helper: the test
  // itself goes on.
  void seed(const std::string& id, std::int64_t at, const std::string& code, core::json::Value manifest) {
    store::IndicatorsRepo repo(db);
    ASSERT_TRUE(repo.create(id, {"x", code, std::move(manifest), std::nullopt, "agent"}, at));
  }
};

TEST_F(ServiceFixture, StartSkipsWhatNoLongerReadsAndListsByCreation) {
  auto service = started();
  auto made = run(service->create_custom({kCode, std::nullopt}, core::Origin::user(), core::Timestamp(100)));
  ASSERT_TRUE(made) << made.error().message;
  // Stored rows: two good ones at one instant (listed by id), a declaration that is no
  // object, and code that throws now. The good declaration is the one just stored.
  const auto good = (*store::IndicatorsRepo(db).get_version(made->custom->id, 1))->manifest;
  // ci_b is written before ci_a on purpose: both have time 50, so finding ci_a first in the list
  // shows that ties go by id and not by order of writing.
  seed("ci_b", 50, kCode, good);
  seed("ci_a", 50, kCode, good);
  seed("ci_three", 40, kCode, core::json::Value(3.0));
  seed("ci_throws", 30, "throw new Error('gone');", good);

  // The rows were seeded behind the first service's back, so a fresh start is needed to read them.
  auto again = started();
  const auto listed = again->custom_list();
  std::vector<std::string> ids;
  for (const auto& c : listed) ids.push_back(c.id);
  // Creation times 50, 50 and 100 give this order. The two bad rows have times 40 and 30 and would
  // head the list if they were loaded. One bad row does not make the start fail.
  EXPECT_EQ(ids, (std::vector<std::string>{"ci_a", "ci_b", made->custom->id}));
  EXPECT_EQ(again->list().custom.size(), 3u);
  EXPECT_EQ(again->list().builtins.size(), 18u);
  // The skipped rows stay in the store: delete still removes them.
  auto removed = run(again->delete_custom({"ci_three"}));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->deleted);
}

TEST_F(ServiceFixture, FailuresAnswerTheirTexts) {
  auto service = started();
  auto made = run(service->create_custom({kCode, std::string("first")}, core::Origin::user(), core::Timestamp(100)));
  ASSERT_TRUE(made) << made.error().message;
  const std::string id = made->custom->id;
  EXPECT_EQ(made->versions.size(), 1u);
  EXPECT_EQ(made->versions[0].note, "first");

  // The final 1 is the version the change was based on. It is still the latest, so the save goes
  // through and makes version 2.
  auto v2 = run(service->update_custom({id, kCode, std::nullopt, 1}, core::Origin::user(), core::Timestamp(200)));
  ASSERT_TRUE(v2) << v2.error().message;
  EXPECT_EQ(v2->custom->version, 2u);

  // Holds the finished result, not a call: all the operations run in order while the table below
  // is being built, and the loop only compares.
  struct Case {
    const char* what;
    std::expected<IndicatorDetail, host::ToolErrorInfo> result;
    host::ToolErrorCode code;
    std::string message;
  };
  // The stale case repeats base version 1 after version 2 was saved. The unknown update also
  // carries code that would not parse, yet answers not_found, so the id is looked at before the
  // code. The last case is 256 * 1024 + 1 characters, one too many.
  const Case cases[] = {
      {"stale base", run(service->update_custom({id, kCode, std::nullopt, 1}, core::Origin::user(), core::Timestamp(300))),
       host::ToolErrorCode::conflict, id + " was saved as version 2 since version 1; get it again and reapply the change"},
      {"unknown update", run(service->update_custom({"ci_nope", "broken(", std::nullopt, std::nullopt},
                                                    core::Origin::user(), core::Timestamp(300))),
       host::ToolErrorCode::not_found, "no custom indicator ci_nope; indicators.list lists them"},
      {"unknown get", run(service->get("custom", std::nullopt)), host::ToolErrorCode::not_found,
       "no custom indicator custom; indicators.list lists them"},
      {"no such version", run(service->get(id, 9)), host::ToolErrorCode::not_found, id + " has no version 9"},
      {"too long", run(service->create_custom({std::string(262'145, ' '), std::nullopt}, core::Origin::user(),
                                              core::Timestamp(1))),
       host::ToolErrorCode::invalid_input, "the code is longer than 256 KB"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().code, c.code) << c.what;
    EXPECT_EQ(c.result.error().message, c.message) << c.what;
  }
  // Exactly 256 KiB passes the size check (and fails later, on its declaration).
  auto limit = run(service->check_code(std::string(262'144, ' ')));
  ASSERT_FALSE(limit);
  EXPECT_NE(limit.error().message, "the code is longer than 256 KB");

  auto older = run(service->get(id, 1));
  ASSERT_TRUE(older);
  EXPECT_EQ(older->custom->version, 1u);
  // An older version still reports the newest number, so a caller can tell that it is not looking
  // at the current code.
  EXPECT_EQ(older->custom->latest, 2u);
  EXPECT_EQ(older->versions.size(), 2u);
  // Built-ins have no stored versions: asking for version 3 of one gives the built-in and not an
  // error.
  EXPECT_TRUE(run(service->get("rsi", 3))->builtin);

  EXPECT_TRUE(run(service->delete_custom({id}))->deleted);
  // Deleting twice is no error. The second call succeeds and says that nothing was deleted.
  EXPECT_FALSE(run(service->delete_custom({id}))->deleted);
}

TEST_F(ServiceFixture, DeclarationReadsShareFourPermits) {
  // Six threads for five calls, so the pool is never what holds a call back and only the permits
  // can.
  async::BlockingPool wide{6};
  auto service = *IndicatorService::start(db, bus, wide);
  // The loop is at the top level of the module, so merely reading the declaration never ends by
  // itself, and each read keeps its permit until the time limit stops it.
  const std::string endless = "export const indicator = { plots: ['v'] };\nfor (;;) {}\n";
  std::vector<std::future<ServiceResult<protocol::IndicatorManifest>>> calls;
  for (int i = 0; i < 5; ++i)
    calls.push_back(boost::asio::co_spawn(io, service->check_code(endless), boost::asio::use_future));
  // Spawning only queues the calls. This runs them up to the point where four have taken a permit
  // and the fifth is waiting for one.
  corvane::testing::run_ready(io);
  EXPECT_EQ(service->script_permits()->available(), 0u);  // four reads hold them, one waits
  // The series cache's frame jobs wait behind the same four.
  EXPECT_EQ(service->series()->permits(), service->script_permits());
  // The futures are completed by handlers on this thread's io context, so blocking on one directly
  // would wait forever. They are polled without waiting while run_until keeps the context going.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] {
    return std::all_of(calls.begin(), calls.end(),
                       [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }));
  // All five end in a timeout, the fifth included: it got its turn once a permit came free, and
  // was not refused for having had to wait.
  for (auto& f : calls) {
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, host::ToolErrorCode::invalid_input);
    ASSERT_TRUE(r.error().details);
    EXPECT_EQ(r.error().details->find("kind")->as_string(), "timeout");
  }
  // A read that was cut off gives its permit back like any other. Were one lost each time, later
  // reads would end up with none to take.
  EXPECT_EQ(service->script_permits()->available(), 4u);
}

TEST_F(ServiceFixture, ReachWithoutAConnectionAnswersTheRoutersError) {
  // The router exists but has no provider, which is a different case from a service started
  // without a router.
  auto service = *IndicatorService::start(db, bus, pool, std::make_shared<market::MarketRouter>());
  ReachInput input{"NQ", core::Timeframe{1, core::TimeUnit::minutes}, std::nullopt, core::Timestamp(0)};
  auto r = run(service->reach(input));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, host::ToolErrorCode::unavailable);
  // Retryable, because a connection may be added later and the same request could then succeed.
  EXPECT_TRUE(r.error().retryable);
  EXPECT_EQ(service->series()->store_totals().second, 0u);  // no frame for an instrument nobody serves
}

// Follows inputs from what the caller gives to the completed set and on to the key, then the
// refusals, then the same for a custom indicator.
TEST_F(ServiceFixture, StudiesResolveWithTheirKeys) {
  auto service = started();
  const auto resolve = [&](const char* indicator, std::string_view inputs) {
    return run(service->study_for(indicator, std::nullopt, *core::json::parse(inputs)));
  };
  const auto plain = resolve("rsi", "{}");
  ASSERT_TRUE(plain) << plain.error().message;
  // 64 characters is a SHA-256 digest written in hex.
  EXPECT_EQ(plain->key.size(), 64u);
  // Defaults are filled in before the key is made, so {} and an explicit length of 14 share a key,
  // and 15 does not. A key made from the raw inputs would split one study into two.
  EXPECT_EQ(resolve("rsi", R"({"length":14})")->key, plain->key);  // the default, given
  EXPECT_NE(resolve("rsi", R"({"length":15})")->key, plain->key);
  EXPECT_EQ(plain->inputs.as_object().find("length")->as_uint(), 14u);  // completed
  EXPECT_EQ(plain->study->columns(), std::vector<std::string>{"rsi"});

  struct Refusal {
    const char* indicator;
    const char* inputs;
    host::ToolErrorCode code;
    const char* starts;
  };
  // The two footprint rows fix an order: an unknown input is reported first, and only with
  // acceptable inputs does the answer become that footprint is not computed here.
  const Refusal refusals[] = {
      {"custom", "{}", host::ToolErrorCode::unsupported, "custom is not an indicator"},
      {"levels", "{}", host::ToolErrorCode::unsupported, "levels is not an indicator"},
      {"sessions", "{}", host::ToolErrorCode::unsupported, "sessions is not an indicator"},
      {"footprint", R"({"nope":1})", host::ToolErrorCode::invalid_input, "footprint inputs: "},
      {"footprint", "{}", host::ToolErrorCode::unsupported, "footprint is drawn on the chart"},
      {"ci_missing", "{}", host::ToolErrorCode::not_found, "no custom indicator ci_missing"},
  };
  for (const auto& r : refusals) {
    const auto got = resolve(r.indicator, r.inputs);
    ASSERT_FALSE(got) << r.indicator << " " << r.inputs;
    EXPECT_EQ(got.error().code, r.code) << r.indicator << " " << got.error().message;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The full message is printed if it fails.
    EXPECT_EQ(got.error().message.rfind(r.starts, 0), 0u) << got.error().message;
  }

  // Has one input with a default and one plot of each kind, so completing the inputs and leaving
  // out guide lines can both be seen below.
  const std::string code =
      "export const indicator = { title: 'Two', inputs: { n: { type: 'int', default: 3 } },\n"
      "  plots: ['a', { name: 'zero', kind: 'hline', value: 0 }] };\n"
      "export function compute(bars) { return { a: bars.close }; }\n";
  auto made = run(service->create_custom({code, std::nullopt}, core::Origin::agent(core::SessionId{"ses_x"}, "p"),
                                         core::Timestamp(5)));
  ASSERT_TRUE(made) << made.error().message;
  // The origin passed at creation decides this: an agent's session is recorded as agent.
  EXPECT_EQ(made->custom->created_by, "agent");
  const auto custom = run(service->study_for(made->custom->id, std::nullopt, *core::json::parse(R"({"x":1})")));
  ASSERT_TRUE(custom);
  // The caller gave only x. It is dropped and the default for n is filled in. A built-in differs
  // here: footprint above refuses an input it does not know.
  EXPECT_EQ(core::json::to_text(custom->inputs), R"({"n":3})");  // undeclared keys dropped
  // The key is made from the completed inputs in canonical form, so the order in which a caller
  // lists them makes no difference to it.
  EXPECT_EQ(custom->key, core::json::canonical_json_sha256(custom->inputs));
  EXPECT_EQ(custom->study->columns(), std::vector<std::string>{"a"});  // no hline plots

  const auto builtins = builtin_indicators();
  ASSERT_EQ(builtins.size(), 18u);
  // Pins a position as well as the count, so reordering the built-ins fails here even if none is
  // added or removed.
  EXPECT_EQ(protocol::id(builtins[4].kind), "rsi");
}

// Without a provider the router cannot name the instrument's calendar. The frame still needs one,
// so the answer is a default and not an error, and the caller's timeframe and rth_only flag pass
// through unchanged.
TEST_F(ServiceFixture, FrameSettingsFallBackToGlobexWhileTheRouterCannotSay) {
  auto service = *IndicatorService::start(db, bus, pool, std::make_shared<market::MarketRouter>());
  const auto spec = run(service->frame_settings("NQZ6.CME", core::Timeframe{5, core::TimeUnit::minutes}, true));
  EXPECT_EQ(spec.calendar, core::SessionCalendar::cme_globex);
  EXPECT_TRUE(spec.rth_only);
  EXPECT_EQ(std::get<core::Timeframe>(spec.bars), (core::Timeframe{5, core::TimeUnit::minutes}));
}

TEST_F(ServiceFixture, SummariesNameTheIndicator) {
  auto service = started();
  auto made = run(service->create_custom({kCode, std::nullopt}, core::Origin::user(), core::Timestamp(5)));
  ASSERT_TRUE(made);
  const std::string id = made->custom->id;
  EXPECT_EQ(CreateCustomHandler{service}.summary(*made), "Close (" + id + ")");
  // No base version is given, so the save goes ahead without the check for a stale one.
  auto v2 = run(service->update_custom({id, kCode, std::nullopt, std::nullopt}, core::Origin::user(), core::Timestamp(6)));
  EXPECT_EQ(UpdateCustomHandler{service}.summary(*v2), "Close v2");
  // Names the version that was asked for, v1, although v2 is the latest by now.
  EXPECT_EQ(GetHandler{service}.summary(*run(service->get(id, 1))), "Close v1");
  EXPECT_EQ(GetHandler{service}.summary(*run(service->get("rsi", std::nullopt))), "Relative strength index");
  // An empty detail holds neither a custom indicator nor a built-in, so there is no title to show
  // and the summary is absent, not an empty string.
  EXPECT_EQ(GetHandler{service}.summary(IndicatorDetail{}), std::nullopt);
  EXPECT_EQ(ListHandler{service}.summary(service->list()), "18 built-in, 1 custom");
}

TEST_F(ServiceFixture, TheModuleRegistersItsToolsInOrderAndBuildsNewTopics) {
  IndicatorsModule module(started());
  host::ToolRegistry registry;
  ASSERT_TRUE(module.register_tools(registry));
  host::ModuleContext context;
  // Two calls with the same context must give separate topic objects, so that users of one set do
  // not share state with the other.
  const auto a = module.topics(context), b = module.topics(context);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NE(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);
  EXPECT_EQ(a[0]->name(), "indicators.series");
  EXPECT_EQ(a[0]->options().capacity, 8192u);
  EXPECT_EQ(a[0]->options().replay, 0u);
  EXPECT_EQ(a[1]->name(), "indicators.catalog");
  EXPECT_EQ(registry.registration_order(),
            (std::vector<std::string>{"indicators.list", "indicators.get", "indicators.create_custom",
                                      "indicators.update_custom", "indicators.delete_custom", "indicators.compute",
                                      "indicators.preview", "indicators.reach"}));
  // A registry that refuses create_custom keeps list and get and registers nothing after it.
  host::ToolRegistry taken;
  auto service = started();
  // Takes the name create_custom in advance, so the module's own registration of it has to
  // collide.
  ASSERT_TRUE(taken.register_tool(host::make_tool(create_custom_spec(),
                                                  std::make_shared<const CreateCustomHandler>(CreateCustomHandler{service}))));
  EXPECT_FALSE(IndicatorsModule(service).register_tools(taken));
  // Registration stops at the first refusal and is not rolled back: list and get, which come
  // before the clash, stay registered behind the tool that was already there.
  EXPECT_EQ(taken.registration_order(),
            (std::vector<std::string>{"indicators.create_custom", "indicators.list", "indicators.get"}));
}


// Refreshing the live studies of one frame after a custom indicator changed: only the
// series of exactly that reference, a pinned version kept, a failure shown as the study.
TEST_F(ServiceFixture, RefreshingRebuildsTheSeriesOfExactlyOneIndicator) {
  auto service = started();
  auto made = run(service->create_custom({kCode, std::nullopt}, core::Origin::user(), core::Timestamp(100)));
  ASSERT_TRUE(made);
  const std::string id = made->custom->id;
  std::string upper = id;
  // The character goes to toupper as unsigned because passing it a negative value is undefined.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // The entry is made directly from a key and a bar spec, so the refresh is tested without a
  // router or market data.
  auto entry = service->series()->frame_entry(
      FrameKey{"NQ", core::Timeframe{1, core::TimeUnit::minutes}, 0},
      BarSpec{core::Timeframe{1, core::TimeUnit::minutes}, false, core::SessionCalendar::cme_globex});
  // Adds a series the way a start would: resolve the study, then enter it under its key. If it
  // cannot be resolved, the failure is entered as the study, so an unresolvable reference still
  // has a key to compare later.
  auto want = [&](const std::string& name, const std::string& indicator, std::optional<std::uint32_t> version,
                  core::json::Value inputs) {
    SeriesParams p;
    p.indicator = indicator;
    p.version = version;
    p.instrument = "NQ";
    // The series keeps the inputs it asked with: a refresh resolves the study from them.
    if (!inputs.as_object().empty()) {
      p.inputs.emplace();
      for (const auto& [k, v] : inputs.as_object()) p.inputs->insert_or_assign(k, v);
    }
    auto study = run(service->study_for(indicator, version, inputs));
    ResolvedStudy r = study ? std::move(*study) : failed_study(indicator, study.error().message);
    entry->frame.want_series(name, p, study_key(r), r.study);
  };
  core::json::Object length;
  length.insert_or_assign("length", core::json::Value(3));
  want("latest", id, std::nullopt, core::json::Value::object());
  want("pinned", id, 1, core::json::Value::object());
  want("builtin", "sma", std::nullopt, core::json::Value(length));
  want("case", upper, std::nullopt, core::json::Value::object());
  const auto key_of = [&](const std::string& name) { return entry->frame.wanted.at(name).study_key; };
  // Copies taken before any refresh, so the comparisons below can show that these two series were
  // left alone.
  const StudyKey builtin = key_of("builtin"), other_case = key_of("case");
  ASSERT_EQ(key_of("latest").custom_version(), 1u);

  // A new version: the unpinned series moves to it, the pinned one stays on version 1.
  auto updated = run(service->update_custom({id, kCode, std::nullopt, 1}, core::Origin::user(), core::Timestamp(200)));
  ASSERT_TRUE(updated) << updated.error().message;
  run(refresh_series_studies(*service, entry, id));
  EXPECT_EQ(key_of("latest").custom_version(), 2u);
  EXPECT_EQ(key_of("pinned").custom_version(), 1u);
  EXPECT_EQ(key_of("builtin"), builtin);
  EXPECT_EQ(key_of("case"), other_case);  // a reference differing in case is not refreshed

  // A built-in keeps its identity: only recomputed.
  run(refresh_series_studies(*service, entry, "sma"));
  EXPECT_EQ(key_of("builtin"), builtin);

  // A pinned version the store does not hold, and a deleted indicator: the failure is the study.
  entry->frame.want_series("missing", [&] {
    SeriesParams p;
    p.indicator = id;
    p.version = 3;
    return p;
  }(), key_of("pinned"), entry->frame.studies.at(key_of("pinned")).study);
  run(refresh_series_studies(*service, entry, id));
  EXPECT_EQ(key_of("missing").text, id + " has no version 3");
  ASSERT_TRUE(run(service->delete_custom({id})));
  // With the indicator gone no version can be resolved, so the pinned series fails along with the
  // others. The sma series refers to something else and keeps its key.
  run(refresh_series_studies(*service, entry, id));
  for (const char* name : {"latest", "pinned", "missing"})
    EXPECT_EQ(key_of(name).text, "no custom indicator " + id + "; indicators.list lists them") << name;
  EXPECT_EQ(key_of("builtin"), builtin);
}

}  // namespace
}  // namespace corvane::indicators
