/*
 * Runs the life of one Rithmic login: it logs plants in, holds the ticker plant in use, shuts
 * plants down and turns the current state into a health record. connect() and restart() take
 * login_lock_ and run start(), which raises generation_, logs in through plant_login() and passes
 * the plant to install_ticker(). Work begun under an older generation fails in
 * replace_state_if_current(), so a stop() during a login wins. request() asks rules_ before it
 * touches a plant.
 */
#include "rithmic/session.hpp"

#include <cmath>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/task.hpp"
#include "rithmic/redaction.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using P = core::ConnectionPhase;

namespace {

constexpr std::size_t kTickerCapacity = 65'536;
constexpr std::size_t kHistoryCapacity = 1'024;
constexpr std::chrono::seconds kDisconnectBound{5};

// A number directly followed by its unit: "20s", "1.5s", "250ms", "40µs", "7ns".
std::string short_duration(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  const std::pair<std::int64_t, const char*> units[] = {
      {1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "\u00b5s"}, {1, "ns"}};
  // Takes the largest unit that fits. The 1 ns entry accepts whatever is left, so zero comes out
  // as "0ns" from within the loop.
  for (const auto& [size, unit] : units) {
    if (ns >= size || size == 1) {
      std::string digits = fmt::format("{}", ns / size);
      if (const std::int64_t rest = ns % size; rest != 0) {
        // The remainder is padded to the unit's number of digits before trailing zeros go:
        // 1'050'000'000 ns leaves 50'000'000, padded to "050000000" and cut to "05", giving
        // "1.05s". Without the padding it would read "1.5s".
        std::string frac = fmt::format("{:0{}}", rest, std::to_string(size).size() - 1);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        digits += "." + frac;
      }
      return digits + unit;
    }
  }
  return "0ns";
}

// Only asserted (unused when NDEBUG is set).
[[maybe_unused]] bool is_work_phase(const P& p) {
  // Stopped and Connecting are set directly by stop() and start() together with a new generation,
  // so they must not come through replace_state_if_current().
  return !std::holds_alternative<P::Stopped>(p.state) && !std::holds_alternative<P::Connecting>(p.state);
}

}  // namespace

std::expected<PlantConfig, std::string> rithmic_connection_config(const RithmicCredentials& login, InfraType plant,
                                                                  std::size_t update_capacity) {
  PlantConfig c;
  c.primary_url = login.gateway;
  c.alternate_url = login.gateway;
  c.user = login.user;
  c.password = login.password;
  c.system_name = login.system;
  c.app_name = "Corvane";
  c.app_version = "0.1.0";
  c.infra_type = plant;
  // Zero keeps the capacity that PlantConfig starts with.
  if (update_capacity != 0) c.update_capacity = update_capacity;
  if (auto ok = check_plant_config(c); !ok) return std::unexpected(ok.error());
  return c;
}

std::string forced_logout_text(const core::ConnectionPhase& phase) {
  if (is_changeable(phase)) return "Logged out by Rithmic. Logging in again.";
  if (std::holds_alternative<P::TakenOver>(phase.state)) return kTakenOverText;
  return "Rithmic ended the session. Reconnect to continue.";
}

std::expected<std::shared_ptr<RithmicSession>, std::string> RithmicSession::create(RithmicCredentials login,
                                                                                  ConnectionProfile profile,
                                                                                  SessionContext context) {
  if (!context.executor || !context.clock) return std::unexpected(std::string("no task runtime to run the Rithmic plants on"));
  if (!context.jitter)
    context.jitter = async::system_clock();
  // The session bounds connects, logins and requests by its own time-out; the client's
  // timers carry that bound.
  auto with_bounds = [&](std::expected<PlantConfig, std::string> c) {
    if (c) c->connect_timeout = c->request_timeout = profile.request_timeout;
    return c;
  };
  // Both configurations are built and checked here, so a login that cannot form a valid one fails
  // before a session exists.
  auto ticker = with_bounds(rithmic_connection_config(login, InfraType::ticker, kTickerCapacity));
  if (!ticker) return std::unexpected(ticker.error());
  auto history = with_bounds(rithmic_connection_config(login, InfraType::history, kHistoryCapacity));
  if (!history) return std::unexpected(history.error());
  // The session has to be owned by a shared_ptr, because install_ticker() calls weak_from_this()
  // and shared_from_this().
  return std::make_shared<RithmicSession>(Private{}, std::move(login), std::move(profile), std::move(context),
                                          std::move(*ticker), std::move(*history));
}

