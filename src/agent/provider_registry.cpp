/*
 * Keeps the agent providers in line with the user's settings, checks their health and hands out
 * those that are on. set_settings stores the wanted map, which has no effect on the entries until
 * apply_settings carries it over. Coroutines copy what they need under list_mutex_, release it,
 * wait, then look the entry up again, because its settings may have changed meanwhile; the
 * generation tells them so. ready, list, apply_settings and both background tasks check health
 * through check, which takes the entry's check_lock. shutdown sets stopping_, after which check
 * answers from the stored health.
 */
#include "agent/provider_registry.hpp"

#include <fmt/format.h>

#include "async/all_in_order.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
using core::HealthStatus;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

ToolErrorInfo unavailable(std::string text) {
  return ToolErrorInfo(ToolErrorCode::unavailable, std::move(text)).with_retryable(true);
}

std::string off_text(const std::string& name) {
  return fmt::format("{} is off: the user turns it on in Settings \u203a Analyst", name);
}

}  // namespace

std::shared_ptr<ProviderRegistry> ProviderRegistry::create(std::vector<ProviderFactory> factories,
                                                           std::shared_ptr<async::Clock> clock) {
  // The constructor is private, so std::make_shared could not reach it. Shared ownership is
  // required: spawn_watch and recheck_after take shared or weak pointers from the object itself.
  return std::shared_ptr<ProviderRegistry>(new ProviderRegistry(std::move(factories), std::move(clock)));
}

ProviderRegistry::ProviderRegistry(std::vector<ProviderFactory> factories, std::shared_ptr<async::Clock> clock)
    : clock_(std::move(clock)) {
  for (auto& f : factories) {
    Entry e;
    // The id and the provider are taken from the factory before it is moved into the entry; moving
    // it first would leave `make` empty here.
    e.id = f.id;
    e.provider = f.make(e.settings);
    e.factory = std::move(f);
    e.check_lock = std::make_shared<async::AsyncMutex>();
    entries_.push_back(std::move(e));
  }
}

