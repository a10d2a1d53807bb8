/*
 * Turns the session runner's data into text and the analyst's text back into data. One group of
 * functions words the messages sent to the analyst during a day: the first message, signal
 * changes, wakes and the close-out request. Another reads the answer to that request, splitting
 * the log from the friction list, and turns friction and failed tool calls into issues. The rest
 * lays out the journal section, merges it into existing notes and words the issue bodies. The
 * close-out request and the parser depend on the same heading and line format, so they must change
 * together. Clock times are shown in New York time.
 */
#include "runtime/session_runner/words.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <variant>

#include <date/tz.h>
#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime::session_runner {

namespace {

using date::local_seconds;

// The zone is looked up once and kept. Flooring to whole seconds drops the fraction and also
// rounds times before 1970 down, where a plain cast would round them up.
local_seconds new_york(core::Timestamp at) {
  static const date::time_zone* zone = date::locate_zone("America/New_York");
  const auto secs = std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(at.ns));
  return date::make_zoned(zone, date::sys_seconds(secs)).get_local_time();
}

std::string_view trim(std::string_view text) { return core::trim_unicode_space(text); }

std::string_view trim_end(std::string_view text) { return core::trim_end_unicode_space(text); }

// Fixed-point with exactly `places` decimals, rounded from the float's exact value (ties
// to even).
std::string fixed(double value, int places) {
  // The buffer holds the longest possible result: a sign, 309 digits, the point and 100 decimals
  // make 411 characters. That is why `places` is clamped before the conversion.
  char buf[512];
  places = std::clamp(places, 0, 100);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, places);
  if (ec != std::errc{}) return "0";
  return std::string(buf, end);
}

std::string plain_number(double value) { return core::f64_plain_text(value); }

// Each form starts with a comma, so it can be appended straight after a stance; with neither
// distance set it is empty and leaves no trace.
std::string stops_part(const research::StudySignal& signal) {
  if (signal.stop_distance && signal.target_distance)
    return fmt::format(", stop {} and target {} in price from the fill", plain_number(*signal.stop_distance),
                       plain_number(*signal.target_distance));
  if (signal.stop_distance) return fmt::format(", stop {} in price from the fill", plain_number(*signal.stop_distance));
  if (signal.target_distance)
    return fmt::format(", target {} in price from the fill", plain_number(*signal.target_distance));
  return {};
}

// Rejected leaves the switch and shares the last return with any value outside the enum, so an
// unknown verdict never reads as a better one.
std::string_view verdict_word(research::Verdict verdict) {
  switch (verdict) {
    case research::Verdict::qualified: return "qualified";
    case research::Verdict::lead: return "lead";
    case research::Verdict::rejected: break;
  }
  return "rejected";
}

std::string run_sentence(const std::optional<research::RunDigest>& run) {
  if (!run) return "It has not been run on history yet: nothing about it is measured.";
  std::uint64_t trades = 0;
  double net = 0;
  // A run without cases reports 0 trades and $0.00. Otherwise the first case is taken as the base
  // fill case, and its development and later parts are added: 120 and 45 trades give 165, and nets
  // of 1500 and -300 give $1200.00. The count is widened to 64 bits before the addition so that
  // the sum cannot wrap.
  if (!run->cases.empty()) {
    const auto& base = run->cases.front();
    trades = std::uint64_t{base.development.trades} + base.later.trades;
    net = base.development.net_pnl + base.later.net_pnl;
  }
  return fmt::format(
      "Its latest {} measured {} trades over {} sessions of history, net {} in the base fill case; verdict {}: {} "
      "That measures the past, not what it will do today.",
      run->exploratory ? "exploratory run, on a draft" : "run", trades, run->sessions, report_money(net),
      verdict_word(run->verdict), trim(run->reason));
}

// ASCII only and independent of the locale, so accented letters are refused.
bool repo_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// The title is the key: a failure repeated all day becomes one issue, which keeps the detail of
// its first occurrence.
void add_issue(std::vector<host::SessionIssue>& issues, host::SessionIssue issue) {
  for (const auto& known : issues)
    if (known.title == issue.title) return;
  issues.push_back(std::move(issue));
}

