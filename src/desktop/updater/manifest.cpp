/*
 * Turns manifest text into one update record for this platform, or into an empty result when the
 * announced version is not newer. The version is compared before the packages are looked at, so an
 * old manifest is accepted whatever its package list holds. The chosen package's address is judged
 * against the endpoint's, and its signature is only carried along as text, not verified here.
 */
#include "desktop/updater/manifest.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "core/json/json.hpp"

namespace corvane::desktop {
namespace {

namespace json = core::json;

struct Endpoint {
  std::string scheme;
  bool loopback = false;
};

std::optional<Endpoint> endpoint_of(std::string_view url) {
  auto u = boost::urls::parse_absolute_uri(url);
  if (!u) return std::nullopt;
  Endpoint e;
  e.scheme = u->scheme();
  // Schemes ignore case, so they are lowered once for the plain comparisons in
  // package_url_allowed.
  for (char& c : e.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string host = u->host();
  e.loopback = host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
  return e;
}

// A missing field and one of another type give the same error; `where` is appended to it.
std::expected<std::string, std::string> text_field(const json::Object& o, std::string_view key,
                                                   std::string_view where) {
  const json::Value* v = o.find(key);
  if (!v || !v->is_string())
    return std::unexpected(fmt::format("the update manifest has no text `{}`{}", key, where));
  return v->as_string();
}

}  // namespace

bool package_url_allowed(std::string_view url, std::string_view endpoint) {
  const auto p = endpoint_of(url), e = endpoint_of(endpoint);
  // The endpoint must parse even when the package itself is on https.
  if (!p || !e) return false;
  if (p->scheme == "https") return true;
  return p->scheme == "http" && p->loopback && e->scheme == "http" && e->loopback;
}

std::expected<std::optional<UpdateRecord>, std::string> read_manifest(std::string_view text, const SemVer& own,
                                                                      std::string_view endpoint) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(fmt::format("the update manifest is not JSON: {}", parsed.error().message));
  if (!parsed->is_object()) return std::unexpected(std::string("the update manifest is not an object"));
  const auto& m = parsed->as_object();
  auto version = text_field(m, "version", "");
  if (!version) return std::unexpected(version.error());
  auto announced = parse_semver(*version);
  if (!announced) return std::unexpected(fmt::format("the update manifest's version {} is not valid", *version));
  // With own and announced both 1.4.0 the result is a success holding no record, which keeps
  // "nothing new" apart from an error.
  if (compare(*announced, own) <= 0) return std::optional<UpdateRecord>{};

  UpdateRecord u;
  u.version = *version;
  // Notes and date are optional, and a value that is not text is treated as absent.
  if (const json::Value* n = m.find("notes"); n && n->is_string()) u.notes = n->as_string();
  if (const json::Value* d = m.find("pub_date"); d && d->is_string()) u.pub_date = d->as_string();
  const json::Value* packages = m.find("packages");
  if (!packages || !packages->is_array()) return std::unexpected(std::string("the update manifest has no packages"));
  for (const auto& p : packages->as_array()) {
    // Malformed entries and those for other platforms are passed over, so they cannot block this
    // one.
    if (!p.is_object()) continue;
    const json::Value* platform = p.as_object().find("platform");
    if (!platform || !platform->is_string() || platform->as_string() != kPackagePlatform) continue;
    // The first entry for this platform decides: if its url or signature is missing or its address
    // refused, the read fails and no later entry is tried.
    auto url = text_field(p.as_object(), "url", " for its package");
    if (!url) return std::unexpected(url.error());
    auto signature = text_field(p.as_object(), "signature", " for its package");
    if (!signature) return std::unexpected(signature.error());
    if (!package_url_allowed(*url, endpoint))
      return std::unexpected(fmt::format("refusing the update package at {}: only https addresses are allowed", *url));
    u.url = std::move(*url);
    u.signature = std::move(*signature);
    return std::optional<UpdateRecord>(std::move(u));
  }
  // A newer version without a matching package is an error, not "no update".
  return std::unexpected(fmt::format("the update has no package for {}", kPackagePlatform));
}

}  // namespace corvane::desktop
