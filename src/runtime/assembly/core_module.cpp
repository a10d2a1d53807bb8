#include "runtime/assembly/core_module.hpp"

namespace corvane::runtime {
namespace {

class CoreTopic final : public host::Topic {
 public:
  CoreTopic(std::string name, host::TopicOptions options, SnapshotSource source)
      : name_(std::move(name)), options_(options), source_(std::move(source)) {}
  std::string name() const override { return name_; }
  host::TopicOptions options() const override { return options_; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value) override {
    host::SnapshotReply reply;
    if (source_) {
      if (auto now = source_()) reply.events.push_back(std::move(*now));
      reply.resync = source_;
    }
    co_return reply;
  }

 private:
  std::string name_;
  host::TopicOptions options_;
  SnapshotSource source_;
};

}  // namespace

void CoreState::set_sources(SnapshotSource health, SnapshotSource capabilities) {
  std::lock_guard lock(mutex_);
  if (health_ || capabilities_) return;
  health_ = std::move(health);
  capabilities_ = std::move(capabilities);
}

std::optional<std::string> CoreState::health() const {
  SnapshotSource source;
  {
    std::lock_guard lock(mutex_);
    source = health_;
  }
  return source ? source() : std::nullopt;
}

std::optional<std::string> CoreState::capabilities() const {
  SnapshotSource source;
  {
    std::lock_guard lock(mutex_);
    source = capabilities_;
  }
  return source ? source() : std::nullopt;
}

std::vector<std::shared_ptr<host::Topic>> CoreModule::topics(const host::ModuleContext&) {
  std::weak_ptr<CoreState> weak = state_;
  auto health = [weak]() -> std::optional<std::string> {
    auto state = weak.lock();
    return state ? state->health() : std::nullopt;
  };
  auto capabilities = [weak]() -> std::optional<std::string> {
    auto state = weak.lock();
    return state ? state->capabilities() : std::nullopt;
  };
  return {
      std::make_shared<CoreTopic>("tool.calls", host::TopicOptions{1024, 100}, nullptr),
      std::make_shared<CoreTopic>("approvals", host::TopicOptions{256, 0}, nullptr),
      std::make_shared<CoreTopic>("drafts", host::TopicOptions{512, 0}, nullptr),
      std::make_shared<CoreTopic>("notifications", host::TopicOptions{512, 32}, nullptr),
      std::make_shared<CoreTopic>("health", host::TopicOptions{64, 0}, health),
      std::make_shared<CoreTopic>("capabilities", host::TopicOptions{64, 0}, capabilities),
  };
}

}  // namespace corvane::runtime