// A refusal by the account's limits or the firm's rules: no fault of Corvane's.
bool refused_by_limits(const host::ToolErrorInfo& error) {
  // Details that are absent, not an object or without a text code count as no refusal, so such an
  // error is still reported as an issue.
  if (!error.details || !error.details->is_object()) return false;
  const auto* code = error.details->find("code");
  if (code == nullptr || !code->is_string()) return false;
  const auto& text = code->as_string();
  return text.starts_with("limit_") || text == "firm_rules";
}

}  // namespace

// Gives one line more than there are newlines, so an empty text gives one empty line. A carriage
// return is dropped only in front of a newline: "a\r\nb\r" gives "a" and "b\r". The views point
// into `text`, which must outlive them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find('\n', from);
    auto line = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (at != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return lines;
}

std::string clock_time(core::Timestamp at) { return date::format("%H:%M", new_york(at)); }

std::string day_time(core::Timestamp at) {
  const auto local = new_york(at);
  const date::year_month_day ymd{date::floor<date::days>(local)};
  // The day is printed as a number to avoid a leading zero, as in "Tue 3 Mar 09:30".
  return fmt::format("{} {} {}", date::format("%a", local), static_cast<unsigned>(ymd.day()),
                     date::format("%b %H:%M", local));
}

std::string date_words(core::CalendarDate day) {
  static constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const date::weekday weekday{day.days()};
  // Sunday is 0 in c_encoding, which fixes the order of kDays. Months count from 1, so (month +
  // 11) % 12 takes January to 0 and December to 11.
  return fmt::format("{} {} {} {}", kDays[weekday.c_encoding()], day.day(), kMonths[(day.month() + 11) % 12],
                     day.year());
}

// Cuts toward zero rather than rounding, so a positive limit or the room left is never shown
// larger than it is: 1234.567 becomes "$1234.56". The rescale then pads to two decimals, so 500
// reads "$500.00"; if it fails, the cut value is shown as it is.
std::string limit_money(const core::ExactDecimal& amount) {
  const auto cut = amount.round_dp(2, core::RoundingMode::kTowardZero);
  const auto exact = cut.rescale(2, core::RoundingMode::kTowardZero).value_or(cut);
  return "$" + exact.to_string();
}

// Puts the minus sign before the dollar sign, as in "-$12.50". Negative zero is not below 0, so it
// reaches the second line and is replaced there by plain zero to avoid "$-0.00".
std::string report_money(double amount) {
  if (amount < 0) return "-$" + fixed(-amount, 2);
  return "$" + fixed(amount == 0 ? 0.0 : amount, 2);
}

std::string_view environment_caps(core::Environment environment) {
  switch (environment) {
    case core::Environment::paper: return "PAPER";
    case core::Environment::sim: return "SIM";
    case core::Environment::eval: return "EVAL";
    case core::Environment::funded: return "FUNDED";
    case core::Environment::live: break;
  }
  return "LIVE";
}

// The sign gives the side and the number is shown without it, so -2 reads "short 2". A value that
// is not a number fails both comparisons and reads "flat". signal_words compares against that
// exact word.
std::string stance_words(double position) {
  if (position > 0) return "long " + plain_number(position);
  if (position < 0) return "short " + plain_number(-position);
  return "flat";
}

// Writes one line for each limit that is set. What is left today and the trades so far are added
// only when they are known, and the locked line needs both the flag and its reason.
std::vector<std::string> limit_lines(const std::optional<core::LimitsStatus>& limits) {
  if (!limits) return {"- none set"};
  std::vector<std::string> lines;
  if (limits->daily_loss_limit) {
    std::string left;
    if (limits->daily_loss_left) left = fmt::format(", {} left today", limit_money(limits->daily_loss_left->amount));
    lines.push_back(fmt::format("- daily loss limit {}{}", limit_money(limits->daily_loss_limit->amount), left));
  }
  if (limits->max_risk_per_trade)
    lines.push_back(fmt::format("- max risk per trade {} at the stop: every entry needs a stop",
                                limit_money(limits->max_risk_per_trade->amount)));
  if (limits->max_position_qty)
    lines.push_back(fmt::format("- at most {} contracts held in a contract", *limits->max_position_qty));
  if (limits->max_order_qty) lines.push_back(fmt::format("- at most {} contracts an order", *limits->max_order_qty));
  if (limits->max_trades_per_day) {
    std::string so_far;
    if (limits->trades_today) so_far = fmt::format(" ({} so far)", *limits->trades_today);
    lines.push_back(fmt::format("- at most {} trades today{}", *limits->max_trades_per_day, so_far));
  }
  if (limits->firm_room)
    lines.push_back(fmt::format(
        "- the firm's rules leave {} (its trailing drawdown and daily loss, as its platform reports them)",
        limit_money(limits->firm_room->amount)));
  if (limits->locked && limits->locked_why)
    lines.push_back(fmt::format("- new positions are refused now: {}", *limits->locked_why));
  return lines;
}

