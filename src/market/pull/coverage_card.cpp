/*
 * Keeps a data-coverage card in step with its pull. On each change signal the follower copies the
 * stored card of every pull, lets refresh_coverage_card rewrite its day rows, download block and
 * buttons from the pull's summary, and stores the copy only if something shown differs. The
 * follower finds cards by coverage_card_id, so a card stored under another id is not updated.
 */
#include "market/pull/coverage_card.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/pull/pull_messages.hpp"

namespace corvane::market {

namespace {

// The text arrives at run time, so a malformed placeholder throws here instead of failing the
// build.
std::string fill(std::string_view text, std::string_view value) { return fmt::format(fmt::runtime(text), value); }

}  // namespace

std::string coverage_card_id(std::string_view pull_id) { return fmt::format("card-{}", pull_id); }

// An id the router does not know gets the general wording, so the label is usable in a sentence
// either way.
std::string connection_label(const MarketRouter& router, std::string_view connection_id) {
  if (auto connection = router.provider_by_id(connection_id)) return std::string(connection->name());
  return std::string(pull_text::kTheConnection);
}

// The day follows New York's clock: 02:00 UTC still falls on the previous date.
core::CalendarDate new_york_date(core::Timestamp t) { return core::local_date_time(core::new_york_zone(), t).date; }

void refresh_coverage_card(host::Card& card, const core::PullRequest& request,
                           const std::optional<core::PullSummary>& summary, const DataCoverageInput& input,
                           const CoverageCardContext& context) {
  auto* body = std::get_if<host::DataCoverage>(&card.body);
  // A card with another kind of body keeps its actions too.
  if (body == nullptr) return;
  const auto label = [&](std::string_view id) {
    return context.connection_label ? context.connection_label(id) : std::string(pull_text::kTheConnection);
  };
  if (summary) {
    // Days this pull fetches or still has to, and those of them finished: two saved, one waiting
    // and one already saved day give 3 and 2.
    std::uint32_t fetching = 0;
    std::uint32_t fetched = 0;
    for (const auto& day : summary->days) {
      const std::string date = day.date.to_string();
      auto row = std::find_if(body->days.begin(), body->days.end(), [&](const host::CoverageDay& r) { return r.date == date; });
      // Rows are matched by date text; a day without a row is neither added nor counted.
      if (row == body->days.end()) continue;
      // Starts from the present note, so a status that sets none, such as waiting, keeps it.
      std::optional<std::string> note = row->note;
      std::visit(
          [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, core::DayWaiting> || std::is_same_v<T, core::DayRetry>) {
              if (row->prints != host::Held::saved) ++fetching;
            } else if constexpr (std::is_same_v<T, core::DaySaved> || std::is_same_v<T, core::DayNoTrades>) {
              row->prints = host::Held::saved;
              ++fetching;
              ++fetched;
            } else if constexpr (std::is_same_v<T, core::DayAlreadySaved>) {
              row->prints = host::Held::saved;
            } else if constexpr (std::is_same_v<T, core::DayOutOfReach>) {
              row->out_of_reach = true;
              note = fill(pull_text::kOlderThanKept, label(day.source));
            } else if constexpr (std::is_same_v<T, core::DayLater>) {
              ++fetching;
              // A past day was sent incompletely; today's session may simply not be over.
              note = day.date < context.today ? fill(pull_text::kNotAllSent, label(day.source))
                                              : std::string(pull_text::kSessionStillOpen);
            } else {
              // Takes every status not named above, so a type added to the variant lands here
              // unless it gets its own branch.
              ++fetching;
              note = fill(context.auto_download ? pull_text::kDidNotSendRetrying : pull_text::kDidNotSend,
                          label(day.source));
            }
          },
          day.status);
      // Runs after the visit, so a row that has just become saved loses its old note.
      row->note = row->prints == host::Held::saved ? std::nullopt : std::move(note);
    }
    host::CoverageDownload d;
    d.pull_id = summary->id;
    d.state = summary->state;
    d.days = summary->progress.days;
    // Days needing no more work: 3 saved, 2 already saved and 1 without trades make 6.
    d.done = summary->progress.saved + summary->progress.already_saved + summary->progress.no_trades;
    d.failed = summary->progress.failed;
    d.out_of_reach = summary->progress.out_of_reach;
    if (summary->current) {
      const auto& c = *summary->current;
      d.current = c.date.to_string();
      d.pieces_done = c.pieces_done;
      d.pieces = c.pieces;
      // With a reason given, the text is shown as it stands; without one it is taken as a
      // connection id and turned into a label.
      if (c.waiting_for) d.waiting_for = c.waiting_why ? *c.waiting_for : label(*c.waiting_for);
      d.waiting_why = c.waiting_why;
    }
    d.eta_seconds = summary->eta_seconds;
    d.fetching = fetching;
    d.fetched = fetched;
    d.later = summary->progress.later;
    d.auto_started = summary->automatic;
    body->download = std::move(d);
  }

