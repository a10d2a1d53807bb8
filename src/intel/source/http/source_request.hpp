#pragma once
// A request of a spec built for one instrument: its templates filled, the base URL and
// the path joined, the query pairs kept apart in name order, and the address the request
// is known by (the filled path and its pairs, unencoded, never with the secret). Also the
// root of a dated futures contract and the sentences of a vendor's HTTP error statuses.
// Pure functions, safe from any thread.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/instrument.hpp"
#include "intel/source/http/http_transport.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel {

// The values of {ticker}, {instrument} and {root} for one instrument.
struct Placeholders {
  std::string ticker;
  std::string instrument;
  std::string root;
};

struct SourceRequest {
  std::string address;  // "/NDX/levels?fields=a b&symbol=NDX": the key of its state
  std::string url;      // base URL and filled path, no query
  NameValues query;     // in byte order of the names, values filled
  std::string pool;
  std::uint32_t interval = 60;  // seconds between calls inside the window
  friend bool operator==(const SourceRequest&, const SourceRequest&) = default;
};

// Every "{ticker}", then "{instrument}", then "{root}" replaced as it is; other braces
// stay.
std::string fill_placeholders(std::string_view text, const Placeholders& values);

// `text` with every occurrence of each pattern replaced, one pattern after the other.
std::string replace_each(std::string_view text,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> replacements);

// The spec's base URL trimmed, its trailing "/" removed: what every path is joined to.
std::string_view base_url_of(const LevelSourceSpec& spec);

// The request of a path and query template (a request's, a conversion request's) in
// `pool`, asked every `interval` seconds or the schedule's interval.
SourceRequest build_http_request(const LevelSourceSpec& spec, std::string_view path,
                                 const std::map<std::string, std::string>& query, const Placeholders& values,
                                 std::string pool, std::optional<std::uint32_t> interval);

// The root of a dated contract with a venue: NQZ6.CME and ESH26.CME give NQ and ES
// (1 or 2 year digits after an upper-case month code, a non-empty root before it);
// NQ.CME, NQZ6 and nqz6.CME give none.
std::optional<std::string> contract_root(const core::InstrumentId& instrument);

// The sentence of an HTTP error status from the vendor, with the vendor's own message
// (trimmed, final full stops dropped) after ": " when there is one: 401 refused key,
// 403 not entitled, 404 nothing there, 429 rate limit, 5xx a problem, else "answered".
std::string http_status_text(std::string_view vendor, std::uint16_t status,
                             const std::optional<std::string>& message);

// The vendor's own words in an error answer: the text at `selector` of the body read as
// JSON; none when the body is not JSON or the text there is blank.
std::optional<std::string> vendor_error_message(std::string_view body, std::string_view selector);

}  // namespace corvane::intel
