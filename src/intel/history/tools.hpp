#pragma once
// The level history tools: the six descriptors as data (name, title, risk, timeout, the
// description an AI caller reads, result view and activity label), the code rule that
// turns a failure text of the history service into a tool error, and the handlers of the
// reading tools and of the undo.
//
// Threading: descriptors are constant data; handlers are shared read-only and run their
// store work on the blocking pool.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/blocking.hpp"
#include "host/tool.hpp"
#include "host/tool_error.hpp"
#include "host/tool_spec.hpp"
#include "intel/history/io/history_records.hpp"
#include "intel/history/io/import_records.hpp"
#include "intel/history/service.hpp"
#include "intel/module/intel_tool_specs.hpp"
#include "intel/module/intel_service.hpp"

namespace corvane::intel::history {

extern const std::array<IntelToolDescriptor, 6> kHistoryToolDescriptors;

// The spec of the history tool of that name; asserts that it is one of the six.
host::ToolSpec history_tool_spec(std::string_view name);

// The message unchanged, no details, not retryable, and the code of the first rule that
// matches (bytes compared exactly): starts with "no history", "no import" or "not found",
// or holds "no such file": not_found; holds "outside your home": permission_denied;
// holds "does not have", "no connected provider" or "no real source": unsupported;
// anything else invalid_input.
host::ToolErrorInfo history_error_to_tool_error(std::string message);

// What the handlers share: the service, and the pool its store work runs on (none: on
// the calling thread).
struct HistoryTools {
  std::shared_ptr<const LevelHistoryService> service;
  async::BlockingPool* pool = nullptr;
};

class GetLevelHistoryHandler {
 public:
  using Input = io::GetLevelHistoryInput;
  using Output = io::GetLevelHistoryOutput;
  static constexpr std::uint32_t kDefaultLimit = 500;
  static constexpr std::uint32_t kMaxLimit = 5000;

  GetLevelHistoryHandler(HistoryTools tools, std::shared_ptr<IntelService> intel)
      : tools_(std::move(tools)), intel_(std::move(intel)) {}
  // The instrument resolved, else as given, trimmed and in upper case; the limit 500 when
  // absent, 0 as 1 and at most 5000.
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  std::optional<std::string> summary(const Output& out) const;  // "{n} series, {m} values on {instrument}"

 private:
  HistoryTools tools_;
  std::shared_ptr<IntelService> intel_;
};

class ListLevelHistoryHandler {
 public:
  using Input = io::ListLevelHistoryInput;
  using Output = io::ListLevelHistoryOutput;
  explicit ListLevelHistoryHandler(HistoryTools tools) : tools_(std::move(tools)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  std::optional<std::string> summary(const Output& out) const;  // "{n} series, {m} imports"

 private:
  HistoryTools tools_;
};

class UndoLevelImportHandler {
 public:
  using Input = io::UndoLevelImportInput;
  using Output = io::UndoLevelImportOutput;
  explicit UndoLevelImportHandler(HistoryTools tools) : tools_(std::move(tools)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;

 private:
  HistoryTools tools_;
};

class PreviewFileHandler {
 public:
  using Input = io::PreviewFileInput;
  using Output = io::PreviewFileOutput;
  explicit PreviewFileHandler(HistoryTools tools) : tools_(std::move(tools)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  std::optional<std::string> summary(const Output& out) const;  // "acme.csv · csv · 4 columns"

 private:
  HistoryTools tools_;
};

class ImportLevelHistoryHandler {
 public:
  using Input = io::ImportLevelHistoryInput;
  using Output = ImportLevelHistoryOutput;
  explicit ImportLevelHistoryHandler(HistoryTools tools) : tools_(std::move(tools)) {}
  // The whole import runs as one job on the pool; it is by the call's origin.
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;  // import_summary

 private:
  HistoryTools tools_;
};

class BackfillLevelHistoryHandler {
 public:
  using Input = io::BackfillLevelHistoryInput;
  using Output = io::BackfillLevelHistoryOutput;
  explicit BackfillLevelHistoryHandler(HistoryTools tools) : tools_(std::move(tools)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{n} files would be asked" on a dry run, else "{n} values stored from {provider} {ticker}".
  std::optional<std::string> summary(const Output& out) const;

 private:
  HistoryTools tools_;
};

}  // namespace corvane::intel::history
