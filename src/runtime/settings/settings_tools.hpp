#pragma once
// The state the settings module's tools share: the settings service and the one
// asynchronous lock those tools take around a read-change-write of several keys. The
// lock is the tools' own, apart from the settings service's lock.
//
// Threading: shared by handle; the lock may be held across co_await.
#include <memory>
#include <utility>

#include "async/mutex.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::settings {

struct SettingsTools {
  std::shared_ptr<Settings> settings;
  async::AsyncMutex lock;

  // The handle it was given back, and the tools' state holding a second handle to the
  // same service.
  static std::pair<std::shared_ptr<Settings>, std::shared_ptr<SettingsTools>> make(std::shared_ptr<Settings> settings) {
    auto tools = std::make_shared<SettingsTools>();
    tools->settings = settings;
    return {std::move(settings), std::move(tools)};
  }
};

}  // namespace corvane::runtime::settings
