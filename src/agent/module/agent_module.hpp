#pragma once
// The agent module: the session readers, the provider tools, the topics `agent.session` (one session's
// stored events for a new subscriber, then its live ones) and `agent.sessions` (the
// stored list, then every change), the capabilities an analyst service brings, and the
// link of the service to the tool invoker.
// Threading: as host::Module; the tools and topics are shared read-only.
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_service.hpp"
#include "agent/sessions_message.hpp"
#include "async/blocking.hpp"
#include "host/module.hpp"
#include "host/topic.hpp"
#include "store/store.hpp"

namespace corvane::agent {

class AgentModule final : public host::Module {
 public:
  // `service` is none when the runtime runs without analyst sessions: the readers and
  // the topics work on the stored sessions all the same.
  AgentModule(store::Store db, async::BlockingPool& blocking, std::shared_ptr<AgentService> service)
      : db_(std::move(db)), blocking_(&blocking), service_(std::move(service)) {}

  std::string name() const override { return "agent"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;
  // Links the invoker to the service, which then follows the approvals, and starts the
  // provider watch (the providers the user turned on are checked once, then re-checked
  // every minute until ready).
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;
  bool offers_agents() const override { return service_ != nullptr; }
  // One record per provider that is on, as it was last found.
  std::vector<core::ProviderHealth> health() const override;

  const std::shared_ptr<AgentService>& service() const { return service_; }

 private:
  store::Store db_;
  async::BlockingPool* blocking_;
  std::shared_ptr<AgentService> service_;
};

// {sessionId, afterSeq}: a session's stored events after `afterSeq` (at most 10,000),
// then the live events of that session only. No replay ring: the snapshot is the history.
class AgentSessionTopic final : public host::Topic {
 public:
  AgentSessionTopic(store::Store db, async::BlockingPool& blocking) : db_(std::move(db)), blocking_(&blocking) {}
  std::string name() const override { return kSessionTopic; }
  host::TopicOptions options() const override { return {4096, 0}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  store::Store db_;
  async::BlockingPool* blocking_;
};

// One `snapshot` event of every stored session, newest activity first.
class AgentSessionsTopic final : public host::Topic {
 public:
  AgentSessionsTopic(store::Store db, async::BlockingPool& blocking) : db_(std::move(db)), blocking_(&blocking) {}
  std::string name() const override { return kSessionsTopic; }
  host::TopicOptions options() const override { return {512, 32}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  store::Store db_;
  async::BlockingPool* blocking_;
};

}  // namespace corvane::agent
