#pragma once
// Content-addressed blobs: bytes named by the SHA-256 of their content, kept
// zstd-compressed in `blobs/ab/cd/<digest>.zst` with one manifest row each in
// the `blobs` table. Storing the same bytes twice keeps one file and one row.
//
// A file appears under its name only complete (written to a temporary file,
// synced, renamed); a file whose bytes do not hash to its name is reported
// as corrupt, never returned. Folders and files are private to the owner.
//
// Threading: a cheap handle, safe from any thread; two stores of the same
// bytes at once never share a temporary file. Every call blocks on the file
// system and one pooled connection: call it on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "async/clock.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct BlobRecord {
  std::string sha256;
  std::uint64_t size = 0;         // the bytes
  std::uint64_t stored_size = 0;  // the compressed file
  std::string media_type;
  std::optional<std::string> source;
  std::int64_t created_at = 0;  // UTC ns of the first store

  friend bool operator==(const BlobRecord&, const BlobRecord&) = default;
};

// Nothing for 64 lower-case hex digits, else InvalidArgument
// "not a sha256 digest: \"...\"".
StoreResult<void> check_digest(std::string_view text);

class BlobStore {
 public:
  inline static constexpr int kZstdLevel = 9;

  // `dir` is the data directory's blobs folder; `clock` stamps new rows.
  BlobStore(std::filesystem::path dir, Store store, const async::Clock& clock = *async::system_clock())
      : dir_(std::move(dir)), store_(std::move(store)), clock_(&clock) {}

  StoreResult<BlobRecord> put(std::span<const std::uint8_t> bytes, std::string_view media_type,
                              std::optional<std::string_view> source) const;
  StoreResult<std::vector<std::uint8_t>> get(std::string_view digest) const;
  StoreResult<std::optional<BlobRecord>> record(std::string_view digest) const;
  // Where the blob's file lies; looks at no disk.
  StoreResult<std::filesystem::path> path_of(std::string_view digest) const;

 private:
  std::filesystem::path dir_;
  Store store_;
  const async::Clock* clock_;
};

}  // namespace corvane::store
