/*
 * Runs full-text searches over the FTS5 table that the schema's triggers fill. User input is first
 * rewritten into quoted terms, then bound as a parameter, and the matching rows are decoded
 * through Row into hits, best match first.
 */
#include "store/search_repo.hpp"

#include "core/unicode_space.hpp"

namespace corvane::store {

// Quoting each word makes FTS5 operators such as OR, * or a colon plain text. Inner quotes are
// doubled, so say "hi" becomes "say" """hi""". Terms joined by spaces must all match.
std::string fts_match_expression(std::string_view query) {
  std::string out;
  std::size_t pos = 0;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : piece) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
    piece.clear();
  };
  while (pos < query.size()) {
    const std::size_t len = core::utf8_char_length(query, pos);
    if (core::is_unicode_space(query, pos, len)) {
      flush();
    } else {
      piece.append(query.substr(pos, len));
    }
    pos += len;
  }
  flush();
  return out;
}

StoreResult<std::vector<FtsHit>> SearchRepo::search(std::string_view query, std::optional<std::string_view> kind,
                                                    std::uint32_t limit) const {
  const std::string match = fts_match_expression(query);
  // FTS5 rejects an empty expression as a syntax error, so a blank query returns no hits instead.
  if (match.empty()) return std::vector<FtsHit>{};
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // A NULL ?2 switches the kind filter off. Better matches have lower ranks, hence the ascending
  // order; snippet column 3 is body, counted from 0.
  auto stmt = (*conn)->prepare_cached(
      "SELECT kind, ref_id, title, snippet(search_fts, 3, '[', ']', '\u2026', 12), rank FROM search_fts "
      "WHERE search_fts MATCH ?1 AND (?2 IS NULL OR kind = ?2) ORDER BY rank LIMIT ?3");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {match, kind, static_cast<std::int64_t>(limit)}, [](const Row& r) -> StoreResult<FtsHit> {
    FtsHit h;
    auto kind = r.text(0);
    if (!kind) return std::unexpected(std::move(kind).error());
    h.kind = std::move(*kind);
    auto ref = r.text(1);
    if (!ref) return std::unexpected(std::move(ref).error());
    h.ref_id = std::move(*ref);
    auto title = r.text(2);
    if (!title) return std::unexpected(std::move(title).error());
    h.title = std::move(*title);
    auto snippet = r.text(3);
    if (!snippet) return std::unexpected(std::move(snippet).error());
    h.snippet = std::move(*snippet);
    auto rank = r.real(4);
    if (!rank) return std::unexpected(std::move(rank).error());
    h.rank = *rank;
    return h;
  });
}

}  // namespace corvane::store