std::string signal_words(const research::StudySignal& signal) {
  // Checked first, since without level values the position is not worth stating. This text names
  // the cause, where the plain "flat" below does not.
  if (signal.levels_missing) return "flat: its level inputs have no values in this session yet";
  std::string out = stance_words(signal.position);
  // A flat signal ends here: a deciding bar, stops and re-entry only matter while a position is
  // held.
  if (out == "flat") return out;
  if (signal.decided_at) out += fmt::format(" since the {} bar", day_time(*signal.decided_at));
  out += stops_part(signal);
  out += signal.reenters ? ". It sets this on every bar, so after a stop or target it enters again at the next bar, "
                           "as its backtest does"
                         : ". It set this once, so after a stop or target it stays out until its position changes, "
                           "as its backtest does";
  return out;
}

std::string first_message(const FirstMessageInput& in) {
  // The opening sentence must name what is really attached below it: the instructions alone, the
  // study alone, or the study with instructions that add how and when.
  std::string_view lead = "the user's standing instructions below decide when and what you trade";
  if (in.study)
    lead = in.instructions ? "the Research study below decides what you trade, and the user's standing instructions "
                             "below add how and when"
                           : "the Research study below decides what you trade";
  std::string limits;
  // The newline goes in front of each line but the first, so the list ends without one and the
  // blank line in the template follows it directly.
  for (const auto& line : limit_lines(in.account.limits)) {
    if (!limits.empty()) limits += '\n';
    limits += line;
  }
  std::string out = fmt::format(
      "Corvane started this trading session for the user at {}: the trading day of {}, while the market is open, up "
      "to its next break at {} (times are {} time). You trade it on your own, and {}.\n\nAccount: {} ({}), {}. Trade "
      "this account only. Your orders go without asking (full access), under the account's limits, which Corvane "
      "enforces and only the user changes:\n{}\n\nBetween turns you sleep. The alerts you set (alerts_create) wake "
      "you when they fire, and agent_wake_at wakes you at a time, such as when the hours your instructions name "
      "begin; nothing else does: before you end a turn, leave alerts or a wake for what you are waiting for. At {} "
      "Corvane asks you to close out and write your log; at {} it cancels the account's working orders and closes "
      "its positions.",
      day_time(in.start), date_words(in.trade_date), day_time(in.break_at), kZoneLabel, lead, in.account.account_name,
      in.account.account_id, environment_caps(in.account.environment), limits, day_time(in.close_out),
      day_time(in.break_at));
  if (in.study) {
    const auto& study = in.study->study;
    std::string frozen;
    // Eight characters are enough to recognise the frozen version; a shorter hash is shown whole.
    if (study.manifest_hash) frozen = ", frozen as " + study.manifest_hash->substr(0, 8);
    const auto instrument = study.data.instrument.str();
    out += fmt::format(
        "\n\nThe strategy: the Research study \"{}\" ({}, generation {}{}) on {}, {} bars. Its hypothesis, as "
        "registered: {}\n{}\n\nIts signal is the position the study holds after each closed bar; "
        "research_study_signal reads it at any time. Now: {}. Corvane reads it at each close of its bars and wakes "
        "you when it changes. Bring the account's {} position to it, with its stop and target, under the account's "
        "limits; where the limits, the market or the instructions stop you, say so in your log rather than trade "
        "around them. At the close Corvane files the session's trades in the journal under the setup \"{}\", linked "
        "to the study.",
        study.name, study.id, study.generation, frozen, instrument, study.data.tf.to_string(), trim(study.hypothesis),
        run_sentence(in.study->run), signal_words(in.study->signal), instrument, study.name);
  }
  // The user's text goes last and only its outer whitespace is removed, so whatever headings or
  // lists it holds cannot split the sections Corvane writes.
  if (in.instructions)
    out += fmt::format("\n\nThe user's standing instructions (from {}):\n\n{}", in.instructions->path,
                       trim(in.instructions->text));
  return out;
}

