#pragma once
// The script engine: user JavaScript run in an embedded QuickJS engine, one fresh engine
// per call, under a memory limit, a time limit, a native stack limit (512 KiB) and a code
// size limit (256 KiB). Before the user's module, every engine evaluates the prelude
// (prelude.js), which gives scripts `ta`, `session`, `draw` and `console` and gives the
// host its entry points on `__corvane`.
//
// Every entry is synchronous: it makes its engine on the calling thread, runs, copies its
// answer out and drops the engine before it returns, so calls share nothing and may run
// at once on different threads. Call it from the blocking pool, never from an I/O thread.
// A failure is always a `ScriptError` value; no engine exception reaches the caller.
#include <array>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "protocol/indicators/manifest.hpp"
#include "script/indicator.hpp"
#include "script/script_error.hpp"
#include "script/strategy.hpp"

namespace corvane::script {

// What a file reader returned, with the lines it logged.
struct RecordsAnswer {
  core::json::Value value;
  std::string logs;
};

// An answer of a script call with the lines it logged.
template <class T>
struct WithLogs {
  T value;
  std::string logs;
};

class ScriptEngine {
 public:
  // The JSON text of the declaration reader's manifest of `code` (its `indicator` and
  // `compute` exports), under `limits`.
  static std::expected<WithLogs<std::string>, ScriptError> describe_indicator(std::string_view code,
                                                                              const ScriptLimits& limits);
  // The manifest of an indicator's code, read under the declaration limits (32 MiB, 1 s);
  // what the declaration logged is dropped.
  static std::expected<protocol::IndicatorManifest, ScriptError> indicator_manifest(std::string_view code);

  // Computes a custom indicator over `bars` with the given input values (missing ones
  // take their defaults): the module's declaration read again, its compute() called, one
  // series per drawn plot. The script study uses ScriptLimits::run() (64 MiB, 2 s).
  static std::expected<IndicatorRun, ScriptError> run_indicator(std::string_view code, const ScriptBars& bars,
                                                                const std::map<std::string, core::json::Value>& inputs,
                                                                const ScriptLimits& limits);
  // The same over bars that their holder writes straight into the engine's arrays.
  static std::expected<IndicatorRun, ScriptError> run_indicator(std::string_view code, const BarSource& bars,
                                                                const std::map<std::string, core::json::Value>& inputs,
                                                                const ScriptLimits& limits);

  // The input declarations of a research strategy (its `strategy` export), read under
  // 32 MiB and 1 s.
  static std::expected<std::vector<protocol::IndicatorInput>, ScriptError> describe_strategy(std::string_view code);
  // Runs a strategy's positions(bars, inputs) once over all bars; research passes
  // ScriptLimits::research() (512 MiB, 30 s).
  static std::expected<StrategyRun, ScriptError> run_strategy(std::string_view code, const ScriptBars& bars,
                                                              const StrategyContext& context,
                                                              const std::map<std::string, core::json::Value>& inputs,
                                                              const ScriptLimits& limits);

  // Runs a level-file reader: the module's `records(text, file)` export over one file's
  // whole text, `file` being {name}. The answer is the JSON value it returned.
  static std::expected<RecordsAnswer, ScriptError> records(std::string_view code, std::string_view text,
                                                           std::string_view name, const ScriptLimits& limits);

  // The three lines the indicators tools show about the sandbox.
  static std::array<std::string, 3> sandbox_description();
  // "QuickJS " and the engine's release.
  static std::string engine_name();
};

}  // namespace corvane::script