RithmicSession::RithmicSession(Private, RithmicCredentials login, ConnectionProfile profile, SessionContext context,
                               PlantConfig ticker, PlantConfig history)
    : credentials_(std::move(login)),
      profile_(std::move(profile)),
      context_(std::move(context)),
      ticker_config_(std::move(ticker)),
      history_config_(std::move(history)),
      rules_(credentials_.system),
      feeds_(context_.clock),
      phase_{P::Stopped{}} {}

RithmicSession::~RithmicSession() = default;

std::string RithmicSession::scrub(std::string_view text) const { return redact_session_secrets(credentials_, text); }

// --- logins ---

asio::awaitable<std::expected<LoggedInPlant, LoginFailure>> RithmicSession::plant_login(InfraType plant) {
  // The ticker and history plants use the configurations checked in create(). For another plant
  // one is built on demand, and its time-outs must be set again because
  // rithmic_connection_config() does not set them.
  if (plant == InfraType::ticker) co_return co_await plant_login(ticker_config_);
  if (plant == InfraType::history) co_return co_await plant_login(history_config_);
  auto config = rithmic_connection_config(credentials_, plant);
  if (!config) co_return std::unexpected(LoginFailure{LoginFailure::Kind::refused, config.error()});
  config->connect_timeout = config->request_timeout = profile_.request_timeout;
  co_return co_await plant_login(*config);
}

asio::awaitable<std::expected<LoggedInPlant, LoginFailure>> RithmicSession::plant_login(const PlantConfig& config) {
  using K = LoginFailure::Kind;
  // Admitted before connecting, so the login count includes attempts that never reach Rithmic. The
  // 0 is not used as a template: the login kind has its own.
  if (auto refusal = rules_.admit(RequestKind::login, 0))
    co_return std::unexpected(LoginFailure{K::logged_out, refusal->text()});

  auto connected = co_await Plant::connect(context_.executor, context_.clock, config);
  if (!connected) {
    const auto& e = connected.error();
    if (e.kind == ClientError::Kind::timed_out) co_return std::unexpected(LoginFailure{K::unreachable, "connect timed out"});
    co_return std::unexpected(LoginFailure{K::unreachable, scrub(e.text())});
  }
  std::shared_ptr<Plant> plant = std::move(*connected);
  auto updates = plant->updates();
  auto login = co_await plant->login();
  if (!login) {
    // The failed plant is closed here, since the caller gets only the failure. The switch then
    // decides the phase start() will set: an answer from Rithmic itself is refused, a lost or
    // silent connection is unreachable, and the remaining errors count as refused.
    plant->close();
    const auto& e = login.error();
    switch (e.kind) {
      case ClientError::Kind::timed_out:
        co_return std::unexpected(LoginFailure{K::unreachable, "login timed out"});
      case ClientError::Kind::rithmic:
        // An empty code or detail is passed on as absent instead of as an empty string.
        co_return std::unexpected(LoginFailure{
            K::refused, rithmic_reason_text(e.code.empty() ? std::nullopt : std::optional<std::string>(e.code),
                                            e.detail.empty() ? std::nullopt : std::optional<std::string>(e.detail))});
      case ClientError::Kind::could_not_connect:
      case ClientError::Kind::connection_closed:
      case ClientError::Kind::send_failed:
      case ClientError::Kind::heartbeat_timeout:
      case ClientError::Kind::forced_logout:
        co_return std::unexpected(LoginFailure{K::unreachable, scrub(e.text())});
      default:
        co_return std::unexpected(LoginFailure{K::refused, scrub(e.text())});
    }
  }
  co_return LoggedInPlant{std::move(plant), std::move(updates), std::move(*login)};
}

