// The intel module as the runtime sees it: its tool table and registration, the tools'
// descriptors, summaries and schema documents, the topic's snapshot and availability,
// and the providers' health and capabilities entries.
#include "intel/module/intel_module.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/blocking.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "intel/io/intel_inputs.hpp"
#include "intel/io/level_source_info.hpp"
#include "intel/io/provider_entry.hpp"
#include "intel/io/source_draft.hpp"
#include "intel/io/test_source_output.hpp"
#include "intel/module/intel_tool_specs.hpp"
#include "intel/module/intel_tools.hpp"
#include "intel/resolver_stub.hpp"
#include "intel/scripted_provider.hpp"
#include "intel/source/acme_spec.hpp"
#include "intel/source/scripted_transport.hpp"
#include "store/store.hpp"
#include "support/io_loop.hpp"
#include "support/json_reads.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;
using testing::ScriptedProvider;

// Members stand in dependency order: the module is built from the hub, bus, clock and io's
// executor, so it is declared last and destroyed first. Time comes from a fake clock and
// instruments from a stub resolver, so a test decides when anything moves.
struct Fixture {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<IntelHub> hub = std::make_shared<IntelHub>();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  IntelModule module{hub, std::make_shared<testing::ResolverStub>(), bus, clock, io.get_executor()};
  // The destructor body runs before any member is destroyed, so handlers still queued on io finish
  // while the module, bus and hub are alive.
  ~Fixture() { corvane::testing::run_ready(io); }
};

// Both the table and the registration order are compared as whole ordered lists, so adding,
// renaming or moving a tool has to be repeated here. The table holds fourteen rows, yet a module
// without further stores registers five.
TEST(IntelModule, TheTableHoldsTheFourteenToolsAndBindsTheReadingOnesAndTheDryRun) {
  std::vector<std::string> names;
  for (const auto& row : intel_tool_rows()) names.emplace_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "intel.get_levels", "intel.get_conversion", "intel.list_providers", "intel.list_sources",
                       "intel.test_source", "intel.draft_source", "intel.list_source_drafts",
                       "intel.discard_source_draft", "intel.get_level_history", "intel.list_level_history",
                       "intel.preview_file", "intel.import_level_history", "intel.undo_level_import",
                       "intel.backfill_level_history"}));
  Fixture f;
  host::ToolRegistry registry;
  ASSERT_TRUE(f.module.register_tools(registry));
  EXPECT_EQ(registry.registration_order(),
            (std::vector<std::string>{"intel.get_levels", "intel.get_conversion", "intel.list_providers",
                                      "intel.list_sources", "intel.test_source"}));
  // A row without a handler is passed over, not refused: registration still succeeds and a lookup
  // of the name gives null.
  EXPECT_EQ(registry.get("intel.draft_source"), nullptr);

  // With the drafts store the three draft tools follow the dry run.
  async::BlockingPool pool{1};
  // The pool is declared before this fixture and so destroyed after it, which keeps it alive as
  // long as the module that holds the drafts built on it. The drafts are handed over before
  // register_tools, which decides what to bind.
  Fixture g;
  g.module.use_drafts(std::make_shared<SourceDrafts>(*store::Store::open_temp(), g.clock, pool));
  host::ToolRegistry with_drafts;
  ASSERT_TRUE(g.module.register_tools(with_drafts));
  const auto order = with_drafts.registration_order();
  // The slice from index 5 skips the five tools checked above. Equality with three names also
  // proves that eight are registered in all, so the history and file tools stay unbound even with
  // the drafts store.
  EXPECT_EQ(std::vector<std::string>(order.begin() + 5, order.end()),
            (std::vector<std::string>{"intel.draft_source", "intel.list_source_drafts", "intel.discard_source_draft"}));
}

