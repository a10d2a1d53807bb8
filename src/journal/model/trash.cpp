/*
 * Declares the JSON form of the bulk edit, bulk delete and Trash messages. Each function builds
 * its record once, on its first call, and hands out a reference to it. The input records end with
 * `refuse_unknown`; the output records don't.
 */
#include "journal/model/trash.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Record& json_decl(json::Tag<BulkUpdateInput>) {
  using B = BulkUpdateInput;
  // `defaulted` belongs to the field declared just before it, so `ids` has none while each change
  // may be left out. The members are optionals, which keeps a change left out apart from one that
  // clears: no rating is not the same as rating 0.
  static const json::Record r = json::record<B>("BulkUpdateInput", "`journal.bulk_update` input.")
                                    .field("ids", &B::ids, "Trade ids.")
                                    .field("reviewed", &B::reviewed, "Mark reviewed or not.").defaulted()
                                    .field("rating", &B::rating, "Rating (0 clears).").defaulted()
                                    .field("setupId", &B::setup_id, "Setup id (empty clears).").defaulted()
                                    .field("addTags", &B::add_tags, "Tags to add.").defaulted()
                                    .field("removeTags", &B::remove_tags, "Tags to remove.").defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<BulkDeleteInput>) {
  // `ids` is not `defaulted` here, unlike in PurgeTrashInput: a delete has to name its trades.
  static const json::Record r = json::record<BulkDeleteInput>("BulkDeleteInput", "`journal.bulk_delete` input.")
                                    .field("ids", &BulkDeleteInput::ids, "Trade ids.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<BulkDeleteOutput>) {
  static const json::Record r =
      json::record<BulkDeleteOutput>("BulkDeleteOutput", "`journal.bulk_delete` output.")
          .field("changed", &BulkDeleteOutput::changed, "Trades moved to the Trash.")
          .field("skipped", &BulkDeleteOutput::skipped,
                 "A connection's trades left where they are (its record of its fills).");
  return r;
}

const json::Record& json_decl(json::Tag<TrashedTrade>) {
  static const json::Record r =
      json::record<TrashedTrade>("TrashedTrade", "A trade in the Trash, as it was.")
          .field("trade", &TrashedTrade::trade, "The trade, built again from its fills (its id is the one it had).")
          .field("trashedAt", &TrashedTrade::trashed_at, "When it was deleted.");
  return r;
}

const json::Record& json_decl(json::Tag<TrashOutput>) {
  static const json::Record r = json::record<TrashOutput>("TrashOutput", "`journal.list_trash` output.")
                                    .field("trades", &TrashOutput::trades, "Trades in the Trash, latest deleted first.");
  return r;
}

const json::Record& json_decl(json::Tag<PurgeTrashInput>) {
  // Absent `ids` empties the Trash, so `refuse_unknown` matters most here: if unknown keys were
  // ignored, a misspelt `ids` would read as absent and delete everything in it.
  static const json::Record r =
      json::record<PurgeTrashInput>("PurgeTrashInput", "`journal.purge_trash` input.")
          .field("ids", &PurgeTrashInput::ids, "Trades to delete for good (absent: empty the Trash).")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::journal