// The pointer outlives the lock because entries_ never grows or shrinks after construction, but
// the fields behind it may be read or written only while list_mutex_ is held.
ProviderRegistry::Entry* ProviderRegistry::find_locked(std::string_view id) {
  for (auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

const ProviderRegistry::Entry* ProviderRegistry::find_locked(std::string_view id) const {
  for (const auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

std::vector<std::string> ProviderRegistry::ids() const {
  std::lock_guard lock(list_mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.id);
  return out;
}

std::optional<ProviderRegistry::Handle> ProviderRegistry::provider(std::string_view id) const {
  std::lock_guard lock(list_mutex_);
  const auto* e = find_locked(id);
  if (e == nullptr) return std::nullopt;
  return Handle{e->provider, e->settings.enabled};
}

std::expected<std::shared_ptr<AgentProvider>, ToolErrorInfo> ProviderRegistry::usable(std::string_view id) const {
  auto h = provider(id);
  if (!h) return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("no agent provider {}", id)));
  if (!h->enabled) return std::unexpected(unavailable(off_text(h->provider->name())));
  return h->provider;
}

asio::awaitable<std::expected<std::shared_ptr<AgentProvider>, ToolErrorInfo>> ProviderRegistry::ready(std::string id) {
  auto p = usable(id);
  if (!p) co_return p;
  // A provider last found `ok` is handed out without a new check, so the common path does not
  // wait.
  if ((*p)->health().status == HealthStatus::ok) co_return p;
  const std::string name = (*p)->name();
  // Forced, because an earlier check that found a problem would otherwise be reused and a user who
  // has since fixed it would still be refused.
  auto checked = co_await check(id, true);
  if (!checked) co_return std::unexpected(unavailable(off_text(name)));
  if (checked->status == HealthStatus::ok) {
    // Looked up again because the settings may have changed during the check, and the object in
    // `p` may have been replaced by a rebuilt one.
    auto now = provider(id);
    if (now) co_return now->provider;
    co_return std::unexpected(unavailable(off_text(name)));
  }
  if (checked->status == HealthStatus::disconnected)
    co_return std::unexpected(
        unavailable(fmt::format("{} is not signed in: the user signs it in in Settings \u203a Analyst", name)));
  if (checked->message) co_return std::unexpected(unavailable(*checked->message));
  co_return std::unexpected(unavailable(fmt::format("{} is not available", name)));
}

// Reads the stored health and starts no check, so it can be called outside a coroutine.
bool ProviderRegistry::is_ready(std::string_view id) const {
  auto h = provider(id);
  return h && h->enabled && h->provider->health().status == HealthStatus::ok;
}

asio::awaitable<std::optional<ProviderHealth>> ProviderRegistry::check(std::string id, bool force) {
  std::shared_ptr<async::AsyncMutex> check_lock;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(list_mutex_);
    const auto* e = find_locked(id);
    if (e == nullptr || !e->settings.enabled) co_return std::nullopt;
    // The lock is copied out as a shared pointer so it can be awaited after list_mutex_ is
    // released; holding a std::mutex across a wait could block other threads or be unlocked on the
    // wrong one.
    check_lock = e->check_lock;
    generation = e->generation;
  }
  auto guard = co_await check_lock->lock();
  std::shared_ptr<AgentProvider> provider;
  // Two unforced callers arriving together lead to one check: the second waits on the lock, then
  // finds checked_at set and reuses the health. Two forced callers check one after the other. If
  // the generation went from 3 to 4 during the wait, even a forced caller reuses.
  bool reuse = false;
  {
    std::lock_guard lock(list_mutex_);
    const auto* e = find_locked(id);
    if (e == nullptr || !e->settings.enabled) co_return std::nullopt;
    provider = e->provider;
    // Rebuilt while this waited (whoever rebuilt it checks it), or checked meanwhile.
    reuse = e->generation != generation || (e->checked_at && !force);
  }
  if (reuse || stopping_) co_return provider->health();
  auto health = co_await provider->check();
  const auto now = clock_->utc_now();
  {
    // The time is recorded only if the entry still has the generation the check began with.
    // Otherwise a result from the old provider would mark its replacement as checked, and the
    // unforced check after apply_settings would skip it.
    std::lock_guard lock(list_mutex_);
    auto* e = find_locked(id);
    if (e != nullptr && e->generation == generation && e->settings.enabled) e->checked_at = now;
  }
  co_return health;
}

asio::awaitable<std::vector<protocol::AgentProviderInfo>> ProviderRegistry::list(bool recheck) {
  const auto all = ids();
  std::vector<asio::awaitable<std::optional<ProviderHealth>>> checks;
  // Providers that are off cost nothing here, as check returns none for them before taking the
  // lock.
  for (const auto& id : all) checks.push_back(check(id, recheck));
  (void)co_await async::all_in_order(std::move(checks));

  std::vector<protocol::AgentProviderInfo> out;
  for (const auto& id : all) {
    std::shared_ptr<AgentProvider> p;
    bool enabled = false;
    std::optional<core::Timestamp> checked_at;
    {
      // Copied under the lock and used after it, since models() is awaited below. The shared
      // pointer keeps the provider alive if a rebuild replaces it meanwhile.
      std::lock_guard lock(list_mutex_);
      const auto* e = find_locked(id);
      if (e == nullptr) continue;
      p = e->provider;
      enabled = e->settings.enabled;
      checked_at = e->checked_at;
    }
    protocol::AgentProviderInfo info;
    info.id = p->id();
    info.name = p->name();
    info.enabled = enabled;
    info.reads_pdfs = p->reads_pdfs();
    if (!enabled) {
      info.status = HealthStatus::disabled;
    } else {
      const auto h = p->health();
      info.status = h.status;
      info.message = h.message;
      info.models = co_await p->models();
      // The first model listed is the default, the same rule resolve_model applies when none is
      // asked.
      if (!info.models.empty()) info.default_model = info.models.front().id;
      info.version = p->version();
      info.config_home = p->config_home();
      info.checked_at = checked_at;
    }
    out.push_back(std::move(info));
  }
  co_return out;
}

std::vector<core::ProviderHealth> ProviderRegistry::health_records() const {
  std::vector<std::shared_ptr<AgentProvider>> on;
  {
    std::lock_guard lock(list_mutex_);
    for (const auto& e : entries_)
      if (e.settings.enabled) on.push_back(e.provider);
  }
  std::vector<core::ProviderHealth> out;
  const auto now = clock_->utc_now();
  for (const auto& p : on) {
    const auto h = p->health();
    core::ProviderHealth r;
    r.provider_id = p->id();
    r.kind = core::ProviderKind::agent;
    r.display_name = p->name();
    r.status = h.status;
    r.message = h.message;
    // This is the time the record was made, not the entry's own checked_at.
    r.checked_at = now;
    out.push_back(std::move(r));
  }
  return out;
}

void ProviderRegistry::set_settings(std::map<std::string, ProviderSettings> settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = std::move(settings);
}

asio::awaitable<void> ProviderRegistry::apply_settings() {
  std::vector<std::string> to_check;
  {
    // Held until all entries are updated, but released before the checks below, so a slow check
    // does not hold up the next application. The map is copied after the lock is taken, so a
    // waiting application sees the latest settings.
    auto guard = co_await apply_lock_.lock();
    std::map<std::string, ProviderSettings> wanted;
    {
      std::lock_guard lock(settings_mutex_);
      wanted = settings_;
    }
    for (const auto& id : ids()) {
      auto it = wanted.find(id);
      // A provider missing from the map falls back to default settings, which turn it off and
      // clear its paths and arguments.
      const ProviderSettings next = it == wanted.end() ? ProviderSettings{} : it->second;
      ProviderSettings current;
      std::shared_ptr<AgentProvider> old;
      std::function<std::shared_ptr<AgentProvider>(const ProviderSettings&)> make;
      {
        std::lock_guard lock(list_mutex_);
        // Needs no null test: the ids come from entries_, which loses none.
        const auto* e = find_locked(id);
        current = e->settings;
        old = e->provider;
        make = e->factory.make;
      }
      if (next == current) continue;
      // Turning a provider on with the same launch settings keeps its object and needs no reset;
      // changing binary_path while it is on resets the old object and builds a new one.
      const bool same_launch = ProviderSettings::same_launch(current, next);
      // Whatever it runs ends before it goes off or is replaced.
      if (current.enabled && !(next.enabled && same_launch)) co_await old->reset();
      std::shared_ptr<AgentProvider> rebuilt;
      if (!same_launch) rebuilt = make(next);
      {
        // Provider, settings, check time and generation change under one lock, so a reader never
        // sees the new provider with the old settings.
        std::lock_guard lock(list_mutex_);
        auto* e = find_locked(id);
        if (rebuilt) e->provider = std::move(rebuilt);
        e->settings = next;
        e->checked_at.reset();
        ++e->generation;
      }
      if (next.enabled) to_check.push_back(id);
    }
  }
  std::vector<asio::awaitable<std::optional<ProviderHealth>>> checks;
  // Unforced, so a check that another caller finished since the change is not repeated.
  for (const auto& id : to_check) checks.push_back(check(id, false));
  (void)co_await async::all_in_order(std::move(checks));
}

asio::awaitable<void> ProviderRegistry::watch_pass() {
  for (const auto& id : ids()) {
    auto h = provider(id);
    if (!h || !h->enabled || h->provider->health().status == HealthStatus::ok) continue;
    (void)co_await check(id, true);
  }
}

async::TaskHandle<void> ProviderRegistry::spawn_watch(const asio::any_io_executor& ex) {
  // The registry comes in as a parameter, not a capture: parameters are copied into the
  // coroutine's frame, while this lambda is gone once spawn_watch returns.
  auto body = [](std::shared_ptr<ProviderRegistry> strong) -> asio::awaitable<void> {
    co_await strong->apply_settings();
    std::weak_ptr<ProviderRegistry> weak = strong;
    auto clock = strong->clock_;
    // Dropped before the first sleep; keeping it would hold the registry alive for as long as the
    // watch runs.
    strong.reset();
    auto next = clock->now() + kWatchPeriod;
    for (;;) {
      co_await clock->sleep_until(next);
      // Steps from the previous deadline, not from the current time, so a slow pass does not shift
      // the later ones.
      next += kWatchPeriod;
      auto live = weak.lock();
      if (!live) co_return;
      co_await live->watch_pass();
    }
  };
  return async::spawn(ex, body(shared_from_this()), "agent provider watch");
}

void ProviderRegistry::recheck_after(const asio::any_io_executor& ex, std::string id,
                                     async::OneshotReceiver<bool> done) {
  // Holds the registry weakly, so a sign-in left waiting does not keep it alive.
  auto body = [](std::weak_ptr<ProviderRegistry> weak, std::string id,
                 async::OneshotReceiver<bool> done) -> asio::awaitable<void> {
    (void)co_await done.recv();
    if (auto live = weak.lock()) (void)co_await live->check(id, true);
  };
  async::spawn(ex, body(weak_from_this(), std::move(id), std::move(done)), "agent sign-in watch");
}

asio::awaitable<void> ProviderRegistry::shutdown() {
  // Set before the resets, so a check that reaches its test while they run starts nothing new.
  stopping_ = true;
  std::vector<std::shared_ptr<AgentProvider>> all;
  {
    std::lock_guard lock(list_mutex_);
    for (const auto& e : entries_) all.push_back(e.provider);
  }
  for (const auto& p : all) co_await p->reset();
}

}  // namespace corvane::agent
