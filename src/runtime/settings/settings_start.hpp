#pragma once
// The settings' start-up step: the stored settings loaded on the blocking pool, then the
// settings that older builds kept elsewhere moved onto their current keys (a failed move
// is logged and leaves the old data in place); and the `settings` module.
// Threading: call on the start-up path; it awaits the blocking pool.
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/settings/settings_module.hpp"
#include "store/store.hpp"

namespace corvane::runtime::settings {

boost::asio::awaitable<std::expected<std::shared_ptr<Settings>, std::string>> start_settings(
    store::Store db, std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking);

// The `settings` module over the settings and their tools; `origin_of` tells a call's
// caller (none: the origin the invoker put on the call's context).
std::shared_ptr<SettingsModule> make_settings_module(std::shared_ptr<Settings> settings, OriginOf origin_of);

}  // namespace corvane::runtime::settings
