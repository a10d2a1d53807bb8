/*
 * Adds up file lengths by popping folder paths off a work list, reading each folder's entries
 * relative to its open descriptor, and pushing back the subfolders found.
 */
#include "runtime/data/path_size.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::runtime::data {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::optional<std::uint64_t> path_size(const std::filesystem::path& path, std::size_t max_entries) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);

  std::uint64_t sum = 0;
  std::size_t entries = 0;
  std::vector<std::string> stack{path.native()};
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) continue;
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      struct stat es {};
      // Without AT_SYMLINK_NOFOLLOW the link test below would see the target's type instead.
      if (::fstatat(fd, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Links and folders count towards the limit too, though they add no bytes; with max_entries
      // 2, the third entry whose metadata is readable returns the sum before its own length is
      // added.
      if (++entries > max_entries) return sum;
      if (S_ISLNK(es.st_mode)) continue;
      if (S_ISDIR(es.st_mode)) {
        stack.push_back(folder + "/" + entry->d_name);
      } else {
        sum += static_cast<std::uint64_t>(es.st_size);
      }
    }
  }
  return sum;
}

}  // namespace corvane::runtime::data
