// JSON declarations of source drafts.
#include "intel/io/source_draft.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::intel::io {

namespace json = core::json;

// There is no `refuse_unknown()` here, unlike in DraftSourceInput: that one reads a caller's
// request, while this one also reads drafts back from storage, where an extra key must not make a
// draft unreadable. The `id` repeats the spec's id and is not derived here, so the code that
// builds a draft has to set both alike.
const json::Record& json_decl(json::Tag<SourceDraft>) {
  static const json::Record r =
      json::record<SourceDraft>("SourceDraft", "A drafted source, waiting for the user in Settings \u203a Connections.")
          .field("id", &SourceDraft::id, "The spec's id.")
          .field("spec", &SourceDraft::spec, "The spec.")
          .field("samples", &SourceDraft::samples, "The samples it was tried on.")
          .field("note", &SourceDraft::note, "What to know before saving it.")
          .field("problems", &SourceDraft::problems,
                 "Problems the spec still has, in plain words (none when it is ready to try).")
          .field("draftedAt", &SourceDraft::drafted_at, "When it was drafted.");
  return r;
}

// The vector is written in the order it holds; newest first is for the code that fills it to
// arrange, as nothing here sorts.
const json::Record& json_decl(json::Tag<ListSourceDraftsOutput>) {
  static const json::Record r =
      json::record<ListSourceDraftsOutput>("ListSourceDraftsOutput", "`intel.list_source_drafts` output.")
          .field("drafts", &ListSourceDraftsOutput::drafts, "Drafts waiting for the user, newest first.");
  return r;
}

// False means there was no such draft to remove, which is reported as a normal result.
const json::Record& json_decl(json::Tag<DiscardSourceDraftOutput>) {
  static const json::Record r =
      json::record<DiscardSourceDraftOutput>("DiscardSourceDraftOutput", "`intel.discard_source_draft` output.")
          .field("discarded", &DiscardSourceDraftOutput::discarded, "A draft was there and is gone.");
  return r;
}

}  // namespace corvane::intel::io
