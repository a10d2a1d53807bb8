#pragma once
// The application context: every value fixed when the shell is built, checked once at
// start on a thread with an 8 MiB stack before any window exists. A text of the build
// that does not parse (version, development-server address, window-label pattern) ends
// the shell with status 101.
// Threading: built on its own thread, then read-only.
#include <compare>
#include <cstdio>
#include <functional>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // "alpha.27", empty for a release
  std::string build;  // build metadata, ignored in order
};
std::expected<SemVer, std::string> parse_semver(std::string_view text);
// Semantic-version precedence (build metadata ignored).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

// A window-label glob: "*" any run, "?" one character, "[...]" a set.
struct LabelPattern {
  std::string text;
  bool matches(std::string_view label) const;
};
std::expected<LabelPattern, std::string> compile_label_pattern(std::string_view text);

// The texts of the build that are parsed while the context is built.
struct ContextSources {
  std::string_view version = "0.2.0-alpha.27";
  std::string_view dev_url = "http://localhost:5173/";
  std::vector<std::string_view> window_patterns = {"main", "tile-*"};
};

struct AppContext {
  std::string identifier = "com.corvanechart.desktop";
  std::string product_name = "Corvane";
  SemVer version;
  std::string dev_url;
  std::vector<LabelPattern> window_patterns;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it; the
// error text of the first thing that did not parse.
std::expected<AppContext, std::string> build_context_on_big_stack(const ContextSources& sources);

// Builds the context and runs `open` with it, answering its status; when the context
// does not build, writes one line to `err` and answers 101 without calling `open`.
int run_with_context(const ContextSources& sources, std::FILE* err, const std::function<int(AppContext&)>& open);

}  // namespace corvane::desktop
