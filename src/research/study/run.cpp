/*
 * Binds the fields of StudyRun to their JSON keys, for both writing a run and reading it whole.
 * The order of the fields is also their order in the array form, so a new field belongs at the end
 * and needs a default if bodies already stored are to stay readable.
 */
#include "research/study/run.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::research {

namespace json = core::json;

const json::Record& json_decl(json::Tag<StudyRun>) {
  using R = StudyRun;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid; C++ makes this initialization happen once even with several threads. Each defaulted()
  // applies to the field just above it. A key changed here must change in RunBrief's record too,
  // which reads the same bodies.
  static const json::Record r =
      json::record<R>("StudyRun", "A run, as stored.")
          .field("id", &R::id, "Id.")
          .field("studyId", &R::study_id, "The study.")
          .field("generation", &R::generation, "The study's generation it ran.")
          .field("manifestHash", &R::manifest_hash,
                 "The study's manifest hash (none: exploratory, on a draft).")
          .field("exploratory", &R::exploratory, "Run on a draft: not evidence.")
          .field("at", &R::at, "When it ran.")
          .field("from", &R::from, "The data actually read.")
          .field("to", &R::to, "Its last bar.")
          .field("budget", &R::budget, "The research budget of its family after it.")
          .field("evaluation", &R::evaluation, "The measurements.")
          .field("levels", &R::levels,
                 "What its level inputs covered, and the sessions left out for lack of them.")
          .defaulted()
          .field("origin", &R::origin, "Who ran it: the user, or the analyst chat (its session).")
          .defaulted()
          .field("archivedAt", &R::archived_at,
                 "When it was archived: kept, but out of the Research list until restored.")
          .defaulted();
  return r;
}

}  // namespace corvane::research
