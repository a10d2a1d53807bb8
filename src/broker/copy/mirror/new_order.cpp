#include "broker/copy/mirror/new_order.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "broker/copy/manage.hpp"
#include "broker/copy/mirror/legs.hpp"
#include "broker/copy/mirror/sizing.hpp"
#include "broker/copy/sync/actions.hpp"
#include "broker/orders/service.hpp"
#include "broker/words.hpp"
#include "core/json/canonical.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;
namespace json = core::json;
using core::ExactDecimal;

namespace {

constexpr std::string_view kPartClose = "close";
constexpr std::string_view kPartEntry = "entry";
constexpr std::string_view kPositionUnread = "its position cannot be read now: {}; nothing sent";
constexpr std::string_view kReportTitle = "{}: copied to {} of {}";
constexpr std::string_view kReportLine = "{} {}: {}.";

std::shared_ptr<spdlog::logger> copy_log() {
  auto l = spdlog::get("corvane_broker::copy");
  return l ? l : spdlog::default_logger();
}

std::string status_word(core::OrderStatus status) {
  auto v = json::to_value(status);
  return v.is_string() ? v.as_string() : std::string("sent");
}

std::string outcome_word(CopyOutcome o) {
  switch (o) {
    case CopyOutcome::copied: return "copied";
    case CopyOutcome::skipped: return "skipped";
    case CopyOutcome::nothing: return "nothing";
    case CopyOutcome::unknown: return "unknown";
  }
  return "unknown";
}

}  // namespace

std::string copy_client_order_id(std::string_view leader_order, std::string_view account, std::string_view part) {
  return "cp_" + json::sha256_hex(fmt::format("{}|{}|{}", leader_order, account, part)).substr(0, 24);
}

asio::awaitable<void> rebuild_copy_links(orders::OrderService& service) {
  auto& mirror = service.copy();
  std::size_t rebuilt = 0;
  for (const auto& group : mirror.book().groups()) {
    auto leader_orders = co_await mirror.router().orders(group.leader_id);
    if (!leader_orders) continue;
    std::erase_if(*leader_orders, [](const core::Order& o) { return !core::is_live(o.status); });
    if (leader_orders->empty()) continue;
    for (const auto& f : group.followers) {
      const core::AccountId account(f.account_id);
      auto orders = co_await mirror.router().orders(account);
      if (!orders) continue;
      for (const auto& leader : *leader_orders)
        for (auto part : {kPartClose, kPartEntry}) {
          const auto id = copy_client_order_id(leader.id.text(), account.text(), part);
          for (const auto& o : *orders)
            if (o.request.client_order_id == id && !mirror.leader_of(account, o.id)) {
              mirror.add_link(leader, std::nullopt, account, o.id);
              ++rebuilt;
            }
        }
    }
  }
  if (rebuilt > 0) copy_log()->info("copy links rebuilt after start links={}", rebuilt);
}

std::optional<CopyNote> copy_report_note(const CopyReport& report, std::string_view leader_words,
                                         core::Timestamp ts) {
  std::size_t copied = 0, counted = 0;
  std::string detail;
  for (const auto& r : report.results) {
    if (r.outcome == CopyOutcome::nothing) continue;
    ++counted;
    if (r.outcome == CopyOutcome::copied) {
      ++copied;
      continue;
    }
    if (!detail.empty()) detail += ' ';
    std::string reason = r.text;
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    detail += fmt::format(kReportLine, r.account, outcome_word(r.outcome), reason);
  }
  if (copied == counted) return std::nullopt;
  CopyNote note;
  note.group_id = report.group_id;
  note.leader_id = report.leader_id;
  note.title = fmt::format(kReportTitle, leader_words, copied, counted);
  note.detail = std::move(detail);
  note.tone = "err";
  note.ts = ts;
  return note;
}

