/*
 * Turns a spec's path and query templates into a request for one instrument, reads a contract's
 * root out of its symbol, and words a vendor's error answers. `build_http_request` fills the
 * templates through `fill_placeholders` and joins the path to `base_url_of`. The functions keep no
 * state between calls.
 */
#include "intel/source/http/source_request.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "intel/source/select/selector.hpp"

namespace corvane::intel {

namespace {

bool is_month_code(char c) { return std::string_view("FGHJKMNQUVXZ").find(c) != std::string_view::npos; }

}  // namespace

// The patterns run in order over the same string, so a value put in for an earlier pattern is
// itself searched for the later ones. No pattern may be empty: it would match at every position
// and the loop would not end.
std::string replace_each(std::string_view text,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> replacements) {
  std::string out(text);
  for (const auto& [from, to] : replacements) {
    std::size_t at = 0;
    while ((at = out.find(from, at)) != std::string::npos) {
      out.replace(at, from.size(), to);
      // Steps over the inserted text, so a value that contains its own pattern is not replaced
      // endlessly.
      at += to.size();
    }
  }
  return out;
}

std::string fill_placeholders(std::string_view text, const Placeholders& values) {
  return replace_each(text, {{"{ticker}", values.ticker}, {"{instrument}", values.instrument}, {"{root}", values.root}});
}

// The view points into `spec.base_url`, so the spec has to outlive it.
std::string_view base_url_of(const LevelSourceSpec& spec) {
  std::string_view base = core::trim_unicode_whitespace(spec.base_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

SourceRequest build_http_request(const LevelSourceSpec& spec, std::string_view path,
                                 const std::map<std::string, std::string>& query, const Placeholders& values,
                                 std::string pool, std::optional<std::uint32_t> interval) {
  SourceRequest out;
  const std::string filled = fill_placeholders(path, values);
  out.address = filled;
  for (const auto& [name, value] : query) {
    out.query.emplace_back(name, fill_placeholders(value, values));
    // The pair has already been added, so a size of 1 marks the first: two pairs give
    // `/p?a=1&b=2`.
    out.address += out.query.size() == 1 ? '?' : '&';
    out.address += name;
    out.address += '=';
    out.address += out.query.back().second;
  }
  out.url = std::string(base_url_of(spec)) + filled;
  out.pool = std::move(pool);
  out.interval = interval.value_or(spec.schedule.every_seconds);
  return out;
}

// Counts the digits from the end, then wants a month code and at least one character before it.
// ESH26 has 2 digits and 5 characters, so the month is at index 2 and the root is the first 2
// characters; Z6 is shorter than 1 + 2 and gives none.
std::optional<std::string> contract_root(const core::InstrumentId& instrument) {
  if (!instrument.venue()) return std::nullopt;
  const std::string_view symbol = instrument.symbol();
  std::size_t digits = 0;
  while (digits < symbol.size() && symbol[symbol.size() - 1 - digits] >= '0' &&
         symbol[symbol.size() - 1 - digits] <= '9')
    ++digits;
  if (digits < 1 || digits > 2 || symbol.size() < digits + 2) return std::nullopt;
  const std::size_t month = symbol.size() - digits - 1;
  if (!is_month_code(symbol[month])) return std::nullopt;
  return std::string(symbol.substr(0, month));
}

std::string http_status_text(std::string_view vendor, std::uint16_t status, const std::optional<std::string>& message) {
  std::string detail;
  if (message) {
    std::string_view text = core::trim_unicode_whitespace(*message);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    // The sentences below add their own full stop, so `No data.` ends a 404 as `(404): No data.`
    // with a single one.
    detail = ": " + std::string(text);
  }
  switch (status) {
    case 401:
      return fmt::format("{} refused the key (401){}. Change it in Settings \u203a Connections.", vendor, detail);
    case 403:
      return fmt::format("{} says this account is not entitled to it (403){}.", vendor, detail);
    case 404:
      return fmt::format("{} has nothing there (404){}.", vendor, detail);
    case 429:
      return fmt::format("{} is rate limiting the requests (429){}.", vendor, detail);
    default:
      break;
  }
  if (status >= 500 && status <= 599) return fmt::format("{} had a problem ({}){}.", vendor, status, detail);
  return fmt::format("{} answered {}{}.", vendor, status, detail);
}

}  // namespace corvane::intel

namespace corvane::intel {

// The text is returned untrimmed; only the test for blankness trims it.
std::optional<std::string> vendor_error_message(std::string_view body, std::string_view selector) {
  auto json = core::json::parse(body);
  if (!json) return std::nullopt;
  const auto* found = select_path(selector, *json);
  if (!found) return std::nullopt;
  auto text = json_value_text(*found);
  if (core::trim_unicode_whitespace(text).empty()) return std::nullopt;
  return text;
}

}  // namespace corvane::intel
