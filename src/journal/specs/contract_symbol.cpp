/*
 * Reads typed contract texts and turns the result into instrument ids. read_symbol upper-cases the
 * text, splits it on white space and strips the first piece to letters and digits; month and year
 * then come from a second piece such as "12-25" or, failing that, from the end of the first piece
 * through compact. parse_contract_symbol and contract_symbol_root share this reading, with and
 * without a reference year. parse_futures_contract_symbol goes the other way, from the parts to an
 * id.
 */
#include "journal/specs/contract_symbol.hpp"

#include <charconv>
#include <vector>

#include "core/contract_code.hpp"
#include "core/futures_roots.hpp"
#include "core/unicode_space.hpp"

namespace corvane::journal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Steps by whole UTF-8 characters so that multi-byte spaces split too. The pieces are views into
// `text`, which must outlive them.
std::vector<std::string_view> split_on_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  // npos means no piece is open, so a run of spaces yields no empty piece.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = core::utf8_char_length(text, pos);
    if (core::is_unicode_space(text, pos, len)) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += len;
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

// Digits only after an optional sign; `allow_minus` for the year.
std::optional<std::int32_t> read_int(std::string_view s, bool allow_minus) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    // The sign is taken off by hand because from_chars accepts no leading plus; a second sign then
    // fails the digit check.
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  if (negative) v = -v;
  // Checked after the sign is applied, since the negative range reaches one further.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

bool known_root(std::string_view root) { return core::futures_root_lookup(root) != nullptr; }

std::int32_t one_digit_year(std::int32_t reference, int digit) {
  // Rounds down for negative years too: -5 gives the decade -10, where plain division would give
  // 0.
  const std::int32_t decade = (reference >= 0 ? reference / 10 : (reference - 9) / 10) * 10;
  std::int32_t year = decade + digit;
  if (year < reference - 2) year += 10;
  return year;
}

// Without a reference year a one-digit year stays unresolved (0).
ContractSymbol compact(const std::string& candidate, std::optional<std::int32_t> reference) {
  if (const auto parts = core::split_contract_code(candidate);
      parts && !parts->root.empty() && parts->year_digits.size() <= 4) {
    std::string root(parts->root);
    // A whole candidate that is itself a known root stays undated, unless the shorter root is
    // known as well.
    if (known_root(root) || !known_root(candidate)) {
      const std::size_t n = parts->year_digits.size();
      // Relies on split_contract_code giving at least one digit; four at most cannot overflow.
      const std::int32_t value = *read_int(parts->year_digits, false);
      std::int32_t year = value;
      if (n == 1) year = reference ? one_digit_year(*reference, value) : 0;
      if (n == 2) year = 2000 + value;
      // The split counts months from 1, ContractSymbol from 0.
      return {std::move(root), parts->month - 1, year};
    }
  }
  return {candidate, std::nullopt, 0};
}

std::optional<ContractSymbol> read_symbol(std::string_view text, std::optional<std::int32_t> reference_year) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::vector<std::string_view> pieces = split_on_space(upper);
  if (pieces.empty()) return std::nullopt;
  std::string candidate;
  for (char c : pieces[0]) {
    if (is_alnum(c)) candidate.push_back(c);
  }
  if (candidate.empty()) return std::nullopt;

  if (pieces.size() >= 2) {
    const std::string_view second = pieces[1];
    // "NQ 12-25" gives month index 11 and year 2025. A second piece that does not read this way is
    // ignored and the first piece decides alone.
    if (const std::size_t dash = second.find('-'); dash != std::string_view::npos) {
      const std::optional<std::int32_t> month = read_int(second.substr(0, dash), false);
      const std::optional<std::int32_t> year = read_int(second.substr(dash + 1), true);
      if (month && year && *month >= 1 && *month <= 12) {
        return ContractSymbol{candidate, static_cast<unsigned>(*month - 1),
                              *year < 100 ? *year + 2000 : *year};
      }
    }
  }
  return compact(candidate, reference_year);
}

}  // namespace

std::optional<ContractSymbol> parse_contract_symbol(std::string_view text, std::int32_t reference_year) {
  return read_symbol(text, reference_year);
}

std::optional<ContractRoot> contract_symbol_root(std::string_view text) {
  // A one-digit year stays 0 here, which does no harm as only the root and the presence of a month
  // are passed on.
  auto read = read_symbol(text, std::nullopt);
  if (!read) return std::nullopt;
  return ContractRoot{std::move(read->root), read->month.has_value()};
}

core::InstrumentId parse_futures_contract_symbol(const ContractSymbol& symbol) {
  std::string text = symbol.root;
  const core::FuturesRoot* entry = core::futures_root_lookup(symbol.root);
  if (entry && symbol.month) {
    // The second modulo keeps the digit in 0..9 for negative years: -3 gives 7.
    const int digit = ((symbol.year % 10) + 10) % 10;
    text.push_back(core::month_code(*symbol.month + 1));
    text.push_back(static_cast<char>('0' + digit));
    text.push_back('.');
    text.append(entry->exchange);
  }
  if (auto id = core::InstrumentId::from_str(text)) return *std::move(id);
  return *core::InstrumentId::from_str("UNKNOWN");
}

}  // namespace corvane::journal