// The refusal is provoked by a duplicate name: one tool is registered by hand first, so the module
// collides with it at its own third row.
TEST(IntelModule, TheFirstRefusalEndsTheRegistration) {
  Fixture f;
  host::ToolRegistry registry;
  ASSERT_TRUE(registry.register_tool(host::make_tool(intel_tool_spec("intel.list_providers"),
                                                     std::make_shared<const ListProvidersHandler>(f.module.service()))));
  auto refused = f.module.register_tools(registry);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().name, "intel.list_providers");
  // Nothing is rolled back on a refusal. The two rows before the collision stay in the registry,
  // so a caller that sees the error holds a partly filled one.
  EXPECT_TRUE(registry.get("intel.get_levels"));
  EXPECT_TRUE(registry.get("intel.get_conversion"));
  EXPECT_FALSE(registry.get("intel.list_sources")) << "rows after the refusal do not run";
}

TEST(IntelTools, DescriptorsCarryTitlesRisksAndHints) {
  struct Row {
    const char* name;
    const char* title;
    host::ToolRisk risk;
    // Compared as an optional, so an empty value demands that the tool names no view at all.
    std::optional<std::string> view;
    const char* label;
  };
  // Eight of the table's fourteen tools are listed, the ones the module binds once it has the
  // drafts store. A change to a history or file tool is not noticed here.
  for (const auto& r : std::vector<Row>{
           {"intel.get_levels", "Get levels", host::ToolRisk::read, "levels", "Loaded levels"},
           {"intel.get_conversion", "Get price conversion", host::ToolRisk::read, "conversion", "Loaded conversion"},
           {"intel.list_providers", "List intelligence providers", host::ToolRisk::read, "table",
            "Listed intelligence providers"},
           {"intel.list_sources", "List level sources", host::ToolRisk::read, "table", "Listed level sources"},
           {"intel.test_source", "Try a level source spec", host::ToolRisk::read, std::nullopt, "Tried a level source"},
           {"intel.draft_source", "Draft a level source", host::ToolRisk::modify, std::nullopt,
            "Drafted a level source"},
           {"intel.list_source_drafts", "List drafted level sources", host::ToolRisk::read, "table",
            "Listed drafted level sources"},
           {"intel.discard_source_draft", "Discard a drafted level source", host::ToolRisk::modify, std::nullopt,
            "Discarded a drafted level source"},
       }) {
    SCOPED_TRACE(r.name);
    const auto spec = intel_tool_spec(r.name);
    EXPECT_EQ(spec.title, r.title);
    EXPECT_EQ(spec.risk, r.risk);
    EXPECT_EQ(spec.category, "intel");
    // Idempotence goes with the risk: a read tool may be repeated, while drafting and discarding,
    // both modify, must not claim it.
    EXPECT_EQ(spec.idempotent, r.risk == host::ToolRisk::read);
    EXPECT_FALSE(spec.user_only);
    EXPECT_EQ(spec.timeout_ms, 30000u);
    EXPECT_EQ(spec.result_view, r.view);
    EXPECT_EQ(spec.activity_label, std::optional<std::string>(r.label));
    EXPECT_FALSE(spec.icon);
    EXPECT_FALSE(spec.description.empty());
  }
}

// Takes decimal text, not a double, so that ties such as 1.234565 reach the rounding exactly. Both
// texts must be valid decimals, since the parse results are dereferenced unchecked.
core::ConversionRecord conversion(const char* ratio, const char* additive) {
  core::ConversionRecord r;
  r.from = "NDX";
  r.to = *core::InstrumentId::parse("NQZ6.CME");
  r.ratio = *core::parse_decimal_text(ratio);
  r.additive = *core::parse_decimal_text(additive);
  return r;
}

