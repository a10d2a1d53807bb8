// The readers and the listeners that carry stored settings into the services.
#include <gtest/gtest.h>

#include "runtime/settings/settings_listeners.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::settings::testing {
namespace {

// Checks that a change to a stored setting ends up in the service it concerns, and that the
// readers fall back to defaults. The fakes record what they are handed: an empty optional means
// the setter has not run, and a vector keeps one entry per call. ListenersTest registers its
// listeners on one settings store, so a test sets a key and inspects the fakes straight
// afterwards; this holds only because listeners run before set returns. The SettingsTest cases
// call the readers directly or add a listener of their own.
struct FakeAlerts : AlertDeliveryTarget {
  std::optional<AlertDelivery> delivery;
  void set_default_delivery(AlertDelivery d) override { delivery = d; }
};

// Limits and staleness are kept as lists because the tests count the calls as well as compare the
// values; the horizon keeps just the last one.
struct FakeInvoker : InvokerSettingsTarget {
  std::vector<AgentTurnLimits> limits;
  std::optional<std::int64_t> horizon;
  std::vector<ApprovalStaleness> staleness;
  void set_turn_limits(AgentTurnLimits l) override { limits.push_back(l); }
  void set_dedup_horizon_ns(std::int64_t h) override { horizon = h; }
  void set_approval_staleness(ApprovalStaleness s) override { staleness.push_back(s); }
};

// The optional around the map separates "not called" from "called with an empty map", which
// clearing accounts.types depends on.
struct FakeBroker : BrokerSettingsTarget {
  std::optional<std::map<std::string, core::Environment>> kinds;
  std::optional<core::LimitsSetting> limits;
  int refreshes = 0;
  std::optional<PositionBracketMode> mode;
  void set_account_kinds(std::map<std::string, core::Environment> k) override { kinds = std::move(k); }
  void set_risk_limits(core::LimitsSetting l) override { limits = std::move(l); }
  void refresh_account_status() override { ++refreshes; }
  void set_position_bracket_mode(PositionBracketMode m) override { mode = m; }
};

struct FakePaper : PaperEngineTarget {
  std::optional<PaperCommissions> commissions;
  void set_commissions(PaperCommissions c) override { commissions = c; }
};

struct FakeAnalyst : AnalystSettingsTarget {
  std::optional<std::map<std::string, Value>> providers;
  std::optional<std::string> instructions;
  std::optional<SessionMode> mode;
  // Two layers: the outer one says whether the setter ran, the inner one is the pick it was given,
  // which may be none.
  std::optional<std::optional<AgentPick>> pick;
  void set_provider_settings(std::map<std::string, Value> p) override { providers = std::move(p); }
  void set_custom_instructions(std::string t) override { instructions = std::move(t); }
  void set_default_mode(SessionMode m) override { mode = m; }
  void set_default_pick(std::optional<AgentPick> p) override { pick = std::move(p); }
};

class ListenersTest : public SettingsTest {
 protected:
  void SetUp() override {
    // settings_ comes from the base fixture, so the base SetUp has to run before listeners can be
    // added.
    SettingsTest::SetUp();
    settings_->add_listener(on_alert_delivery_changed(alerts_, settings_));
    settings_->add_listener(on_position_bracket_changed(broker_, settings_));
    // One listener serves three targets, so a key for the broker or the paper engine has to get
    // through even when the invoker is gone.
    settings_->add_listener(on_settings_changed(invoker_, settings_, broker_, paper_));
    settings_->add_listener(on_agent_settings_changed(analyst_, settings_));
  }
  // The initializers run when gtest constructs the fixture, ahead of SetUp, and each test gets its
  // own set of fakes.
  std::shared_ptr<FakeAlerts> alerts_ = std::make_shared<FakeAlerts>();
  std::shared_ptr<FakeInvoker> invoker_ = std::make_shared<FakeInvoker>();
  std::shared_ptr<FakeBroker> broker_ = std::make_shared<FakeBroker>();
  std::shared_ptr<FakePaper> paper_ = std::make_shared<FakePaper>();
  std::shared_ptr<FakeAnalyst> analyst_ = std::make_shared<FakeAnalyst>();
};

TEST_F(ListenersTest, DeliveryReachesTheAlertEngineBeforeTheAnswer) {
  // Sound and discord are the opposite of the defaults (sound and desktop on, discord off), so a
  // reader that fell back to them would fail here.
  ASSERT_TRUE(set("alerts.defaultDelivery", js(R"({"sound":false,"desktop":true,"discord":true})")));
  ASSERT_TRUE(alerts_->delivery);
  EXPECT_EQ(*alerts_->delivery, (AlertDelivery{false, true, true}));
}

TEST_F(ListenersTest, AccountKindsAndRiskLimitsReachTheBroker) {
  ASSERT_TRUE(set("accounts.types", js(R"({"A1":"live"})")));
  // The refresh count below follows from the order of changes: setting A1 gives 1, clearing the
  // map gives 2, and the risk limits give 3.
  EXPECT_EQ(broker_->kinds, (std::map<std::string, core::Environment>{{"A1", core::Environment::live}}));
  ASSERT_TRUE(set("accounts.types", js("{}")));
  EXPECT_TRUE(broker_->kinds->empty());
  EXPECT_EQ(broker_->refreshes, 2);  // each change republishes the accounts with their kinds

  ASSERT_TRUE(set("risk.limits", js(R"({"every":{"maxOrderQty":2},"accounts":{"A":{}}})")));
  ASSERT_TRUE(broker_->limits);
  EXPECT_EQ(broker_->limits->every.max_order_qty, 2u);
  // An account with an empty limits object is still handed over as an entry; it is not dropped for
  // having no limits.
  EXPECT_TRUE(broker_->limits->accounts.contains("A"));
  EXPECT_EQ(broker_->refreshes, 3);
}

// The broker's listener is installed with no invoker: its keys still reach it.
TEST_F(ListenersTest, BrokerKeysNeedNoInvoker) {
  // Dropped after SetUp has registered the listener, so the same listener now has to work without
  // this target.
  invoker_.reset();
  ASSERT_TRUE(set("risk.limits", js(R"({"every":{"maxOrderQty":3}})")));
  ASSERT_TRUE(broker_->limits);
  EXPECT_EQ(broker_->limits->every.max_order_qty, 3u);
  ASSERT_TRUE(set("paper.commissionMicro", Value(1.25)));
  ASSERT_TRUE(paper_->commissions);
  // The staleness has no invoker to go to here; storing the setting must succeed all the same.
  ASSERT_TRUE(set("approvals.staleAfterTicks", Value(0)));
}

TEST_F(ListenersTest, AgentKeysReplaceTheLoopGuards) {
  ASSERT_TRUE(set("agent.maxStepsPerTurn", Value(50)));
  ASSERT_EQ(invoker_->limits.size(), 1u);
  // Compared with the defaults of 20 and 40, only the step count moves, to 50. The setter takes
  // the whole struct, so the untouched members come from the settings.
  EXPECT_EQ(invoker_->limits[0], (AgentTurnLimits{10'000'000'000LL, 50, 40}));
  // The same change also hands over the dedup horizon, which for these limits is exactly the
  // minimum constant.
  EXPECT_EQ(invoker_->horizon, kMinDedupHorizonNs);
  // Any "agent." key re-reads the whole group, with unchanged values.
  ASSERT_TRUE(set("agent.customInstructions", Value("  be brief  ")));
  ASSERT_EQ(invoker_->limits.size(), 2u);
  EXPECT_EQ(invoker_->limits[1], invoker_->limits[0]);
  // The spaces at both ends survive: the instructions are passed on as stored, not trimmed.
  EXPECT_EQ(analyst_->instructions, "  be brief  ");
  // No test step sets agent.defaultMode, so this value is the default, delivered along with the
  // rest of the group.
  EXPECT_EQ(analyst_->mode, SessionMode::auto_modify);
}

TEST_F(ListenersTest, ApprovalKeysReplaceTheStaleness) {
  ASSERT_TRUE(set("approvals.staleAfterTicks", Value(0)));
  ASSERT_EQ(invoker_->staleness.size(), 1u);
  // Zero ticks turns the first member off; the default is true with 1000 ticks. The third member
  // keeps its default.
  EXPECT_EQ(invoker_->staleness[0], (ApprovalStaleness{false, 0, 60'000'000'000LL}));
}

TEST_F(ListenersTest, EitherCommissionStoresBoth) {
  ASSERT_TRUE(set("paper.commissionMicro", Value(1.5)));
  ASSERT_TRUE(paper_->commissions);
  // Only the micro commission was set. The target takes both in one struct, so the listener fills
  // in the standard one from its default, 2.87.
  EXPECT_EQ(paper_->commissions->standard, *core::parse_decimal_text("2.87"));
  EXPECT_EQ(paper_->commissions->micro, *core::parse_decimal_text("1.5"));
}

TEST_F(ListenersTest, BracketModeAndProvidersReachTheirServices) {
  // The default is per_entry, so seeing grow proves that the stored word was read.
  ASSERT_TRUE(set("trade.positionBracket", Value("grow")));
  EXPECT_EQ(broker_->mode, PositionBracketMode::grow);
  ASSERT_TRUE(set("agent.providers", js(R"({"codex":{"enabled":true}})")));
  ASSERT_TRUE(analyst_->providers);
  EXPECT_EQ(analyst_->providers->at("codex"), js(R"({"enabled":true})"));
  ASSERT_TRUE(set("agent.defaultModel", js(R"({"provider":"codex","model":"m1"})"), agent()));
  // Both layers are checked before the double dereference below: the setter ran, and it was given
  // a pick.
  ASSERT_TRUE(analyst_->pick && *analyst_->pick);
  // The stored object names just a provider and a model, so the third member stays empty.
  EXPECT_EQ(**analyst_->pick, (AgentPick{"codex", "m1", std::nullopt}));
}

TEST_F(ListenersTest, OtherKeysAndGoneServicesChangeNothing) {
  ASSERT_TRUE(set("ui.area", Value("markets")));
  // ui.area belongs to none of these services, so none of these setters may have run.
  EXPECT_FALSE(alerts_->delivery || broker_->kinds || broker_->limits || paper_->commissions || analyst_->providers);
  EXPECT_TRUE(invoker_->limits.empty());
  // The fixture lets go of these fakes while their listeners stay registered. With nothing left to
  // inspect, the sets below pass if they still succeed.
  alerts_.reset();
  broker_.reset();
  invoker_.reset();
  analyst_.reset();
  ASSERT_TRUE(set("alerts.defaultDelivery", js(R"({"sound":false,"desktop":false,"discord":false})")));
  ASSERT_TRUE(set("risk.limits", js("{}")));
  ASSERT_TRUE(set("agent.providers", js("{}")));
}

TEST_F(SettingsTest, ReadersFallBackOnValuesTheyCannotRead) {
  put_row("accounts.types", R"({"A":"sim","B":"paper"})");  // refused at load: the default is read
  reopen();
  EXPECT_TRUE(read_account_types(*settings_).empty());
  // With no rows at all, the readers below return their built-in defaults.
  auto from_rows = Settings::from_rows({}, {}, clock_, pool_);
  EXPECT_EQ(read_alert_delivery(*from_rows), (AlertDelivery{true, true, false}));
  EXPECT_EQ(read_position_bracket_mode(*from_rows), PositionBracketMode::per_entry);
  EXPECT_EQ(read_agent_turn_limits(*from_rows), (AgentTurnLimits{10'000'000'000LL, 20, 40}));
  EXPECT_EQ(read_approval_staleness(*from_rows), (ApprovalStaleness{true, 1000, 60'000'000'000LL}));
  MarketSettings market = read_market_settings(*from_rows);
  EXPECT_FALSE(market.data_source);
  EXPECT_TRUE(market.auto_download);
  EXPECT_EQ(market.saved_trade_sessions, 60u);
  // A value that is not an object gives the same consent as an empty one: crash reports on, usage
  // undecided.
  EXPECT_EQ(read_telemetry_consent(Value("text")), (TelemetryConsent{true, std::nullopt}));
  EXPECT_EQ(read_telemetry_consent(js(R"({"usage":true})")), (TelemetryConsent{true, true}));
}

TEST_F(SettingsTest, SessionModeWordsAndAccountTypes) {
  const std::pair<std::string_view, SessionMode> modes[] = {{"supervised", SessionMode::supervised},
                                                            {"auto_modify", SessionMode::auto_modify},
                                                            {"read_only", SessionMode::read_only},
                                                            {"full_access", SessionMode::full_access}};
  for (const auto& [word, mode] : modes) {
    ASSERT_TRUE(set("agent.defaultMode", Value(word))) << word;
    EXPECT_EQ(read_agent_defaults(*settings_).default_mode, mode) << word;
  }
  // The words are matched exactly; a hyphen in place of the underscore is refused.
  EXPECT_FALSE(set("agent.defaultMode", Value("auto-modify")));
  ASSERT_TRUE(set("accounts.types", js(R"({"b2":"live","A1":"sim","a1":"funded"})")));
  auto types = read_account_types(*settings_);
  // A1 and a1 are separate accounts, since the ids are compared with their case. Upper-case
  // letters sort before lower-case ones, giving A1, a1, b2.
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types.begin()->first, "A1");  // byte order
  EXPECT_EQ(types.at("b2"), core::Environment::live);
  // The map's reader names every environment word.
  auto demo = core::json::from_value<std::map<std::string, core::Environment>>(js(R"({"A1":"demo"})"));
  // The reader accepts more than the setting does: `paper` is in its list, yet a stored
  // accounts.types row with that word is refused at load.
  ASSERT_FALSE(demo);
  EXPECT_EQ(demo.error().to_string(), "unknown variant `demo`, expected one of `paper`, `sim`, `eval`, `funded`, `live`");
}

TEST_F(SettingsTest, InitialBalanceIsSixtyOnlyForTheStoredInteger) {
  EXPECT_EQ(read_initial_balance_minutes(*store_), 30);
  ASSERT_TRUE(set("chart.initialBalanceMinutes", Value(60)));
  EXPECT_EQ(read_initial_balance_minutes(*store_), 60);
  // A float, another integer and a text: each gives 30, even where the number equals 60.
  for (const char* stored : {"60.0", "45", "\"60\""}) {
    // The reader takes the store and not settings_, so a row put there is seen without a reopen.
    put_row("chart.initialBalanceMinutes", stored);
    EXPECT_EQ(read_initial_balance_minutes(*store_), 30) << stored;
  }
}

TEST_F(SettingsTest, DisplayZoneFollowsTheSetting) {
  ASSERT_TRUE(set("display.timeZone", Value("Asia/Tokyo")));
  EXPECT_EQ(settings_->display_time_zone().name(), "Asia/Tokyo");
  // Starts at UTC, which the test does not set, so the name read at the end can come only from the
  // listener.
  core::DisplayZone cell(core::ExchangeTz::utc());
  settings_->add_listener(display_time_zone_listener(cell, settings_));
  ASSERT_TRUE(set("display.timeZone", Value("America/Chicago")));
  EXPECT_EQ(cell.get().name(), "America/Chicago");
}

// Keeps each call, so a test can tell one call from none. The pair holds crashes first, then
// usage.
struct FakeTelemetry : TelemetryConsentTarget {
  std::vector<std::pair<bool, std::optional<bool>>> applied;
  void set_consent(bool crashes, std::optional<bool> usage) override { applied.emplace_back(crashes, usage); }
};

// The consent is read from the value handed over: members of another type count as
// absent, so crash reports stay on and usage stays undecided.
TEST(TelemetryConsentListener, AppliesWhatTheValueSays) {
  using Applied = std::pair<bool, std::optional<bool>>;
  const std::pair<const char*, Applied> cases[] = {
      {R"({"crashes":false})", {false, std::nullopt}},
      {R"({"crashes":"false"})", {true, std::nullopt}},
      {R"({"usage":true})", {true, true}},
      {R"({"crashes":false,"usage":false})", {false, false}},
      {R"({"usage":1})", {true, std::nullopt}},
      {"null", {true, std::nullopt}},
      {"true", {true, std::nullopt}},
      {R"("off")", {true, std::nullopt}},
  };
  for (const auto& [value, want] : cases) {
    auto telemetry = std::make_shared<FakeTelemetry>();
    // The listener is called by hand, without a settings store, and each case has a fresh fake, so
    // exactly one call is expected.
    telemetry_consent_listener(telemetry)("telemetry.consent", js(value));
    ASSERT_EQ(telemetry->applied.size(), 1u) << value;
    EXPECT_EQ(telemetry->applied[0], want) << value;
  }
  auto telemetry = std::make_shared<FakeTelemetry>();
  auto listener = telemetry_consent_listener(telemetry);
  // The key must match whole and in case: an upper-case form, a longer key, a shorter one and an
  // unrelated one are all passed over.
  for (const char* key : {"TELEMETRY.CONSENT", "telemetry.consent.x", "telemetry", "ui.area"})
    listener(key, js(R"({"crashes":false})"));
  EXPECT_TRUE(telemetry->applied.empty());
}

}  // namespace
}  // namespace corvane::runtime::settings::testing

namespace corvane::runtime::settings::testing {
namespace {

TEST_F(SettingsTest, NewChartCandidatesInOrder) {
  // The recent symbols are trimmed and empty ones skipped: " NQ " becomes NQ and "" adds nothing.
  ASSERT_TRUE(set("ui.preferences", js(R"({"recentSymbols":["ES"," NQ ",""]})")));
  EXPECT_EQ(new_chart_instrument_candidates(*settings_, std::nullopt, std::nullopt),
            (std::vector<std::string>{"ES", "NQ"}));
  // Steps 2 and 3 add without looking for repeats; the last step only adds a new text.
  ASSERT_TRUE(set("ui.preferences", js(R"({"recentSymbols":["X"]})")));
  // X appears twice, once from the argument and once from the recent symbols. Y turns up only in
  // the next call, where the argument before it is empty.
  EXPECT_EQ(new_chart_instrument_candidates(*settings_, "X", "Y"), (std::vector<std::string>{"X", "X"}));
  EXPECT_EQ(new_chart_instrument_candidates(*settings_, std::nullopt, "Y"), (std::vector<std::string>{"X", "Y"}));
  // The default instrument is trimmed as well, and goes ahead of the recent symbols.
  ASSERT_TRUE(set("market.defaultInstrument", Value("  NQ  ")));
  EXPECT_EQ(new_chart_instrument_candidates(*settings_, std::nullopt, std::nullopt),
            (std::vector<std::string>{"NQ", "X"}));
  // A default of spaces counts as none, so just the recent X is left.
  ASSERT_TRUE(set("market.defaultInstrument", Value("   ")));
  EXPECT_EQ(new_chart_instrument_candidates(*settings_, std::nullopt, std::nullopt), (std::vector<std::string>{"X"}));
}

TEST_F(SettingsTest, WatchlistRecorderWakesOnItsTwoKeys) {
  int wakes = 0;
  settings_->add_listener(watchlists_changed_listener([&] { ++wakes; }));
  ASSERT_TRUE(set("market.recordWatchlists", Value(false)));
  ASSERT_TRUE(set("ui.area", Value("markets")));
  ASSERT_TRUE(set("markets.watchlists", js(R"({"lists":[]})")));
  // Three keys change, but ui.area is not one the recorder listens to, hence two wakes.
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
