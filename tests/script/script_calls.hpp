#pragma once
// Small helpers for the script engine tests: run a module through the records entry (the
// entry with the fewest rules of its own, so the sandbox shows through) and take its
// failure or its answer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "script/engine.hpp"

namespace corvane::script::testing {

// A reader module whose body runs at the top level before `records` is exported.
inline std::string reader(std::string_view top, std::string_view body = "return {};") {
  return std::string(top) + "\nexport function records(text, file) {" + std::string(body) + "}\n";
}

inline ScriptError failure(std::string_view code, const ScriptLimits& limits = ScriptLimits::run()) {
  auto r = ScriptEngine::records(code, "", "f.txt", limits);
  if (r) {
    ADD_FAILURE() << "ran: " << core::json::to_text(r->value);
    return InternalFailure{"ran"};
  }
  return r.error();
}

inline ScriptCodeError code_failure(std::string_view code, const ScriptLimits& limits = ScriptLimits::run()) {
  auto e = failure(code, limits);
  auto* c = std::get_if<CodeFailure>(&e);
  if (!c) {
    ADD_FAILURE() << "not a code failure: " << core::json::to_text(e);
    return {};
  }
  return c->error;
}

// The run's memory limit with a time limit no loaded machine reaches, for calls that are
// meant to answer.
inline ScriptLimits roomy() { return {ScriptLimits::run().memory, std::chrono::seconds(60)}; }

inline RecordsAnswer answer(std::string_view code, std::string_view text = "", std::string_view name = "f.txt") {
  auto r = ScriptEngine::records(code, text, name, roomy());
  if (!r) {
    ADD_FAILURE() << one_line(r.error()) << " " << core::json::to_text(r.error());
    return {};
  }
  return std::move(*r);
}

// The JSON text of what a reader returned.
inline std::string returned(std::string_view body, std::string_view top = "") {
  return core::json::to_text(answer(reader(top, body)).value);
}

}  // namespace corvane::script::testing

#include <span>
#include "script/sandbox.hpp"

namespace corvane::script::testing {

// What `expr` gives as JSON (NaN as null) in a reader whose engine was handed `times` as
// the run's bar times (what the zone natives read).
inline std::string value_of(std::string_view expr, std::span<const double> times = {}, std::string_view top = "") {
  const std::string code = std::string(top) + "\nexport function records() { return {v: (" + std::string(expr) + ")}; }";
  auto sb = Sandbox::make(code, roomy(), times);
  if (!sb) return "failed: " + one_line(sb.error());
  if (auto r = (*sb)->load(); !r) return "failed: " + one_line(r.error());
  static constexpr std::string_view kExports[] = {"records"};
  const std::string_view texts[] = {"", "f"};
  auto text = (*sb)->call_text("records", kExports, texts);
  if (!text) return one_line(text.error());
  auto v = core::json::parse(*text);
  if (!v) return "unreadable";
  std::string out = core::json::to_text(*v);
  // {"v":…} → …
  return out.substr(5, out.size() - 6);
}

}  // namespace corvane::script::testing
