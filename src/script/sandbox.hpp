#pragma once
// The frame every script entry shares: one QuickJS runtime and context made on the
// calling thread with the call's limits, the three natives, the prelude and the user's
// module, the call of one `__corvane` member, and the translation of every failure into
// a `ScriptError`. Internal to the script engine; the entries (engine.hpp) use it.
//
// A Sandbox belongs to the thread that made it; it is neither copied nor moved. Its
// destructor drops every value, then the context, then the runtime.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/session_calendar.hpp"
#include "script/script_error.hpp"

struct JSRuntime;
struct JSContext;

namespace corvane::script {

extern const std::string_view kPreludeText;

// The log a script writes through console: UTF-8 text, capped near 64 KiB.
struct ScriptLog {
  std::string text;
  bool cut = false;
  void append(std::string_view line);
  // The text given back, "… (output cut)" after it when cut.
  std::string finish() const;
};

// The zone's UTC offset in seconds at UTC second floor(t) (standard plus daylight
// saving); none for a name the zone database does not hold; 0 outside the calendar.
std::optional<double> zone_offset(std::string_view zone, double t);

class BarSource;

// The bars a run hands its engine, and what a strategy run adds.
struct RunColumns {
  const BarSource& bars;
  // Given the bars' times as the source wrote them, before the script runs (for the
  // sandbox's `bar_times`, which the script's writes to its arrays do not reach); empty,
  // or as long as the bars.
  std::span<double> times;
  // Strategy runs only: each bar's session, and the levels with their times by name.
  struct Level {
    std::string_view name;
    std::span<const double> values, as_of;
  };
  std::optional<std::span<const double>> session;
  std::vector<Level> levels;
};

// What the prelude's `run` answered.
struct RunAnswer {
  std::string manifest;  // JSON text (indicator runs)
  std::vector<std::pair<std::string, std::vector<double>>> series;
  std::optional<std::string> objects;  // JSON text, none when nothing was drawn
  double compute_ms = 0;
};

class Sandbox {
 public:
  // A value made in the sandbox's context; opaque to callers.
  struct Handle;

  // Steps 1-6 of the entry frame. `bar_times` are read by __barOffsets and __days and must outlive
  // the sandbox. `prelude` is the library evaluated first (the built-in one by default;
  // the benchmark passes an empty one).
  static std::expected<std::unique_ptr<Sandbox>, ScriptError> make(std::string_view code, const ScriptLimits& limits,
                                                                   std::span<const double> bar_times = {},
                                                                   std::string_view prelude = kPreludeText);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Evaluates the prelude and the user's module (load_script).
  std::expected<void, ScriptError> load();

  // Calls `__corvane[member]` with the module's `exports` (undefined when missing),
  // followed by `texts` as strings, and answers its result as text.
  std::expected<std::string, ScriptError> call_text(std::string_view member, std::span<const std::string_view> exports,
                                                    std::span<const std::string_view> texts);

  // Calls `__corvane[member]` (the prelude's `run` or `strategy`) with the module's
  // `exports`, the columns as Float64Arrays and `given_json` parsed by the engine, and
  // reads its answer: {keys, values} and, from `run`, the manifest and objects too.
  std::expected<RunAnswer, ScriptError> run_columns(std::string_view member, std::span<const std::string_view> exports,
                                                    const RunColumns& cols, std::string_view given_json);

  // The log text as the entry gives it back.
  std::string logs() const { return log_.finish(); }
  // The failure with the logs attached as the entries give it back.
  ScriptError with_logs(ScriptError e) const { return attach_logs(std::move(e), logs()); }

  // For tests and the benchmark: whether the interrupt has fired.
  bool timed_out() const { return timed_out_; }

 private:
  Sandbox(std::string code, const ScriptLimits& limits, std::span<const double> bar_times, std::string_view prelude);
  std::expected<void, ScriptError> init();
  ScriptError pending_failure();
  // The memory failure of a run that passed its limit, however the engine step it was in
  // ended: a step that finished before the engine's next interrupt check still fails.
  std::optional<ScriptError> over_limit() const;
  static int interrupt(JSRuntime* rt, void* opaque);

  std::string code_;  // nul-terminated for the engine
  ScriptLimits limits_;
  std::span<const double> bar_times_;
  core::SessionCalendar calendar_ = core::SessionCalendar::cme_globex;  // the bars' (run_columns)
  std::string_view prelude_;
  std::chrono::steady_clock::time_point deadline_;
  bool timed_out_ = false;
  bool over_memory_ = false;  // an allocation passed the memory limit (or was refused)
  bool compiling_ = false;    // the parser runs (load)
  ScriptLog log_;

  JSRuntime* rt_ = nullptr;
  JSContext* ctx_ = nullptr;
  std::unique_ptr<Handle> values_;

  friend struct SandboxAccess;
  friend struct SandboxMalloc;
};

}  // namespace corvane::script
