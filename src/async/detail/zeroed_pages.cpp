#include "async/detail/zeroed_pages.hpp"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace corvane::async::detail {
namespace {
// From this size on a block has its own mapping: below it, the heap's memory is
// already committed or nearly so, and a mapping per block would cost a system call and
// a kernel area each for a few pages.
constexpr std::size_t kMappedFrom = 64 * 1024;
constexpr std::align_val_t kAlignment{64};
}  // namespace

void* allocate_zeroed(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes < kMappedFrom) {
    void* block = ::operator new(bytes, kAlignment);
    std::memset(block, 0, bytes);
    return block;
  }
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // Where transparent huge pages are on for every mapping, one write would commit a
  // huge page of the block; the block is written piece by piece over its life instead.
  // Only advice: without it the block is as good, merely committed sooner.
  (void)::madvise(block, bytes, MADV_NOHUGEPAGE);
  return block;
}

void free_zeroed(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kMappedFrom)
    ::operator delete(block, kAlignment);
  else
    ::munmap(block, bytes);
}

}  // namespace corvane::async::detail
