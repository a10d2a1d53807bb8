#pragma once
// A throw-away directory for a benchmark's stores, removed with what is in it. A
// directory that cannot be made stops the benchmark (mkdtemp's null is no path).
// Threading: one owner; nothing shared.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace corvane::bench {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
    path = pattern;
  }
  // Moved, the directory goes with the new owner; it is never removed twice.
  TempDir(TempDir&& other) noexcept : path(std::exchange(other.path, {})) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace corvane::bench
