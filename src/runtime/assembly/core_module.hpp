#pragma once
// The `core` module: no tools; the six topics the runtime itself publishes on
// (tool calls, approvals, drafts, notifications, health, capabilities). A new
// subscriber of `health` or `capabilities` gets the current value from the
// core state's sources once the runtime has installed them, else nothing.
// Threading: the sources are set once during start-up, then only read; the
// topics are safe from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/module.hpp"
#include "host/topic.hpp"

namespace corvane::runtime {

// The current health list or capabilities record as event text; none when the
// runtime is gone.
using SnapshotSource = std::function<std::optional<std::string>()>;

class CoreState {
 public:
  // Filled at most once; later calls are ignored.
  void set_sources(SnapshotSource health, SnapshotSource capabilities);
  std::optional<std::string> health() const;
  std::optional<std::string> capabilities() const;

 private:
  mutable std::mutex mutex_;
  SnapshotSource health_;        // under mutex_
  SnapshotSource capabilities_;  // under mutex_
};

class CoreModule final : public host::Module {
 public:
  explicit CoreModule(std::shared_ptr<CoreState> state) : state_(std::move(state)) {}
  std::string name() const override { return "core"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry&) override { return {}; }
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& context) override;

 private:
  std::shared_ptr<CoreState> state_;
};

}  // namespace corvane::runtime

namespace corvane::runtime {

// The `cards` module: the card store's topic. Its tools come with the desk tools.
class CardsModule final : public host::Module {
 public:
  explicit CardsModule(std::shared_ptr<host::CardStore> cards) : cards_(std::move(cards)) {}
  std::string name() const override { return "cards"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry&) override { return {}; }
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override { return {cards_}; }

 private:
  std::shared_ptr<host::CardStore> cards_;
};

}  // namespace corvane::runtime
