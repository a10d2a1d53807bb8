// journal.get_activity: the recorded order changes with who made each.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "journal/activity/attribution.hpp"
#include "journal/activity/trade_activity_links.hpp"
#include "journal/service/journal_service.hpp"
#include "core/calendar.hpp"

namespace corvane::journal {

namespace {

// Turns stored order events into activity rows. Events are filtered by account, instrument, trade
// and trade date, sorted by time and cut to the newest ones. Audited order calls from around that
// span are then read to attribute an actor to the events, and each row is tied to a trade where
// one covers it. The working lists hold pointers into state_, so the shared lock must last until
// the rows are built.
constexpr std::uint32_t kDefaultRows = 500;
constexpr std::uint32_t kMaxRows = 5000;
// Nanoseconds: the call window opens 10 minutes before the first kept event and closes 1 minute
// after the last.
constexpr std::int64_t kCallsBefore = 600'000'000'000;
constexpr std::int64_t kCallsAfter = 60'000'000'000;

// Changes a to z only; other bytes, including those of multi-byte characters, pass through
// whatever the locale.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

struct Link {
  const std::string* trade_id;
  const TradeActivityBasis* basis;
  Leg leg;
};

// The group pointer leads back to the full event list of one (account, instrument) pair and later
// serves as its grouping key.
struct Kept {
  const OrderEvent* event;
  const std::vector<OrderEvent>* group;
};

}  // namespace

std::expected<ActivityOutput, host::ToolErrorInfo> JournalService::get_activity(const GetActivityInput& input) {
  std::shared_lock lock(mutex_);
  // No limit gives 500, 0 gives 1 and 9000 gives 5000.
  const std::uint32_t n = std::min(std::max(input.limit.value_or(kDefaultRows), 1u), kMaxRows);
  if (input.trade_id && !state_.activity.contains(*input.trade_id))
    return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::not_found, "no activity for trade " + *input.trade_id));
  const TradeActivityBasis* asked = nullptr;
  // The lookup cannot miss: the check above ran under the same lock.
  if (input.trade_id) asked = state_.activity.find(*input.trade_id)->second.get();
  // Each order's links to the trades it was part of, in trade-id order.
  std::unordered_map<std::string, std::vector<Link>> links;
  for (const auto& [id, basis] : state_.activity)
    for (const auto& [order_id, leg] : basis->legs) links[order_id].push_back({&id, basis.get(), leg});
  const std::optional<std::string> wanted = input.instrument ? std::optional(ascii_upper(*input.instrument)) : std::nullopt;

  std::vector<Kept> kept;
  for (const auto& [key, events] : state_.order_events) {
    if (input.account_id && key.first != *input.account_id) continue;
    const auto id = core::InstrumentId::from_str(key.second);
    if (wanted) {
      const std::string whole = ascii_upper(key.second);
      // Text before the first dot, so ABC.XYZ also matches ABC. Without a dot find returns npos
      // and the whole name is kept.
      const std::string cut = whole.substr(0, whole.find('.'));
      bool match = *wanted == whole || *wanted == cut;
      if (!match && id) {
        const auto spec = state_.specs.find(key.second);
        match = *wanted == ascii_upper(trade_symbol(key.second, spec == state_.specs.end() ? nullptr : &spec->second));
      }
      if (!match) continue;
    }
    std::optional<core::ContractSpec> spec;
    // The spec is needed only for date filters. An instrument that does not parse falls back to
    // the US equities calendar.
    if ((input.from || input.to) && id) spec = journal_spec_for(state_.specs, *id);
    const auto calendar = spec ? spec->sessions : core::SessionCalendar::us_equities;
    for (const OrderEvent& e : events) {
      // For a requested trade, the order must be one of its legs and the event must lie within its
      // row range, both ends included.
      if (asked && (!asked->legs.contains(e.order_id) || e.ts < asked->rows_from || e.ts > asked->rows_to)) continue;
      if (input.from || input.to) {
        const core::CalendarDate date = core::trade_date(calendar, e.ts);
        if ((input.from && date < *input.from) || (input.to && date > *input.to)) continue;
      }
      kept.push_back({&e, &events});
    }
  }
  // Events with equal times are ordered by seq.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.event->ts != b.event->ts) return a.event->ts < b.event->ts;
    return a.event->seq < b.event->seq;
  });
  ActivityOutput out;
  // Counted before the cut, so a caller can tell that older rows were left out.
  out.total = static_cast<std::uint32_t>(kept.size());
  // Erases from the front, the oldest: of 7 events with a limit of 5, the first 2 go.
  if (kept.size() > n) kept.erase(kept.begin(), kept.end() - n);
  for (const auto& [id, account] : state_.activity_accounts) out.accounts.push_back(account);
  // front and back below need at least one event.
  if (kept.empty()) return out;

  const CallWindow window{core::Timestamp{kept.front().event->ts.ns - kCallsBefore},
                          core::Timestamp{kept.back().event->ts.ns + kCallsAfter}};
  auto calls = repo_.audited_order_calls(window);
  if (!calls) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, calls.error().to_string()));

  // Makers, per (account, instrument): the group's kept events against all its events.
  std::map<std::string, Actor> actors;
  std::map<const std::vector<OrderEvent>*, std::vector<const OrderEvent*>> by_group;
  for (const Kept& k : kept) by_group[k.group].push_back(k.event);
  for (const auto& [group, events] : by_group) {
    std::vector<const OrderEvent*> all;
    all.reserve(group->size());
    for (const OrderEvent& e : *group) all.push_back(&e);
    // The full group goes in beside the kept events, so attribution can also see events the
    // filters removed. The result is parallel to events, index by index.
    const auto made = attribute_events(events, all, *calls);
    for (std::size_t i = 0; i < events.size(); ++i) actors.insert_or_assign(events[i]->id, made[i]);
  }
  for (const Kept& k : kept) {
    const auto actor = actors.find(k.event->id);
    Actor who = actor == actors.end() ? Actor{} : actor->second;
    const Link* link = nullptr;
    if (auto it = links.find(k.event->order_id); it != links.end())
      for (const Link& l : it->second)
        if (l.basis->rows_from <= k.event->ts && k.event->ts <= l.basis->rows_to) {
          link = &l;
          break;
        }
    // Without a trade the row uses the event's own side and a tick of 0; with one it uses the
    // trade's side and the instrument's tick size.
    if (!link) {
      out.rows.push_back(activity_row(*k.event, std::nullopt, std::nullopt, std::move(who), k.event->side, 0.0));
      continue;
    }
    double tick = 0;
    if (auto id = core::InstrumentId::from_str(k.event->instrument)) tick = journal_spec_for(state_.specs, *id).tick_size.to_f64();
    out.rows.push_back(activity_row(*k.event, *link->trade_id, link->leg, std::move(who), link->basis->side, tick));
  }
  return out;
}

// Returns at once when no barrier is set. get_activity does not await this itself.
boost::asio::awaitable<void> JournalService::audit_settled() const {
  if (audit_barrier_) co_await audit_barrier_();
}

}  // namespace corvane::journal
