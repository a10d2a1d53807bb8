#pragma once
// Full-text search over notes and analyst transcripts (the `search_fts`
// index, which only triggers write). The user's words are searched as plain
// words: each becomes a quoted phrase, so none acts as an operator, column
// filter or prefix mark; the porter stemmer applies to them as to the text.
//
// Threading: a cheap handle over a Store, safe from any thread. A search
// blocks on one pooled connection: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct FtsHit {
  std::string kind;
  std::string ref_id;
  std::string title;
  // An excerpt of the body, matched tokens in [brackets], "…" where cut.
  std::string snippet;
  double rank = 0;  // smaller is better
};

// The match expression of a user's text: every piece between Unicode white
// space as a quoted FTS5 string (inner quotes doubled), joined by spaces;
// empty when no piece is left.
std::string fts_match_expression(std::string_view query);

class SearchRepo {
 public:
  explicit SearchRepo(Store store) : store_(std::move(store)) {}

  // Best first; rows of `kind` only when given. An empty query answers an
  // empty list without touching the database.
  StoreResult<std::vector<FtsHit>> search(std::string_view query, std::optional<std::string_view> kind,
                                          std::uint32_t limit) const;

 private:
  Store store_;
};

}  // namespace corvane::store
