// The check of a whole level-source spec: every problem as one sentence, in the order of
// the steps below, so that one spec always gives the same list.
#include <cmath>
#include <set>
#include <span>

#include <fmt/format.h>

#include "core/generated_id.hpp"
#include "core/text.hpp"
#include "core/time_zone.hpp"
#include "intel/source/select/selector.hpp"
#include "intel/source/spec/level_source_spec.hpp"
#include "intel/source/spec/time_of_day.hpp"

namespace corvane::intel {

namespace {

// A spec must carry exactly this number; older and newer ones are both reported.
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMinInterval = 5;
// The placeholders allowed in request paths, query values and the conversion request. The list is
// also printed in the error message, so a name added here shows up there.
constexpr std::string_view kRequestNames[] = {"ticker", "instrument", "root"};
// History paths have their own set: `{date}` is known only here, while `{instrument}` and `{root}`
// are not.
constexpr std::string_view kHistoryNames[] = {"ticker", "package", "endpoint", "request", "date"};
constexpr std::string_view kWindowForm = "schedule.window: a session (us_rth), or a start and an end (HH:MM)";

using Problems = std::vector<std::string>;

bool blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

// Narrower than HTTP itself, which also permits some punctuation. Spaces, colons and line breaks
// are refused, so a name cannot spill into the value or the next line.
bool is_header_name(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// One to 40 characters, with the first a lower case letter. The emptiness test must come first,
// because `front()` on an empty view is undefined.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 40 || id.front() < 'a' || id.front() > 'z') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Only this machine may be asked over plain http; the host is taken apart as a browser
// would not (the port is cut at the last ":"), which refuses more, never less.
bool this_machine(std::string_view url) {
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    host = authority.substr(1, authority.find(']') == std::string_view::npos ? std::string_view::npos
                                                                              : authority.find(']') - 1);
    return host == "::1";
  }
  const auto colon = authority.rfind(':');
  host = colon == std::string_view::npos ? authority : authority.substr(0, colon);
  return host == "localhost" || host == "127.0.0.1";
}

// Walks the text from brace to brace and reports each unknown name, so one template can add
// several problems. A `}` with no `{` before it is ordinary text.
void check_placeholders(std::string_view label, std::string_view text, std::span<const std::string_view> names,
                        Problems& out) {
  std::size_t from = 0;
  while (true) {
    const auto open = text.find('{', from);
    if (open == std::string_view::npos) return;
    const auto close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      // After an unclosed brace there is nothing left to pair, so the scan ends. The doubled brace
      // in the format string prints a single one.
      out.push_back(fmt::format("{}: an unclosed {{ in {}", label, text));
      return;
    }
    // For "/{tick}/x", `open` is 1 and `close` is 6, so the name is the 4 characters from position
    // 2, "tick". The match is exact: `{Ticker}` and `{ ticker }` are unknown.
    const auto name = text.substr(open + 1, close - open - 1);
    bool known = false;
    for (auto n : names) known = known || n == name;
    if (!known) {
      std::string allowed;
      // Builds the hint for the message, such as "{ticker}, {instrument}, {root}"; the separator
      // is left out before the first name.
      for (auto n : names) allowed += (allowed.empty() ? "{" : ", {") + std::string(n) + "}";
      out.push_back(fmt::format("{}: unknown {{{}}} in {} (use {})", label, name, text, allowed));
    }
    from = close + 1;
  }
}

void check_selector(std::string_view label, std::string_view selector, Problems& out) {
  // The selector is parsed only for its error; the parsed form is dropped.
  if (auto parsed = Selector::parse(selector); !parsed) out.push_back(fmt::format("{}: {}", label, parsed.error().to_string()));
}

// An absent interval passes, since it means a default applies. A given one must be 5 or more, so 0
// is reported as well.
void check_interval(std::string_view label, const std::optional<std::uint32_t>& every, Problems& out) {
  if (every && *every < kMinInterval) out.push_back(fmt::format("{}: at least {}", label, kMinInterval));
}

void check_path(std::string_view label, std::string_view path, Problems& out) {
  if (path.empty() || path.front() != '/') out.push_back(fmt::format("{} must start with /", label));
}

void check_query(std::string_view label, const std::map<std::string, std::string>& query, Problems& out) {
  // Only the values are templates; braces in a parameter name are not examined.
  for (const auto& [key, value] : query) check_placeholders(label, value, kRequestNames, out);
}

// Stricter than the running code, which falls back to New York for an unknown zone. Reporting it
// here keeps a misspelt zone from quietly shifting the window or the quota day.
bool known_zone(const std::string& name) { return core::ExchangeTz::find(name).has_value(); }

void check_convert(const std::string& label, const ConvertSpec& convert, Problems& out) {
  const std::string c = label + ".convert";
  if (const auto* r = std::get_if<ConvertRatio>(&convert)) {
    // Written as a negated conjunction so that NaN, infinity, zero and negative ratios all fail
    // the same test. An additive, in the branches below, may be zero or negative but must be
    // finite.
    if (!(std::isfinite(r->ratio) && r->ratio > 0)) out.push_back(c + ": the ratio must be positive");
  } else if (const auto* a = std::get_if<ConvertAdditive>(&convert)) {
    if (!std::isfinite(a->additive)) out.push_back(c + ": the additive must be finite");
  } else if (const auto* f = std::get_if<ConvertAffine>(&convert)) {
    if (!(std::isfinite(f->multiplier) && f->multiplier > 0 && std::isfinite(f->additive)))
      out.push_back(c + ": the multiplier must be positive and both finite");
  } else {
    // The last branch takes whatever is left, and `std::get` throws if that is not a
    // ConvertRequest. A new kind of conversion needs its own branch above.
    const auto& req = std::get<ConvertRequest>(convert);
    check_path(c + ".path", req.path, out);
    check_placeholders(c + ".path", req.path, kRequestNames, out);
    check_query(c + ".query", req.query, out);
    check_selector(c + ".multiplier", req.multiplier, out);
    if (req.additive) check_selector(c, *req.additive, out);
    if (req.contract) check_selector(c, *req.contract, out);
    check_interval(c + ".everySeconds", req.every_seconds, out);
  }
}

void check_instruments(const LevelSourceSpec& spec, Problems& out) {
  if (spec.instruments.empty()) out.push_back("instruments: name at least one (root NQ \u2192 ticker NDX)");
  std::set<std::string> roots;
  for (std::size_t i = 0; i < spec.instruments.size(); ++i) {
    const auto& m = spec.instruments[i];
    const std::string label = fmt::format("instruments[{}]", i);
    if (blank(m.root) || blank(m.ticker)) out.push_back(label + ": root and ticker are required");
    // Roots are compared trimmed and in upper case, so "NQ" and " nq" clash. Blank roots are
    // entered too: a second blank one is reported both as missing and as mapped twice.
    if (!roots.insert(core::ascii_upper(core::trim_unicode_whitespace(m.root))).second)
      out.push_back(fmt::format("{}: {} is mapped twice", label, m.root));
    if (m.convert) check_convert(label, *m.convert, out);
  }
}

void check_requests(const LevelSourceSpec& spec, Problems& out) {
  if (spec.requests.empty()) out.push_back("requests: at least one");
  std::set<std::string> ids;
  // Declared outside the loop, so the check for repeated fields spans all requests, not just one.
  std::set<std::string> field_keys;
  for (std::size_t i = 0; i < spec.requests.size(); ++i) {
    const auto& r = spec.requests[i];
    const std::string label = fmt::format("requests[{}]", i);
    // Ids are compared as written, with no trimming or case folding. A blank id is reported but
    // not stored in the set.
    if (blank(r.id) || ids.contains(r.id)) out.push_back(label + ": a unique id is required");
    if (!blank(r.id)) ids.insert(r.id);
    // The slug, not the raw text, decides whether two packages are the same, and a name whose slug
    // comes out empty counts as missing.
    const std::string package = core::slugify(r.package);
    if (package.empty()) out.push_back(label + ": package is required (the vendor's product name)");
    check_path(label + ".path", r.path, out);
    check_placeholders(label + ".path", r.path, kRequestNames, out);
    check_query(label + ".query", r.query, out);
    check_interval(label + ".everySeconds", r.every_seconds, out);
    if (r.as_of) check_selector(label + ".asOf", r.as_of->path, out);
    if (r.spot) check_selector(label + ".spot", *r.spot, out);
    if (r.fields.empty() && !r.items) out.push_back(label + ": map at least one field (or items) of the response to a level");
    for (std::size_t j = 0; j < r.fields.size(); ++j) {
      const auto& f = r.fields[j];
      const std::string fl = fmt::format("{}.fields[{}]", label, j);
      // A blank name is reported once and kept out of `field_keys`. Otherwise the key is slug, dot
      // and the verbatim field name, so two requests of one package may not map the same field,
      // while different packages may.
      if (blank(f.field)) {
        out.push_back(fl + ": the vendor's field name is required");
      } else if (!field_keys.insert(package + "." + f.field).second) {
        out.push_back(fmt::format("{}: {} is mapped twice in package {}", fl, f.field, r.package));
      }
      if (f.path) check_selector(fl, *f.path, out);
      // An offset is relative to the underlying's price, which comes from the `spot` selector of
      // the same request.
      if (f.unit == ValueUnit::offset && !r.spot) out.push_back(fl + ": an offset needs the request's spot");
      if ((f.scale && !std::isfinite(*f.scale)) || (f.offset && !std::isfinite(*f.offset)))
        out.push_back(fl + ": scale and offset must be finite");
    }
    // The names of list items are known only from an answer, so they cannot be checked for repeats
    // against `field_keys`; only the selectors and the unit are checked.
    if (r.items) {
      const std::string il = label + ".items";
      check_selector(il, r.items->path, out);
      check_selector(il, r.items->field, out);
      check_selector(il, r.items->price, out);
      if (r.items->label) check_selector(il, *r.items->label, out);
      if (r.items->unit == ValueUnit::offset && !r.spot) out.push_back(il + ": an offset needs the request's spot");
    }
  }
}

void check_window(const WindowSpec& w, Problems& out) {
  // A session excludes both bounds, and without a session both are needed; either mistake gives
  // the same message.
  if (w.session) {
    if (w.start || w.end) out.push_back(std::string(kWindowForm));
  } else if (w.start && w.end) {
    const auto start = parse_hhmm(*w.start);
    const auto end = parse_hhmm(*w.end);
    // Equal bounds are refused here although `contains` would read them as the whole day; a spec
    // that wants that leaves the window out. An end before the start is allowed and means a range
    // over midnight.
    if (!start || !end || *start == *end) out.push_back("schedule.window: start and end as HH:MM, not equal");
  } else {
    out.push_back(std::string(kWindowForm));
  }
  // Checked whichever form the window has, even beside a session, where the zone has no effect.
  if (w.time_zone && !known_zone(*w.time_zone))
    out.push_back("schedule.window.timeZone: unknown time zone " + *w.time_zone);
}

void check_history(const HistoryApiSpec& h, Problems& out) {
  check_path("history.path", h.path, out);
  check_placeholders("history.path", h.path, kHistoryNames, out);
  if (h.link) check_selector("history.link", *h.link, out);
  if (h.days_back == 0) out.push_back("history.daysBack: at least 1");
  if (h.daily_cap == 0) out.push_back("history.dailyCap: at least 1");
  for (std::size_t i = 0; i < h.tickers.size(); ++i)
    if (blank(h.tickers[i].ticker) || blank(h.tickers[i].instrument))
      out.push_back(fmt::format("history.tickers[{}]: ticker and instrument are required", i));
}

}  // namespace

