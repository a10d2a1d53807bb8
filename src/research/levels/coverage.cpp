/*
 * Declares the JSON form of a run's level coverage: one record per level input, nested in a record
 * for the run. Both are built once, on first use, and the order of the `.field` lines is the order
 * of the array form.
 */
#include "research/levels/coverage.hpp"

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

const json::Record& json_decl(json::Tag<LevelInputCoverage>) {
  using C = LevelInputCoverage;
  // No field has a default, so the optional texts (`label`, `basis` and the two dates) keep their
  // places as null in an array.
  static const json::Record r =
      json::record<C>("LevelInputCoverage", "What one level input covers.")
          .field("name", &C::name, "The name the study gave.")
          .field("series", &C::series, "The series read (`acme.state.major_long_gamma`).")
          .field("vendor", &C::vendor, "The vendor, verbatim.")
          .field("label", &C::label, "Its label, as the vendor writes it.")
          .field("instrument", &C::instrument, "The instrument it is stored on.")
          .field("basis", &C::basis, "The price space the vendor computed it in.")
          .field("firstDate", &C::first_date, "Its first value's New York date in the study's range.")
          .field("lastDate", &C::last_date, "Its last.")
          .field("sessions", &C::sessions, "Sessions read with a value of it known during them.");
  return r;
}

const json::Record& json_decl(json::Tag<LevelCoverage>) {
  using C = LevelCoverage;
  // `excludedDates` is a capped sample, so take the number left out from the counts: 100 sessions
  // read and 60 used means 40 excluded, with 20 listed.
  static const json::Record r =
      json::record<C>("LevelCoverage", "The level inputs' coverage of a run.")
          .field("inputs", &C::inputs, "Each input.")
          .field("sessionsRead", &C::sessions_read, "Sessions of bars in the range.")
          .field("sessionsUsed", &C::sessions_used,
                 "Sessions every input covers: the ones the study ran on.")
          .field("usedFrom", &C::used_from, "The first session used.")
          .field("usedTo", &C::used_to, "The last.")
          .field("excludedDates", &C::excluded_dates,
                 "Sessions left out for lack of level history (the first 20 of them).");
  return r;
}

}  // namespace corvane::research
