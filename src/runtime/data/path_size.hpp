#pragma once
// The bytes a file or a folder tree takes, for the data facts.
//
// A path that is not a folder, or is itself a symbolic link, counts its own length; a
// link is never followed. A folder is walked with an explicit stack (no recursion, so a
// deep tree costs no stack), its entries' lengths taken from their metadata without
// opening a file; links inside are skipped, and so are folders that cannot be listed and
// entries that cannot be read. The walk stops at once when it meets entry number
// `max_entries + 1`, with the sum so far: a huge tree cannot stall the answer.
//
// Blocks on the file system: call it on the blocking pool. Safe from any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane::runtime::data {

inline constexpr std::size_t kPathSizeEntries = 200'000;

// None when the path's own metadata cannot be read (a missing path).
std::optional<std::uint64_t> path_size(const std::filesystem::path& path, std::size_t max_entries = kPathSizeEntries);

}  // namespace corvane::runtime::data