// Appends problems without stopping at the first, so one call reports all that these steps find.
// An empty list means none was found; the spec itself is not changed.
std::vector<std::string> LevelSourceSpec::validate() const {
  Problems out;
  if (version != kVersion)
    out.push_back(fmt::format("version {} is not supported (this build reads version {})", version, kVersion));
  if (!valid_id(id)) out.push_back("id: lower case letters, digits and -, starting with a letter (acme-levels)");
  if (blank(name)) out.push_back("name is required");
  if (blank(vendor)) out.push_back("vendor is required");

  // The trimmed view is used for this check only; `base_url` keeps its surrounding white space.
  const auto url = core::trim_unicode_whitespace(base_url);
  if (!url.starts_with("https://") && !(url.starts_with("http://") && this_machine(url))) {
    out.push_back("baseUrl must be https:// (plain http:// only to this machine)");
  } else if (url.find_first_of("?#") != std::string_view::npos) {
    // Request paths are appended to the base, so after a `?` or `#` they would no longer be part
    // of the path.
    out.push_back("baseUrl takes no query or fragment: put parameters on the requests");
  }

  if (auth) {
    if (blank(auth->name)) {
      // The character rule applies only when the secret goes in a header; for other placements the
      // name just has to be non-blank.
      out.push_back("auth.name is required (the header or parameter the secret goes in)");
    } else if (auth->in == AuthPlacement::header && !is_header_name(core::trim_unicode_whitespace(auth->name))) {
      out.push_back(fmt::format("auth.name {} is not a header name", auth->name));
    }
  }

  for (const auto& [header, value] : headers) {
    // Unlike `auth->name`, header names are not trimmed, so a stray space is reported.
    if (!is_header_name(header)) out.push_back(fmt::format("header {} is not a header name", header));
    const auto lower = core::ascii_lower(header);
    // "authorization" must match whole, the other words anywhere in the name: "X-Api-Key" becomes
    // "x-api-key" and is caught by "api-key". The message gives the header name but not its value,
    // which may be the secret.
    if (lower == "authorization" || lower.find("api-key") != std::string::npos ||
        lower.find("apikey") != std::string::npos || lower.find("token") != std::string::npos)
      out.push_back(fmt::format("header {}: the secret belongs in auth (kept in the keyring), not in the spec", header));
    // A line break inside a value would end the header and begin another in an HTTP/1 request.
    if (value.find_first_of("\r\n") != std::string::npos) out.push_back(fmt::format("header {}: one line only", header));
  }

  check_instruments(*this, out);
  check_requests(*this, out);
  // Tested directly because this interval is a plain number with a default, unlike the optional
  // ones that check_interval takes.
  if (schedule.every_seconds < kMinInterval)
    out.push_back(fmt::format("schedule.everySeconds: at least {}", kMinInterval));
  check_interval("schedule.offHoursEverySeconds", schedule.off_hours_every_seconds, out);
  if (schedule.window) check_window(*schedule.window, out);
  // Without this report a mistyped time would go unnoticed, since quota_day treats it as midnight.
  if (limits.reset_at && !parse_hhmm(*limits.reset_at)) out.push_back("limits.resetAt: HH:MM");
  if (limits.time_zone && !known_zone(*limits.time_zone))
    out.push_back("limits.timeZone: unknown time zone " + *limits.time_zone);
  // Both ends are allowed: 100 and 60000 pass, 99 and 60001 do not.
  if (limits.timeout_ms && (*limits.timeout_ms < 100 || *limits.timeout_ms > 60000))
    out.push_back("limits.timeoutMs: between 100 and 60000");
  if (limits.error_message) check_selector("limits.errorMessage", *limits.error_message, out);
  if (history) check_history(*history, out);
  return out;
}

}  // namespace corvane::intel
