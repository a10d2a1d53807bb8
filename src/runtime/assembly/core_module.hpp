#pragma once
// The `core` module: no tools; the six topics the runtime itself publishes on
// (tool calls, approvals, drafts, notifications, health, capabilities), with what a
// new subscriber gets first:
//   tool.calls     no events; params {sessionId, origin} filter the calls forwarded
//   approvals      one {"type":"snapshot","pending":[...]} of every pending approval
//   drafts         one event per live draft (of `accountId` when given)
//   notifications  no events (the replay ring serves)
//   health, capabilities  the current record; -32020 once the runtime is stopping
// Threading: the sources and the invoker are given at construction and never change;
// the topics are safe from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/invoker.hpp"
#include "host/module.hpp"
#include "host/topic.hpp"

namespace corvane::runtime {

// The current health list or capabilities record as event text; none when the
// runtime is gone.
using SnapshotSource = std::function<std::optional<std::string>()>;

class CoreState {
 public:
  // `invoker`: the one whose approvals and drafts the topics show.
  CoreState(SnapshotSource health, SnapshotSource capabilities, std::weak_ptr<host::Invoker> invoker = {})
      : health_(std::move(health)), capabilities_(std::move(capabilities)), invoker_(std::move(invoker)) {}
  std::optional<std::string> health() const;
  std::optional<std::string> capabilities() const;
  std::shared_ptr<host::Invoker> invoker() const { return invoker_.lock(); }

  // From the stop on, `health` and `capabilities` refuse new subscribers.
  void set_stopping() { stopping_.store(true); }
  bool stopping() const { return stopping_.load(); }

 private:
  std::atomic<bool> stopping_{false};
  const SnapshotSource health_;
  const SnapshotSource capabilities_;
  const std::weak_ptr<host::Invoker> invoker_;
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

// The `cards` module: the card store as the topic `cards`, and the tool `cards.get`,
// which answers a card as it stands now.
class CardsModule final : public host::Module {
 public:
  explicit CardsModule(std::shared_ptr<host::CardStore> cards) : cards_(std::move(cards)) {}
  std::string name() const override { return "cards"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override { return {cards_}; }

 private:
  std::shared_ptr<host::CardStore> cards_;
};

}  // namespace corvane::runtime