// The ratio is cut to five places and the additive to four, with ties going to the even digit:
// 1.234565 gives 1.23456 but 1.234575 gives 1.23458, and 2.00005 gives 2.0000. A shorter value is
// not padded, so 1.5 stays 1.5. A zero additive, even written 0.000, drops the plus term.
TEST(IntelTools, SummariesCountAndRoundWithoutAddingPlaces) {
  // A null service is enough here and below, because a summary is made from the output alone.
  GetConversionHandler handler(nullptr);
  for (const auto& [ratio, additive, line] : std::vector<std::tuple<const char*, const char*, std::string>>{
           {"1.234565", "0", "NDX to NQZ6.CME, \u00d7 1.23456"},
           {"1.234575", "0", "NDX to NQZ6.CME, \u00d7 1.23458"},
           {"1.5", "0.000", "NDX to NQZ6.CME, \u00d7 1.5"},
           {"1", "2.00015", "NDX to NQZ6.CME, \u00d7 1 + 2.0002"},
           {"1", "2.00005", "NDX to NQZ6.CME, \u00d7 1 + 2.0000"},
       })
    EXPECT_EQ(handler.summary(conversion(ratio, additive)), line) << ratio << " " << additive;

  // The helper fills in the instrument but the provider is set by hand, as the summary names both.
  auto update = testing::update({testing::level("a.b.c", "1"), testing::level("a.b.d", "2")}, 1);
  update.provider = "acme";
  EXPECT_EQ(GetLevelsHandler(nullptr).summary(update), "2 levels for NQZ6.CME from acme");
  // An empty output still gets a line, with a count of zero.
  EXPECT_EQ(ListProvidersHandler(nullptr).summary({}), "0 providers");
  EXPECT_EQ(ListSourcesHandler(nullptr).summary({}), "0 level sources");

  io::SourceDraft draft;
  draft.spec = testing::acme_spec();
  EXPECT_EQ(DraftSourceHandler(nullptr).summary(draft), "Drafted Acme levels");  // the name, not the id
  // The count in parentheses appears only when there are problems; the draft above, which has
  // none, gets the bare name.
  draft.problems = {"one", "two"};
  EXPECT_EQ(DraftSourceHandler(nullptr).summary(draft), "Drafted Acme levels (2 problems)");
  EXPECT_EQ(ListSourceDraftsHandler(nullptr).summary({}), "0 drafts");
}

// A spec with auth must fail before the transport is reached, since the dry run holds no key to
// send. The transport is shared with the handler so that its calls can be counted.
TEST(IntelTools, TheDryRunCallsLiveOnlyForASpecWithoutAuth) {
  boost::asio::io_context io;
  auto transport = std::make_shared<testing::ScriptedTransport>();
  transport->answer("https://api.acme.example/v1/NDX/classic", 200, R"({"zero_gamma":21000})");
  const TestSourceHandler handler(transport, std::make_shared<async::FakeClock>());
  // The context is a local of this lambda, which works because run_task finishes the handler
  // before returning. The result is dereferenced directly: a failed dry run is still a value, with
  // ok set to false, not a tool error.
  const auto tried = [&](LevelSourceSpec spec) {
    host::ToolContext ctx;
    return *corvane::testing::run_task(io, handler.run(io::TestSourceInput{std::move(spec), {}, std::nullopt}, ctx));
  };
  const auto open = tried(testing::acme_spec());
  EXPECT_TRUE(open.ok);
  // The noun is not inflected, so a single level reads as "1 levels".
  EXPECT_EQ(handler.summary(open), "1 levels read");
  // The argument overrides part of the Acme spec. Here it adds an auth block and leaves the rest
  // as in the open case, so auth alone explains the different outcome.
  const auto keyed = tried(testing::acme_spec(R"({"auth":{"in":"query","name":"apikey"}})"));
  EXPECT_FALSE(keyed.ok);
  EXPECT_EQ(keyed.requests[0].message,
            "Could not reach Acme: a live request is not available here; paste a sample response.");
  // The failure is told in the request's message, not in a problem text, so the summary raises the
  // count from zero to 1 rather than report a failure with no problems.
  EXPECT_EQ(handler.summary(keyed), "1 problems");  // no problem text: at least 1
  // The one call belongs to the open spec; the keyed one added none.
  EXPECT_EQ(transport->calls.size(), 1u);
  // Two overridden fields are invalid, the id and the empty name, and both are reported instead of
  // stopping at the first.
  EXPECT_EQ(handler.summary(tried(testing::acme_spec(R"({"id":"Acme","name":""})"))), "2 problems");
}

