/*
 * Reads an instructions file whole, then checks it, then cuts it to the character limit.
 * read_instructions_now does all of this on the calling thread, and read_instructions_file runs
 * the same function on the blocking pool. Both report failure as a sentence with the path in
 * printable form.
 */
#include "runtime/instructions_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/unicode_space.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime {
namespace {

std::string cannot_read(const std::string& shown, std::string_view error) {
  return "The instructions file " + shown + " cannot be read: " + std::string(error);
}

std::expected<std::string, std::error_code> read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string text;
  char buf[65536];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt a read before any data arrives; that is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first, because close may overwrite it.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

InstructionsRead read_instructions_now(const std::filesystem::path& path) {
  const std::string shown = utf8_lossy(path.native());
  auto text = read_whole(path);
  if (!text) return std::unexpected(cannot_read(shown, text.error().message()));
  // The check comes before the cut, which steps from character to character and relies on
  // well-formed sequences.
  if (!is_valid_utf8(*text)) return std::unexpected(cannot_read(shown, "stream did not contain valid UTF-8"));
  if (core::trim_unicode_space(*text).empty()) return std::unexpected("The instructions file " + shown + " is empty");
  std::size_t pos = 0;
  // `pos` counts bytes and `chars` characters, so a character is not split: 25,000 two-byte
  // characters are cut at byte 40,000. A shorter text ends with `pos` at its size and stays whole.
  for (std::size_t chars = 0; chars < kInstructionsChars && pos < text->size(); ++chars)
    pos += core::utf8_char_length(*text, pos);
  text->resize(pos);
  return std::move(*text);
}

boost::asio::awaitable<InstructionsRead> read_instructions_file(async::BlockingPool& pool,
                                                                std::filesystem::path path) {
  // Taken before the path is moved into the job, since the message for a failed job still needs
  // it.
  const std::string shown = utf8_lossy(path.native());
  auto read = [path = std::move(path)] { return read_instructions_now(path); };
  auto done = co_await async::try_spawn_blocking(pool, std::move(read));
  // The outer result tells whether the job ran; the inner one, returned below, carries the text or
  // the read's own refusal.
  if (!done) co_return std::unexpected(cannot_read(shown, "background task failed"));
  co_return std::move(*done);
}

}  // namespace corvane::runtime
