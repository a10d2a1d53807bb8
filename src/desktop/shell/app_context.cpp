/*
 * Turns the build's texts (version, development-server address, window-label patterns) into one
 * checked AppContext, then hands it to the caller's `open`. run_with_context starts the work,
 * build_context_on_big_stack runs build_context on a separate thread and joins it, and the outcome
 * travels back through a BuildJob on the waiting thread's stack. Parsers return their error as
 * text, and the first failure ends the build. Label patterns must pass compile_label_pattern
 * before matching, because the matcher relies on closed sets.
 */
#include "desktop/shell/app_context.hpp"

#include <pthread.h>

#include <charconv>
#include <cstring>
#include <optional>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace corvane::desktop {

namespace {
bool numeric(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// Leading zeros are refused, so "0" reads as 0 but "01" fails. Digits beyond 64 bits fail through
// the from_chars error instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Checks a dot-separated list. Empty parts fail, so "a..b" and "a." are both refused; the latter
// leaves an empty part after its last dot.
bool valid_identifiers(std::string_view s, bool no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty() || id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                          std::string_view::npos)
      return false;
    if (no_leading_zero && numeric(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}
}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Build metadata is cut off before the search for '-', because it may hold dashes itself:
  // "1.0.0+a-b" has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::unexpected(fmt::format("invalid build metadata in {}", text));
    core = core.substr(0, plus);
  }
  // The first dash starts the pre-release and later ones belong to it. "1.0.0-" fails on the empty
  // list, so an empty `pre` in a parsed version means a release.
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::unexpected(fmt::format("invalid pre-release in {}", text));
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? core.find('.') : core.size();
    if (dot == std::string_view::npos) return std::unexpected(fmt::format("unexpected end of version {}", text));
    auto n = number(core.substr(0, dot));
    if (!n) return std::unexpected(fmt::format("invalid version number in {}", text));
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // With equal numbers, a release ranks above its pre-releases: true compares greater than false,
  // and two releases come out equal.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  std::string_view x = a.pre, y = b.pre;
  for (;;) {
    const auto dx = x.find('.'), dy = y.find('.');
    const std::string_view ix = x.substr(0, dx), iy = y.substr(0, dy);
    std::strong_ordering c = std::strong_ordering::equal;
    // Numeric parts without leading zeros compare by length, then by digits, which needs no
    // conversion and cannot overflow. "alpha.9" against "alpha.27": the first parts tie, then one
    // digit against two gives less. This relies on parse_semver having refused leading zeros. A
    // numeric part ranks below one with letters.
    if (numeric(ix) && numeric(iy)) c = (ix.size() <=> iy.size()) != 0 ? ix.size() <=> iy.size() : ix.compare(iy) <=> 0;
    else if (numeric(ix) != numeric(iy)) c = numeric(ix) ? std::strong_ordering::less : std::strong_ordering::greater;
    else c = ix.compare(iy) <=> 0;
    if (c != 0) return c;
    // All shared parts were equal, so the list that ends first is the lesser: "alpha" comes before
    // "alpha.1".
    if (dx == std::string_view::npos || dy == std::string_view::npos)
      return (dx == std::string_view::npos) == (dy == std::string_view::npos)
                 ? std::strong_ordering::equal
                 : (dx == std::string_view::npos ? std::strong_ordering::less : std::strong_ordering::greater);
    x = x.substr(dx + 1);
    y = y.substr(dy + 1);
  }
}

namespace {
bool glob_match(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    // Tries each possible length for the star, from nothing to the whole rest, so "tile-*" also
    // matches "tile-".
    for (std::size_t i = 0; i <= s.size(); ++i)
      if (glob_match(p.substr(1), s.substr(i))) return true;
    return false;
  }
  if (s.empty()) return false;
  if (p[0] == '?') return glob_match(p.substr(1), s.substr(1));
  if (p[0] == '[') {
    // The search starts at index 2 so that the first character of a set is always a member: "[]]"
    // matches "]". compile_label_pattern uses the same offset and guarantees that `close` is
    // found; change both together.
    const std::size_t close = p.find(']', 2);
    std::string_view set = p.substr(1, close - 1);
    bool negate = !set.empty() && set[0] == '!';
    if (negate) set.remove_prefix(1);
    bool in = false;
    for (std::size_t i = 0; i < set.size(); ++i) {
      // A dash forms a range only with a character on both sides, so in "[a-]" it stands for
      // itself.
      if (i + 2 < set.size() && set[i + 1] == '-') {
        in |= s[0] >= set[i] && s[0] <= set[i + 2];
        i += 2;
      } else {
        in |= s[0] == set[i];
      }
    }
    return in != negate && glob_match(p.substr(close + 1), s.substr(1));
  }
  return p[0] == s[0] && glob_match(p.substr(1), s.substr(1));
}
}  // namespace

bool LabelPattern::matches(std::string_view label) const { return glob_match(text, label); }

// Only an unclosed '[' makes a pattern invalid. The scan resumes after each closing bracket, so a
// '[' inside a set does not open another.
std::expected<LabelPattern, std::string> compile_label_pattern(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') continue;
    const std::size_t close = text.find(']', i + 2);
    if (close == std::string_view::npos)
      return std::unexpected(fmt::format("invalid range pattern in window label {:?}", std::string(text)));
    i = close;
  }
  return LabelPattern{std::string(text)};
}

namespace {
// Shared between the waiting thread and the build thread. `sources` is borrowed, which holds
// because the caller joins before returning.
struct BuildJob {
  const ContextSources* sources;
  std::expected<AppContext, std::string> result = std::unexpected(std::string("not built"));
};

// Thread entry point. It reports through job->result alone; the returned pointer carries nothing.
void* build_context(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  const ContextSources& src = *job->sources;
  AppContext c;
  auto url = boost::urls::parse_uri(src.dev_url);
  if (!url) {
    job->result = std::unexpected(fmt::format("invalid development server address: {}", url.error().message()));
    return nullptr;
  }
  c.dev_url = std::string(src.dev_url);
  auto version = parse_semver(src.version);
  if (!version) {
    job->result = std::unexpected(version.error());
    return nullptr;
  }
  c.version = std::move(*version);
  for (auto p : src.window_patterns) {
    auto compiled = compile_label_pattern(p);
    if (!compiled) {
      job->result = std::unexpected(compiled.error());
      return nullptr;
    }
    c.window_patterns.push_back(std::move(*compiled));
  }
  // Stored only once every text has parsed, so a partly filled context never reaches the caller.
  job->result = std::move(c);
  return nullptr;
}
}  // namespace

std::expected<AppContext, std::string> build_context_on_big_stack(const ContextSources& sources) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  BuildJob job{&sources};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  // pthread_create returns its error number instead of setting errno, which is why `rc` goes to
  // strerror. The attributes can be destroyed straight afterwards without affecting the running
  // thread.
  const int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  // The join must come before `job` is read or goes out of scope, since the other thread writes
  // into it.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

int run_with_context(const ContextSources& sources, std::FILE* err, const std::function<int(AppContext&)>& open) {
  auto context = build_context_on_big_stack(sources);
  if (!context) {
    std::fprintf(err, "[corvane-desktop] the generated application context failed during creation: %s\n",
                 context.error().c_str());
    std::fflush(err);
    return 101;
  }
  // Runs on the calling thread, after the build thread has ended; the context lives until `open`
  // returns.
  return open(*context);
}

}  // namespace corvane::desktop
