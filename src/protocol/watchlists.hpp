#pragma once
// Watchlists: the user's named lists of markets, and the inputs and outputs of the
// watchlists.* tools. Symbols are kept as the user wrote them, in the user's order; the
// store enforces the limits. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct Watchlist {
  std::string id;
  std::string name;
  std::vector<std::string> symbols;
  friend bool operator==(const Watchlist&, const Watchlist&) = default;
};
const json::Record& json_decl(json::Tag<Watchlist>);

// Takes no parameters: `{}` is its only value.
struct WatchlistsListInput {};
const json::Record& json_decl(json::Tag<WatchlistsListInput>);

// The longest name of a watchlist, in characters.
inline constexpr std::size_t kMaxWatchlistNameChars = 40;

struct WatchlistsCreateInput {
  std::string name;
  std::optional<std::vector<std::string>> symbols;
};
const json::Record& json_decl(json::Tag<WatchlistsCreateInput>);

struct WatchlistsRenameInput {
  std::string id;
  std::string name;
};
const json::Record& json_decl(json::Tag<WatchlistsRenameInput>);

struct WatchlistsDeleteInput {
  std::string id;
};
const json::Record& json_decl(json::Tag<WatchlistsDeleteInput>);

struct WatchlistsAddInput {
  std::optional<std::string> id;  // none: the first list
  std::vector<std::string> instruments;
  std::optional<std::uint32_t> at;  // none: the end
};
const json::Record& json_decl(json::Tag<WatchlistsAddInput>);

struct WatchlistsRemoveInput {
  std::optional<std::string> id;
  std::vector<std::string> instruments;
};
const json::Record& json_decl(json::Tag<WatchlistsRemoveInput>);

// A symbol within a list, or (without `instrument`) the list among the lists.
struct WatchlistsMoveInput {
  std::string id;
  std::optional<std::string> instrument;
  std::uint32_t to = 0;
};
const json::Record& json_decl(json::Tag<WatchlistsMoveInput>);

struct WatchlistsOutput {
  std::vector<Watchlist> lists;
};
const json::Record& json_decl(json::Tag<WatchlistsOutput>);

struct WatchlistOutput {
  Watchlist list;
  std::vector<Watchlist> lists;
};
const json::Record& json_decl(json::Tag<WatchlistOutput>);

}  // namespace corvane::protocol
