/*
 * Declares the JSON form of reading a trade, editing what the trader adds to it, saving its chart
 * drawings and attaching files. The input records refuse unknown keys, so a misspelled field fails
 * instead of being dropped without a word. Checks that a declaration can't express, such as the
 * rating's range, are left to the code that applies the edit.
 */
#include "journal/model/edits.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Record& json_decl(json::Tag<GetTradeInput>) {
  static const json::Record r =
      json::record<GetTradeInput>("GetTradeInput", "`journal.get_trade` input.")
          .field("id", &GetTradeInput::id, "Trade id.")
          .field("filter", &GetTradeInput::filter, "The list it was opened from, for the previous and next trade.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<RuleTick>) {
  static const json::Record r = json::record<RuleTick>("RuleTick", "One of the setup's rules followed or not.")
                                    .field("ruleId", &RuleTick::rule_id, "Rule id.")
                                    .field("followed", &RuleTick::followed, "Followed.")
                                    .refuse_unknown();
  return r;
}

// `{"id":"t1"}` changes nothing, `{"id":"t1","notes":null}` clears the notes, and `"tagIds": []`
// takes off every tag where leaving the key out keeps them. `rules` travels as an array of
// RuleTick objects, such as `[{"ruleId":"r1","followed":true}]`, not as an object keyed by rule
// id.
const json::Record& json_decl(json::Tag<UpdateTradeInput>) {
  using U = UpdateTradeInput;
  static const json::Record r =
      json::record<U>("UpdateTradeInput",
                      "`journal.update_trade` input: what the trader adds to a trade. Absent fields stay as they "
                      "are; null clears a field.")
          .field("id", &U::id, "Trade id.")
          .field("notes", &U::notes, "Notes (Markdown).").defaulted()
          .field("setupId", &U::setup_id, "Setup id.").defaulted()
          .field("rating", &U::rating, "Rating 1–5.").defaulted()
          .field("reviewed", &U::reviewed, "Reviewed.").defaulted()
          .field("emotion", &U::emotion, "Mood.").defaulted()
          .field("exitReason", &U::exit_reason, "Exit reason.").defaulted()
          .field("stopPrice", &U::stop_price, "Planned stop (overrides the order's).").defaulted()
          .field("targetPrice", &U::target_price, "Planned target.").defaulted()
          .field("tagIds", &U::tag_ids, "The tags (replaces them all).").defaulted()
          .field("rules", &U::rules, "Rules ticked (rule id → followed).").defaulted()
          .refuse_unknown();
  return r;
}

// `drawings` is not defaulted: since an empty array removes what was kept, a forgotten key must
// fail instead of passing for one.
const json::Record& json_decl(json::Tag<SaveTradeDrawingsInput>) {
  using S = SaveTradeDrawingsInput;
  static const json::Record r =
      json::record<S>("SaveTradeDrawingsInput", "`journal.save_trade_drawings` input.")
          .field("tradeId", &S::trade_id, "Trade id.")
          .field("drawings", &S::drawings,
                 "What was drawn on the trade's chart: the chart's own JSON, kept as given; replaces what was "
                 "kept before; an empty array removes it.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<AddAttachmentInput>) {
  using A = AddAttachmentInput;
  // The byte limit is on the base64 text, which takes 4 characters for every 3 bytes begun. Adding
  // 2 before the integer division rounds up: 4 bytes give 6 / 3 * 4 = 8 characters, and the
  // largest file gives 10485762 / 3 * 4 = 13981016. The pattern on `date` checks the shape alone,
  // so `2024-13-40` fits it and is left to the check made when the file is added.
  static const json::Record r =
      json::record<A>("AddAttachmentInput", "`journal.add_attachment` input.")
          .field("tradeId", &A::trade_id, "The trade it belongs to.").defaulted().min_length(1)
          .field("date", &A::date, "Or the day.").defaulted().pattern(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)")
          .field("filename", &A::filename, "File name.")
          .field("mediaType", &A::media_type, "Media type (images and PDF).").min_length(1)
          .field("dataBase64", &A::data_base64, "The bytes, base64 (10 MB at most).")
          .min_length(1)
          .input_bytes((kMaxAttachmentBytes + 2) / 3 * 4)
          .field("caption", &A::caption, "Caption.").defaulted()
          .any_of_keys({{"tradeId"}, {"date"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<AttachmentData>) {
  static const json::Record r =
      json::record<AttachmentData>("AttachmentData", "`journal.get_attachment` output.")
          .field("info", &AttachmentData::info, "The file.")
          .field("dataBase64", &AttachmentData::data_base64, "The bytes, base64.");
  return r;
}

}  // namespace corvane::journal
