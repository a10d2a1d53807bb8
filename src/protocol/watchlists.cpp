/*
 * Ties the structs of the watchlists.* tools to their JSON form: field names, help text, length
 * limits and which fields may be left out. Each `json_decl` overload is picked by its Tag type and
 * returns one record built by a chain of calls. In a chain, `defaulted`, `min_length` and
 * `max_length` qualify the field named just before them, so their order matters. Inputs end in
 * `refuse_unknown`; `Watchlist` and the outputs do not. Rules that need the stored lists, such as
 * unique names, appear here only as text.
 */
#include "protocol/watchlists.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {
namespace {

// For the inputs whose id is a plain string: rename, delete and move have no fallback list.
constexpr const char* kListId = "The list's id (watchlists.list).";
// For add and remove, whose id is optional and marked `defaulted`.
constexpr const char* kListIdOrFirst = "The list's id (default: the first list).";

}  // namespace

const json::Record& json_decl(json::Tag<Watchlist>) {
  // A function-local static is built on the first call, once even when threads race, and outlives
  // the returned reference. The other declarations here rely on the same.
  static const json::Record r =
      json::record<Watchlist>("Watchlist")
          .field("id", &Watchlist::id, "Stable id (`main`, `futures`, `futures-2`); a rename keeps it.")
          .field("name", &Watchlist::name, "The user's name for it.")
          .field("symbols", &Watchlist::symbols,
                 "Its symbols in the user's order, each as the user wrote it (`NQ` follows the front month; `NQZ6.CME` is that\n"
                 "contract).")
          .defaulted();
  return r;
}

// With no fields declared, `refuse_unknown` is what leaves `{}` as the only value.
const json::Record& json_decl(json::Tag<WatchlistsListInput>) {
  static const json::Record r =
      json::record<WatchlistsListInput>("WatchlistsListInput",
                                        "`watchlists.list` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// The upper limit comes from `kMaxWatchlistNameChars`, but the help text spells out 40, here and
// in the rename input; a new limit must change all three.
const json::Record& json_decl(json::Tag<WatchlistsCreateInput>) {
  static const json::Record r =
      json::record<WatchlistsCreateInput>("WatchlistsCreateInput")
          .field("name", &WatchlistsCreateInput::name,
                 "Its name (1–40 characters; no other list may have it, in any case).")
          .min_length(1)
          .max_length(kMaxWatchlistNameChars)
          .field("symbols", &WatchlistsCreateInput::symbols,
                 "Its symbols, in order (ids or symbols as the user writes them; empty and repeated ones are dropped).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WatchlistsRenameInput>) {
  static const json::Record r =
      json::record<WatchlistsRenameInput>("WatchlistsRenameInput")
          .field("id", &WatchlistsRenameInput::id, kListId)
          .field("name", &WatchlistsRenameInput::name, "Its new name (1–40 characters; no other list may have it).")
          .min_length(1)
          .max_length(kMaxWatchlistNameChars)
          .refuse_unknown();
  return r;
}

// The id is required, so a call that omits it is not taken to mean the first list.
const json::Record& json_decl(json::Tag<WatchlistsDeleteInput>) {
  static const json::Record r = json::record<WatchlistsDeleteInput>("WatchlistsDeleteInput")
                                    .field("id", &WatchlistsDeleteInput::id, kListId)
                                    .refuse_unknown();
  return r;
}

// By the text for `at`, adding `CL`, `GC` at 1 to `ES`, `NQ` gives `ES`, `CL`, `GC`, `NQ`.
const json::Record& json_decl(json::Tag<WatchlistsAddInput>) {
  static const json::Record r =
      json::record<WatchlistsAddInput>("WatchlistsAddInput")
          .field("id", &WatchlistsAddInput::id, kListIdOrFirst)
          .defaulted()
          .field("instruments", &WatchlistsAddInput::instruments,
                 "The symbols to add, in order (ones already in the list stay where they are).")
          .field("at", &WatchlistsAddInput::at, "Where they go: the index of the first (default: the end).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Symbols are named as stored: `NQ` does not name an entry written `NQZ6.CME`.
const json::Record& json_decl(json::Tag<WatchlistsRemoveInput>) {
  static const json::Record r =
      json::record<WatchlistsRemoveInput>("WatchlistsRemoveInput")
          .field("id", &WatchlistsRemoveInput::id, kListIdOrFirst)
          .defaulted()
          .field("instruments", &WatchlistsRemoveInput::instruments, "The symbols to take out, as the list holds them.")
          .refuse_unknown();
  return r;
}

// Whether `instrument` is present decides what `to` indexes: symbols in the list, or the lists
// themselves. `to` is not marked `defaulted`, though the struct starts it at 0.
const json::Record& json_decl(json::Tag<WatchlistsMoveInput>) {
  static const json::Record r =
      json::record<WatchlistsMoveInput>("WatchlistsMoveInput",
                                        "`watchlists.move` input: a symbol within a list, or the list among the lists.")
          .field("id", &WatchlistsMoveInput::id, kListId)
          .field("instrument", &WatchlistsMoveInput::instrument,
                 "The symbol to move within the list; omitted: the list itself moves among the lists.")
          .defaulted()
          .field("to", &WatchlistsMoveInput::to, "Its new index (0 first; past the end: last).")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WatchlistsOutput>) {
  static const json::Record r =
      json::record<WatchlistsOutput>(
          "WatchlistsOutput",
          "What `watchlists.list`, `watchlists.delete` and `watchlists.move` return: every watchlist, in order.")
          .field("lists", &WatchlistsOutput::lists, "The watchlists, in the user's order.");
  return r;
}

// Carries the changed list beside the full set, so a caller need not search `lists` for it, for
// instance to learn a new list's id.
const json::Record& json_decl(json::Tag<WatchlistOutput>) {
  static const json::Record r =
      json::record<WatchlistOutput>(
          "WatchlistOutput",
          "What `watchlists.create`, `watchlists.rename`, `watchlists.add` and `watchlists.remove` return: the list changed\n"
          "and every watchlist.")
          .field("list", &WatchlistOutput::list, "The list as it is now.")
          .field("lists", &WatchlistOutput::lists, "Every watchlist, in the user's order.");
  return r;
}

}  // namespace corvane::protocol