asio::awaitable<std::expected<void, StartError>> RithmicSession::start() {
  std::uint64_t generation;
  {
    std::lock_guard lock(state_mutex_);
    // The new generation and the phase change under one lock, so a step left over from an earlier
    // start cannot set its own phase over this one.
    generation = ++generation_;
    phase_ = P{P::Connecting{}};
  }
  // The old ticker plant is closed before the new login begins, so ticker_plant() answers with an
  // unavailable error until install_ticker() succeeds.
  if (auto old = take_ticker()) old->close();

  auto login = co_await plant_login(InfraType::ticker);
  if (!login) {
    const auto& f = login.error();
    switch (f.kind) {
      // These calls do nothing if a stop() came in meanwhile, so the phase stays Stopped; the
      // caller still gets the login's error.
      case LoginFailure::Kind::refused: replace_state_if_current(generation, P{P::Refused{f.reason}}); break;
      case LoginFailure::Kind::unreachable: replace_state_if_current(generation, P{P::Unreachable{f.reason}}); break;
      case LoginFailure::Kind::logged_out: replace_state_if_current(generation, P{P::LoggedOut{}}); break;
    }
    co_return std::unexpected(f);
  }
  // A false answer means the phase could no longer become Live; install_ticker() has then closed
  // the plant already.
  if (!install_ticker(login->plant, generation))
    co_return std::unexpected(
        LoginFailure{LoginFailure::Kind::unreachable, "the connection was stopped while it logged in"});
  spdlog::info("corvane_rithmic::session: rithmic ticker plant logged in; provider={} system={}", id(),
               credentials_.system);
  start_ticker_task(std::move(*login), generation);
  co_return std::expected<void, StartError>{};
}

asio::awaitable<std::expected<void, StartError>> RithmicSession::connect() {
  // Held until start() is done, so connect() and restart() cannot log in side by side. stop() does
  // not take this lock and can therefore cut in on a login.
  auto guard = co_await login_lock_.lock();
  {
    std::lock_guard lock(relogin_mutex_);
    relogin_.reset();
  }
  co_return co_await start();
}

asio::awaitable<std::expected<void, StartError>> RithmicSession::restart() {
  auto guard = co_await login_lock_.lock();
  {
    std::lock_guard lock(relogin_mutex_);
    relogin_.reset();
  }
  // connect() leaves this flag as it is. Until it is cleared, requests other than logins are
  // refused, even on a freshly logged-in plant.
  rules_.set_forced_logout(false);
  if (auto old = take_ticker()) old->close();
  // The history plant gets its logout before it is closed below, whereas the ticker plant above is
  // closed at once.
  if (auto history = take_history_for_logout()) co_await disconnect(std::move(history));
  {
    // Held in its own block, so that history_lock_ is free again before start() runs.
    auto history_guard = co_await history_lock_.lock();
    if (history_) history_->plant->close();
    history_.reset();
  }
  co_return co_await start();
}

asio::awaitable<void> RithmicSession::stop() {
  std::shared_ptr<Plant> ticker;
  {
    // ticker_mutex_ comes before state_mutex_, as in install_ticker(); the opposite order could
    // deadlock. Holding both means an install either finished earlier, and its plant is taken
    // here, or comes later and fails on the generation.
    std::unique_lock slot(ticker_mutex_);
    std::lock_guard lock(state_mutex_);
    ++generation_;
    phase_ = P{P::Stopped{}};
    ticker = std::move(ticker_);
  }
  // Waited for only after both mutexes are released, as a logout can take up to the bound.
  if (ticker) co_await disconnect(std::move(ticker));
  std::shared_ptr<Plant> history;
  {
    auto history_guard = co_await history_lock_.lock();
    if (history_) history = std::move(history_->plant);
    history_.reset();
  }
  {
    std::lock_guard lock(history_state_mutex_);
    // Cleared as well, so that a later take_history_for_logout() finds nothing to log out.
    history_for_logout_.reset();
  }
  if (history) co_await disconnect(std::move(history));
  feeds_.clear_all();
}