asio::awaitable<std::optional<CopyReport>> copy_new_order(orders::OrderService& service, const core::Order& leader,
                                                          ExactDecimal leader_before, LeaderCall call) {
  auto& mirror = service.copy();
  const auto& leader_account = leader.request.account_id;
  auto found = mirror.book().leader_group(leader_account);
  if (!found) co_return std::nullopt;
  auto guard = co_await mirror.lock_group(found->id);
  // The group as it stands once the lock is held.
  auto group = mirror.book().group(found->id);
  if (!group || !group->enabled || group->leader_id != leader_account) co_return std::nullopt;
  // An approval whose preview covered nobody copies nothing.
  if (call.covered && call.covered->empty()) co_return std::nullopt;

  AccountNames names;
  if (auto listed = co_await copy_accounts(service)) names = std::move(*listed);
  const auto leader_name = name_or_id(names, leader_account.text());
  const auto& r = leader.request;
  const auto leader_words = describe_request(r, nullptr);
  const auto leader_key = leader.id.text();

  const auto basis = co_await bracket_basis(service, leader);

  CopyReport report;
  report.group_id = group->id;
  report.group_name = group->name;
  report.leader_id = leader_account;

  for (const auto& follower : group->followers) {
    if (follower.paused || !call.covers(core::AccountId(follower.account_id))) continue;
    const core::AccountId account(follower.account_id);
    CopyResult result;
    result.account_id = account;
    result.account = name_or_id(names, follower.account_id);
    const auto skip = [&](std::string text) {
      result.outcome = CopyOutcome::skipped;
      result.text = std::move(text);
    };
    const auto entry = names.find(follower.account_id);
    if (entry == names.end()) {
      skip("not connected");
    } else if (entry->second.cannot_follow) {
      skip(*entry->second.cannot_follow);
    }
    if (result.outcome == CopyOutcome::skipped) {
      report.results.push_back(std::move(result));
      continue;
    }
    // The follower's own contract (its micro when it trades micros); nothing goes without it.
    auto mapped = co_await mirror.follower_contract(service, follower, r.instrument.str());
    if (!mapped) {
      result.outcome = sync::outcome_of_error(mapped.error().code);
      std::string text = mapped.error().message;
      while (!text.empty() && text.back() == '.') text.pop_back();
      result.text = std::move(text);
      report.results.push_back(std::move(result));
      continue;
    }
    const core::InstrumentId contract = *mapped;
    mirror.sync().remember_contract(sync::ContractKey{account, r.instrument.str(), follower.micro}, contract.str());

    ExactDecimal held;
    if (auto p = co_await service.broker()->position(account, contract); !p) {
      skip(fmt::format(kPositionUnread, p.error().display()));
      report.results.push_back(std::move(result));
      continue;
    } else if (*p) {
      held = (*p)->qty;
    }
    const auto parts = follower_order_parts(leader_before, r.side, r.qty, r.reduce_only, held, follower);
    if (parts.closing.is_zero() && parts.opening.is_zero()) {
      result.outcome = CopyOutcome::nothing;
      result.text = nothing_sent_words(leader_before, r.side, r.qty, r.reduce_only, held, follower,
                                       contract.symbol());
      report.results.push_back(std::move(result));
      continue;
    }

    std::vector<std::string> said;
    bool failed = false;
    const auto send = [&](const ExactDecimal& qty, bool closing) -> asio::awaitable<void> {
      core::OrderRequest part = r;
      part.account_id = account;
      part.instrument = contract;
      part.qty = qty;
      part.reduce_only = closing;
      FollowerBracket moved;
      if (!closing) moved = co_await follower_bracket(service, leader, basis, account, contract);
      part.bracket = moved.bracket;
      part.client_order_id = copy_client_order_id(leader_key, account.text(), closing ? kPartClose : kPartEntry);
      const auto words = describe_request(part, nullptr);
      auto placed = co_await service.place(part, std::nullopt);
      std::expected<std::string, host::ToolErrorInfo> answer;
      if (placed) {
        const auto& o = placed->order;
        mirror.note_own_order(o.id);
        mirror.add_link(leader, leader_before, account, o.id);
        if (moved.legs) co_await mirror.settle_legs(o, std::move(*moved.legs));
        result.orders.push_back(o.id);
        said.push_back(fmt::format("{} · {}", words, status_word(o.status)));
        answer = said.back();
      } else {
        failed = true;
        // Its fate is unknown: resync leaves the contract alone until it shows or 60 s pass.
        if (placed.error().code == host::ToolErrorCode::outcome_unknown)
          mirror.note_unknown_send(account, part.instrument, *part.client_order_id);
        said.push_back(placed.error().message);
        answer = std::unexpected(placed.error());
      }
      mirror.record_follower_call(call, *group, leader_name, account, "orders.submit", json::to_value(part), answer);
    };
    // The close goes first: the entry of a reverse opens only once the old side is gone.
    if (!parts.closing.is_zero()) co_await send(parts.closing, true);
    if (!failed && !parts.opening.is_zero()) co_await send(parts.opening, false);
    result.outcome = failed ? (result.orders.empty() ? CopyOutcome::skipped : CopyOutcome::unknown)
                            : CopyOutcome::copied;
    std::string text;
    for (const auto& s : said) text += (text.empty() ? "" : "; ") + s;
    result.text = std::move(text);
    report.results.push_back(std::move(result));
  }

  start_fill_note(mirror, report, leader, leader_name, basis);
  // Each follower's last action and the group's activity, for copy.sync.
  mirror.sync().record_report(leader_words, report, mirror.clock()->utc_now());
  if (auto note = copy_report_note(report, leader_words, mirror.clock()->utc_now())) {
    copy_log()->info("copy of a leader order not complete group={} leader_order={} title={}", report.group_id,
                     leader_key, note->title);
    mirror.book().note(std::move(*note));
  }
  co_return report;
}

}  // namespace corvane::broker::copy
