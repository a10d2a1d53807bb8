#pragma once
// The state the settings module's tools share: the settings service and two
// asynchronous locks. Every tool changing the watchlists holds `lock` from its read of
// markets.watchlists to the end of its write, and every tool changing the saved themes
// holds `themes_lock` from its read of appearance.themes to its last write, so that no
// change is lost between two of them. Both are apart from the settings service's own
// write lock, which a write through settings.set takes without them.
//
// Threading: shared by handle; the lock may be held across co_await.
#include <functional>
#include <memory>
#include <utility>

#include "async/mutex.hpp"
#include "core/origin.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::host {
class ToolContext;
}

namespace corvane::runtime::settings {

// The caller of a tool call, as the call context carries it.
using OriginOf = std::function<core::Origin(host::ToolContext&)>;

struct SettingsTools {
  std::shared_ptr<Settings> settings;
  async::AsyncMutex lock;
  async::AsyncMutex themes_lock;

  // The handle it was given back, and the tools' state holding a second handle to the
  // same service.
  static std::pair<std::shared_ptr<Settings>, std::shared_ptr<SettingsTools>> make(std::shared_ptr<Settings> settings) {
    auto tools = std::make_shared<SettingsTools>();
    tools->settings = settings;
    return {std::move(settings), std::move(tools)};
  }
};

}  // namespace corvane::runtime::settings
