/*
 * Maps the journal's accounts, import platforms, catalog and change notice to JSON, pairing each
 * key with the struct member it stands for. The unnamed Tag argument carries no data: its type
 * alone picks the overload. Each record is a function-local static, built on the first call and
 * shared by later ones, with an initialization that C++ makes thread-safe. A member added to one
 * of the structs also needs a field here, or it has no JSON key.
 */
#include "journal/model/catalog.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Record& json_decl(json::Tag<JournalAccount>) {
  using A = JournalAccount;
  static const json::Record r = json::record<A>("JournalAccount", "An account the journal holds trades of.")
                                    .field("id", &A::id, "Id.")
                                    .field("name", &A::name, "Name.")
                                    .field("origin", &A::origin, "Where its trades come from.")
                                    .field("platform", &A::platform, "The platform of an imported account.")
                                    .field("trades", &A::trades, "Trades.");
  return r;
}

const json::Record& json_decl(json::Tag<PlatformInfo>) {
  using P = PlatformInfo;
  static const json::Record r = json::record<P>("PlatformInfo", "A platform the journal imports from.")
                                    .field("id", &P::id, "Id.")
                                    .field("name", &P::name, "Name.")
                                    .field("hint", &P::hint, "The export to take.");
  return r;
}

// A catalog taken at revision 7 is out of date once a JournalChange carries 8; that comparison
// works only while both records count the same revisions.
const json::Record& json_decl(json::Tag<JournalCatalog>) {
  using C = JournalCatalog;
  static const json::Record r =
      json::record<C>("JournalCatalog", "`journal.get_catalog` output: everything the journal's screens pick from.")
          .field("accounts", &C::accounts, "Accounts with trades.")
          .field("symbols", &C::symbols, "Symbols traded.")
          .field("tags", &C::tags, "Tags.")
          .field("setups", &C::setups, "Setups with their measured stats.")
          .field("filters", &C::filters, "Saved filters.")
          .field("checklist", &C::checklist, "The daily checklist.")
          .field("settings", &C::settings, "Settings.")
          .field("imports", &C::imports, "Imports done.")
          .field("platforms", &C::platforms, "Platforms to import from.")
          .field("trades", &C::trades, "Trades in the journal.")
          .field("trash", &C::trash, "Trades in the Trash.")
          .field("activity", &C::activity, "Since when each account's orders are recorded.")
          .field("revision", &C::revision, "Changes so far (matches `journal.changes`).");
  return r;
}

// `tradeIds` is an empty array when no trade is named, so a receiver must not take [] to mean that
// nothing changed: `revision` and `reason` still tell of a change.
const json::Record& json_decl(json::Tag<JournalChange>) {
  using J = JournalChange;
  static const json::Record r = json::record<J>("JournalChange", "One change of the journal.")
                                    .field("revision", &J::revision, "Changes so far.")
                                    .field("reason", &J::reason, "What changed.")
                                    .field("tradeIds", &J::trade_ids, "The trades it names.");
  return r;
}

}  // namespace corvane::journal
