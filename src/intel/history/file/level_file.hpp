#pragma once
// Level files read whole: finding a file a user names under the allowed roots, reading
// it (plain or gzip, within the size cap), and turning its bytes into text.
//
// Threading: plain functions without shared state; the file reads block, so call them
// on the blocking pool.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace corvane::intel::history {

// A file read whole: its own name (without directories; every trailing ".gz" removed
// when the content was gzip) and its content after decompression.
struct LevelFile {
  std::string name;
  std::string bytes;
};

// The most a level file may hold once decompressed (768 MB).
inline constexpr std::size_t kLevelFileCap = 768u * 1024u * 1024u;
inline constexpr int kLevelFileCapMb = 768;

// "no such file", "not readable", else the error's own text.
std::string io_error_text(const std::error_code& error);

// The canonical path of a regular file that `text` names ("~/..." under `home`), inside
// the home or the data directory (whole components), or the refusal.
std::expected<std::filesystem::path, std::string> resolve_level_file_path(
    std::string_view text, const std::optional<std::filesystem::path>& home,
    const std::optional<std::filesystem::path>& data_dir);

struct CappedRead {
  std::string bytes;
  bool complete = true;  // false: more than the cap was there and `bytes` holds the cap
};

// Reads at most `cap` bytes of an open file descriptor from its current position (its
// content through a multi-member gzip decoder when `gzip`); closes nothing.
std::expected<CappedRead, std::string> read_file_capped(int fd, bool gzip, std::size_t cap);

// A level file opened for reading: its name for messages, its size on disk and whether
// its content is gzip (by its first two bytes). Owns the descriptor.
class OpenLevelFile {
 public:
  OpenLevelFile(int fd, std::string name, std::uint64_t size, bool gzip)
      : fd_(fd), name_(std::move(name)), size_(size), gzip_(gzip) {}
  OpenLevelFile(OpenLevelFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), size_(other.size_), gzip_(other.gzip_) {}
  OpenLevelFile(const OpenLevelFile&) = delete;
  OpenLevelFile& operator=(const OpenLevelFile&) = delete;
  OpenLevelFile& operator=(OpenLevelFile&&) = delete;
  ~OpenLevelFile();

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }  // the path's last component
  std::uint64_t size() const { return size_; }
  bool gzip() const { return gzip_; }

 private:
  int fd_;
  std::string name_;
  std::uint64_t size_;
  bool gzip_;
};

// Opens the file without following a final link; it must be a regular file, so a link
// swapped in after the path was resolved is refused.
std::expected<OpenLevelFile, std::string> open_level_file(const std::filesystem::path& path);

// Reads the file at `path` whole. The file is opened without following a final link and
// must be a regular file, so a link swapped in after the path was resolved is refused.
std::expected<LevelFile, std::string> read_level_file(const std::filesystem::path& path,
                                                      std::size_t cap = kLevelFileCap);

// A file already in memory (a downloaded day file): gzip content is decompressed.
std::expected<LevelFile, std::string> level_file_from_bytes(std::string name, std::string bytes,
                                                            std::size_t cap = kLevelFileCap);

// The file's text: a leading UTF-8 byte-order mark dropped, the rest valid UTF-8.
std::expected<std::string_view, std::string> decode_level_text(const LevelFile& file);

// True when `bytes` is valid UTF-8 throughout.
bool is_utf8(std::string_view bytes);
// The length of the longest valid UTF-8 start of `bytes`.
std::size_t utf8_valid_prefix(std::string_view bytes);

}  // namespace corvane::intel::history
