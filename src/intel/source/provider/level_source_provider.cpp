// A level source's creation, its call preparation, the due rule and the levels run.
#include "intel/source/provider/level_source_provider.hpp"

#include <fmt/format.h>

#include "core/instant_math.hpp"
#include "core/text.hpp"
#include "intel/source/select/answer_extraction.hpp"
#include "intel/source/select/vendor_level.hpp"

namespace corvane::intel {

namespace {

// Used when the spec polls off hours without giving an interval: one ask per 15 minutes.
constexpr std::uint32_t kOffHoursPollSeconds = 900;
// Shorter secrets are not looked for in a vendor's texts: they would cut ordinary words.
constexpr std::size_t kShortestRedacted = 8;

// Saturates, so a time near the end of the range cannot overflow into an earlier one and make a
// request due too soon.
core::Timestamp plus_seconds(core::Timestamp t, std::uint32_t seconds) {
  return core::saturating_add(t, std::chrono::seconds(seconds));
}

}  // namespace

// Gathers the spec's problems and the missing secret in one list, so the caller sees them
// together. The private Made token lets make_shared use the public constructor while outside code
// cannot name it.
std::expected<std::shared_ptr<LevelSourceProvider>, std::vector<std::string>> LevelSourceProvider::create(
    LevelSourceParts parts) {
  auto problems = parts.spec.validate();
  if (parts.spec.auth && (!parts.secret || parts.secret->empty()))
    problems.emplace_back("the spec sends a secret: give it one");
  if (!problems.empty()) return std::unexpected(std::move(problems));
  return std::make_shared<LevelSourceProvider>(Made{}, std::move(parts));
}

// Members initialise in the order of their declaration: name_ reads spec_, as parts.spec is
// already moved from, and created_at_ needs clock_ set before it. Reordering the fields would
// break this.
LevelSourceProvider::LevelSourceProvider(Made, LevelSourceParts parts)
    : spec_(std::move(parts.spec)),
      name_(spec_.name),
      secret_(std::move(parts.secret)),
      transport_(std::move(parts.transport)),
      clock_(std::move(parts.clock)),
      raw_answers_(std::move(parts.raw_answers)),
      contracts_(std::move(parts.contracts)),
      live_answer_limit_(parts.live_answer_limit),
      history_answer_limit_(parts.history_answer_limit),
      created_at_(clock_->utc_now()) {}

std::string LevelSourceProvider::redacted(std::string text) const {
  // An empty secret also ends here; searching for it would match at every position.
  if (!secret_ || secret_->size() < kShortestRedacted) return text;
  std::size_t at = 0;
  while ((at = text.find(*secret_, at)) != std::string::npos) {
    text.replace(at, secret_->size(), "[redacted]");
    // Steps over the 10 characters of "[redacted]", so a secret that occurs inside the replacement
    // is not replaced again without end.
    at += 10;
  }
  return text;
}

PreparedCall LevelSourceProvider::prepare_call(const SourceRequest& request) const {
  PreparedCall call;
  call.url = request.url;
  call.query = request.query;
  for (const auto& [name, value] : spec_.headers) call.headers.emplace_back(name, value);
  if (spec_.auth && secret_) {
    // The prefix is joined to the secret as it stands, so a space between them must be part of the
    // prefix: "Bearer " and abc give "Bearer abc".
    std::pair<std::string, std::string> placed{std::string(core::trim_unicode_whitespace(spec_.auth->name)),
                                               spec_.auth->prefix + *secret_};
    if (spec_.auth->in == AuthPlacement::query) call.query.push_back(std::move(placed));
    else call.headers.push_back(std::move(placed));
  }
  call.timeout = std::chrono::milliseconds(spec_.limits.timeout_ms.value_or(8000));
  call.body_limit = live_answer_limit_;
  return call;
}

// A pool's own cap wins over the daily quota, and with neither the pool is uncapped. The quota is
// compared with each pool's own count, not with a sum over the pools.
std::optional<std::uint32_t> LevelSourceProvider::pool_cap(const std::string& pool) const {
  if (auto it = spec_.limits.pools.find(pool); it != spec_.limits.pools.end()) return it->second;
  return spec_.limits.daily_quota;
}

// Only reads the state. The blocks come first (key error, back-off, rate limit, cap), so the
// schedule is consulted just for a request that may be sent at all.
bool LevelSourceProvider::is_due(const SourceState& state, const SourceRequest& request, core::Timestamp now) const {
  if (state.key_error) return false;
  const auto found = state.requests.find(request.address);
  const RequestState* rs = found == state.requests.end() ? nullptr : &found->second;
  if (rs && rs->failure && now < rs->failure->retry_at) return false;
  if (auto pool = state.pools.find(request.pool); pool != state.pools.end()) {
    const auto& p = pool->second;
    if (p.blocked_until && now < *p.blocked_until) return false;
    // A count from an earlier quota day is ignored rather than reset, so a spent pool opens again
    // at the day change.
    if (p.day == spec_.limits.quota_day(now)) {
      if (const auto cap = pool_cap(request.pool); cap && p.calls >= *cap) return false;
    }
  }
  const bool answered = rs && rs->answered_at;
  // Inside the window an unanswered request is due at once. One answered at 14:00:00 with a 60 s
  // interval is due again from 14:01:00 on.
  if (WindowSpec::contains(spec_.schedule.window, now)) {
    return !answered || now >= plus_seconds(*rs->answered_at, request.interval);
  }
  switch (spec_.schedule.off_hours) {
    // Gives one ask after the window closes: a last answer taken inside the window still allows
    // it, and asked_off_hours then stops more. A request with no state yet is due as well, so a
    // start outside the window still fetches something.
    case OffHours::once:
      if (!rs) return true;
      if (rs->asked_off_hours) return false;
      return !answered || rs->in_window_at_answer;
    case OffHours::never:
      return false;
    case OffHours::poll:
      return !answered ||
             now >= plus_seconds(*rs->answered_at, spec_.schedule.off_hours_every_seconds.value_or(kOffHoursPollSeconds));
  }
  return false;
}

// Keeps one entry per spec request in the spec's order; levels_of pairs the two lists by index, so
// skipping or sorting entries here would attach answers to the wrong request.
std::vector<SourceRequest> LevelSourceProvider::source_requests(const InstrumentMapping& mapping,
                                                                std::string_view symbol) const {
  const Placeholders values{mapping.ticker, std::string(symbol), mapping.root};
  std::vector<SourceRequest> out;
  out.reserve(spec_.requests.size());
  for (const auto& r : spec_.requests)
    out.push_back(build_http_request(spec_, r.path, r.query, values, r.pool.value_or("default"), r.every_seconds));
  return out;
}

// Only a successful lookup is cached, so a failed one is tried again on the next ask. The lock is
// released during the wait: two tasks may look up the same instrument, and the later result
// replaces the earlier.
boost::asio::awaitable<ContractOf> LevelSourceProvider::contract_of(const core::InstrumentId& instrument) const {
  {
    std::lock_guard lock(contracts_mutex_);
    if (auto it = contract_cache_.find(instrument.str()); it != contract_cache_.end()) co_return it->second;
  }
  ContractOf out{contract_root(instrument), std::nullopt};
  if (!contracts_) co_return out;
  // The coroutine's own copy of the pointer keeps the lookup alive across the wait.
  auto contracts = contracts_;
  auto found = co_await contracts->contract(instrument);
  if (!found) co_return out;
  // The lookup's root replaces the one derived from the contract code, which stays when the lookup
  // gives none.
  if (found->root) out.root = found->root;
  out.contract = std::move(*found);
  std::lock_guard lock(contracts_mutex_);
  contract_cache_.insert_or_assign(instrument.str(), out);
  co_return out;
}

// The caller must hold mutex_, as this reads state_ without locking. The first reason that applies
// wins: refused key, first failed request in spec order, spent cap, then the schedule.
std::string LevelSourceProvider::no_levels_message(const std::vector<SourceRequest>& built) const {
  if (state_.key_error) return *state_.key_error;
  for (const auto& r : built) {
    auto it = state_.requests.find(r.address);
    if (it != state_.requests.end() && it->second.failure) return it->second.failure->message;
  }
  const auto today = spec_.limits.quota_day(clock_->utc_now());
  for (const auto& [pool, p] : state_.pools) {
    const auto cap = pool_cap(pool);
    if (cap && p.day == today && p.calls >= *cap)
      return fmt::format("Corvane's own daily cap for {} on {} is spent; it asks again after the reset.", pool,
                         spec_.vendor);
  }
  const auto& window = spec_.schedule.window;
  if (!window) return fmt::format("No levels from {} yet.", spec_.vendor);
  if (window->session) return fmt::format("No levels from {} yet: it is asked during US market hours.", spec_.vendor);
  return fmt::format("No levels from {} yet: it is asked inside its window.", spec_.vendor);
}

// Runs the mapping's requests, reads whatever answers the state then holds, and turns them into
// levels converted to the instrument. A request that failed or was not due still contributes its
// last good answer.
boost::asio::awaitable<IntelResult<ProviderLevels>> LevelSourceProvider::levels_of(
    std::string instrument, std::optional<core::Timestamp> as_of) const {
  auto id = core::InstrumentId::from_str(instrument);
  if (!id) co_return std::unexpected(IntelError::no_intelligence(instrument));
  const auto contract = co_await contract_of(*id);
  const InstrumentMapping* found =
      spec_.instrument_mapping(id->symbol(), contract.root ? std::optional<std::string_view>(*contract.root)
                                                           : std::nullopt);
  if (!found) co_return std::unexpected(IntelError::no_intelligence(instrument));
  const InstrumentMapping mapping = *found;
  const auto built = source_requests(mapping, id->symbol());
  for (const auto& request : built) co_await run_request(request);
  // Awaited before the lock below is taken, since a conversion may itself run a request.
  const auto conversion = co_await conversion_terms(mapping, *id);

  struct Answered {
    const RequestSpec* request;
    std::shared_ptr<const core::json::Value> answer;
    core::Timestamp at;
  };
  std::vector<Answered> answered;
  std::optional<std::string> raw;
  {
    // Only pointers and times are copied under the lock; the extraction runs after it, on answers
    // the shared pointers keep alive even if newer ones replace them in the state.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < built.size(); ++i) {
      auto it = state_.requests.find(built[i].address);
      if (it == state_.requests.end()) continue;
      const auto& rs = it->second;
      if (rs.answer && rs.answered_at) answered.push_back({&spec_.requests[i], rs.answer, *rs.answered_at});
      if (!raw && rs.raw) raw = rs.raw;
    }
    // Decided inside the locked block because no_levels_message needs the lock.
    if (answered.empty()) co_return std::unexpected(IntelError::unavailable(no_levels_message(built)));
  }

