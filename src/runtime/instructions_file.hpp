#pragma once
// Reading the user's standing instructions for the analyst's trading sessions: the whole
// file as UTF-8, refused with a sentence that names it when it cannot be read (missing,
// no access, not UTF-8: no lossy reading) or holds nothing but white space, and cut to
// its first 20,000 characters (Unicode scalar values; white space kept, no mark).
// Nothing on disk is written or changed.
//
// read_instructions_file runs the read on the blocking pool; read_instructions_now
// blocks the calling thread. Safe from any thread.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"

namespace corvane::runtime {

inline constexpr std::size_t kInstructionsChars = 20'000;

// The instructions text, or the refusal sentence ("The instructions file {path} cannot
// be read: {error}" or "The instructions file {path} is empty"), the path shown with
// U+FFFD for bytes that are not UTF-8.
using InstructionsRead = std::expected<std::string, std::string>;

InstructionsRead read_instructions_now(const std::filesystem::path& path);
boost::asio::awaitable<InstructionsRead> read_instructions_file(async::BlockingPool& pool,
                                                                std::filesystem::path path);

}  // namespace corvane::runtime
