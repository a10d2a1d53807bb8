/*
 * Implements the watchlist tools as plain functions that edit a loaded copy of the lists, wrapped
 * by one handler template that does the locking, loading and saving. A call passes from the
 * handler to its change function, which either returns an error or edits the copy, sets the
 * changed flag and builds the output; the handler then saves if the flag is set. Since the edits
 * touch a local copy, a refusal at any point drops them. Listing has its own handler, which loads
 * and returns without the lock. The summary functions word the outputs, and the factory at the end
 * pairs specs with handlers.
 */
#include "runtime/watchlists/watchlist_tools.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "runtime/tools/module_tool_specs.hpp"
#include "runtime/watchlists/watchlist_store.hpp"

namespace corvane::runtime::watchlists {
namespace {

using host::ToolContext;
using host::ToolErrorCode;
using host::ToolFuture;
using protocol::WatchlistOutput;
using protocol::WatchlistsOutput;

// Zero takes the plural as well: "0 watchlists".
std::string_view plural(std::size_t n) { return n == 1 ? "" : "s"; }

std::string joined(const std::vector<std::string>& texts) { return fmt::format("{}", fmt::join(texts, ", ")); }

using Symbols = std::vector<std::string>;

// ---- The changes, each on the loaded lists; `changed` says whether to save ----

host::ToolResult<WatchlistOutput> create_list(const protocol::WatchlistsCreateInput& input, Lists& lists,
                                              bool& changed) {
  auto name = check_watchlist_name(input.name, lists, std::nullopt);
  if (!name) return std::unexpected(std::move(name.error()));
  // Checked before the new list is added, so 49 lists may grow to 50 and a call that finds 50 is
  // refused.
  if (lists.size() >= kMaxLists)
    return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, "at most 50 watchlists: delete one first"));
  // Absent symbols count as none, so a list can be created empty.
  auto symbols = normalize_watchlist_symbols(input.symbols.value_or(Symbols{}));
  if (!symbols) return std::unexpected(std::move(symbols.error()));
  if (symbols->size() > kMaxSymbols) return std::unexpected(too_many_symbols_error(*name, symbols->size()));
  // The order of the members matters: a braced list is evaluated left to right, so the id is made
  // from the name before the name is moved away.
  Watchlist list{new_watchlist_id(*name, lists), std::move(*name), std::move(*symbols)};
  // Adds a copy, because the output below takes the local list as its own and also carries the
  // full set with the new list at its end.
  lists.push_back(list);
  changed = true;
  return WatchlistOutput{std::move(list), lists};
}

host::ToolResult<WatchlistOutput> rename_list(const protocol::WatchlistsRenameInput& input, Lists& lists,
                                              bool& changed) {
  auto at = resolve_watchlist(lists, input.id);
  if (!at) return std::unexpected(std::move(at.error()));
  Watchlist& list = lists[*at];
  // Exempting the list itself lets a change of letter case alone through.
  auto name = check_watchlist_name(input.name, lists, list.id);
  if (!name) return std::unexpected(std::move(name.error()));
  // The same name again succeeds without a save. A real rename leaves the id alone, so ids that
  // callers hold go on working even though the id was first made from the old name.
  if (*name != list.name) {
    list.name = std::move(*name);
    changed = true;
  }
  return WatchlistOutput{list, lists};
}

host::ToolResult<WatchlistsOutput> delete_list(const protocol::WatchlistsDeleteInput& input, Lists& lists,
                                               bool& changed) {
  auto at = resolve_watchlist(lists, input.id);
  if (!at) return std::unexpected(std::move(at.error()));
  // The last remaining list may go too. The vector is then empty, and a later call that names no
  // id gets the not_found error from resolve_watchlist.
  lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(*at));
  changed = true;
  return WatchlistsOutput{lists};
}

// The list an add or a remove names and the symbols it asks for, tidied; `none_asked`
// when none remain.
host::ToolResult<std::pair<Watchlist*, Symbols>> list_and_symbols(Lists& lists, const std::optional<std::string>& id,
                                                                   const Symbols& instruments,
                                                                   std::string_view none_asked) {
  auto at = resolve_watchlist(lists, id);
  if (!at) return std::unexpected(std::move(at.error()));
  auto asked = normalize_watchlist_symbols(instruments);
  if (!asked) return std::unexpected(std::move(asked.error()));
  if (asked->empty()) return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, std::string(none_asked)));
  // The pointer leads into the caller's vector, so it holds only until a list is added to or
  // erased from that vector. The add and remove functions change just the symbols inside the list,
  // which leaves it valid.
  return std::pair<Watchlist*, Symbols>{&lists[*at], std::move(*asked)};
}

