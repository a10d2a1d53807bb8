#include "script/engine.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "script/indicator.hpp"
#include "script/messages.hpp"
#include "script/sandbox.hpp"

namespace corvane::script {

extern const std::string_view kQuickjsVersion;

std::expected<RecordsAnswer, ScriptError> ScriptEngine::records(std::string_view code, std::string_view text,
                                                                std::string_view name, const ScriptLimits& limits) {
  auto sb = Sandbox::make(code, limits);
  if (!sb) return std::unexpected(std::move(sb.error()));
  if (auto r = (*sb)->load(); !r) return std::unexpected((*sb)->with_logs(std::move(r.error())));
  static constexpr std::string_view kExports[] = {"records"};
  const std::string_view texts[] = {text, name};
  auto answer = (*sb)->call_text("records", kExports, texts);
  if (!answer) return std::unexpected((*sb)->with_logs(std::move(answer.error())));
  auto value = core::json::parse(*answer);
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
  return WithLogs<std::string>{std::move(*answer), (*sb)->logs()};
}

std::expected<protocol::IndicatorManifest, ScriptError> ScriptEngine::indicator_manifest(std::string_view code) {
  auto json = describe_indicator(code, ScriptLimits::describe());
  if (!json) return std::unexpected(std::move(json.error()));
  return read_declaration(json->value, code);
}

std::array<std::string, 3> ScriptEngine::sandbox_description() {
  const auto run = ScriptLimits::run();
  return {std::string(msg::kSandbox1), std::string(msg::kSandbox2),
          fmt::format(fmt::runtime(msg::kSandbox3), run.memory / 1'048'576,
                      std::chrono::duration_cast<std::chrono::seconds>(run.time).count())};
}

std::string ScriptEngine::engine_name() { return "QuickJS " + std::string(kQuickjsVersion); }

}  // namespace corvane::script