// The signal holds only the new position, so the caller has to supply the one before it. Stops are
// left out when the new position is flat, since there is no entry to protect. A change from 1 to
// -2 reads "from long 1 to short 2".
std::string signal_change_text(const research::StudySignal& signal, double previous_position) {
  const std::string stops = signal.position != 0 ? stops_part(signal) : std::string();
  return fmt::format(
      "Corvane: at the close of the {} bar the study \"{}\" went from {} to {}{}. Bring the account's {} position to "
      "it under the account's limits, or say in your log why not.",
      clock_time(signal.bar_at), signal.name, stance_words(previous_position), stance_words(signal.position), stops,
      signal.instrument.str());
}

std::string wake_text(core::Timestamp at, std::string_view note) {
  return fmt::format("It is {} {} time: the wake you set (agent_wake_at). Your note: {}", day_time(at), kZoneLabel,
                     note);
}

// The format asked for here is what friction_issues reads: the same heading constant, "- " in
// front of an item, ": " between title and detail, and "none" for an empty list. A change to this
// wording needs the matching change there.
std::string close_out_text(core::Timestamp at, core::Timestamp break_at, const AccountFacts& account) {
  return fmt::format(
      "It is {} {} time and the market breaks at {}: the session is over. Close what is open on {}, cancel its "
      "working orders and pause the alerts you set today. Then write your log for the user: what you did and why, "
      "trade by trade, and the setups you passed on. End it with a section \"{}\" listing every failure or friction "
      "you met in Corvane today, one a line as \"- <short title>: <what happened>\", or \"- none\". Answer with the "
      "log here: Corvane writes it into the journal's day and files each friction as an issue, so do not save it "
      "yourself.",
      day_time(at), kZoneLabel, clock_time(break_at), account.account_name, kFrictionHeading);
}

// The "### " level matters: merge_section ends a section at the next line that starts with it. The
// start time tells sessions of the same account apart, and it makes a different heading from the
// one without a time.
std::string report_heading(std::string_view account_name, std::optional<core::Timestamp> start) {
  std::string out = fmt::format("### Analyst session · {}", account_name);
  if (start) out += " · from " + day_time(*start);
  return out;
}

std::string report_section(std::string_view heading, const host::TradingSessionReport& report) {
  std::string out(heading);
  const auto count = report.trades.size();
  // The start and end show the time without the date, and one trade takes the singular, as in "1
  // trade".
  out += fmt::format("\n\n{}–{} {} · {} trade{} · net {}\n", clock_time(report.started_at),
                     clock_time(report.ended_at), kZoneLabel, count, count == 1 ? "" : "s",
                     report_money(report.net_pnl));
  if (!report.trades.empty()) {
    out += "\n| Opened | Market | Side | Qty | Entry | Exit | Net | R |\n";
    out += "| --- | --- | --- | --- | --- | --- | --- | --- |\n";
    for (const auto& trade : report.trades) {
      // The limit is applied while the value is still unsigned; casting first could turn a very
      // large count into a negative one.
      const int decimals = static_cast<int>(std::min<std::uint32_t>(trade.price_decimals, 100));
      // A trade without an exit price is still open, and one without an R multiple gets a dash, so
      // each row keeps its eight cells.
      const std::string exit = trade.exit_price ? fixed(*trade.exit_price, decimals) : "open";
      const std::string r = trade.r_multiple ? fixed(*trade.r_multiple, 2) : "–";
      out += fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} |\n", clock_time(trade.opened_at), trade.symbol,
                         trade.side == core::Side::buy ? "Long" : "Short", plain_number(trade.qty),
                         fixed(trade.entry_price, decimals), exit, report_money(trade.net_pnl), r);
    }
  }
  if (const auto log = trim(report.log); !log.empty()) out += fmt::format("\n{}\n", log);
  if (!report.issues.empty()) {
    out += "\nIssues:\n";
    for (const auto& issue : report.issues) {
      std::string where;
      // The url wins when both are set; the reason for not filing is shown only without one.
      if (issue.url) where = *issue.url;
      else if (issue.not_filed) where = "not filed: " + *issue.not_filed;
      out += fmt::format("- {} ({})\n", issue.title, where);
    }
  }
  return out;
}

