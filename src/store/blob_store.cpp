/*
 * Stores byte blobs as compressed files named by their digest, with a database row describing
 * each. A write hashes the bytes, looks for an existing row and file, and otherwise goes through a
 * temporary file, a sync and a rename before it inserts the row. That order means a failure part
 * way can leave a file without a row, which the next write of the same bytes repairs. Reading goes
 * by the file alone and hashes the content again; the row serves lookups and spots repeated
 * writes.
 */
#include "store/blob_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "core/json/canonical.hpp"
#include "core/json/writer.hpp"
#include "core/private_files.hpp"
#include "store/block.hpp"

namespace corvane::store {

namespace {

// Blobs are kept whole in memory; this only stops a corrupt file from
// claiming more than any stored blob could be.
constexpr std::size_t kMaxBlobBytes = std::size_t{4} << 30;

// Call it before any cleanup: close or remove may overwrite errno.
std::error_code last_errno() { return {errno, std::generic_category()}; }

StoreError io_error(const std::filesystem::path& path, std::error_code ec) { return StoreError::Io{path, ec}; }

// A per-process sequence, so two writes of the same digest in this process
// never share a temporary file.
std::atomic<std::uint64_t> temp_sequence{0};

// Returns success only once the bytes are synced and the descriptor is closed. On failure a
// partial file may remain, and the caller removes it.
StoreResult<void> write_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto fd = core::open_private_file(path, O_WRONLY | O_TRUNC);
  if (!fd) return std::unexpected(io_error(path, fd.error()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(*fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same part is tried again.
      if (errno == EINTR) continue;
      auto ec = last_errno();
      ::close(*fd);
      return std::unexpected(io_error(path, ec));
    }
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round starts at
    // offset 4 with 6 left.
    done += static_cast<std::size_t>(n);
  }
  // Must come before the caller's rename, or a crash could leave the final name on a file whose
  // content never reached the disk.
  if (::fsync(*fd) != 0) {
    auto ec = last_errno();
    ::close(*fd);
    return std::unexpected(io_error(path, ec));
  }
  // Some file systems report a delayed write error only at close, so its result counts too.
  if (::close(*fd) != 0) return std::unexpected(io_error(path, last_errno()));
  return {};
}

// Makes a rename in `dir` durable; a failure is not worth failing the store
// over (the file is complete either way), so it is ignored.
void sync_dir(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Reads columns by position, so the order here must match the SELECT in `record`.
StoreResult<BlobRecord> read_record(const Row& row) {
  BlobRecord r;
  auto sha = row.text(0);
  if (!sha) return std::unexpected(std::move(sha).error());
  r.sha256 = std::move(*sha);
  auto size = row.count(1);
  if (!size) return std::unexpected(std::move(size).error());
  r.size = *size;
  auto stored = row.count(2);
  if (!stored) return std::unexpected(std::move(stored).error());
  r.stored_size = *stored;
  auto media = row.text(3);
  if (!media) return std::unexpected(std::move(media).error());
  r.media_type = std::move(*media);
  auto source = row.opt_text(4);
  if (!source) return std::unexpected(std::move(source).error());
  r.source = std::move(*source);
  auto created = row.integer(5);
  if (!created) return std::unexpected(std::move(created).error());
  r.created_at = *created;
  return r;
}

}  // namespace

// path_of cuts folder names out of the digest, so this check keeps separators and dots out of the
// path and guarantees enough characters for the cuts. Upper-case hex is refused as well, which
// leaves one spelling, and so one path, per digest.
StoreResult<void> check_digest(std::string_view text) {
  bool ok = text.size() == 64;
  for (char c : text) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (ok) return {};
  std::string quoted;
  core::json::write_escaped_string(quoted, text);
  return std::unexpected(StoreError::InvalidArgument{"not a sha256 digest: " + quoted});
}

StoreResult<std::filesystem::path> BlobStore::path_of(std::string_view digest) const {
  if (auto r = check_digest(digest); !r) return std::unexpected(std::move(r).error());
  // Two levels of two digits spread the files over many folders: a digest beginning 3fa9 lies
  // under 3f/a9.
  return dir_ / digest.substr(0, 2) / digest.substr(2, 2) / (std::string(digest) + ".zst");
}

// An empty optional means there is no row. The file is not looked at, so a record alone does not
// prove that the content can be read.
StoreResult<std::optional<BlobRecord>> BlobStore::record(std::string_view digest) const {
  if (auto r = check_digest(digest); !r) return std::unexpected(std::move(r).error());
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(
      "SELECT sha256, size, stored_size, media_type, source, created_at FROM blobs WHERE sha256 = ?1");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return (*stmt)->query_row({digest}, read_record);
}

// When row and file both exist, the stored record is returned as it is, and the `media_type` and
// `source` given here are not used.
StoreResult<BlobRecord> BlobStore::put(std::span<const std::uint8_t> bytes, std::string_view media_type,
                                       std::optional<std::string_view> source) const {
  const std::string digest =
      core::json::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  auto existing = record(digest);
  if (!existing) return std::unexpected(std::move(existing).error());
  auto path = path_of(digest);
  if (!path) return std::unexpected(std::move(path).error());
  if (*existing) {
    std::error_code ec;
    (void)std::filesystem::status(*path, ec);
    if (!ec) return std::move(**existing);
    // The row outlived its file: write the file again.
  }
  const auto dir = path->parent_path();
  if (auto r = core::create_private_directories(dir); !r) return std::unexpected(io_error(dir, r.error()));
  auto packed = zstd_compress(bytes, kZstdLevel);
  if (!packed) return std::unexpected(io_error(*path, std::make_error_code(std::errc::io_error)));
  // Lies in the target's own folder because a rename cannot cross file systems. The process id
  // keeps two processes apart, as the sequence does for writes within one.
  const auto temp = dir / fmt::format(".{}.{}.{}.tmp", digest, ::getpid(), temp_sequence.fetch_add(1));
  if (auto r = write_synced(temp, *packed); !r) {
    // A separate error code, so a failed cleanup does not replace the error that is reported.
    std::error_code ignore;
    std::filesystem::remove(temp, ignore);
    return std::unexpected(std::move(r).error());
  }
  // Replaces an existing file in one step. If two writers of the same bytes both get here, the
  // later file takes the place of an equal one and readers never see a partial file.
  if (std::rename(temp.c_str(), path->c_str()) != 0) {
    auto ec = last_errno();
    std::error_code ignore;
    std::filesystem::remove(temp, ignore);
    return std::unexpected(io_error(*path, ec));
  }
  sync_dir(dir);

  BlobRecord rec{digest, bytes.size(), packed->size(), std::string(media_type),
                 source ? std::optional<std::string>(std::string(*source)) : std::nullopt, clock_->utc_now().ns};
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // OR IGNORE covers a row that is already there, from a concurrent writer or from a blob whose
  // file was lost: the older row stays unchanged.
  auto stmt = (*conn)->prepare_cached(
      "INSERT OR IGNORE INTO blobs (sha256, size, stored_size, media_type, source, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  if (auto r = (*stmt)->execute({rec.sha256, rec.size, rec.stored_size, rec.media_type, rec.source, rec.created_at});
      !r) {
    return std::unexpected(std::move(r).error());
  }
  return rec;
}

// Works from the file without asking the table, so a blob whose row was never written can still be
// read.
StoreResult<std::vector<std::uint8_t>> BlobStore::get(std::string_view digest) const {
  auto path = path_of(digest);
  if (!path) return std::unexpected(std::move(path).error());
  std::error_code ec;
  (void)std::filesystem::status(*path, ec);
  if (ec) return std::unexpected(StoreError::NotFound{"blob " + std::string(digest)});
  std::vector<std::uint8_t> raw;
  {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::unexpected(io_error(*path, last_errno()));
    raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(io_error(*path, std::make_error_code(std::errc::io_error)));
  }
  auto bytes = zstd_decompress(raw, kMaxBlobBytes);
  if (!bytes) return std::unexpected(StoreError::BlobCorrupt{std::string(digest), "zstd: " + bytes.error()});
  const std::string actual =
      core::json::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // Catches files that decompress without an error but hold other bytes. A file cut to zero length
  // is one: zstd_decompress turns it into empty content, whose digest matches only the empty
  // blob's.
  if (actual != digest) {
    return std::unexpected(StoreError::BlobCorrupt{std::string(digest), "digest mismatch: " + actual});
  }
  return std::move(*bytes);
}

}  // namespace corvane::store
