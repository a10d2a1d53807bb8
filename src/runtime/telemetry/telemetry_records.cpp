/*
 * Declares how the telemetry tools' inputs and outputs look as JSON: each declaration ties the
 * JSON names to struct members and carries the description texts. The declarations nest, a config
 * answer holding surveys, a survey its questions and a question its kind. Each is a function-local
 * static, built on first use under the language's thread-safe initialization and then returned by
 * reference, so callers on different threads share one object.
 */
#include "runtime/telemetry/telemetry_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::runtime::telemetry {

// No field is declared and unknown ones are refused, so a stray parameter is an error instead of
// being silently ignored.
const json::Record& json_decl(json::Tag<TelemetryStatusInput>) {
  static const json::Record r =
      json::record<TelemetryStatusInput>(
          "TelemetryStatusInput", "`telemetry.status` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// `available` is filled from Telemetry::has_key(), so it tells what the build can do and not what
// the user allowed.
const json::Record& json_decl(json::Tag<TelemetryStatusOutput>) {
  static const json::Record r =
      json::record<TelemetryStatusOutput>(
          "TelemetryStatusOutput",
          "`telemetry.status` output: whether this build can send crash reports and usage analytics. What the user "
          "lets it\nsend is the `telemetry.consent` setting.")
          .field("available", &TelemetryStatusOutput::available,
                 "This build has a PostHog project to send to; without one it sends nothing and asks nothing.");
  return r;
}

const json::Record& json_decl(json::Tag<TelemetryConfigInput>) {
  static const json::Record r =
      json::record<TelemetryConfigInput>(
          "TelemetryConfigInput", "`telemetry.config` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// The JSON names differ from the members here (`sampleRate` for sample_rate), so renaming a member
// leaves the JSON unchanged. A rate of 0.25 records a quarter of the sessions; a null rate records
// all of them, whereas a null `replay` in the config output records none.
const json::Record& json_decl(json::Tag<TelemetryReplay>) {
  static const json::Record r =
      json::record<TelemetryReplay>("TelemetryReplay", "How the project records sessions.")
          .field("sampleRate", &TelemetryReplay::sample_rate,
                 "The share of sessions recorded (0 to 1), or null for all.")
          .field("minimumDurationMs", &TelemetryReplay::minimum_duration_ms,
                 "Sessions shorter than this many milliseconds are not kept.");
  return r;
}

// These words are what the JSON carries for the kind. The question record below quotes them in its
// descriptions, so a changed or added word has to be carried over there too.
const json::Enum& json_decl(json::Tag<TelemetrySurveyKind>) {
  static const json::Enum e = json::enumeration<TelemetrySurveyKind>("TelemetrySurveyKind",
                                                                     "What a survey question takes.")
                                  .word(TelemetrySurveyKind::open, "open")
                                  .word(TelemetrySurveyKind::single_choice, "single_choice");
  return e;
}

// `choices` has a meaning only for `single_choice`; the declaration itself does not tie the two
// fields together, it only describes the link.
const json::Record& json_decl(json::Tag<TelemetrySurveyQuestion>) {
  static const json::Record r =
      json::record<TelemetrySurveyQuestion>("TelemetrySurveyQuestion", "One question of a survey.")
          .field("id", &TelemetrySurveyQuestion::id, "PostHog's id for it.")
          .field("kind", &TelemetrySurveyQuestion::kind, "`open` (words) or `single_choice` (one of `choices`).")
          .field("question", &TelemetrySurveyQuestion::question, "The question.")
          .field("description", &TelemetrySurveyQuestion::description, "A line under it.")
          .field("choices", &TelemetrySurveyQuestion::choices, "The answers to choose from (`single_choice`).")
          .field("optional", &TelemetrySurveyQuestion::optional, "It may be left blank.");
  return r;
}

const json::Record& json_decl(json::Tag<TelemetrySurvey>) {
  static const json::Record r =
      json::record<TelemetrySurvey>("TelemetrySurvey", "A survey the team wrote in PostHog.")
          .field("id", &TelemetrySurvey::id, "PostHog's id for it.")
          .field("name", &TelemetrySurvey::name, "Its name in PostHog.")
          .field("questions", &TelemetrySurvey::questions, "Its questions, in order.");
  return r;
}

// `asked` tells two empty answers apart: false means the project was not asked, true with empty
// fields means it was asked and there is nothing for this install or person.
const json::Record& json_decl(json::Tag<TelemetryConfigOutput>) {
  static const json::Record r =
      json::record<TelemetryConfigOutput>(
          "TelemetryConfigOutput",
          "`telemetry.config` output: what the Corvane team's PostHog project says for this install or person. "
          "Empty while\nthe user does not share usage analytics: no flag, no recording, no survey.")
          .field("asked", &TelemetryConfigOutput::asked,
                 "The user shared usage analytics when this was asked, so the project was asked: false means "
                 "everything below is empty because\nnothing may be asked yet.")
          .field("flags", &TelemetryConfigOutput::flags,
                 "Each feature flag by key: on or off, or the variant this person gets.")
          .field("replay", &TelemetryConfigOutput::replay,
                 "Session replay as the project sets it, or null to record nothing.")
          .field("surveys", &TelemetryConfigOutput::surveys, "The surveys this person may be asked now.");
  return r;
}

// Absent properties become an empty object, which passes the object check in CaptureHandler::run.
// The timestamp stays plain text at this level; window_event_time reads it later, so an unreadable
// one is dropped there and does not fail the input. Unknown fields are not refused here, unlike in
// the enclosing capture input.
const json::Record& json_decl(json::Tag<TelemetryWindowEvent>) {
  static const json::Record r =
      json::record<TelemetryWindowEvent>("TelemetryWindowEvent",
                                         "One event the window captured, as its analytics library shaped it.")
          .field("event", &TelemetryWindowEvent::event, "Its name (`$exception`, `area opened`).")
          .field("properties", &TelemetryWindowEvent::properties, "Its properties.")
          .defaulted(json::Value::object())
          .field("timestamp", &TelemetryWindowEvent::timestamp, "When it happened (RFC 3339).");
  return r;
}

// The 50 in the description is kWindowEventsPerCall from telemetry.hpp written out as text, so a
// change of one needs the other. This declaration sets no bound itself; Telemetry takes the first
// 50.
const json::Record& json_decl(json::Tag<TelemetryCaptureInput>) {
  static const json::Record r =
      json::record<TelemetryCaptureInput>(
          "TelemetryCaptureInput", "`telemetry.capture` input: events the window captured, to send through the runtime.")
          .field("events", &TelemetryCaptureInput::events, "The events, at most 50 a call.")
          .refuse_unknown();
  return r;
}

// `sent` is the count capture_window_events returns, so it can be lower than the number of events
// passed in: events the consent holds back are not meant to count.
const json::Record& json_decl(json::Tag<TelemetryCaptureOutput>) {
  static const json::Record r =
      json::record<TelemetryCaptureOutput>("TelemetryCaptureOutput", "`telemetry.capture` output.")
          .field("sent", &TelemetryCaptureOutput::sent,
                 "How many it sent: crash reports while they are on, everything else only while the user shares "
                 "usage analytics.");
  return r;
}

}  // namespace corvane::runtime::telemetry