// Replaces the section under `heading` or, when there is none, appends it after a blank line, so
// writing the same report twice does not double it. With the notes "A\n\n### H\nold\n\n### K\nx"
// and a new section "### H\nnew", the result is "A\n\n### H\nnew\n\n### K\nx".
std::string merge_section(std::string_view notes, std::string_view heading, std::string_view section) {
  const auto new_section = trim_end(section);
  std::size_t found = std::string_view::npos;
  // An empty heading would match at any position, so it goes straight to appending.
  if (!heading.empty())
    for (std::size_t from = 0; (from = notes.find(heading, from)) != std::string_view::npos; ++from) {
      // The heading must fill its whole line. Otherwise "### Analyst session · Main" would also
      // match the longer "### Analyst session · Main · from …" and overwrite another session's
      // section.
      const bool starts_line = from == 0 || notes[from - 1] == '\n';
      const auto end = from + heading.size();
      const bool ends_line = end == notes.size() || notes[end] == '\n';
      if (starts_line && ends_line) {
        found = from;
        break;
      }
    }
  std::string out;
  if (found == std::string_view::npos) {
    const auto kept = trim_end(notes);
    if (!kept.empty()) out = fmt::format("{}\n\n", kept);
    out += new_section;
    return out;
  }
  const auto before = trim_end(notes.substr(0, found));
  // The old section runs to the next line starting with "### " or to the end of the notes. A "####
  // " line does not end it, because the fourth character has to be a space.
  const auto next = notes.find("\n### ", found + heading.size());
  const auto rest = next == std::string_view::npos ? std::string_view() : trim(notes.substr(next));
  if (!before.empty()) out = fmt::format("{}\n\n", before);
  out += new_section;
  if (!rest.empty()) out += fmt::format("\n\n{}", rest);
  return out;
}

// Keeps what stands before the first occurrence of the friction heading, or the whole answer when
// the heading is absent.
std::string log_without_friction(std::string_view answer) {
  const auto at = answer.find(kFrictionHeading);
  return std::string(trim(at == std::string_view::npos ? answer : answer.substr(0, at)));
}

// Reads the list the close-out request asks for. An answer without the heading gives no issues,
// and lines that are not "- " items are passed over, so free text between them does no harm.
std::vector<host::SessionIssue> friction_issues(std::string_view answer) {
  std::vector<host::SessionIssue> issues;
  const auto at = answer.find(kFrictionHeading);
  if (at == std::string_view::npos) return issues;
  for (const auto line : text_lines(answer.substr(at + kFrictionHeading.size()))) {
    const auto trimmed = trim(line);
    // Another heading ends the list, so bullets in a later section do not become issues.
    if (trimmed.starts_with('#')) break;
    if (!trimmed.starts_with("- ")) continue;
    const auto item = trim(trimmed.substr(2));
    if (item.empty() || core::equals_ascii_ci(item, "none")) continue;
    // The split needs a colon followed by a space, so a clock time stays whole: "Chart at 10:30
    // blank: no bars came" gives the title "Chart at 10:30 blank" and the detail "no bars came".
    // Without such a colon the whole item is the title.
    const auto colon = item.find(": ");
    if (colon == std::string_view::npos) issues.push_back(new_session_issue(item, "", "analyst"));
    else issues.push_back(new_session_issue(item.substr(0, colon), item.substr(colon + 2), "analyst"));
  }
  return issues;
}

// Collects what went wrong from the event stream, in event order and one issue a title. The order
// of the checks matters: limit refusals are dropped before anything is recorded, and a call
// waiting on approval gets its own wording even when it also carries an error.
std::vector<host::SessionIssue> tool_call_issues(const std::vector<agent::AgentEvent>& events) {
  std::vector<host::SessionIssue> issues;
  for (const auto& event : events) {
    if (const auto* call = std::get_if<agent::ToolCallFinished>(&event)) {
      if (call->outcome == protocol::ToolOutcome::ok) continue;
      if (call->error && refused_by_limits(*call->error)) continue;
      if (call->outcome == protocol::ToolOutcome::pending_approval) {
        add_issue(issues, new_session_issue(
                              fmt::format("{} waited on an approval in a full-access session", call->tool),
                              "The call was held for the user's approval, which nobody gives while the analyst "
                              "trades on its own.",
                              "corvane"));
      } else if (call->error) {
        // The title takes only the first line of the message, cut short, while the detail keeps
        // the error code and the full message.
        add_issue(issues, new_session_issue(fmt::format("{}: {}", call->tool, first_line_cut(call->error->message)),
                                            fmt::format("{}: {}", host::tool_error_code_name(call->error->code),
                                                        call->error->message),
                                            "corvane"));
      } else {
        add_issue(issues, new_session_issue(fmt::format("{} failed", call->tool), "", "corvane"));
      }
    } else if (const auto* error = std::get_if<agent::Error>(&event)) {
      add_issue(issues, new_session_issue(fmt::format("The analyst's {} failed: {}", error->code,
                                                      first_line_cut(error->message)),
                                          error->message, "corvane"));
    }
  }
  return issues;
}

