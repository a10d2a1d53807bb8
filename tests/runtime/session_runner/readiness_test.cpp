// What stops a trading session from starting, in order, and the status built from it:
// scripted providers, accounts, study and instructions file.
#include "runtime/session_runner/readiness.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <boost/asio/io_context.hpp>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "research/records_fixture.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::session_runner {
// GoogleTest finds this through argument-dependent lookup, which does not look into the anonymous
// namespace below, so it has to stay outside it. A failed comparison then shows the text and the
// flag rather than raw bytes.
void PrintTo(const Blocker& b, std::ostream* os) { *os << (b.transient ? "[transient] " : "") << b.text; }

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace json = core::json;
using protocol::SessionRunnerSetting;

// Part of several expected messages, kept in one place so that they agree.
constexpr std::string_view kModels = "Settings › Analyst › Models";

// An account entry of portfolio.get_accounts; `limits` set: daily loss, max position and
// max risk per trade as given.
struct Limits {
  // Each flag says whether that limit is set, so Limits{} is a complete set and Limits{true, true,
  // false} lacks the max risk per trade.
  bool daily = true, position = true, risk = true;
};
// The environment is plain text rather than the enum, so a test can also pass one that does not
// parse. Without `limits` the entry carries a JSON null, which is a different case from a limits
// object with some members unset.
json::Value account_entry(std::string id, std::string environment, std::optional<Limits> limits) {
  auto account = json::Value::object();
  account["id"] = json::Value(id);
  account["displayName"] = json::Value("Main " + id);
  account["environment"] = json::Value(std::move(environment));
  auto entry = json::Value::object();
  entry["account"] = std::move(account);
  if (limits) {
    core::LimitsStatus status;
    status.account_id = core::AccountId(id);
    if (limits->daily) status.daily_loss_limit = core::Money{core::ExactDecimal(500)};
    if (limits->position) status.max_position_qty = 2;
    if (limits->risk) status.max_risk_per_trade = core::Money{core::ExactDecimal(100)};
    // Going through the real serializer keeps the entry in the form that LimitsStatus is written
    // in.
    entry["limits"] = json::to_value(status);
  } else {
    entry["limits"] = json::Value();
  }
  return entry;
}

json::Value listing(std::vector<json::Value> entries) {
  auto accounts = json::Value::array();
  for (auto& e : entries) accounts.as_array().push_back(std::move(e));
  auto out = json::Value::object();
  out["accounts"] = std::move(accounts);
  return out;
}

// Takes the shared study record and replaces just its name and state, so the rest stays a record
// that reads as a study. The dereference relies on that fixture text being valid JSON.
json::Value study_detail(std::string name, std::string_view state) {
  auto study = *json::parse(research::testing::kStudy);
  study["name"] = json::Value(std::move(name));
  study["state"] = json::Value(std::string(state));
  auto out = json::Value::object();
  out["study"] = std::move(study);
  out["runs"] = json::Value::array();
  return out;
}

protocol::AgentProviderInfo provider(std::string id, std::string name, bool enabled, core::HealthStatus status,
                                     std::optional<std::string> message = std::nullopt) {
  protocol::AgentProviderInfo p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.enabled = enabled;
  p.status = status;
  p.message = std::move(message);
  return p;
}

// Stands in for everything the readiness checks ask of the runtime. Tests change the public fields
// before a check and read `calls` and `study_inputs` after it.
struct FakePorts : ReadinessPorts {
  core::Timestamp clock;
  // std::less<> lets find() take the string_view key without building a string.
  std::map<std::string, json::Value, std::less<>> settings;
  // Codex comes first, and the cases below reach it as provider_list[0].
  std::vector<protocol::AgentProviderInfo> provider_list = {
      provider("codex", "Codex", true, core::HealthStatus::ok),
      provider("claude-code", "Claude Code", true, core::HealthStatus::ok)};
  // By default the listing has one paper account with all its limits, which is what good() asks
  // for.
  std::expected<json::Value, std::string> accounts = listing({account_entry("paper-1", "paper", Limits{})});
  // A failure unless a test sets a study; the case of a deleted study relies on this default.
  std::expected<json::Value, std::string> study = std::unexpected("no study st-1");
  std::optional<std::string> home;
  std::optional<Day> day;
  std::vector<std::string> calls;  // tools and reads, in order
  std::vector<json::Value> study_inputs;

