/*
 * Reads level files from disk or memory into UTF-8 text, inflating gzip and holding the result to
 * a size cap. For a path the user typed, `resolve_level_file_path` turns it into a canonical path
 * under an allowed root, and `read_level_file` then opens it, checks the open descriptor and reads
 * it. Downloaded bytes enter through `level_file_from_bytes` instead. Both routes share `gunzip`,
 * which is fed by a callback, and gzip is recognised by its first two bytes, not by the file's
 * name.
 */
#include "intel/history/file/level_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvane::intel::history {
namespace fs = std::filesystem;
namespace {

// Size of the stack buffers; `gunzip` holds two of them at once, 64 KB in all.
constexpr std::size_t kBuffer = 32 * 1024;

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Compares whole path components, so `/home/al` does not contain `/home/alice/x.csv` as a plain
// text prefix test would have it. Both paths should be canonical, since `..` and links are not
// resolved here.
bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a root written with a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::string strip_gz(std::string name) {
  while (name.size() >= 3 && name.compare(name.size() - 3, 3, ".gz") == 0) name.resize(name.size() - 3);
  return name;
}

bool gzip_magic(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// Inflates every gzip member of the input that `more` supplies into `out`, stopping
// once `out` holds more than `cap` bytes. `more` fills a buffer and gives its length
// (0 at the end) or an error text.
template <class More>
std::expected<bool, std::string> gunzip(More&& more, std::size_t cap, std::string& out) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept the gzip wrapper only, not raw or zlib-wrapped
  // data.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected("could not read it: zlib would not start");
  // Declared after the successful start, so `inflateEnd` runs on each later return, errors
  // included.
  struct Ender {
    z_stream* z;
    ~Ender() { inflateEnd(z); }
  } ender{&z};
  std::array<unsigned char, kBuffer> in{};
  std::array<unsigned char, kBuffer> chunk{};
  bool in_member = false;  // a member started and not yet ended
  bool input_done = false;
  for (;;) {
    // Asks for input once the previous buffer is used up; `inflate` keeps its place in `in`
    // through `next_in` and `avail_in`.
    if (z.avail_in == 0 && !input_done) {
      auto got = more(reinterpret_cast<char*>(in.data()), in.size());
      if (!got) return std::unexpected(std::move(got.error()));
      if (*got == 0) {
        input_done = true;
      } else {
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(*got);
      }
    }
    // Input may end between members but not inside one. Empty input has no member and gives empty
    // output.
    if (z.avail_in == 0 && input_done) {
      if (in_member) return std::unexpected(std::string("could not read it: the gzip stream ends early"));
      return out.size() <= cap;
    }
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    in_member = true;
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    // Tested after each chunk, so a small file that expands enormously grows `out` by no more than
    // one buffer past the cap. Exactly `cap` bytes still counts as complete; `false` means cut,
    // not failed.
    if (out.size() > cap) {
      out.resize(cap);
      return false;
    }
    if (rc == Z_STREAM_END) {
      in_member = false;
      // Resets the decoder but leaves the unread input in place, so a following member starts
      // where this one ended. Bytes there that are not gzip end in an error.
      inflateReset(&z);  // the next member, if any, follows
      continue;
    }
    // No progress was possible without more input, which is not damage: the top of the loop
    // refills the buffer or reports the early end.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) continue;  // wants more input
    if (rc != Z_OK) {
      return std::unexpected(fmt::format("could not read it: {}", z.msg ? z.msg : "the gzip stream is damaged"));
    }
  }
}

}  // namespace

std::string io_error_text(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return "no such file";
  if (error == std::errc::permission_denied) return "not readable";
  return error.message();
}

std::expected<fs::path, std::string> resolve_level_file_path(std::string_view text,
                                                            const std::optional<fs::path>& home,
                                                            const std::optional<fs::path>& data_dir) {
  const std::string trimmed(trim(text));
  if (trimmed.empty()) return std::unexpected(std::string("give the file's path"));
  fs::path path;
  if (trimmed.size() > 1 && trimmed.starts_with("~/") && home) {
    // Both characters of `~/` are dropped, because appending a path that starts with a slash would
    // replace the home directory instead of extending it. Without a known home the text stays
    // relative and is refused below.
    path = *home / trimmed.substr(2);
  } else {
    path = trimmed;
  }
  if (!path.is_absolute()) return std::unexpected(fmt::format("{}: give the full path (or one starting with ~/)", trimmed));
  std::error_code ec;
  // Resolves `..` and links before the root test, so a link inside home that points elsewhere is
  // judged by its target. The file has to exist for this to succeed.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", trimmed, io_error_text(ec)));
  for (const auto* root : {&home, &data_dir}) {
    if (!*root) continue;
    std::error_code rec;
    // The root is resolved too, or a home directory that is itself a link would contain none of
    // its files. A root that cannot be resolved is passed over.
    const fs::path canonical_root = fs::canonical(**root, rec);
    if (rec || !within(canonical, canonical_root)) continue;
    std::error_code sec;
    if (fs::symlink_status(canonical, sec).type() != fs::file_type::regular) {
      return std::unexpected(fmt::format("{} is not a file", trimmed));
    }
    return canonical;
  }
  return std::unexpected(fmt::format(
      "{} is outside your home and Corvane's data directory; files are only read from there", trimmed));
}

