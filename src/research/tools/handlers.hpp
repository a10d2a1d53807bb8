#pragma once
// The handlers of the research tools that read and change the ledger. Each runs its
// database work on the blocking pool and turns a research failure into a tool error
// (tools/tool_error.hpp); only a saved study leaves a summary line.
//
// Threading: handlers are shared read-only; calls run concurrently, also on one study,
// and meet only in the database, whose write lock serialises each read-modify-write.
#include <memory>
#include <optional>
#include <string>

#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "research/replay/trades_input.hpp"
#include "research/study/signal.hpp"
#include "research/tools/records.hpp"
#include "research/tools/research_state.hpp"

namespace corvane::research {

template <class In, class Out>
using ResearchHandler = host::ServiceHandler<const ResearchState, In, Out>;

// The studies, then the budgets (500 of each, most recently changed first).
class ListStudiesHandler : public ResearchHandler<NoInput, StudyList> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

// The study and its 200 most recently written runs in brief, newest first.
class GetStudyHandler : public ResearchHandler<StudyIdInput, StudyDetail> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

// The input with the defaults its description promises (1 contract, $1 a side, the base
// and stressed fill cases, the default gates, 100 placebo runs) and the call's origin,
// through the save path.
class SaveStudyHandler : public ResearchHandler<SaveStudyInput, Study> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;  // "EMA · generation 1"
};

class FreezeStudyHandler : public ResearchHandler<StudyIdInput, Study> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

// Runs the study (study/run_pipeline.hpp) with the call's origin; answers the stored
// run's digest.
class RunStudyHandler : public ResearchHandler<StudyIdInput, RunDigest> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;  // "Rejected: …"
};

// The study's signal on its latest closed bars (StudySignal::decide); nothing is stored.
class StudySignalHandler : public ResearchHandler<StudyIdInput, StudySignal> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  std::optional<std::string> summary(const Output& out) const;  // "ORB: 0.5"
};

// A draft study replaying journaled trades (replay/study_from_trades.hpp), with the
// call's origin, through the save path. A script the engine would refuse to run (longer
// than it takes) is refused here and nothing is stored.
class StudyTradesHandler : public ResearchHandler<StudyTradesInput, Study> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

class GetRunHandler : public ResearchHandler<RunIdInput, StudyRun> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

// Every study's 1000 most recently written runs in brief, newest first.
class ListRunsHandler : public ResearchHandler<NoInput, RunList> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

class ArchiveRunHandler : public ResearchHandler<ArchiveRunInput, RunDigest> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

class DeleteRunHandler : public ResearchHandler<RunIdInput, Deleted> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

class DeleteStudyHandler : public ResearchHandler<StudyIdInput, Deleted> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

}  // namespace corvane::research