  core::Timestamp now() override { return clock; }
  // A key that is absent gives nullopt, while a stored JSON null comes back as a value; a test
  // below covers both.
  std::optional<json::Value> setting_value(std::string_view key) override {
    auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    return it->second;
  }
  asio::awaitable<std::expected<json::Value, std::string>> call_tool(std::string name, json::Value input) override {
    // Recorded before the name is looked at, so a call to a tool that is not scripted would show
    // up in the order as well.
    calls.push_back(name);
    // A copy is returned, so the same ports can answer a second check.
    if (name == "portfolio.get_accounts") co_return accounts;
    if (name == "research.get_study") {
      study_inputs.push_back(std::move(input));
      co_return study;
    }
    co_return std::unexpected("no tool " + name);
  }
  asio::awaitable<std::vector<protocol::AgentProviderInfo>> providers() override {
    calls.push_back("providers");
    co_return provider_list;
  }
  asio::awaitable<InstructionsRead> read_instructions(fs::path path) override {
    calls.push_back("instructions");
    // Reads the real file in place, with no other thread involved, so the text comes from what
    // write() put on disk.
    co_return read_instructions_now(path);
  }
  std::optional<std::string> home_directory() override { return home; }
  std::optional<Day> current_day() const override { return day; }
};

class Readiness_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests that run at the same time in separate
    // folders.
    dir_ = fs::temp_directory_path() / ("readiness-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    write("good.md", "Trade the open drive; flat by noon.\n");
    write("blank.md", "\n  \n\t\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next check. Writing an existing name replaces its content.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A setting with everything in order: codex, paper-1, the good file.
  SessionRunnerSetting good() const {
    // Passes each check together with the default FakePorts, so a case need only change what it is
    // about.
    SessionRunnerSetting s;
    s.enabled = true;
    s.provider = "codex";
    s.account_id = "paper-1";
    s.instructions_path = path("good.md");
    return s;
  }
  // The coroutine is run to its end here, so the reference to `ports` does not outlive the call.
  Readiness check(FakePorts& ports, SessionRunnerSetting setting) {
    return corvane::testing::run_task(io_, check_setting(ports, std::move(setting)));
  }
  static std::vector<std::string> texts(const Readiness& r) {
    std::vector<std::string> out;
    for (const auto& b : r.missing) out.push_back(b.text);
    return out;
  }

  asio::io_context io_;
  fs::path dir_;
};

TEST_F(Readiness_, EachCheckSaysWhatToDo) {
  const std::string not_ready_checking = "Codex is not ready: still checking";
  struct Case {
    std::string what;
    std::function<void(FakePorts&, SessionRunnerSetting&)> arrange;
    // The complete list expected, in order; empty when nothing stands in the way.
    std::vector<Blocker> missing;
  };
  // The second member of a blocker is its transient flag. It is true for what can pass without a
  // change to the setting, such as a provider that is off or down or an account that is not
  // connected. It is false for a missing choice, missing limits, an unfrozen or missing study and
  // unusable instructions.
  const std::vector<Case> cases = {
      {"everything in order", [](FakePorts&, SessionRunnerSetting&) {}, {}},
      {"a provider of white space", [](FakePorts&, SessionRunnerSetting& s) { s.provider = " \t"; },
       {{"Pick the model it runs on", false}}},
      {"a provider differing only in case", [](FakePorts&, SessionRunnerSetting& s) { s.provider = "Codex"; },
       {{"Codex is not a provider Corvane knows", false}}},
      {"a provider turned off",
       [](FakePorts& p, SessionRunnerSetting&) { p.provider_list[0].enabled = false; },
       {{"Turn on Codex in " + std::string(kModels), true}}},
      {"a provider being checked, with its message",
       [](FakePorts& p, SessionRunnerSetting&) {
         p.provider_list[0].status = core::HealthStatus::unknown;
         p.provider_list[0].message = "still checking";
       },
       {{"Codex is not ready: still checking", true}}},
      {"a provider down without a message",
       [](FakePorts& p, SessionRunnerSetting&) { p.provider_list[0].status = core::HealthStatus::down; },
       {{"Codex is not ready: check it in " + std::string(kModels), true}}},
      {"no account: no limits message follows",
       [](FakePorts& p, SessionRunnerSetting& s) {
         // The one account listed has no limits, so a check that went on with it would add a
         // limits message. The single expected blocker shows that the limits are skipped when no
         // account is picked.
         s.account_id = "  ";
         p.accounts = listing({account_entry("paper-1", "paper", std::nullopt)});
       },
       {{"Pick the account it trades", false}}},
      {"the account list fails",
       [](FakePorts& p, SessionRunnerSetting&) { p.accounts = std::unexpected("the broker is not connected"); },
       {{"the broker is not connected", true}}},
      {"the account is not listed",
       [](FakePorts& p, SessionRunnerSetting& s) {
         // Ids are compared with their case: the list has paper-1, so Paper-1 is not found, and
         // the message repeats the id as it was set.
         s.account_id = "Paper-1";
         (void)p;
       },
       {{"Account Paper-1 is not connected", true}}},
      {"an output that is not the listing",
       [](FakePorts& p, SessionRunnerSetting&) { p.accounts = json::Value::array(); },
       {{"Account paper-1 is not connected", true}}},
      {"limits null: all three, in order",
       [](FakePorts& p, SessionRunnerSetting&) { p.accounts = listing({account_entry("paper-1", "paper", std::nullopt)}); },
       {{"Set a daily loss limit, a max position, a max risk per trade for Main paper-1 in Settings › Trading and risk",
         false}}},
      {"only the max risk per trade missing",
       [](FakePorts& p, SessionRunnerSetting&) {
         // The message is built from the missing limits alone; compare the case above, where all
         // three are named.
         p.accounts = listing({account_entry("paper-1", "paper", Limits{true, true, false})});
       },
       {{"Set a max risk per trade for Main paper-1 in Settings › Trading and risk", false}}},
      {"a funded account without the firm's rules",
       [](FakePorts& p, SessionRunnerSetting& s) {
         // All three of the account's own limits are set, so the blocker comes from its funded
         // environment alone. The paper account listed first must not be taken in its place.
         s.account_id = "fund-1";
         p.accounts = listing({account_entry("paper-1", "paper", Limits{}), account_entry("fund-1", "funded", Limits{})});
       },
       {{"Turn on Use my firm’s limits in Settings › Trading and risk, so the firm's trailing drawdown holds its "
         "orders too",
         false}}},
      {"a funded account with the firm's rules on",
       [](FakePorts& p, SessionRunnerSetting& s) {
         s.account_id = "fund-1";
         p.accounts = listing({account_entry("fund-1", "funded", Limits{})});
         // With useFirmLimits on, the same funded account has nothing left to fix.
         p.settings.insert_or_assign("risk.limits", *json::parse(R"({"useFirmLimits": true})"));
       },
       {}},
      {"a draft study: the instructions become optional",
       [this](FakePorts& p, SessionRunnerSetting& s) {
         // The file named here does not exist, yet the draft study is the sole blocker: with a
         // study to trade, a missing file is no obstacle. The padded id is still accepted.
         s.study_id = " st-1 ";
         s.instructions_path = path("missing.md");
         p.study = study_detail("Open drive", "draft");
       },
       {{"Freeze the study Open drive in Research: a session trades a frozen study", false}}},
      {"a frozen study and no instructions file",
       [this](FakePorts& p, SessionRunnerSetting& s) {
         s.study_id = "st-1";
         s.instructions_path = path("missing.md");
         p.study = study_detail("Open drive", "frozen");
       },
       {}},
      {"a deleted study, then the instructions",
       [this](FakePorts&, SessionRunnerSetting& s) {
         // The study call fails by default, which reads as a study that is gone. The check carries
         // on to the instructions, so both blockers are reported together; blank.md exists but
         // holds nothing except white space.
         s.study_id = "st-1";
         s.instructions_path = path("blank.md");
       },
       {{"The study the sessions trade is no longer in Research: pick another, or trade without one", false},
        {"The instructions file " + path("blank.md") + " is empty", false}}},
  };
  for (const auto& c : cases) {
    // New ports for each case, so that changes made by one arrange do not reach the next.
    FakePorts ports;
    auto setting = good();
    c.arrange(ports, setting);
    const auto got = check(ports, setting);
    // The whole list is compared, so an extra blocker fails a case just as a missing one does.
    EXPECT_EQ(got.missing, c.missing) << c.what;
  }
}

TEST_F(Readiness_, TheOrderIsModelAccountLimitsFirmStudyInstructions) {
  FakePorts ports;
  ports.provider_list[0].enabled = false;
  // One account gives two blockers here: its daily loss limit is unset, and an eval account needs
  // the firm's rules just as a funded one does.
  ports.accounts = listing({account_entry("eval-1", "eval", Limits{false, true, true})});
  ports.study = study_detail("Open drive", "draft");
  auto setting = good();
  setting.account_id = "eval-1";
  setting.study_id = "st-1";
  // The read is still attempted, as the recorded calls show, but the study keeps the missing file
  // from becoming a fifth blocker.
  setting.instructions_path = path("missing.md");
  const auto got = check(ports, setting);
  EXPECT_EQ(texts(got), (std::vector<std::string>{
                            "Turn on Codex in " + std::string(kModels),
                            "Set a daily loss limit for Main eval-1 in Settings › Trading and risk",
                            "Turn on Use my firm’s limits in Settings › Trading and risk, so the firm's trailing "
                            "drawdown holds its orders too",
                            "Freeze the study Open drive in Research: a session trades a frozen study"}));
  // The provider that is turned off is transient, but the other three blockers are not, and one
  // lasting blocker is enough to make this false.
  EXPECT_FALSE(got.all_transient());
  // One after another, never in parallel; the study asked by its trimmed id.
  EXPECT_EQ(ports.calls,
            (std::vector<std::string>{"providers", "portfolio.get_accounts", "research.get_study", "instructions"}));
  ASSERT_EQ(ports.study_inputs.size(), 1u);
  EXPECT_EQ(json::to_text(ports.study_inputs[0]), R"({"id":"st-1"})");
  // The facts a start needs: the account with its limits, the draft study.
  ASSERT_TRUE(got.account);
  // The facts are filled in even though the check found blockers.
  EXPECT_EQ(got.account->account_name, "Main eval-1");
  EXPECT_EQ(got.account->environment, core::Environment::eval);
  ASSERT_TRUE(got.account->limits);
  // The limits object is there with one member unset, unlike an account whose limits are null.
  EXPECT_FALSE(got.account->limits->daily_loss_limit);
  ASSERT_TRUE(got.study);
  EXPECT_EQ(got.study->study.name, "Open drive");
  EXPECT_FALSE(got.instructions);
  // The refusal joins the blockers' texts in the same order, each closed with a full stop.
  EXPECT_EQ(got.refusal(),
            "Turn on Codex in Settings › Analyst › Models. Set a daily loss limit for Main eval-1 in Settings › "
            "Trading and risk. Turn on Use my firm’s limits in Settings › Trading and risk, so the firm's trailing "
            "drawdown holds its orders too. Freeze the study Open drive in Research: a session trades a frozen "
            "study");
}

TEST_F(Readiness_, AnAccountWhoseEnvironmentDoesNotReadGivesNoFacts) {
  FakePorts ports;
  // "demo" does not read as an environment. The entry's id does match, so this is reported as an
  // entry that failed to read and not as an account that is not connected.
  auto entry = account_entry("paper-1", "demo", Limits{});
  entry["account"].as_object().erase("displayName");
  ports.accounts = listing({std::move(entry)});
  const auto got = check(ports, good());
  // Asserted rather than expected, because the next lines index the first element.
  ASSERT_EQ(got.missing.size(), 1u);
  // Just the start is compared; what follows the id is the reader's own reason.
  EXPECT_TRUE(got.missing[0].text.starts_with("account paper-1: ")) << got.missing[0].text;
  EXPECT_TRUE(got.missing[0].transient);
  EXPECT_TRUE(got.all_transient());
  // The account is dropped whole, and the single blocker shows that no limits message is derived
  // from it.
  EXPECT_FALSE(got.account);
  // No display name: the id names it.
  ports.accounts = listing({[] {
    auto e = account_entry("paper-1", "paper", Limits{});
    e["account"].as_object().erase("displayName");
    return e;
  }()});
  const auto named = check(ports, good());
  ASSERT_TRUE(named.account);
  EXPECT_EQ(named.account->account_name, "paper-1");
  // The instructions are handed on as read, with the final line break kept.
  EXPECT_EQ(named.instructions, "Trade the open drive; flat by noon.\n");
}

TEST_F(Readiness_, StatusShowsTheSettingFileDayAndNextStart) {
  FakePorts ports;
  // Wed 16 Dec 2026 10:00 New York: the market is open, its break is at 17:00.
  ports.clock = core::Timestamp(1'797'433'200'000'000'000);
  auto setting = good();
  write("good.md", "é\U0001F600x");  // three characters, seven bytes
  // Unlike check(), status() takes no setting and reads the stored one, so it has to be put in the
  // table first.
  ports.settings.insert_or_assign(std::string(kSettingKey), json::to_value(setting));
  Day day;
  day.date = core::CalendarDate{date::year{2026} / 12 / 16};
  day.account_id = "paper-1";
  day.session_id = "S3";
  day.phase = protocol::TradingPhase::closing;
  day.note = "started by the user";
  // A dropped study keeps its id in the day's record, but the status must not show it.
  day.study = Following{.id = "st-1", .dropped = true};
  ports.day = day;

  auto got = corvane::testing::run_task(io_, status(ports));
  EXPECT_EQ(got.setting, setting);
  EXPECT_EQ(got.instructions_path, path("good.md"));
  // Counted in Unicode characters and not in bytes: two bytes for é, four for the emoji and one
  // for x make three.
  EXPECT_EQ(got.instructions_chars, 3u);
  EXPECT_TRUE(got.missing.empty());
  ASSERT_TRUE(got.day);
  EXPECT_EQ(got.day->session_id, core::SessionId("S3"));
  EXPECT_EQ(got.day->phase, protocol::TradingPhase::closing);
  EXPECT_EQ(got.day->note, "started by the user");
  EXPECT_FALSE(got.day->study_id);  // dropped
  EXPECT_EQ(got.next_start, ports.clock);  // inside the window: now

  // Off: no next start; a followed study shows.
  setting.enabled = false;
  // Stored again because status() reads the table on each call; changing the local copy alone
  // would have no effect.
  ports.settings.insert_or_assign(std::string(kSettingKey), json::to_value(setting));
  ports.day->study->dropped = false;
  got = corvane::testing::run_task(io_, status(ports));
  // The clock has not moved and is still inside the window, so it is the switch alone that takes
  // the next start away.
  EXPECT_FALSE(got.next_start);
  EXPECT_EQ(got.day->study_id, "st-1");
}

TEST_F(Readiness_, AnUnreadableSettingIsTheDefault) {
  FakePorts ports;
  // Places the default instructions path inside the test's own folder, where no such file has been
  // written, so the result does not depend on the machine's real home directory.
  ports.home = dir_.string();
  // A wrong type for a flag, a wrong type for a text, and a null: one unreadable member is enough
  // to fall back to the whole default, not just that member's.
  for (const char* stored : {R"({"enabled": "yes"})", R"({"accountId": 7})", "null"}) {
    ports.settings.insert_or_assign(std::string(kSettingKey), *json::parse(stored));
    EXPECT_EQ(read_setting(ports), SessionRunnerSetting{}) << stored;
    const auto got = corvane::testing::run_task(io_, status(ports));
    const std::string shown = path(".config/corvane/analyst-instructions.md");
    EXPECT_EQ(got.instructions_path, shown) << stored;
    // No count rather than zero, since the file could not be read.
    EXPECT_FALSE(got.instructions_chars);
    // With no account picked there is no limits blocker, which leaves the model, the account and
    // the instructions.
    ASSERT_EQ(got.missing.size(), 3u) << stored;
    EXPECT_EQ(got.missing[0], "Pick the model it runs on");
    EXPECT_EQ(got.missing[1], "Pick the account it trades");
    // The end of the message is the reason for the failed read, so just the part before it is
    // compared.
    EXPECT_TRUE(got.missing[2].starts_with("The instructions file " + shown + " cannot be read: ")) << got.missing[2];
    EXPECT_FALSE(got.day);
    EXPECT_FALSE(got.next_start);
  }
  // The reader also takes the array form, in field order.
  ports.settings.insert_or_assign(std::string(kSettingKey), *json::parse(R"([true, "paper-1", "codex"])"));
  const auto array = read_setting(ports);
  EXPECT_TRUE(array.enabled);
  EXPECT_EQ(array.provider, "codex");
  // With no stored value at all, the result is the same default as for an unreadable one.
  ports.settings.clear();
  EXPECT_EQ(read_setting(ports), SessionRunnerSetting{});
}

}  // namespace
}  // namespace corvane::runtime::session_runner