// Counts characters rather than bytes, so a cut never falls inside a multi-byte character. A line
// of 90 characters stays whole; one of 91 becomes its first 90 and an ellipsis.
std::string first_line_cut(std::string_view text) {
  auto line = text.substr(0, text.find('\n'));
  // A line shorter than the text means a newline was found, so a carriage return at its end
  // belongs to the line break.
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  line = trim(line);
  if (core::utf8_char_count(line) <= 90) return std::string(line);
  return core::first_chars(line, 90) + "…";
}

std::string issue_body(const host::SessionIssue& issue, const host::TradingSessionReport& report,
                       std::string_view session_label) {
  std::string out;
  if (!issue.detail.empty()) {
    // Works on a copy, so the issue keeps its own wording. The account's id and then its name are
    // replaced in the detail, and a replacement that returns nothing leaves the text as it was.
    std::string detail = issue.detail;
    if (auto r = runtime::replace_all(detail, report.account_id, "the account")) detail = std::move(*r);
    // A name of one or two bytes is not replaced, since it would also match inside ordinary words.
    if (report.account_name.size() > 2)
      if (auto r = runtime::replace_all(detail, report.account_name, "the account")) detail = std::move(*r);
    out = detail + "\n\n";
  }
  // "analyst" is the finder that friction_issues passes on; any other value is worded as Corvane's
  // own finding.
  out += issue.from == "analyst" ? "The analyst reported it in its session log."
                                 : "Corvane recorded it during the session.";
  out += fmt::format("\n\n- Session: {}, {} account\n- Conversation: {}\n\nFiled by Corvane's session runner.",
                     report.date, environment_caps(report.environment), session_label);
  return out;
}

// Returns nothing when the text is well formed, otherwise the complaint. Both sides of the slash
// need at least one character, and a second slash fails the character check, so "a/b" passes while
// "/b", "a/" and "a/b/c" do not.
std::optional<std::string> check_repository(std::string_view text) {
  const auto slash = text.find('/');
  bool ok = slash != std::string_view::npos && slash > 0 && slash + 1 < text.size();
  if (ok)
    for (std::size_t i = 0; i < text.size(); ++i)
      if (i != slash && !repo_char(text[i])) ok = false;
  if (ok) return std::nullopt;
  return fmt::format("{} is not a repository as owner/name", text);
}

// Strips a futures month letter and the year digits after it: "ESZ5" gives "ES" and "6EH26" gives
// "6E". The symbol comes back unchanged when it has no trailing digits, when nothing would stand
// before the letter, as in "Z5", or when the letter is not a month code, as in "ES1".
std::string contract_root(std::string_view symbol) {
  std::size_t digits = symbol.size();
  while (digits > 0 && symbol[digits - 1] >= '0' && symbol[digits - 1] <= '9') --digits;
  if (digits == symbol.size() || digits < 2) return std::string(symbol);
  constexpr std::string_view kMonths = "FGHJKMNQUVXZ";
  if (kMonths.find(symbol[digits - 1]) == std::string_view::npos) return std::string(symbol);
  return std::string(symbol.substr(0, digits - 1));
}

// Trims both texts and drops the full stops at the end of the title, so "Chart froze." and "Chart
// froze" become the same title, which is what add_issue compares. The url and the reason for not
// filing are not set here.
host::SessionIssue new_session_issue(std::string_view title, std::string_view detail, std::string_view finder) {
  auto t = trim(title);
  while (t.ends_with('.')) t.remove_suffix(1);
  host::SessionIssue issue;
  issue.title = std::string(t);
  issue.detail = std::string(trim(detail));
  issue.from = std::string(finder);
  return issue;
}

}  // namespace corvane::runtime::session_runner
