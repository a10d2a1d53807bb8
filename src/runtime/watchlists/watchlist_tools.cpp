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

std::string_view plural(std::size_t n) { return n == 1 ? "" : "s"; }

std::string joined(const std::vector<std::string>& texts) { return fmt::format("{}", fmt::join(texts, ", ")); }

// What every watchlist tool holds: the shared state and how to tell the caller.
class WatchlistHandler {
 public:
  WatchlistHandler(std::shared_ptr<settings::SettingsTools> state, settings::OriginOf origin_of)
      : state_(std::move(state)), origin_of_(std::move(origin_of)) {}

 protected:
  settings::Settings& settings() const { return *state_->settings; }

  // Takes the watchlists lock, loads the lists, lets `change` check and change them and
  // saves them when it says so; the lock is held to the end of the save.
  template <class Output, class Change>
  ToolFuture<Output> change_lists(ToolContext& ctx, Change change) const {
    auto state = state_;
    core::Origin origin = origin_of_(ctx);
    auto guard = co_await state->lock.lock();
    Lists lists = load_watchlists(*state->settings);
    bool changed = false;
    auto out = change(lists, changed);
    if (!out) co_return std::unexpected(std::move(out.error()));
    if (changed) {
      auto saved = co_await save_watchlists(*state->settings, lists, std::move(origin));
      if (!saved) co_return std::unexpected(std::move(saved.error()));
    }
    co_return std::move(*out);
  }

  std::shared_ptr<settings::SettingsTools> state_;
  settings::OriginOf origin_of_;
};

class ListHandler : public WatchlistHandler {
 public:
  using WatchlistHandler::WatchlistHandler;
  using Input = protocol::WatchlistsListInput;
  using Output = WatchlistsOutput;
  ToolFuture<Output> run(Input, ToolContext&) const { co_return Output{load_watchlists(settings())}; }
  std::optional<std::string> summary(const Output& out) const { return watchlist_count_summary(out); }
};

class CreateHandler : public WatchlistHandler {
 public:
  using WatchlistHandler::WatchlistHandler;
  using Input = protocol::WatchlistsCreateInput;
  using Output = WatchlistOutput;
  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    return change_lists<Output>(ctx, [input = std::move(input)](Lists& lists, bool& changed) -> host::ToolResult<Output> {
      auto name = check_watchlist_name(input.name, lists, std::nullopt);
      if (!name) return std::unexpected(std::move(name.error()));
      if (lists.size() >= kMaxLists)
        return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, "at most 50 watchlists: delete one first"));
      auto symbols = normalize_watchlist_symbols(input.symbols.value_or(std::vector<std::string>{}));
      if (!symbols) return std::unexpected(std::move(symbols.error()));
      if (symbols->size() > kMaxSymbols) return std::unexpected(too_many_symbols_error(*name, symbols->size()));
      Watchlist list{new_watchlist_id(*name, lists), std::move(*name), std::move(*symbols)};
      lists.push_back(list);
      changed = true;
      return Output{std::move(list), lists};
    });
  }
  std::optional<std::string> summary(const Output& out) const { return watchlist_line_summary(out); }
};

class RenameHandler : public WatchlistHandler {
 public:
  using WatchlistHandler::WatchlistHandler;
  using Input = protocol::WatchlistsRenameInput;
  using Output = WatchlistOutput;
  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    return change_lists<Output>(ctx, [input = std::move(input)](Lists& lists, bool& changed) -> host::ToolResult<Output> {
      auto at = resolve_watchlist(lists, input.id);
      if (!at) return std::unexpected(std::move(at.error()));
      Watchlist& list = lists[*at];
      // Exempting the list itself lets a change of letter case alone through.
      auto name = check_watchlist_name(input.name, lists, list.id);
      if (!name) return std::unexpected(std::move(name.error()));
      if (*name != list.name) {
        list.name = std::move(*name);
        changed = true;
      }
      return Output{list, lists};
    });
  }
  std::optional<std::string> summary(const Output& out) const { return watchlist_line_summary(out); }
};

class DeleteHandler : public WatchlistHandler {
 public:
  using WatchlistHandler::WatchlistHandler;
  using Input = protocol::WatchlistsDeleteInput;
  using Output = WatchlistsOutput;
  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    return change_lists<Output>(ctx, [input = std::move(input)](Lists& lists, bool& changed) -> host::ToolResult<Output> {
      auto at = resolve_watchlist(lists, input.id);
      if (!at) return std::unexpected(std::move(at.error()));
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(*at));
      changed = true;
      return Output{lists};
    });
  }
  std::optional<std::string> summary(const Output& out) const { return watchlists_delete_summary(out); }
};