TEST(IntelTools, TheListsFollowTheHubAndLeaveOutProvidersThatAreNoSource) {
  IntelHub hub;
  auto source = std::make_shared<ScriptedProvider>("acme");
  // The presence of this info is what makes a provider a level source. The provider called "other"
  // has none, so it shows up in the first list and is missing from the second.
  source->info = io::LevelSourceInfo{};
  source->info->provider_id = "acme";
  ASSERT_TRUE(hub.add(std::make_shared<ScriptedProvider>("other")));
  ASSERT_TRUE(hub.add(source));
  auto providers = list_providers(hub);
  ASSERT_EQ(providers.providers.size(), 2u);
  // The list keeps the order in which providers were added to the hub, not an alphabetical one.
  EXPECT_EQ(providers.providers[0].provider_id, "other");
  EXPECT_EQ(providers.providers[1].display_name, "acme levels");
  EXPECT_EQ(providers.providers[1].health.provider_id, "acme");
  auto sources = list_sources(hub);
  ASSERT_EQ(sources.sources.size(), 1u);
  EXPECT_EQ(sources.sources[0].provider_id, "acme");
}

// Counts the places where `needle` stands in `text`.
std::size_t count(const std::string& text, std::string_view needle) {
  // The search resumes one character after the last hit, so overlapping places count too: "aa"
  // stands twice in "aaa".
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The printed text lets a test search a document at any depth without walking its tree.
template <class T>
std::string document_text(json::Direction d) {
  return json::print(json::schema_document<T>(d));
}

TEST(IntelSchemas, DocumentsAreWholeTitledAndHoldNoDefinitions) {
  const auto input = json::schema_document<io::ListIntelProvidersInput>(json::Direction::input);
  std::vector<std::string> keys;
  for (const auto& [k, v] : input.as_object()) keys.push_back(k);
  // Comparing the full key list also proves what is absent: an input without fields has neither
  // "properties" nor "required".
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "additionalProperties", "description", "title", "type"}));
  EXPECT_EQ(input.find("title")->as_string(), "ListIntelProvidersInput");
  EXPECT_EQ(input.find("$schema")->as_string(), json::kSchemaDialect);
  // Closes the input, so that a misspelled argument does not fit the schema.
  EXPECT_FALSE(input.find("additionalProperties")->as_bool());

  EXPECT_EQ(json::schema_document<protocol::LevelsUpdate>(json::Direction::output).find("title")->as_string(),
            "LevelsUpdate");
  EXPECT_EQ(json::schema_document<core::ConversionRecord>(json::Direction::output).find("title")->as_string(),
            "ConversionRecord");
  EXPECT_EQ(json::schema_document<io::SourceDraft>(json::Direction::output).find("title")->as_string(), "SourceDraft");

  const std::vector<std::string> documents{
      document_text<io::GetLevelsInput>(json::Direction::input),
      document_text<io::GetConversionInput>(json::Direction::input),
      document_text<io::TestSourceInput>(json::Direction::input),
      document_text<io::DraftSourceInput>(json::Direction::input),
      document_text<io::DiscardSourceDraftInput>(json::Direction::input),
      document_text<io::ListLevelSourcesInput>(json::Direction::input),
      document_text<io::ListSourceDraftsInput>(json::Direction::input),
      document_text<protocol::LevelsUpdate>(json::Direction::output),
      document_text<core::ConversionRecord>(json::Direction::output),
      document_text<io::ListIntelProvidersOutput>(json::Direction::output),
      document_text<io::ListLevelSourcesOutput>(json::Direction::output),
      document_text<io::TestSourceOutput>(json::Direction::output),
      document_text<io::SourceDraft>(json::Direction::output),
      document_text<io::ListSourceDraftsOutput>(json::Direction::output),
      document_text<io::DiscardSourceDraftOutput>(json::Direction::output),
  };
  for (const auto& text : documents) {
    // Nested records must be written out in place, so a reader never has to resolve a reference.
    // The failure text is cut to 200 characters because a whole document would bury the message.
    EXPECT_EQ(text.find("$defs"), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("$ref"), std::string::npos) << text.substr(0, 200);
  }
  // A record at two places of one document is written at both: a history ticker in the
  // source's history reach and in its spec's history API.
  EXPECT_EQ(count(document_text<io::ListLevelSourcesOutput>(json::Direction::output),
                  "One ticker a vendor's history API serves"),
            2u);
}

