/*
 * Finds out whether a trading session could start, and if not, why. Four checks run in turn over
 * one shared Readiness: each adds its sentences to `missing` and stores the facts it found for a
 * start to use. Their order matters, because check_instructions looks at the study that
 * check_study left behind, and the user reads the sentences in the order they were added.
 * Settings, tools, files and the clock are reached through ReadinessPorts. status runs the same
 * checks and joins their result with the setting and the current day.
 */
#include "runtime/session_runner/readiness.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "core/limits.hpp"
#include "core/system_tools.hpp"
#include "core/unicode_space.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;
namespace json = core::json;

namespace {

constexpr std::string_view kModels = "Settings › Analyst › Models";

bool blank(const std::optional<std::string>& text) {
  return !text || core::trim_unicode_space(*text).empty();
}

void push(Readiness& out, std::string text, bool transient) {
  out.missing.push_back(Blocker{std::move(text), transient});
}

// The provider the setting names, exactly as written.
asio::awaitable<void> check_model(ReadinessPorts& ports, const protocol::SessionRunnerSetting& setting,
                                  Readiness& out) {
  if (blank(setting.provider)) {
    push(out, "Pick the model it runs on", false);
    co_return;
  }
  const std::string& wanted = *setting.provider;
  const auto listed = co_await ports.providers();
  const auto found = std::ranges::find(listed, wanted, &protocol::AgentProviderInfo::id);
  // The cases run from unknown to switched off to unhealthy and stop at the first that fits, so a
  // provider adds at most one sentence.
  if (found == listed.end()) {
    push(out, fmt::format("{} is not a provider Corvane knows", wanted), false);
  } else if (!found->enabled) {
    push(out, fmt::format("Turn on {} in {}", found->name, kModels), true);
  } else if (found->status != core::HealthStatus::ok) {
    const bool said = found->message && !core::trim_unicode_space(*found->message).empty();
    push(out, fmt::format("{} is not ready: {}", found->name, said ? *found->message : "check it in " + std::string(kModels)),
         true);
  }
}

// The entry of `portfolio.get_accounts` whose account id is `id`; none when the output
// has no such entry or is not the listing.
const json::Value* account_entry(const json::Value& listing, std::string_view id) {
  // The shape walked is an `accounts` array whose entries hold an `account` object with a string
  // `id`. Each kind is tested before it is read, so a malformed entry is skipped and the later
  // ones still count. The result points into `listing` and lasts only as long as it does.
  if (!listing.is_object()) return nullptr;
  const json::Value* accounts = listing.find("accounts");
  if (!accounts || !accounts->is_array()) return nullptr;
  for (const auto& entry : accounts->as_array()) {
    if (!entry.is_object()) continue;
    const json::Value* account = entry.find("account");
    if (!account || !account->is_object()) continue;
    const json::Value* account_id = account->find("id");
    if (account_id && account_id->is_string() && account_id->as_string() == id) return &entry;
  }
  return nullptr;
}

// Without any limits all three names come back, in the order the sentence shows them.
std::vector<std::string_view> missing_limits(const std::optional<core::LimitsStatus>& limits) {
  std::vector<std::string_view> out;
  if (!limits || !limits->daily_loss_limit) out.push_back("a daily loss limit");
  if (!limits || !limits->max_position_qty) out.push_back("a max position");
  if (!limits || !limits->max_risk_per_trade) out.push_back("a max risk per trade");
  return out;
}

bool prop_firm(core::Environment environment) {
  return environment == core::Environment::eval || environment == core::Environment::funded;
}

// The early returns leave `out.account` empty, while unset limits or firm rules add a sentence and
// still let the account through. A filled account therefore does not mean that a session may
// start.
asio::awaitable<void> check_account(ReadinessPorts& ports, const protocol::SessionRunnerSetting& setting,
                                    Readiness& out) {
  if (blank(setting.account_id)) {
    push(out, "Pick the account it trades", false);
    co_return;
  }
  const std::string& id = *setting.account_id;
  auto listing = co_await ports.call_tool("portfolio.get_accounts", json::Value::object());
  if (!listing) {
    // The tool's own failure text is shown as the sentence.
    push(out, std::move(listing.error()), true);
    co_return;
  }
  const json::Value* entry = account_entry(*listing, id);
  if (!entry) {
    push(out, fmt::format("Account {} is not connected", id), true);
    co_return;
  }
  // Needs no null test: account_entry returns only entries whose `account` is an object.
  const json::Value& account = *entry->find("account");
  AccountFacts facts;
  facts.account_id = id;
  const json::Value* display = account.find("displayName");
  facts.account_name = display && display->is_string() && !display->as_string().empty() ? display->as_string() : id;
  const json::Value* env = account.find("environment");
  // A missing environment is read as a JSON null, so absent and malformed values take the same
  // path through from_value.
  auto environment = json::from_value<core::Environment>(env ? *env : json::Value());
  if (!environment) {
    push(out, fmt::format("account {}: {}", id, environment.error().to_string()), true);
    co_return;
  }
  facts.environment = *environment;
  // Limits that do not read are left unset, so missing_limits then names all three and the start
  // is held back.
  if (const json::Value* limits = entry->find("limits"); limits && !limits->is_null()) {
    if (auto read = json::from_value<core::LimitsStatus>(*limits)) facts.limits = std::move(*read);
  }
  // With only a max position set, the text begins "Set a daily loss limit, a max risk per trade
  // for" and then the account's name.
  if (const auto unset = missing_limits(facts.limits); !unset.empty())
    push(out, fmt::format("Set {} for {} in Settings › Trading and risk", fmt::join(unset, ", "), facts.account_name),
         false);
  if (prop_firm(facts.environment)) {
    // With nothing stored, the default LimitsSetting decides whether the user is asked to turn
    // this on.
    const auto stored = ports.setting_value("risk.limits");
    const auto firm = stored ? core::LimitsSetting::deserialize(*stored) : core::LimitsSetting{};
    if (!firm.use_firm_limits)
      push(out,
           "Turn on Use my firm’s limits in Settings › Trading and risk, so the firm's trailing drawdown holds "
           "its orders too",
           false);
  }
  out.account = std::move(facts);
}

asio::awaitable<void> check_study(ReadinessPorts& ports, const protocol::SessionRunnerSetting& setting,
                                  Readiness& out) {
  // Trading without a study is allowed, so a blank id adds no sentence; the empty `out.study` then
  // makes the instructions file a requirement.
  if (blank(setting.study_id)) co_return;
  auto input = json::Value::object();
  input["id"] = json::Value(std::string(core::trim_unicode_space(*setting.study_id)));
  auto got = co_await ports.call_tool("research.get_study", std::move(input));
  std::optional<research::StudyDetail> detail;
  if (got) {
    if (auto read = json::from_value<research::StudyDetail>(*got)) detail = std::move(*read);
  }
  if (!detail) {
    push(out, "The study the sessions trade is no longer in Research: pick another, or trade without one", false);
    co_return;
  }
  if (detail->study.state == research::ExperimentState::draft)
    push(out, fmt::format("Freeze the study {} in Research: a session trades a frozen study", detail->study.name),
         false);
  // A draft is kept as well, next to its sentence, so check_instructions treats it like a frozen
  // study.
  out.study = std::move(*detail);
}

asio::awaitable<void> check_instructions(ReadinessPorts& ports, const protocol::SessionRunnerSetting& setting,
                                         Readiness& out) {
  auto read = co_await ports.read_instructions(instructions_path(setting, ports.home_directory()));
  if (read) {
    // The text is kept whether or not there is a study; with one, a failed read passes without a
    // sentence.
    out.instructions = std::move(*read);
  } else if (!out.study) {
    // With a study the instructions are optional.
    push(out, std::move(read.error()), false);
  }
}

}  // namespace

