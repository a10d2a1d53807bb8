/*
 * Asks the analytics service for a project's feature flags, remote configuration and surveys, and
 * reduces the answers to what the window is told. The requests go through remote_send, so a
 * transport failure, a status outside 2xx and a body that is not JSON all come back as an error
 * text. The readers do no I/O, and flags have to be read first: flags_from_answer yields the
 * object that replay_from_config and select_surveys consult through flag_on. Fields are checked
 * for their kind before use, so an unexpected shape gives none or a default.
 */
#include "runtime/telemetry/project_config.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "runtime/telemetry/remote_send.hpp"

namespace corvane::runtime::telemetry {
namespace asio = boost::asio;
using core::json::Value;

namespace {

net::HttpRequest get(std::string url) {
  net::HttpRequest request;
  request.method = net::HttpMethod::get;
  request.url = std::move(url);
  return request;
}

// A number, or a text that reads whole as a decimal floating-point number.
std::optional<double> number_of(const Value* v) {
  // A missing key arrives as null and reads as no number, so callers can pass a lookup straight
  // in.
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case core::json::Kind::unsigned_int: return static_cast<double>(v->as_uint());
    case core::json::Kind::signed_int: return static_cast<double>(v->as_int());
    case core::json::Kind::floating: return v->as_double();
    default: break;
  }
  // Only text is left to try: booleans, null, arrays and objects give none.
  if (!v->is_string()) return std::nullopt;
  const auto& text = v->as_string();
  double out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses trailing characters: "0.5" reads as 0.5, while "0.5x" stops at the x and
  // gives none. from_chars skips no leading space and takes no plus sign, so " 1" and "+1" give
  // none too.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return out;
}

// A value that is not an object acts like one without the key. The result points into v, so v must
// outlive its use.
const Value* member(const Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

bool is_text(const Value* v) { return v != nullptr && v->is_string(); }

}  // namespace

// The coroutine holds http, project and distinct_id by reference, so the caller must keep them
// alive until it has awaited the result.
asio::awaitable<std::expected<Value, std::string>> fetch_flags(const net::HttpClient& http,
                                                             const ProjectAddress& project,
                                                             const std::string& distinct_id,
                                                             Value person_properties) {
  Value body = Value::object();
  body["api_key"] = project.key;
  body["distinct_id"] = distinct_id;
  body["person_properties"] = std::move(person_properties);
  body["geoip_disable"] = true;
  net::HttpRequest request;
  request.method = net::HttpMethod::post;
  request.url = project.base + "/flags/?v=2";
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = core::json::to_text(body);
  auto answer = co_await remote_send(http, std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return flags_from_answer(*answer);
}

asio::awaitable<std::expected<Value, std::string>> fetch_remote_config(const net::HttpClient& http,
                                                                     const ProjectAddress& project) {
  co_return co_await remote_send(http, get(project.assets + "/array/" + project.key + "/config"));
}

asio::awaitable<std::expected<std::vector<Value>, std::string>> fetch_surveys(const net::HttpClient& http,
                                                                            const ProjectAddress& project) {
  auto answer = co_await remote_send(http, get(project.base + "/api/surveys/?token=" + project.key));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  std::vector<Value> out;
  // An answer without a surveys array is a success with an empty list; only remote_send's failures
  // are errors.
  if (const Value* surveys = member(*answer, "surveys"); surveys != nullptr && surveys->is_array())
    out = surveys->as_array();
  co_return out;
}

Value flags_from_answer(const Value& answer) {
  Value flags = Value::object();
  if (const Value* current = member(answer, "flags"); current != nullptr && current->is_object()) {
    // Each flag object shrinks to one value, the variant text first:
    // {"enabled":true,"variant":"b"} becomes "b", {"enabled":true} becomes true, and a flag with
    // neither becomes false, so its key is still listed.
    for (const auto& [key, flag] : current->as_object()) {
      const Value* variant = member(flag, "variant");
      const Value* enabled = member(flag, "enabled");
      if (is_text(variant)) flags[key] = *variant;
      else if (enabled != nullptr && enabled->is_bool()) flags[key] = *enabled;
      else flags[key] = false;
    }
    return flags;
  }
  // Reached only without a "flags" object; an empty one has already returned above. The older form
  // maps keys to values already and is copied as it stands.
  if (const Value* older = member(answer, "featureFlags"); older != nullptr && older->is_object()) return *older;
  return flags;
}

bool flag_on(const Value& flags, std::string_view key) {
  const Value* flag = member(flags, key);
  if (flag == nullptr) return false;
  if (flag->is_bool()) return flag->as_bool();
  return flag->is_string() && !flag->as_string().empty();
}

// The linked flag comes either as a text or as an object with a "flag" text. In any other form no
// flag is required and the recording object alone decides.
std::optional<TelemetryReplay> replay_from_config(const Value& config, const Value& flags) {
  const Value* recording = member(config, "sessionRecording");
  if (recording == nullptr || !recording->is_object()) return std::nullopt;
  const Value* linked = recording->find("linkedFlag");
  std::optional<std::string> flag;
  if (is_text(linked)) flag = linked->as_string();
  else if (const Value* named = linked ? member(*linked, "flag") : nullptr; is_text(named)) flag = named->as_string();
  // When the flags did not load, project_config passes an empty object, so a linked flag then
  // counts as off and nothing is recorded.
  if (flag && !flag_on(flags, *flag)) return std::nullopt;
  TelemetryReplay replay;
  replay.sample_rate = number_of(recording->find("sampleRate"));
  if (auto ms = number_of(recording->find("minimumDurationMilliseconds"))) {
    // Converting NaN or a negative number to an unsigned integer is undefined, so both become 0
    // first. NaN needs its own test because it compares false with everything.
    double v = std::isnan(*ms) || *ms < 0 ? 0.0 : *ms;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // The literal is 2^64, the first double too large for the type; kMax itself has no exact
    // double. Below it the cast drops the fraction: 1500.9 becomes 1500.
    replay.minimum_duration_ms = v >= 18446744073709551616.0 ? kMax : static_cast<std::uint64_t>(v);
  }
  return replay;
}

// Type, id and question text are required. An unknown type gives none rather than a guess, and
// survey_from_json then refuses the whole survey.
std::optional<TelemetrySurveyQuestion> survey_question_from_json(const Value& value) {
  if (!value.is_object()) return std::nullopt;
  const Value* type = value.find("type");
  const Value* id = value.find("id");
  const Value* question = value.find("question");
  if (!is_text(type) || !is_text(id) || !is_text(question)) return std::nullopt;
  TelemetrySurveyQuestion out;
  if (type->as_string() == "open") out.kind = TelemetrySurveyKind::open;
  else if (type->as_string() == "single_choice") out.kind = TelemetrySurveyKind::single_choice;
  else return std::nullopt;
  out.id = id->as_string();
  out.question = question->as_string();
  // A description of blanks only is left unset; any other is kept untrimmed.
  if (const Value* d = value.find("description"); is_text(d) && !core::trim_unicode_space(d->as_string()).empty())
    out.description = d->as_string();
  if (const Value* choices = value.find("choices"); choices != nullptr && choices->is_array())
    for (const auto& c : choices->as_array())
      if (c.is_string()) out.choices.push_back(c.as_string());
  if (const Value* optional = value.find("optional"); optional != nullptr && optional->is_bool())
    out.optional = optional->as_bool();
  return out;
}

std::optional<TelemetrySurvey> survey_from_json(const Value& value) {
  if (!value.is_object()) return std::nullopt;
  const Value* questions = value.find("questions");
  if (questions == nullptr || !questions->is_array() || questions->as_array().empty()) return std::nullopt;
  TelemetrySurvey out;
  for (const auto& q : questions->as_array()) {
    // One unreadable question refuses the survey, so the window is never handed a survey with a
    // question missing.
    auto read = survey_question_from_json(q);
    if (!read) return std::nullopt;
    out.questions.push_back(std::move(*read));
  }
  const Value* id = value.find("id");
  if (!is_text(id)) return std::nullopt;
  out.id = id->as_string();
  if (const Value* name = value.find("name"); is_text(name)) out.name = name->as_string();
  return out;
}

std::vector<TelemetrySurvey> select_surveys(const std::vector<Value>& surveys, const Value& flags) {
  std::vector<TelemetrySurvey> out;
  for (const auto& survey : surveys) {
    if (!survey.is_object()) continue;
    const Value* type = survey.find("type");
    if (!is_text(type) || type->as_string() != "api") continue;
    const Value* start = survey.find("start_date");
    // Only presence counts here: a missing or null start_date means not started, and any end_date
    // other than null means ended.
    if (start == nullptr || start->is_null()) continue;
    if (const Value* end = survey.find("end_date"); end != nullptr && !end->is_null()) continue;
    // A flag field that is missing or not a text sets no condition. Each one that names a flag
    // must find it on: "linked_flag_key":"beta" with flags {"beta":false} leaves the survey out.
    bool flagged_on = true;
    for (auto key : {"linked_flag_key", "targeting_flag_key", "internal_targeting_flag_key"})
      if (const Value* flag = survey.find(key); is_text(flag) && !flag_on(flags, flag->as_string())) flagged_on = false;
    if (!flagged_on) continue;
    if (auto read = survey_from_json(survey)) out.push_back(std::move(*read));
  }
  return out;
}

}  // namespace corvane::runtime::telemetry