class AddHandler : public WatchlistHandler {
 public:
  using WatchlistHandler::WatchlistHandler;
  using Input = protocol::WatchlistsAddInput;
  using Output = WatchlistOutput;
  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    return change_lists<Output>(ctx, [input = std::move(input)](Lists& lists, bool& changed) -> host::ToolResult<Output> {
      auto at = resolve_watchlist(lists, input.id);
      if (!at) return std::unexpected(std::move(at.error()));
      Watchlist& list = lists[*at];
      auto asked = normalize_watchlist_symbols(input.instruments);
      if (!asked) return std::unexpected(std::move(asked.error()));
      if (asked->empty())
        return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, "name the symbols to add in instruments"));
      // Symbols the list holds stay where they are.
      std::vector<std::string> fresh;
      for (auto& symbol : *asked)
        if (std::find(list.symbols.begin(), list.symbols.end(), symbol) == list.symbols.end())
          fresh.push_back(std::move(symbol));
      if (fresh.empty()) return Output{list, lists};
      const std::size_t total = list.symbols.size() + fresh.size();
      if (total > kMaxSymbols) return std::unexpected(too_many_symbols_error(list.name, total));
      const std::size_t where = input.at && *input.at < list.symbols.size() ? *input.at : list.symbols.size();
      list.symbols.insert(list.symbols.begin() + static_cast<std::ptrdiff_t>(where),
                          std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
      changed = true;
      return Output{list, lists};
    });
  }
  std::optional<std::string> summary(const Output& out) const { return watchlist_line_summary(out); }
};

class RemoveHandler : public WatchlistHandler {
 public:
  using WatchlistHandler::WatchlistHandler;
  using Input = protocol::WatchlistsRemoveInput;
  using Output = WatchlistOutput;
  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    return change_lists<Output>(ctx, [input = std::move(input)](Lists& lists, bool& changed) -> host::ToolResult<Output> {
      auto at = resolve_watchlist(lists, input.id);
      if (!at) return std::unexpected(std::move(at.error()));
      Watchlist& list = lists[*at];
      auto asked = normalize_watchlist_symbols(input.instruments);
      if (!asked) return std::unexpected(std::move(asked.error()));
      if (asked->empty())
        return std::unexpected(
            ToolErrorInfo(ToolErrorCode::invalid_input, "name the symbols to remove in instruments"));
      const std::size_t before = list.symbols.size();
      std::erase_if(list.symbols, [&](const std::string& s) {
        return std::find(asked->begin(), asked->end(), s) != asked->end();
      });
      if (list.symbols.size() == before) {
        const std::string held = list.symbols.empty() ? std::string("nothing") : joined(list.symbols);
        return std::unexpected(ToolErrorInfo(
            ToolErrorCode::not_found, fmt::format("{} holds none of {} (it holds {})", list.name, joined(*asked), held)));
      }
      changed = true;
      return Output{list, lists};
    });
  }
  std::optional<std::string> summary(const Output& out) const { return watchlist_line_summary(out); }
};

class MoveHandler : public WatchlistHandler {
 public:
  using WatchlistHandler::WatchlistHandler;
  using Input = protocol::WatchlistsMoveInput;
  using Output = WatchlistsOutput;
  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    return change_lists<Output>(ctx, [input = std::move(input)](Lists& lists, bool& changed) -> host::ToolResult<Output> {
      auto at = resolve_watchlist(lists, input.id);
      if (!at) return std::unexpected(std::move(at.error()));
      const std::string_view symbol =
          input.instrument ? core::trim_unicode_whitespace(*input.instrument) : std::string_view();
      if (!symbol.empty()) {
        Watchlist& list = lists[*at];
        auto it = std::find(list.symbols.begin(), list.symbols.end(), symbol);
        if (it == list.symbols.end())
          return std::unexpected(
              ToolErrorInfo(ToolErrorCode::not_found, fmt::format("{} does not hold {}", list.name, symbol)));
        const std::size_t to = std::min<std::size_t>(input.to, list.symbols.size() - 1);
        std::string moved = std::move(*it);
        list.symbols.erase(it);
        list.symbols.insert(list.symbols.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
      } else {
        const std::size_t to = std::min<std::size_t>(input.to, lists.size() - 1);
        Watchlist moved = std::move(lists[*at]);
        lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(*at));
        lists.insert(lists.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
      }
      // Written even when nothing moved: the window saves what it dragged.
      changed = true;
      return Output{lists};
    });
  }
  std::optional<std::string> summary(const Output& out) const { return watchlists_move_summary(out); }
};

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
  return fmt::format("{} \u00b7 {} symbol{}", out.list.name, n, plural(n));
}

std::string watchlists_delete_summary(const WatchlistsOutput& out) {
  return watchlist_count_summary(out) + " left";
}

std::string watchlists_move_summary(const WatchlistsOutput& out) {
  std::vector<std::string> names;
  names.reserve(out.lists.size());
  for (const auto& list : out.lists) names.push_back(list.name);
  return joined(names);
}

std::vector<std::shared_ptr<host::Tool>> make_watchlist_tools(std::shared_ptr<settings::SettingsTools> state,
                                                              settings::OriginOf origin_of) {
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
