#pragma once
// Inputs and outputs of the pull and export tools that sit beside the pull records of
// core/pulls.hpp: the export of saved prints and the estimate of a pull before it runs.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/pulls.hpp"
#include "core/scope.hpp"
#include "core/time.hpp"

namespace corvane::market {

struct ExportTradesInput {
  std::string instrument;
  core::CalendarDate from;
  core::CalendarDate to;
  core::Scope scope = core::Scope::rth;
  std::string dir;
  std::optional<std::string> source;
  friend bool operator==(const ExportTradesInput&, const ExportTradesInput&) = default;
};

// A range as market.pull_trades takes it, its dates and scope optional.
struct EstimatePullInput {
  std::string instrument;
  std::optional<core::CalendarDate> from;
  std::optional<core::CalendarDate> to;
  std::optional<core::Scope> scope;
  friend bool operator==(const EstimatePullInput&, const EstimatePullInput&) = default;
};

// What the prints still missing from a range would take on this machine.
struct SizeEstimate {
  std::uint64_t bytes = 0;
  std::uint64_t prints = 0;
  std::uint64_t measured_prints = 0;
  friend bool operator==(const SizeEstimate&, const SizeEstimate&) = default;
};

struct PullEstimate {
  core::PullRequest request;
  std::string id;
  core::InstrumentId contract;
  std::uint32_t days = 0;
  std::uint32_t saved = 0;
  std::uint32_t out_of_reach = 0;
  std::optional<SizeEstimate> size;
  std::optional<std::uint64_t> seconds;
  friend bool operator==(const PullEstimate&, const PullEstimate&) = default;
};

const core::json::Record& json_decl(core::json::Tag<ExportTradesInput>);
const core::json::Record& json_decl(core::json::Tag<EstimatePullInput>);
const core::json::Record& json_decl(core::json::Tag<SizeEstimate>);
const core::json::Record& json_decl(core::json::Tag<PullEstimate>);

}  // namespace corvane::market