// RequestLogout and a close frame, waited for at most 5 s; the plant is closed after,
// whatever the outcome.
asio::awaitable<void> RithmicSession::disconnect(std::shared_ptr<Plant> plant) {
  // The logout task holds the plant: one that outlives the bound (its answer late, the
  // process busy) must not find it gone when it resumes.
  auto body = [](std::shared_ptr<Plant> p) -> asio::awaitable<void> { co_await p->logout(); };
  // body takes the plant as a parameter because a coroutine copies its parameters into its frame;
  // a lambda capture would live only as long as the lambda.
  auto logout = async::spawn(context_.executor, body(plant), "rithmic plant logout");
  // The wait ends with whichever finishes first, the logout or the timer.
  co_await (logout.join() || context_.clock->sleep_for(kDisconnectBound));
  plant->close();
}

// A forced logout cannot wait, so the history plant's logout runs on its own.
void RithmicSession::log_history_out(std::shared_ptr<Plant> plant) {
  async::spawn(context_.executor, disconnect(std::move(plant)), "rithmic history logout").detach();
}

std::shared_ptr<Plant> RithmicSession::take_history_for_logout() {
  std::lock_guard lock(history_state_mutex_);
  // Taking and clearing in one step gives the plant to a single caller; the next one gets null and
  // so does not log it out again.
  return std::exchange(history_for_logout_, nullptr);
}

// --- state ---

core::ConnectionPhase RithmicSession::status() const {
  std::lock_guard lock(state_mutex_);
  return phase_;
}

std::uint64_t RithmicSession::generation() const {
  std::lock_guard lock(state_mutex_);
  return generation_;
}

bool RithmicSession::replace_state_if_current(std::uint64_t generation, core::ConnectionPhase change) {
  assert(is_work_phase(change));
  std::lock_guard lock(state_mutex_);
  // Both tests and the write share one lock. If start() runs as generation 4 and stop() raises it
  // to 5, a late Live for 4 returns false and the phase stays Stopped.
  if (generation != generation_ || !is_changeable(phase_)) return false;
  phase_ = std::move(change);
  return true;
}

market::MarketResult<std::shared_ptr<Plant>> RithmicSession::ticker_plant() const {
  {
    std::shared_lock slot(ticker_mutex_);
    // The caller gets its own shared pointer, so the plant object outlives a later take_ticker(),
    // though it may be closed by then.
    if (ticker_) return ticker_;
  }
  // Built after the shared lock is released; the text comes from the phase at this moment.
  return std::unexpected(market::MarketError::unavailable(status_text(status())));
}

std::shared_ptr<Plant> RithmicSession::take_ticker() {
  std::unique_lock slot(ticker_mutex_);
  return std::exchange(ticker_, nullptr);
}

bool RithmicSession::install_ticker(std::shared_ptr<Plant> plant, std::uint64_t generation) {
  // Market data goes from the plant's reader to the instruments' channels as it is read,
  // with no task between them that would only move each message on. It is in place
  // before anything subscribes on this plant (the syncs started below), so no market
  // data reaches the update channel before it. A plant whose generation has passed
  // hands its last messages to no one, as the ticker task stopped reading them.
  plant->set_sink([weak = weak_from_this(), generation](const PlantUpdate& update) {
    // The session holds the plant and the plant holds this sink, so a shared pointer here would
    // keep both alive for good.
    auto self = weak.lock();
    if (self && self->generation() == generation) self->feeds_.on_update(*self, update);
    return true;
  });
  std::shared_ptr<Plant> previous;
  {
    std::unique_lock slot(ticker_mutex_);
    // Live is set while ticker_mutex_ is held, so a caller of ticker_plant() cannot get the
    // previous plant after the phase has turned: it waits until the new one is in place.
    if (!replace_state_if_current(generation, P{P::Live{}})) {
      slot.unlock();
      plant->close();
      return false;
    }
    // The replaced plant is only moved out here and closed after the lock is gone.
    previous = std::exchange(ticker_, std::move(plant));
  }
  if (previous) previous->close();
  // The streams are reset before the resync starts them anew, and both come after ticker_ is set,
  // so that the syncs find the new plant.
  feeds_.reset_streams();
  feeds_.resync_all(shared_from_this());
  return true;
}

void RithmicSession::drop_ticker() {
  if (auto plant = take_ticker()) plant->close();
}

