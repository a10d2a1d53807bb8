/*
 * Starts the broker module, wires it to the settings and stops it again. The start first chooses
 * the market source and the paper accounts, then opens the module, copies the stored settings into
 * it and registers listeners that pass on later changes. Settings reach the module through two
 * small targets that hold it weakly, so a registered listener does not keep a stopped broker
 * alive. Errors from the account list or from opening the module are returned as text before any
 * listener is added.
 */
#include "runtime/broker/broker_setup.hpp"

#include <fmt/format.h>

#include "broker/lockout/daily_loss.hpp"
#include "broker/market_access.hpp"
#include "broker/paper/feed_file.hpp"
#include "core/json/json.hpp"
#include "runtime/settings/settings_listeners.hpp"
#include "runtime/settings/settings_readers.hpp"

namespace corvane::runtime {

namespace {

// The commission settings into the paper engine.
class PaperCommissionsTarget final : public settings::PaperEngineTarget {
 public:
  // Takes a weak pointer because the settings listener owns this target. Once the paper broker is
  // gone, a commission change finds nothing to lock and is dropped.
  explicit PaperCommissionsTarget(std::weak_ptr<broker::paper::PaperBroker> paper) : paper_(std::move(paper)) {}
  void set_commissions(settings::PaperCommissions c) override {
    if (auto p = paper_.lock()) p->set_commissions(c.standard, c.micro);
  }

 private:
  std::weak_ptr<broker::paper::PaperBroker> paper_;
};

// The trader's limits and the account kinds into the order service and the router.
class BrokerTarget final : public settings::BrokerSettingsTarget {
 public:
  BrokerTarget(std::weak_ptr<broker::BrokerModule> module, boost::asio::any_io_executor executor)
      : module_(std::move(module)), executor_(std::move(executor)) {}
  void set_account_kinds(std::map<std::string, core::Environment> kinds) override {
    if (auto m = module_.lock()) m->router()->set_account_types(std::move(kinds));
  }
  void set_risk_limits(core::LimitsSetting limits) override {
    if (auto m = module_.lock()) m->service()->set_limits(std::move(limits));
  }
  // Every account's standing is published afresh, on a task of its own left to finish.
  void refresh_account_status() override {
    auto m = module_.lock();
    if (!m) return;
    auto task = async::spawn(
        executor_, broker::lockout::publish_account_updates(m->service(), broker::BrokerModule::sinks(m->bus())),
        "account updates");
    (void)task;
  }
  void set_position_bracket_mode(settings::PositionBracketMode mode) override {
    // The module takes a yes or no here: `grow` gives false and any other mode gives true.
    if (auto m = module_.lock()) m->set_position_bracket_mode(mode != settings::PositionBracketMode::grow);
  }

 private:
  std::weak_ptr<broker::BrokerModule> module_;
  boost::asio::any_io_executor executor_;
};

}  // namespace

std::expected<std::vector<broker::paper::PaperAccountSeed>, std::string> paper_account_seeds(
    const std::optional<std::string>& text) {
  // The built-in accounts go in first, so the duplicate check below also refuses an entry that
  // reuses a built-in id.
  auto seeds = broker::paper::default_paper_accounts();
  if (!text || text->empty()) return seeds;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto entry = rest.substr(0, comma);
    // Without a further comma the rest becomes empty and the loop ends. A trailing comma is
    // therefore accepted ("a=One," gives one entry), while a leading or doubled comma yields an
    // empty entry, which is refused.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // The first "=" splits the entry, so "a=x=y" has the id "a" and the name "x=y".
    const auto eq = entry.find('=');
    const auto id = eq == std::string_view::npos ? std::string_view() : entry.substr(0, eq);
    // The id is tested first: it is empty when there is no "=", so `eq + 1` is not evaluated on
    // npos. The second test refuses an empty display name, as in "a=".
    if (id.empty() || eq + 1 >= entry.size())
      return std::unexpected(fmt::format("{}: \"{}\" is not id=Display name", kPaperAccountsVariable, entry));
    for (const auto& s : seeds)
      if (s.id.text() == id)
        return std::unexpected(fmt::format("{}: the account {} is named twice", kPaperAccountsVariable, id));
    seeds.push_back(broker::paper::PaperAccountSeed{core::AccountId(std::string(id)), std::string(entry.substr(eq + 1)),
                                                    core::ExactDecimal(100000), std::nullopt,
                                                    core::Environment::paper});
  }
  return seeds;
}