// Reads from the descriptor's current position and leaves it open for the caller to close. `gzip`
// is the caller's finding; it is not tested again here.
std::expected<CappedRead, std::string> read_file_capped(int fd, bool gzip, std::size_t cap) {
  auto more = [fd](char* buf, std::size_t n) -> std::expected<std::size_t, std::string> {
    for (;;) {
      const ssize_t got = ::read(fd, buf, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      // A signal interrupted the read before any data arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("could not read it: {}", std::strerror(errno)));
    }
  };
  CappedRead out;
  if (gzip) {
    auto done = gunzip(more, cap, out.bytes);
    if (!done) return std::unexpected(std::move(done.error()));
    out.complete = *done;
    return out;
  }
  if (struct stat st {}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), cap) + 1);  // one growth, not many
  }
  std::array<char, kBuffer> buf{};
  for (;;) {
    auto got = more(buf.data(), buf.size());
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    out.bytes.append(buf.data(), *got);
    // Reading on until the cap is exceeded is what tells a file of exactly `cap` bytes, which is
    // complete, from a longer one.
    if (out.bytes.size() > cap) {
      out.bytes.resize(cap);
      out.complete = false;
      break;
    }
  }
  return out;
}

OpenLevelFile::~OpenLevelFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenLevelFile, std::string> open_level_file(const fs::path& path) {
  std::string name = path.has_filename() ? path.filename().string() : std::string();
  if (!is_utf8(name)) {
    // Shown in messages only: each byte past ASCII becomes the replacement character.
    std::string shown;
    for (const char c : name) shown += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
    name = std::move(shown);
  }
  // `O_NOFOLLOW` makes the open fail with `ELOOP` if the last component is a link, as it would be
  // if the resolved file had since been replaced by one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return std::unexpected(fmt::format("{} is not a file", name));
    return std::unexpected(fmt::format("{}: {}", name, io_error_text(std::error_code(errno, std::generic_category()))));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because `close` may overwrite `errno`.
    const int error = errno;
    ::close(fd);
    return std::unexpected(fmt::format("{}: {}", name, io_error_text(std::error_code(error, std::generic_category()))));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(fmt::format("{} is not a file", name));
  }
  std::array<unsigned char, 2> head{};
  // `pread` leaves the file offset at 0, so the later read still begins with these two bytes. A
  // file shorter than two bytes counts as plain.
  const bool gzip = ::pread(fd, head.data(), 2, 0) == 2 && head[0] == 0x1f && head[1] == 0x8b;
  return OpenLevelFile(fd, std::move(name), static_cast<std::uint64_t>(st.st_size), gzip);
}

std::expected<LevelFile, std::string> read_level_file(const fs::path& path, std::size_t cap) {
  auto file = open_level_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto read = read_file_capped(file->fd(), file->gzip(), cap);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!read->complete) {
    return std::unexpected(fmt::format("{} is larger than {} MB; split it", file->name(), kLevelFileCapMb));
  }
  // The suffix goes only when the content really was gzip, so a plain file named `x.csv.gz` keeps
  // its name.
  return LevelFile{file->gzip() ? strip_gz(file->name()) : file->name(), std::move(read->bytes)};
}

std::expected<LevelFile, std::string> level_file_from_bytes(std::string name, std::string bytes, std::size_t cap) {
  if (!gzip_magic(bytes)) return LevelFile{std::move(name), std::move(bytes)};
  std::size_t at = 0;
  // Plays the part of the file read: hands out the next slice of `bytes`, and 0 once `at` reaches
  // the end.
  auto more = [&](char* buf, std::size_t n) -> std::expected<std::size_t, std::string> {
    const std::size_t take = std::min(n, bytes.size() - at);
    std::memcpy(buf, bytes.data() + at, take);
    at += take;
    return take;
  };
  std::string out;
  auto done = gunzip(more, cap, out);
  if (!done) return std::unexpected(std::move(done.error()));
  if (!*done) return std::unexpected(fmt::format("{} is larger than {} MB once decompressed", name, kLevelFileCapMb));
  return LevelFile{strip_gz(std::move(name)), std::move(out)};
}

bool is_utf8(std::string_view s) { return utf8_valid_prefix(s) == s.size(); }

// Returns the length of the longest valid start of `s`, stopping at the first byte of a bad or cut
// sequence: `a` followed by a lone 0xC3 gives 1.
std::size_t utf8_valid_prefix(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // Range for the second byte, narrowed below for four lead bytes: 0xE0 and 0xF0 rule out
    // overlong forms, 0xED the surrogates, and 0xF4 code points above U+10FFFF. Thus ED A0 80 is
    // refused, as A0 is above 9F.
    unsigned lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 2;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 3;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return i;
    }
    // `i + len` is the index of the sequence's last byte, so reaching `n` means the text ends
    // inside the character.
    if (i + len >= n) return i;
    for (std::size_t k = 1; k <= len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      const unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
      if (d < l || d > h) return i;
    }
    i += len + 1;
  }
  return i;
}

// The result is a view into `file.bytes`, past a byte order mark if there is one, so the file must
// outlive it.
std::expected<std::string_view, std::string> decode_level_text(const LevelFile& file) {
  std::string_view text = file.bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!is_utf8(text)) return std::unexpected(fmt::format("{} is not UTF-8 text", file.name));
  return text;
}

}  // namespace corvane::intel::history