std::optional<std::string> RithmicSession::current_history_refusal() const {
  // Read before history_state_mutex_ is taken, so the two mutexes are never held together here.
  const std::uint64_t current = generation();
  std::lock_guard lock(history_state_mutex_);
  // A refusal belongs to the generation it was noted under, so a new start() makes it lapse
  // without anyone clearing it.
  if (history_refusal_.generation == current && history_refusal_.reason) return history_refusal_.reason;
  return std::nullopt;
}

void RithmicSession::note_data(core::Timestamp at, std::int64_t latency_us) {
  last_data_at_.store(at.ns);
  latency_us_.store(latency_us);
}

core::ProviderHealth RithmicSession::health() const {
  const P phase = status();
  std::optional<std::string> message;
  const bool live = std::holds_alternative<P::Live>(phase.state);
  // Failed books and a history refusal are looked at only while Live. In the other phases the
  // message stays empty and the status follows from the phase alone.
  if (live) {
    std::optional<std::string> depth;
    const auto failed = feeds_.failed_books(context_.clock->now(), profile_.linger);
    if (failed.size() == 1)
      depth = fmt::format("No depth for {}: {}.", failed[0].instrument, failed[0].failure);
    else if (failed.size() > 1)
      depth = fmt::format("No depth for {} and {} more: {}.", failed[0].instrument, failed.size() - 1,
                          failed[0].failure);
    if (current_history_refusal()) {
      const std::string note = "Rithmic refused history for this login. Prices stay live; charts show only what is saved.";
      // The history note comes first, followed by the depth failure if there is one.
      message = depth ? fmt::format("{} {}", note, *depth) : note;
    } else {
      message = depth;
    }
  }
  core::ProviderHealth h;
  h.provider_id = profile_.id;
  h.kind = core::ProviderKind::market_data;
  h.display_name = profile_.display_name;
  // For a live session a message is what turns ok into degraded. Phases not named here, such as
  // Refused, Unreachable or TakenOver, end as down.
  h.status = std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, P::Stopped>) return core::HealthStatus::disconnected;
        else if constexpr (std::is_same_v<S, P::Connecting>) return core::HealthStatus::unknown;
        else if constexpr (std::is_same_v<S, P::Live>)
          return message ? core::HealthStatus::degraded : core::HealthStatus::ok;
        else if constexpr (std::is_same_v<S, P::Reconnecting> || std::is_same_v<S, P::Waiting>)
          return core::HealthStatus::degraded;
        else return core::HealthStatus::down;
      },
      phase.state);
  // A negative value means no latency to report, so the field stays unset. Microseconds are
  // rounded to whole milliseconds: 1499 gives 1 and 1500 gives 2.
  if (const auto us = latency_us_.load(); us >= 0) h.latency_ms = std::round(static_cast<double>(us) / 1000.0);
  // Zero or less leaves the time of the last message unset.
  if (const auto at = last_data_at_.load(); at > 0) h.last_message_at = core::Timestamp{at};
  h.message = std::move(message);
  h.connection = phase;
  h.checked_at = context_.clock->utc_now();
  return h;
}

// --- requests ---

asio::awaitable<market::MarketResult<Answers>> RithmicSession::request(std::shared_ptr<Plant> plant,
                                                                       RequestKind kind, int template_id,
                                                                       const google::protobuf::Message& message) {
  // A refusal by the rules is reported as unavailable and the plant is not asked. Each admitted
  // request is counted here, whether or not an answer follows.
  if (auto refusal = rules_.admit(kind, template_id))
    co_return std::unexpected(market::MarketError::unavailable(refusal->text()));
  auto answers = co_await plant->request(message);
  if (!answers) {
    // The text names the template the request was counted under: a time_bar_replay with a time-out
    // of 20 seconds reads "Rithmic did not answer template 202 within 20s".
    if (answers.error().kind == ClientError::Kind::timed_out)
      co_return std::unexpected(market::MarketError::unavailable(
          fmt::format("Rithmic did not answer template {} within {}", request_template(kind, template_id),
                      short_duration(profile_.request_timeout))));
    co_return std::unexpected(market::MarketError::unavailable(scrub(answers.error().text())));
  }
  co_return std::move(*answers);
}

}  // namespace corvane::rithmic