host::ToolResult<WatchlistOutput> add_symbols(const protocol::WatchlistsAddInput& input, Lists& lists, bool& changed) {
  auto target = list_and_symbols(lists, input.id, input.instruments, "name the symbols to add in instruments");
  if (!target) return std::unexpected(std::move(target.error()));
  // Binds by reference into target, so target must outlive both names.
  auto& [list, asked] = *target;
  // Symbols the list holds stay where they are.
  Symbols fresh;
  // The asked symbols are already free of repeats, so checking them against the list is enough to
  // keep the result free of them too.
  for (auto& symbol : asked)
    if (std::find(list->symbols.begin(), list->symbols.end(), symbol) == list->symbols.end())
      fresh.push_back(std::move(symbol));
  // When the list already holds all of them, the call succeeds and changed stays false, so nothing
  // is written.
  if (fresh.empty()) return WatchlistOutput{*list, lists};
  // Counts new symbols alone: a list of 499 that is asked for one it holds and one it lacks comes
  // to 500 and passes.
  const std::size_t total = list->symbols.size() + fresh.size();
  if (total > kMaxSymbols) return std::unexpected(too_many_symbols_error(list->name, total));
  // An absent position, or one at or past the end, appends. With A, B, C held, adding X and Y at 1
  // gives A, X, Y, B, C: the new symbols stay together in the order asked.
  const std::size_t where = input.at && *input.at < list->symbols.size() ? *input.at : list->symbols.size();
  list->symbols.insert(list->symbols.begin() + static_cast<std::ptrdiff_t>(where),
                       std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  changed = true;
  return WatchlistOutput{*list, lists};
}

host::ToolResult<WatchlistOutput> remove_symbols(const protocol::WatchlistsRemoveInput& input, Lists& lists,
                                                 bool& changed) {
  auto target = list_and_symbols(lists, input.id, input.instruments, "name the symbols to remove in instruments");
  if (!target) return std::unexpected(std::move(target.error()));
  auto& [list, asked] = *target;
  const std::size_t before = list->symbols.size();
  std::erase_if(list->symbols,
                [&](const std::string& s) { return std::find(asked.begin(), asked.end(), s) != asked.end(); });
  // An unchanged size means that no asked symbol was there. One match is enough for success:
  // removing A and Z from A, B leaves B and does not mention Z.
  if (list->symbols.size() == before) {
    const std::string held = list->symbols.empty() ? std::string("nothing") : joined(list->symbols);
    return std::unexpected(ToolErrorInfo(
        ToolErrorCode::not_found, fmt::format("{} holds none of {} (it holds {})", list->name, joined(asked), held)));
  }
  changed = true;
  return WatchlistOutput{*list, lists};
}

// Takes the element at `from` out and puts it back at `to`, or last when `to` is past
// the end.
template <class T>
void move_to(std::vector<T>& items, std::size_t from, std::size_t to) {
  // The element is moved out before the erase, so `to` counts positions in the shortened vector.
  // Moving index 0 of A, B, C, D to 2 leaves B, C, D first and then gives B, C, A, D. The limit is
  // taken from the size after the erase, which keeps the insert position within range.
  T moved = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(to, items.size())), std::move(moved));
}

host::ToolResult<WatchlistsOutput> move_item(const protocol::WatchlistsMoveInput& input, Lists& lists, bool& changed) {
  auto at = resolve_watchlist(lists, input.id);
  if (!at) return std::unexpected(std::move(at.error()));
  // This decides what moves: a symbol within the chosen list, or, when the instrument is absent or
  // blank, the whole list among the lists. The view refers to the input's text, which must stay
  // unchanged while it is used.
  const std::string_view symbol =
      input.instrument ? core::trim_unicode_whitespace(*input.instrument) : std::string_view();
  if (!symbol.empty()) {
    Watchlist& list = lists[*at];
    auto it = std::find(list.symbols.begin(), list.symbols.end(), symbol);
    if (it == list.symbols.end())
      return std::unexpected(
          ToolErrorInfo(ToolErrorCode::not_found, fmt::format("{} does not hold {}", list.name, symbol)));
    move_to(list.symbols, static_cast<std::size_t>(it - list.symbols.begin()), input.to);
  } else {
    move_to(lists, *at, input.to);
  }
  // Written even when nothing moved: the window saves what it dragged.
  changed = true;
  return WatchlistsOutput{lists};
}

// ---- The handlers ----

// watchlists.list: the lists as they are, without the lock.
class ListHandler {
 public:
  using Input = protocol::WatchlistsListInput;
  using Output = WatchlistsOutput;
  // Takes an origin function it does not use, so that tool() can construct this handler and the
  // changing ones with the same arguments.
  ListHandler(std::shared_ptr<settings::SettingsTools> state, const settings::OriginOf&) : state_(std::move(state)) {}
  ToolFuture<Output> run(Input, ToolContext&) const { co_return Output{load_watchlists(*state_->settings)}; }
  std::optional<std::string> summary(const Output& out) const { return watchlist_count_summary(out); }

 private:
  std::shared_ptr<settings::SettingsTools> state_;
};

// A changing tool: takes the watchlists lock, loads the lists, lets `Change` check and
// change them and saves them when it says so; the lock is held to the end of the save.
template <class In, class Out, host::ToolResult<Out> (*Change)(const In&, Lists&, bool&),
          std::string (*Summary)(const Out&)>
