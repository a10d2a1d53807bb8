#pragma once
// The interface files carried inside the shell: a table made when the shell is built
// (tools/embed_ui), each file brotli-compressed, with the CSP hash sources of its
// scripts and of each page's inline script. Keys are paths with one leading "/". Lookup
// goes through the table's own hash slots, so nothing is indexed at start.
// Threading: immutable; safe from any thread (each answer decompresses into its own
// buffer).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop {

struct EmbeddedFile {
  std::string_view key;
  const unsigned char* data = nullptr;
  std::size_t size = 0;           // compressed
  std::size_t original_size = 0;  // decompressed
};
struct EmbeddedPageHash {
  std::string_view key;
  std::string_view hash;  // 'sha256-...'
};
struct EmbeddedTable {
  std::span<const EmbeddedFile> files;             // sorted by key
  std::span<const std::uint32_t> slots;            // power-of-two size; file index + 1, 0 empty
  std::span<const std::string_view> script_hashes;  // ascending
  std::span<const EmbeddedPageHash> page_hashes;
};

// The slot hash shared by the table writer and the lookup: eight bytes a step, mixed by
// multiplication. The table is written on the machine that builds the shell, for it.
inline std::uint64_t file_key_hash(std::string_view key) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  std::uint64_t w = 0;
  for (std::size_t j = 0; i + j < key.size(); ++j) w |= std::uint64_t(static_cast<unsigned char>(key[i + j])) << (8 * j);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

// The slot array for sorted keys: at least twice as many slots as keys, linear probing.
std::vector<std::uint32_t> file_slots(std::span<const std::string_view> keys);

class InterfaceFiles {
 public:
  explicit InterfaceFiles(const EmbeddedTable& table) : table_(&table) {}
  const EmbeddedFile* find(std::string_view key) const;
  // The decompressed bytes, or none for a key without an entry (or a corrupt entry).
  std::optional<std::string> get(std::string_view key) const;
  // Every script hash, then the page's own.
  std::vector<std::string_view> hashes_for(std::string_view page) const;
  const EmbeddedTable& table() const { return *table_; }

 private:
  const EmbeddedTable* table_;
};

// The table built from the interface folder when the shell is built.
const EmbeddedTable& built_interface_table();

struct InterfaceAnswer {
  std::string key;   // the entry answered
  std::string body;
  std::string content_type;
  std::optional<std::string> policy;  // Content-Security-Policy, for the page
};

// Answers a request for `path` of the shell's origin: the file, else the key with
// ".html", else with "/index.html", else the page; the page carries the policy with
// the hashes and `nonce` added to script-src. None only when the table has no page.
std::optional<InterfaceAnswer> answer_interface_request(const InterfaceFiles& files, std::string_view path,
                                                        std::string_view nonce);

}  // namespace corvane::desktop