  // Counted after the rows were updated, so days saved by this summary no longer ask for a
  // download.
  std::uint32_t downloadable = 0;
  for (const auto& row : body->days)
    if (row.prints != host::Held::saved && !row.out_of_reach) ++downloadable;
  const std::string id = request.id();
  const auto id_input = [&] {
    core::json::Object o;
    o.insert_or_assign("id", core::json::Value(id));
    return core::json::Value(std::move(o));
  };
  std::vector<host::CardAction> actions;
  // Without a summary this stays empty and equals no state, so the card can still offer the first
  // download.
  const std::optional<core::PullState> state = summary ? std::optional(summary->state) : std::nullopt;
  if (state == core::PullState::running) {
    actions.push_back({std::string(pull_text::kCancel), "market.cancel_pull", id_input(), false});
  } else if (state == core::PullState::cancelled) {
    // Cancelled with nothing left to download offers neither resume nor download.
    if (downloadable > 0) actions.push_back({std::string(pull_text::kResume), "market.resume_pull", id_input(), true});
  } else if (downloadable > 0 && !(state == core::PullState::done && context.auto_download)) {
    std::string words = downloadable == 1 ? std::string(pull_text::kDownloadOneDay)
                                          : fmt::format(fmt::runtime(pull_text::kDownloadDays), downloadable);
    actions.push_back({std::move(words), "market.pull_trades", core::json::to_value(request), true});
  }
  actions.push_back({std::string(pull_text::kCheckAgain), "market.data_coverage", core::json::to_value(input), false});
  card.actions = std::move(actions);
}

// Holds the registry and the router only weakly between passes, and ends when either is gone.
boost::asio::awaitable<void> follow_coverage_cards(async::WatchReceiver<std::uint64_t> changes,
                                                   std::weak_ptr<Pulls> weak, std::shared_ptr<host::CardStore> cards,
                                                   std::weak_ptr<MarketRouter> weak_router) {
  for (;;) {
    // The receiver does not keep the registry: its end closes the signal and this task.
    if (!co_await changes.changed()) co_return;
    auto pulls = weak.lock();
    auto router = weak_router.lock();
    if (!pulls || !router) co_return;
    const auto now = pulls->clock().utc_now();
    CoverageCardContext context;
    context.today = new_york_date(now);
    context.auto_download = pulls->auto_download();
    context.connection_label = [router](std::string_view id) { return connection_label(*router, id); };
    for (const auto& summary : pulls->summaries()) {
      auto stored = cards->get(coverage_card_id(summary.id));
      if (!stored) continue;
      auto card = *stored;
      DataCoverageInput input{summary.request.instrument, summary.request.from, summary.request.to,
                              summary.request.scope};
      refresh_coverage_card(card, summary.request, summary, input, context);
      // Compared before updated_at is set; otherwise the new time alone could make an unchanged
      // card look changed.
      if (core::json::to_text(card.body) == core::json::to_text(stored->body) &&
          core::json::to_text(card.actions) == core::json::to_text(stored->actions))
        continue;
      card.updated_at = now;
      cards->upsert(card);
    }
    // Taken while the registry is still held, because the sleep below outlasts that hold.
    auto clock = pulls->clock_handle();
    pulls.reset();
    router.reset();
    // The label function captured a strong router pointer, so resetting the local one alone would
    // keep the router alive through the sleep.
    context = {};
    co_await clock->sleep_for(kCardPassPause);
  }
}

}  // namespace corvane::market