bool Readiness::all_transient() const {
  // all_of is true for an empty list, so the first test keeps a ready result from counting as
  // blocked for a while.
  return !missing.empty() && std::ranges::all_of(missing, &Blocker::transient);
}

// The last sentence gets no full stop: two blockers give "Pick the model it runs on. Pick the
// account it trades".
std::string Readiness::refusal() const {
  std::string out;
  for (const auto& blocker : missing) {
    if (!out.empty()) out += ". ";
    out += blocker.text;
  }
  return out;
}

protocol::SessionRunnerSetting read_setting(const std::optional<json::Value>& stored) {
  if (!stored) return {};
  auto read = json::from_value<protocol::SessionRunnerSetting>(*stored);
  return read ? std::move(*read) : protocol::SessionRunnerSetting{};
}

protocol::SessionRunnerSetting read_setting(ReadinessPorts& ports) {
  return read_setting(ports.setting_value(kSettingKey));
}

std::filesystem::path instructions_path(const protocol::SessionRunnerSetting& setting,
                                        const std::optional<std::string>& home) {
  // The views borrow from the two arguments, which outlive the call below.
  std::optional<std::string_view> shown_home;
  if (home) shown_home = *home;
  std::optional<std::string_view> path;
  if (setting.instructions_path) path = *setting.instructions_path;
  return core::analyst_instructions_path(path, shown_home);
}

// The setting is taken by value so that the coroutine owns it: the checks hold it by reference
// while they wait on the ports. `ports` itself must outlive the whole check.
asio::awaitable<Readiness> check_setting(ReadinessPorts& ports, protocol::SessionRunnerSetting setting) {
  Readiness out;
  co_await check_model(ports, setting, out);
  co_await check_account(ports, setting, out);
  co_await check_study(ports, setting, out);
  co_await check_instructions(ports, setting, out);
  co_return out;
}

protocol::TradingDay trading_day(const Day& day) {
  protocol::TradingDay out;
  out.date = day.date;
  out.opens_at = day.opens_at;
  out.closes_at = day.closes_at;
  out.phase = day.phase;
  if (day.session_id) out.session_id = core::SessionId(*day.session_id);
  out.account_id = day.account_id;
  out.started_at = day.started_at;
  out.note = day.note;
  if (day.study && !day.study->dropped) out.study_id = day.study->id;
  return out;
}

asio::awaitable<protocol::TradingSessionStatus> status(ReadinessPorts& ports) {
  protocol::TradingSessionStatus out;
  out.setting = read_setting(ports);
  // A file path need not be valid UTF-8, but the answer's text must be, so the conversion may
  // replace bytes and the result is for display.
  out.instructions_path = utf8_lossy(instructions_path(out.setting, ports.home_directory()).native());
  // The check reads the instructions file afresh; its text is the status's too.
  auto readiness = co_await check_setting(ports, out.setting);
  // Counts characters, not bytes: "é" is one, though it takes two bytes in UTF-8. The field stays
  // unset when the file did not read.
  if (readiness.instructions)
    out.instructions_chars = static_cast<std::uint32_t>(core::utf8_char_count(*readiness.instructions));
  out.missing.reserve(readiness.missing.size());
  // Only the text goes out; whether a blocker is transient is not part of the status.
  for (auto& blocker : readiness.missing) out.missing.push_back(std::move(blocker.text));
  if (auto day = ports.current_day()) out.day = trading_day(*day);
  // The next start is given only while sessions are on, even if blockers are listed; the blockers
  // are listed either way.
  if (out.setting.enabled) out.next_start = core::next_session_start(ports.now());
  co_return out;
}

}  // namespace corvane::runtime::session_runner