TEST(IntelSchemas, OptionalValuesAdmitNullAndIntegersStateTheirWidth) {
  const auto request = json::schema_document<io::TestedRequest>(json::Direction::output);
  const auto& props = *request.find("properties");
  // The width of the C++ integer becomes a range, 0 to 65535 for uint16, and a plain optional is
  // expressed by adding "null" to its type.
  EXPECT_EQ(json::print(*props.find("status")),
            R"({"description":"HTTP status of a live request.","format":"uint16","maximum":65535,"minimum":0,)"
            R"("type":["integer","null"]})");
  const auto& as_of = *props.find("asOf");
  // This optional takes the other form: its schema is one branch of an anyOf and null is the last
  // branch.
  ASSERT_TRUE(as_of.find("anyOf"));
  EXPECT_EQ(json::print(as_of.find("anyOf")->as_array().back()), R"({"type":"null"})");
  // Optional values count as well: an output writes null for them instead of leaving the key out.
  EXPECT_EQ(request.find("required")->as_array().size(), 6u) << "an output lists every key";

  const auto input = json::schema_document<io::GetLevelsInput>(json::Direction::input);
  // An input works the other way round: only the field without a default is required, and the ones
  // that may be left out state their default, null for the provider and an empty object for the
  // samples.
  EXPECT_EQ(json::print(*input.find("required")), R"(["instrument"])");
  EXPECT_EQ(json::print(*input.find("properties")->find("provider")->find("default")), "null");
  const auto samples = json::schema_document<io::TestSourceInput>(json::Direction::input);
  EXPECT_EQ(json::print(*samples.find("properties")->find("samples")->find("default")), "{}");
}

TEST(IntelLevelsTopic, ParametersAndInstrumentAreCheckedBeforeAnyWatch) {
  Fixture f;
  auto topic = f.module.topics({}).at(0);
  EXPECT_EQ(topic->name(), "intel.levels");
  // With no replay a new subscriber receives no earlier events, so the snapshot has to supply the
  // current state.
  EXPECT_EQ(topic->options().capacity, 256u);
  EXPECT_EQ(topic->options().replay, 0u);
  // The hub is still empty, so there is nobody to supply levels.
  EXPECT_FALSE(topic->is_available());
  auto none = corvane::testing::run_task(f.io, topic->snapshot(json::Value()));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, host::kInvalidParamsCode);
  EXPECT_EQ(none.error().message, "invalid params: missing field `instrument`");
  // An instrument the resolver refuses counts as a bad parameter too, with the same code as a
  // missing one.
  auto unknown = corvane::testing::run_task(f.io, topic->snapshot(corvane::testing::js(R"({"instrument":"ZZZ"})")));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::kInvalidParamsCode);
  EXPECT_EQ(unknown.error().message, "no intelligence for unknown instrument ZZZ (unknown instrument)");
  // A watch opened before these checks would go on polling for a subscription that was refused.
  EXPECT_EQ(f.module.watches()->subscribers("NQZ6.CME"), 0u);
}