  const std::string from = mapping.basis.value_or(mapping.ticker);
  core::InstrumentId source_instrument = *id;
  if (mapping.convert) {
    // If the vendor's name does not parse as an instrument, the levels keep the asked one as their
    // source.
    if (auto parsed = core::InstrumentId::from_str(from)) source_instrument = std::move(*parsed);
  }
  ProviderLevels out;
  out.instrument = instrument;
  out.raw = std::move(raw);
  bool first = true;
  for (const auto& a : answered) {
    const auto extraction = extract_answer_levels(*a.request, *a.answer);
    // A time stated in the answer wins over the time it arrived.
    const auto time = extraction.as_of.value_or(a.at);
    // The result carries the newest time: answers of 14:00 and 14:05 give 14:05, while each level
    // keeps its own. `first` makes the first answer set as_of whatever value it held before.
    if (first || time > out.as_of) out.as_of = time;
    first = false;
    for (const auto& level : extraction.levels)
      out.levels.push_back(level_from_extracted(spec_.id, spec_.vendor, from, source_instrument, time, level));
  }
  // NoConversion matches neither branch, so those levels stay as extracted. A text means no
  // conversion is possible now, and the levels are returned marked with that reason instead of
  // being dropped.
  if (const auto* record = std::get_if<core::ConversionRecord>(&conversion)) {
    for (auto& level : out.levels) level = convert_level(level, *record, contract.contract);
  } else if (const auto* why = std::get_if<std::string>(&conversion)) {
    mark_unconverted_levels(out.levels, *id, from, *why);
  }
  {
    std::lock_guard lock(mutex_);
    // Moves only forward, so an ask that ends up with older answers cannot set it back.
    if (!state_.last_levels_at || *state_.last_levels_at < out.as_of) state_.last_levels_at = out.as_of;
  }
  // Checked last, so the requests have run even when the ask is refused. With answers of 14:05, an
  // as_of of 14:00 gets no snapshot and 14:05 itself passes.
  if (as_of && *as_of < out.as_of) co_return std::unexpected(IntelError::no_snapshot(*as_of));
  co_return out;
}

boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> LevelSourceProvider::levels(
    std::string instrument, std::optional<core::Timestamp> as_of) const {
  auto got = co_await levels_of(std::move(instrument), as_of);
  if (!got) co_return std::unexpected(std::move(got.error()));
  protocol::LevelsUpdate update;
  // Dereferenced without a check because levels_of succeeds only after parsing this same text.
  update.instrument = *core::InstrumentId::from_str(got->instrument);
  update.levels = std::move(got->levels);
  update.as_of = got->as_of;
  update.provider = spec_.id;
  co_return update;
}

}  // namespace corvane::intel
