#pragma once
// The `data` module: `runtime.data_info` (where the user's data is and how much, never a
// secret) and `runtime.backup` (a consistent copy of the database; user-only, hidden).
// Each call runs its whole step as one job on the blocking pool. No topics, no tasks.
// Threading: the handlers are shared read-only and run on any thread.
#include <memory>
#include <optional>
#include <string>

#include "host/module.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/data/data_facts.hpp"

namespace corvane::runtime::data {

class DataInfoHandler : public host::ServiceHandler<const DataContext, DataInfoInput, DataInfoOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;
};

class BackupHandler : public host::ServiceHandler<const DataContext, BackupInput, BackupOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return out.path; }
};

class DataModule final : public host::Module {
 public:
  explicit DataModule(std::shared_ptr<const DataContext> context) : context_(std::move(context)) {}
  std::string name() const override { return "data"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;

 private:
  std::shared_ptr<const DataContext> context_;
};

}  // namespace corvane::runtime::data
