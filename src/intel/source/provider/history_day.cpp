// One day file of a vendor's history API, within the source's history pool, its daily
// cap, the vendor's rate limits and the key it refused, all shared with the live calls.
#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/instant_math.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/select/selector.hpp"

namespace corvane::intel {

namespace {

using std::chrono::seconds;

// The history call replaces the live time-out set by prepare_call with this one; the file behind a
// link gets the longer limit below.
constexpr std::chrono::seconds kApiTimeout{60};
constexpr std::chrono::seconds kDownloadTimeout{300};

// Month and day are zero-padded, so 7 March 2025 gives 2025-03-07 in the request path, the file
// name and the messages.
std::string date_text(core::CalendarDate day) { return fmt::format("{:04}-{:02}-{:02}", day.year(), day.month(), day.day()); }

}  // namespace

// Finds the request by package, fills the history path, takes one call from the pool under the
// lock, then sends without it. The answer is either the file itself or a JSON text holding a link,
// which a second call follows.
boost::asio::awaitable<IntelResult<HistoryDayFile>> LevelSourceProvider::fetch_history_day(
    std::string ticker_asked, std::string package_asked, core::CalendarDate day) const {
  const auto& vendor = spec_.vendor;
  if (!spec_.history) co_return std::unexpected(IntelError::unsupported(vendor + "'s spec here declares no history API"));
  const auto& history = *spec_.history;
  const RequestSpec* request = nullptr;
  for (const auto& r : spec_.requests) {
    // The first request whose package matches wins, ASCII case ignored, so a second one with the
    // same package is never reached here.
    if (core::equals_ascii_ci(r.package, package_asked)) {
      request = &r;
      break;
    }
  }
  if (!request)
    co_return std::unexpected(IntelError::no_intelligence(fmt::format("{} has no {} package here", vendor, package_asked)));

  const std::string endpoint = request->endpoint.value_or(request->id);
  const std::string package = core::ascii_lower(request->package);
  // An asked " ndx " becomes NDX in both the path and the file name, while the package is lowered.
  const std::string ticker = core::ascii_upper(core::trim_unicode_whitespace(ticker_asked));
  const std::string date = date_text(day);
  const std::string path = replace_each(history.path, {{"{ticker}", ticker},
                                                       {"{package}", package},
                                                       {"{endpoint}", endpoint},
                                                       {"{request}", request->id},
                                                       {"{date}", date}});
  SourceRequest api;
  api.url = std::string(base_url_of(spec_)) + path;
  for (const auto& [name, value] : history.query) api.query.emplace_back(name, value);
  const std::string pool = history.pool.value_or("history");
  // prepare_call reads only the url and the query pairs, so the other fields of `api` stay unset;
  // it adds the headers and the secret.
  auto call = prepare_call(api);
  call.timeout = kApiTimeout;
  call.body_limit = history_answer_limit_;

  {
    // Checking and counting share one locked section, so two asks at once cannot both take the
    // last call of the day. The block ends before the co_await, as the mutex must not be held
    // across a wait.
    std::lock_guard lock(mutex_);
    const auto now = clock_->utc_now();
    if (state_.key_error) co_return std::unexpected(IntelError::unavailable(*state_.key_error));
    const auto today = spec_.limits.quota_day(now);
    auto& p = state_.pools.try_emplace(pool, PoolState{std::nullopt, today, 0, 0}).first->second;
    // A new quota day clears only the count; a rate-limit block that is still running outlasts the
    // reset.
    if (p.day != today) {
      p.day = today;
      p.calls = 0;
    }
    if (p.blocked_until && now < *p.blocked_until)
      co_return std::unexpected(IntelError::unavailable(fmt::format("{} is rate limiting {}; ask again later", vendor, pool)));
    // With a cap of 3, counts 0, 1 and 2 pass and the fourth ask of the day is refused.
    if (p.calls >= history.daily_cap)
      co_return std::unexpected(IntelError::unavailable(fmt::format(
          "Corvane's own daily cap of {} requests for {} on {} is spent; ask again after the reset", history.daily_cap,
          pool, vendor)));
    // Counted before sending, so a time-out or a refused call uses up the cap as well.
    ++p.calls;
  }

  auto sent = co_await transport_->send(std::move(call));
  if (!sent) {
    if (sent.error().kind == HttpFailure::Kind::timed_out)
      co_return std::unexpected(IntelError::unavailable(vendor + " did not answer in time"));
    co_return std::unexpected(
        IntelError::unavailable(fmt::format("could not reach {}: {}", vendor, redacted(sent.error().text))));
  }
  if (sent->status < 200 || sent->status > 299) {
    auto said = vendor_error_message(sent->body, "error");
    if (said) said = redacted(std::move(*said));
    const auto message = http_status_text(vendor, sent->status, said);
    {
      std::lock_guard lock(mutex_);
      const auto now = clock_->utc_now();
      if (sent->status == 429) {
        // The block sits on the pool, so live requests that name the same pool wait for it too.
        auto& p = state_.pools[pool];
        ++p.strikes;
        p.blocked_until = core::saturating_add(now, core::backoff_delay({seconds(60), seconds(900), 0.0}, p.strikes));
      }
      // From here on the check above refuses each history ask, and is_due refuses each live
      // request. A 403 gives the caller the same kind of error but is not remembered.
      if (sent->status == 401) state_.key_error = message;
    }
    if (sent->status == 401 || sent->status == 403) co_return std::unexpected(IntelError::unsupported(message));
    if (sent->status == 404)
      co_return std::unexpected(IntelError::no_intelligence(fmt::format(
          "{} has no {} {} for {}: not a trading day, or older than it keeps ({} days)", vendor, ticker, endpoint, date,
          history.days_back)));
    co_return std::unexpected(IntelError::unavailable(message));
  }

  HistoryDayFile file;
  // For example 2025-03-07_NDX_classic_q1.json.gz for a request with the id q1.
  file.name = fmt::format("{}_{}_{}_{}.json.gz", date, ticker, package, request->id);
  file.endpoint = endpoint;
  if (!history.link) {
    file.body.assign(sent->body.begin(), sent->body.end());
    co_return file;
  }
  auto json = core::json::parse(sent->body);
  if (!json) co_return std::unexpected(IntelError::unavailable(vendor + " sent no download link"));
  const auto* link = select_path(*history.link, *json);
  const std::string url = link ? json_value_text(*link) : std::string();
  // A missing link became an empty text above, so this test refuses it together with links of
  // another scheme.
  if (!url.starts_with("https://")) co_return std::unexpected(IntelError::unavailable(vendor + " sent no https download link"));

  // Built by hand instead of with prepare_call, so the host behind the link receives neither the
  // secret nor the spec's other headers, only a User-Agent. The download is not counted against
  // the pool.
  PreparedCall download;
  download.url = url;
  auto agent = spec_.headers.find("User-Agent");
  download.headers.emplace_back("User-Agent", agent == spec_.headers.end() ? std::string("Corvane") : agent->second);
  download.timeout = kDownloadTimeout;
  download.body_limit = history_answer_limit_;
  auto fetched = co_await transport_->send(std::move(download));
  if (!fetched) {
    if (fetched.error().kind == HttpFailure::Kind::timed_out)
      co_return std::unexpected(IntelError::unavailable(vendor + " did not answer in time"));
    co_return std::unexpected(IntelError::unavailable(fmt::format("could not reach {}: {}", vendor, fetched.error().text)));
  }
  // A 401 or 429 from the download leaves the key error and the pool untouched, since the vendor's
  // API did answer.
  if (fetched->status < 200 || fetched->status > 299)
    co_return std::unexpected(IntelError::unavailable(
        fmt::format("the download of {} {} {} answered {}", ticker, endpoint, date, fetched->status)));
  file.body.assign(fetched->body.begin(), fetched->body.end());
  co_return file;
}

}  // namespace corvane::intel