class ChangeHandler {
 public:
  using Input = In;
  using Output = Out;
  ChangeHandler(std::shared_ptr<settings::SettingsTools> state, settings::OriginOf origin_of)
      : state_(std::move(state)), origin_of_(std::move(origin_of)) {}

  // The input is taken by value so that the coroutine owns it: the change reads it after the wait
  // for the lock, when a caller's object might be gone.
  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    // A local copy of the pointer keeps the settings and the lock alive across the suspensions,
    // whatever becomes of the handler.
    auto state = state_;
    // Read before the first co_await, so ctx is not touched after the coroutine has been
    // suspended.
    core::Origin origin = origin_of_(ctx);
    // Must come before the load. Two adds that both loaded first would each save a full set of
    // lists, and the later save would drop the earlier one's symbol. The guard is a local, so it
    // lasts until the coroutine finishes, on the error returns as well.
    auto guard = co_await state->lock.lock();
    Lists lists = load_watchlists(*state->settings);
    bool changed = false;
    // Runs without suspending and edits the local vector alone, so an error needs no undoing.
    auto out = Change(input, lists, changed);
    if (!out) co_return std::unexpected(std::move(out.error()));
    if (changed) {
      auto saved = co_await save_watchlists(*state->settings, lists, std::move(origin));
      // The output was built before the save, so a refused save has to replace it with the error;
      // otherwise the caller would be shown lists that were not stored.
      if (!saved) co_return std::unexpected(std::move(saved.error()));
    }
    co_return std::move(*out);
  }
  std::optional<std::string> summary(const Output& out) const { return Summary(out); }

 private:
  std::shared_ptr<settings::SettingsTools> state_;
  settings::OriginOf origin_of_;
};

using CreateHandler = ChangeHandler<protocol::WatchlistsCreateInput, WatchlistOutput, &create_list,
                                    &watchlist_line_summary>;
using RenameHandler = ChangeHandler<protocol::WatchlistsRenameInput, WatchlistOutput, &rename_list,
                                    &watchlist_line_summary>;
using DeleteHandler = ChangeHandler<protocol::WatchlistsDeleteInput, WatchlistsOutput, &delete_list,
                                    &watchlists_delete_summary>;
using AddHandler = ChangeHandler<protocol::WatchlistsAddInput, WatchlistOutput, &add_symbols, &watchlist_line_summary>;
using RemoveHandler = ChangeHandler<protocol::WatchlistsRemoveInput, WatchlistOutput, &remove_symbols,
                                    &watchlist_line_summary>;
using MoveHandler = ChangeHandler<protocol::WatchlistsMoveInput, WatchlistsOutput, &move_item,
                                  &watchlists_move_summary>;

// Builds one handler and hands it over as shared and const, which is why the run and summary
// members are const and keep the state of a call in locals.
template <class Handler>
std::shared_ptr<host::Tool> tool(host::ToolSpec spec, const std::shared_ptr<settings::SettingsTools>& state,
                                 const settings::OriginOf& origin_of) {
  return host::make_tool(std::move(spec), std::make_shared<const Handler>(state, origin_of));
}

}  // namespace

std::string watchlist_count_summary(const WatchlistsOutput& out) {
  return fmt::format("{} watchlist{}", out.lists.size(), plural(out.lists.size()));
}

std::string watchlist_line_summary(const WatchlistOutput& out) {
  const std::size_t n = out.list.symbols.size();
  // The escape is the middle dot between the name and the count.
  return fmt::format("{} \u00b7 {} symbol{}", out.list.name, n, plural(n));
}

std::string watchlists_delete_summary(const WatchlistsOutput& out) {
  return watchlist_count_summary(out) + " left";
}

// Gives the list names in their order after the move. Moving a symbol inside a list yields the
// same kind of line, with the names in unchanged order.
std::string watchlists_move_summary(const WatchlistsOutput& out) {
  std::vector<std::string> names;
  names.reserve(out.lists.size());
  for (const auto& list : out.lists) names.push_back(list.name);
  return joined(names);
}

std::vector<std::shared_ptr<host::Tool>> make_watchlist_tools(std::shared_ptr<settings::SettingsTools> state,
                                                              settings::OriginOf origin_of) {
  // Nothing but this pairing ties a spec to its handler: the helper accepts any spec with any
  // handler type, so a mix-up would still compile.
  return {
      tool<ListHandler>(tools::watchlists_list_spec(), state, origin_of),
      tool<CreateHandler>(tools::watchlists_create_spec(), state, origin_of),
      tool<RenameHandler>(tools::watchlists_rename_spec(), state, origin_of),
      tool<DeleteHandler>(tools::watchlists_delete_spec(), state, origin_of),
      tool<AddHandler>(tools::watchlists_add_spec(), state, origin_of),
      tool<RemoveHandler>(tools::watchlists_remove_spec(), state, origin_of),
      tool<MoveHandler>(tools::watchlists_move_spec(), state, origin_of),
  };
}

}  // namespace corvane::runtime::watchlists