TEST(IntelLevelsTopic, EachSubscriberGetsTheAnswersAndOneWatchServesThemAll) {
  Fixture f;
  auto acme = std::make_shared<ScriptedProvider>("acme");
  acme->answer(testing::update({testing::level("acme.classic.zero_gamma", "21500")}, 9));
  auto failing = std::make_shared<ScriptedProvider>("down");
  failing->fail(IntelError::unavailable("down"));
  // Default capabilities do not include levels, so this provider has to be passed over without a
  // call.
  auto no_levels = std::make_shared<ScriptedProvider>("convert", core::IntelCapabilities{});
  for (auto& p : {acme, failing, no_levels}) ASSERT_TRUE(f.hub->add(p));
  auto topic = f.module.topics({}).at(0);
  EXPECT_TRUE(topic->is_available());

  // The extra key "x" shows that unknown parameters are tolerated. A failed reply is reported and
  // replaced by an empty one, so the checks below fail on the event count instead of reading a
  // missing value.
  auto subscribe = [&] {
    auto reply = corvane::testing::run_task(f.io, topic->snapshot(corvane::testing::js(R"({"instrument":"NQ","x":1})")));
    EXPECT_TRUE(reply) << reply.error().message;
    return reply ? std::move(*reply) : host::SnapshotReply{};
  };
  auto first = subscribe();
  auto second = subscribe();
  for (const auto* reply : {&first, &second}) {
    ASSERT_EQ(reply->events.size(), 1u) << "the failing provider is left out";
    // Start and end are checked apart, leaving the written form of the levels between them open.
    EXPECT_TRUE(reply->events[0].starts_with(R"({"instrument":"NQZ6.CME","levels":[)"));
    EXPECT_TRUE(reply->events[0].ends_with(R"("asOf":9,"provider":"acme"})"));
    // The filter holds the resolved id, not the "NQ" that was asked for, because events are
    // published under the resolved id.
    EXPECT_EQ(std::get<host::EventFilter::Instruments>(reply->filter.value).instruments,
              (std::set<std::string>{"NQZ6.CME"}));
  }
  EXPECT_EQ(no_levels->levels_calls, 0) << "a provider without levels is not asked";
  EXPECT_EQ(f.module.watches()->subscribers("NQZ6.CME"), 2u);
  // The attachments own the subscription's share of the watch, so dropping them is what releases
  // it. The count falls from 2 to 1 while the other subscriber is still served.
  first.attachments.clear();
  EXPECT_EQ(f.module.watches()->subscribers("NQZ6.CME"), 1u);
  second.attachments.clear();
  EXPECT_EQ(f.module.watches()->subscribers("NQZ6.CME"), 0u);
}

TEST(IntelModule, HealthAndCapabilitiesFollowTheHub) {
  Fixture f;
  EXPECT_EQ(f.module.name(), "intel");
  EXPECT_TRUE(f.module.health().empty());
  EXPECT_TRUE(f.module.intel_capabilities().empty());
  // Added after the module was built: health and capabilities are read from the hub on request,
  // not copied at construction.
  ASSERT_TRUE(f.hub->add(std::make_shared<ScriptedProvider>("acme")));
  ASSERT_EQ(f.module.health().size(), 1u);
  EXPECT_EQ(f.module.health()[0].provider_id, "acme");
  ASSERT_EQ(f.module.intel_capabilities().size(), 1u);
  // Compared as text, so a renamed or added capability shows up here, as does a change in how keys
  // are written.
  EXPECT_EQ(json::print(f.module.intel_capabilities()[0]),
            R"({"capabilities":{"conversions":false,"history":false,"levels":true,"packages":[],"profiles":false,)"
            R"("realtime":false,"rthOnly":false,"vendor":"Acme"},"displayName":"acme levels","providerId":"acme"})");
}

}  // namespace
}  // namespace corvane::intel