boost::asio::awaitable<std::expected<BrokerStart, std::string>> start_broker(
    boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock, store::Store store,
    async::BlockingPool& blocking, std::shared_ptr<settings::Settings> settings, const EnvLookup& env,
    std::shared_ptr<market::MarketRouter> market_router, broker::protect::AuditSink own_calls) {
  // Stays null unless a script file is named; both the market access and the follower at the end
  // depend on it.
  std::shared_ptr<broker::paper::ScriptedMarket> scripted;
  const auto script = env(kPaperFeedVariable);
  if (script && !script->empty()) scripted = std::make_shared<broker::paper::ScriptedMarket>();
  auto market = broker::MarketAccess::create(executor, market_router, clock, scripted);
  broker::BrokerModule::Options options;
  options.executor = executor;
  options.clock = clock;
  options.store = std::move(store);
  // The module gets the pool's address, so the pool must live for as long as the module uses it.
  options.blocking = &blocking;
  options.market = market;
  options.prices = market;
  options.market_router = std::move(market_router);
  auto seeds = paper_account_seeds(env(kPaperAccountsVariable));
  // A bad account list ends the start here, before the module is opened on the store.
  if (!seeds) co_return std::unexpected(seeds.error());
  options.paper_accounts = std::move(*seeds);
  auto module = co_await broker::BrokerModule::open(std::move(options));
  if (!module) co_return std::unexpected(module.error());
  (*module)->set_audit_sink(own_calls);

  auto target = std::make_shared<PaperCommissionsTarget>((*module)->paper());
  // Stored values are applied directly before the listeners are registered, because a listener
  // acts on changes and would leave the module without them until the next one.
  target->set_commissions(settings::read_paper_commissions(*settings));
  auto broker = std::make_shared<BrokerTarget>(*module, executor);
  broker->set_account_kinds(settings::read_account_types(*settings));
  broker->set_risk_limits(settings::read_risk_limits(*settings));
  broker->set_position_bracket_mode(settings::read_position_bracket_mode(*settings));
  auto listener = settings::on_settings_changed({}, settings, broker, target);
  // The captures keep both targets alive for as long as the settings hold this listener.
  settings->add_listener(
      [target, broker, listener](std::string_view key, const core::json::Value& value) { listener(key, value); });
  settings->add_listener(settings::on_position_bracket_changed(broker, settings));
  auto& zone = (*module)->service()->lockout()->display_zone();
  zone.set(settings->display_time_zone());
  settings->add_listener(settings::display_time_zone_listener(zone, settings));

  BrokerStart out{std::move(*module), {}};
  // `scripted` is set only when `script` has a value, so the dereference holds. The follower
  // starts last, with the settings already applied, and its handle goes to the caller.
  if (scripted)
    out.tasks.push_back(async::spawn(executor, broker::paper::follow_feed_file(*script, scripted, clock), "paper script"));
  co_return out;
}

// The weak capture lets the greeting outlive the broker: a module that is gone and a broker
// without an account both read as null.
std::function<core::json::Value()> paper_environment(std::weak_ptr<broker::BrokerModule> module) {
  return [module] {
    auto m = module.lock();
    if (!m) return core::json::Value();
    auto env = m->paper()->first_environment();
    if (!env) return core::json::Value();
    return core::json::to_value(*env);
  };
}

boost::asio::awaitable<void> stop_broker(const std::shared_ptr<broker::BrokerModule>& module,
                                         std::chrono::nanoseconds grace) {
  // A null module, as when the broker never started, makes this step a no-op.
  if (module) co_await module->shutdown(grace);
}

}  // namespace corvane::runtime
