/*
 * A script call here follows one order: make a Sandbox for the code, load() the module, call one
 * entry point with the export names it concerns, then turn the answer into host values. A failure
 * of load() or of the call passes through with_logs, so the lines the script logged go with it;
 * when make() fails there is no sandbox to ask. Answers are moved out and logs() is read before
 * the return, because the sandbox is a local and ends there. Checks of the caller's data come
 * before the engine is made.
 */
#include "script/engine.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "script/indicator.hpp"
#include "script/messages.hpp"
#include "script/sandbox.hpp"

namespace corvane::script {

// A const at namespace scope has internal linkage by default; `extern` makes this name refer to
// the shared definition.
extern const std::string_view kQuickjsVersion;

std::expected<RecordsAnswer, ScriptError> ScriptEngine::records(std::string_view code, std::string_view text,
                                                                std::string_view name, const ScriptLimits& limits) {
  auto sb = Sandbox::make(code, limits);
  if (!sb) return std::unexpected(std::move(sb.error()));
  if (auto r = (*sb)->load(); !r) return std::unexpected((*sb)->with_logs(std::move(r.error())));
  static constexpr std::string_view kExports[] = {"records"};
  // The order is that of the script's parameters: the file's text first, then its name.
  const std::string_view texts[] = {text, name};
  auto answer = (*sb)->call_text("records", kExports, texts);
  if (!answer) return std::unexpected((*sb)->with_logs(std::move(answer.error())));
  auto value = core::json::parse(*answer);
  // The call itself succeeded here, so unreadable text is an InternalFailure and not one of the
  // script's own errors; it carries no logs.
  if (!value) return std::unexpected(InternalFailure{std::string(msg::kRecordsUnreadable) + value.error().to_string()});
  return RecordsAnswer{std::move(*value), (*sb)->logs()};
}

std::expected<WithLogs<std::string>, ScriptError> ScriptEngine::describe_indicator(std::string_view code,
                                                                                   const ScriptLimits& limits) {
  auto sb = Sandbox::make(code, limits);
  if (!sb) return std::unexpected(std::move(sb.error()));
  if (auto r = (*sb)->load(); !r) return std::unexpected((*sb)->with_logs(std::move(r.error())));
  static constexpr std::string_view kExports[] = {"indicator", "compute"};
  auto answer = (*sb)->call_text("describe", kExports, {});
  if (!answer) return std::unexpected((*sb)->with_logs(std::move(answer.error())));
  // The text goes back unparsed; indicator_manifest is the caller that makes a manifest of it.
  return WithLogs<std::string>{std::move(*answer), (*sb)->logs()};
}

std::expected<protocol::IndicatorManifest, ScriptError> ScriptEngine::indicator_manifest(std::string_view code) {
  auto json = describe_indicator(code, ScriptLimits::describe());
  if (!json) return std::unexpected(std::move(json.error()));
  // The code goes along because read_declaration takes a missing description from its leading
  // comment.
  return read_declaration(json->value, code);
}

namespace {

// The input values as one JSON object text, in the map's (name) order.
std::string inputs_text(const std::map<std::string, core::json::Value>& inputs) {
  // Inputs len = 20 and src = "close" give {"len":20,"src":"close"}, and an empty map gives {}. A
  // size above 1 means that a member already follows the brace, so a comma is due. Names go
  // through to_text as well, which quotes and escapes them.
  std::string given = "{";
  for (const auto& [name, value] : inputs) {
    if (given.size() > 1) given.push_back(',');
    given += core::json::to_text(name);
    given.push_back(':');
    given += core::json::to_text(value);
  }
  given.push_back('}');
  return given;
}

}  // namespace

std::expected<std::vector<protocol::IndicatorInput>, ScriptError> ScriptEngine::describe_strategy(std::string_view code) {
  auto sb = Sandbox::make(code, ScriptLimits::describe());
  if (!sb) return std::unexpected(std::move(sb.error()));
  if (auto r = (*sb)->load(); !r) return std::unexpected((*sb)->with_logs(std::move(r.error())));
  static constexpr std::string_view kExports[] = {"strategy", "positions"};
  auto answer = (*sb)->call_text("describeStrategy", kExports, {});
  if (!answer) return std::unexpected((*sb)->with_logs(std::move(answer.error())));
  // The declarations are decoded straight into their typed list; as in indicator_manifest, what
  // the script logged is dropped on success.
  auto inputs = core::json::from_text<std::vector<protocol::IndicatorInput>>(*answer);
  if (!inputs) return std::unexpected(InternalFailure{std::string(msg::kStrategyInputsUnreadable) + inputs.error().to_string()});
  return std::move(*inputs);
}

std::expected<StrategyRun, ScriptError> ScriptEngine::run_strategy(std::string_view code, const ScriptBars& bars,
                                                                   const StrategyContext& context,
                                                                   const std::map<std::string, core::json::Value>& inputs,
                                                                   const ScriptLimits& limits) {
  if (code.size() > kMaxCodeBytes) return std::unexpected(InvalidFailure{std::string(msg::kCodeTooLong)});
  if (auto bad = check_bar_columns(bars)) return std::unexpected(std::move(*bad));
  const std::size_t n = bars.time.size();
  // The sessions and both columns of each level must hold one entry per bar: with 500 bars, a
  // level of 500 values but 499 as_of entries is refused. With no levels, the sessions alone
  // decide.
  bool per_bar = context.sessions.size() == n;
  for (const auto& level : context.levels) per_bar = per_bar && level.values.size() == n && level.as_of.size() == n;
  if (!per_bar) return std::unexpected(InvalidFailure{std::string(msg::kSessionsAndLevels)});
  const std::string given = inputs_text(inputs);
  auto sb = Sandbox::make(code, limits, bars.time);
  if (!sb) return std::unexpected(std::move(sb.error()));
  if (auto r = (*sb)->load(); !r) return std::unexpected((*sb)->with_logs(std::move(r.error())));
  const ScriptBarsSource source(bars);
  // The second field stays empty because the sandbox already has the finished bars.time;
  // run_indicator passes a buffer there that is still to be filled. The session column is a view,
  // so `context` must outlive the call.
  RunColumns cols{source, {}, std::nullopt, {}};
  cols.session = std::span<const double>(context.sessions);
  for (const auto& level : context.levels) cols.levels.push_back({level.name, level.values, level.as_of});
  static constexpr std::string_view kExports[] = {"strategy", "positions"};
  auto answer = (*sb)->run_columns("strategy", kExports, cols, given);
  if (!answer) return std::unexpected((*sb)->with_logs(std::move(answer.error())));
  StrategyRun run;
  // Series are matched by key. Another key is ignored, and a series the script did not give leaves
  // its member of `run` as constructed.
  for (auto& [key, values] : answer->series) {
    if (key == "position") run.position = std::move(values);
    else if (key == "stopDistance") run.stop_distance = std::move(values);
    else if (key == "targetDistance") run.target_distance = std::move(values);
  }
  run.logs = (*sb)->logs();
  return run;
}

std::expected<IndicatorRun, ScriptError> ScriptEngine::run_indicator(
    std::string_view code, const ScriptBars& bars, const std::map<std::string, core::json::Value>& inputs,
    const ScriptLimits& limits) {
  if (code.size() > kMaxCodeBytes) return std::unexpected(InvalidFailure{std::string(msg::kCodeTooLong)});
  // The length check must come before the wrapping: ScriptBarsSource::write copies as many bytes
  // as the target holds and would read past the end of a shorter column. The temporary source
  // lives until the run has returned.
  if (auto bad = check_bar_columns(bars)) return std::unexpected(std::move(*bad));
  return run_indicator(code, ScriptBarsSource(bars), inputs, limits);
}

std::expected<IndicatorRun, ScriptError> ScriptEngine::run_indicator(
    std::string_view code, const BarSource& bars, const std::map<std::string, core::json::Value>& inputs,
    const ScriptLimits& limits) {
  // Repeated here because callers can enter this overload directly. Column lengths are the
  // BarSource's own matter.
  if (code.size() > kMaxCodeBytes) return std::unexpected(InvalidFailure{std::string(msg::kCodeTooLong)});
  const std::string given = inputs_text(inputs);
  // Taken before the engine is made, so total_ms covers making it, loading, computing and reading
  // the answer, while compute_ms is the sandbox's own figure.
  const auto t0 = std::chrono::steady_clock::now();
  // The times the zone functions read, as the source wrote them; filled by the hand-over.
  std::vector<double> times(bars.size());
  // The sandbox and `cols` both refer to the storage of `times`, so the vector must keep its size
  // from here on. It is declared before the sandbox and therefore destroyed after it.
  auto sb = Sandbox::make(code, limits, times);
  if (!sb) return std::unexpected(std::move(sb.error()));
  if (auto r = (*sb)->load(); !r) return std::unexpected((*sb)->with_logs(std::move(r.error())));
  static constexpr std::string_view kExports[] = {"indicator", "compute"};
  const RunColumns cols{bars, times, std::nullopt, {}};
  auto answer = (*sb)->run_columns("run", kExports, cols, given);
  if (!answer) return std::unexpected((*sb)->with_logs(std::move(answer.error())));
  auto manifest = read_declaration(answer->manifest, code);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  IndicatorRun run;
  run.manifest = std::move(*manifest);
  run.series = std::move(answer->series);
  // Drawn objects are optional: without them run.objects stays as constructed, but objects that
  // cannot be read fail the whole run.
  if (answer->objects) {
    auto objects = read_objects(*answer->objects);
    if (!objects) return std::unexpected(std::move(objects.error()));
    run.objects = std::move(*objects);
  }
  run.logs = (*sb)->logs();
  run.compute_ms = answer->compute_ms;
  run.total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return run;
}

std::array<std::string, 3> ScriptEngine::sandbox_description() {
  // The limits shown come from the same ScriptLimits::run() the study uses, so text and behaviour
  // agree: 67,108,864 bytes show as 64. The cast to seconds drops a fraction.
  const auto run = ScriptLimits::run();
  return {std::string(msg::kSandbox1), std::string(msg::kSandbox2),
          fmt::format(fmt::runtime(msg::kSandbox3), run.memory / 1'048'576,
                      std::chrono::duration_cast<std::chrono::seconds>(run.time).count())};
}

std::string ScriptEngine::engine_name() { return "QuickJS " + std::string(kQuickjsVersion); }

}  // namespace corvane::script
