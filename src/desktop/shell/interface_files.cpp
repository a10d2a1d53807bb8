/*
 * Finds embedded interface files, unpacks them and answers requests for them.
 * `answer_interface_request` turns the path into a key, tries a few candidates with `find`, and
 * has `get` decompress the first hit; the main page also gets a policy built from `hashes_for`.
 * `file_slots` and `find` must agree on hash, mask and probe step, or stored keys are not found.
 */
#include "desktop/shell/interface_files.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "desktop/shell/policy.hpp"

namespace corvane::desktop {

std::vector<std::uint32_t> file_slots(std::span<const std::string_view> keys) {
  // Three keys need at least six slots, so `n` goes 2, 4, 8. At least half the slots stay empty,
  // which ends every probe.
  std::size_t n = 2;
  while (n < 2 * keys.size()) n *= 2;
  std::vector<std::uint32_t> slots(n, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t at = file_key_hash(keys[i]) & (n - 1);
    while (slots[at] != 0) at = (at + 1) & (n - 1);
    slots[at] = static_cast<std::uint32_t>(i + 1);
  }
  return slots;
}

const EmbeddedFile* InterfaceFiles::find(std::string_view key) const {
  const auto& slots = table_->slots;
  // An empty slot array would make the mask below wrap around to the largest value.
  if (slots.empty()) return nullptr;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = file_key_hash(key) & mask;; at = (at + 1) & mask) {
    const std::uint32_t s = slots[at];
    if (s == 0) return nullptr;
    const EmbeddedFile& f = table_->files[s - 1];
    // Different keys can share a probe run, so the full key decides, not the hash.
    if (f.key == key) return &f;
  }
}

std::optional<std::string> InterfaceFiles::get(std::string_view key) const {
  const EmbeddedFile* f = find(key);
  if (!f) return std::nullopt;
  std::string out(f->original_size, '\0');
  std::size_t size = out.size();
  // `size` goes in as the buffer's capacity and comes out as the bytes written; a shorter result
  // is refused too.
  if (BrotliDecoderDecompress(f->size, f->data, &size, reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != f->original_size)
    return std::nullopt;
  return out;
}

std::vector<std::string_view> InterfaceFiles::hashes_for(std::string_view page) const {
  std::vector<std::string_view> out(table_->script_hashes.begin(), table_->script_hashes.end());
  for (const auto& p : table_->page_hashes)
    if (p.key == page) out.push_back(p.hash);
  return out;
}

namespace {
std::string_view content_type(std::string_view key) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},         {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},           {".map", "application/json"}, {".json", "application/json"},
      {".svg", "image/svg+xml"},      {".png", "image/png"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},       {".mp3", "audio/mpeg"},
  };
  for (const auto& k : kinds)
    if (key.ends_with(k.ext)) return k.type;
  return "application/octet-stream";
}

// Cuts the query and fragment, then folds separators: "a\b//c/?x=1" becomes "/a/b/c", and an empty
// path becomes "/".
std::string key_form(std::string_view path) {
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  std::string key = "/";
  for (char c : path) {
    const char d = c == '\\' ? '/' : c;
    if (d == '/' && key.back() == '/') continue;
    key += d;
  }
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}
}  // namespace

std::optional<InterfaceAnswer> answer_interface_request(const InterfaceFiles& files, std::string_view path,
                                                        std::string_view nonce) {
  constexpr std::string_view kPage = "/index.html";
  const std::string key = key_form(path);
  // For "/docs" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The root
  // drops its slash in the third to avoid "//index.html".
  const std::string tries[] = {key, key + ".html", (key == "/" ? std::string() : key) + "/index.html",
                               std::string(kPage)};
  for (const auto& k : tries) {
    if (!files.find(k)) continue;
    auto body = files.get(k);
    // An entry that exists but fails to unpack ends the request; later candidates are not tried.
    if (!body) return std::nullopt;
    InterfaceAnswer a{k, std::move(*body), std::string(content_type(k)), std::nullopt};
    // Tests the key that matched, so the page carries its policy when served as the fallback too.
    if (k == kPage) {
      const auto hashes = files.hashes_for(k);
      a.policy = page_policy(kSecurityPolicy, hashes, nonce);
    }
    return a;
  }
  return std::nullopt;
}

}  // namespace corvane::desktop
