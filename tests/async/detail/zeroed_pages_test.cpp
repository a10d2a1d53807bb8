#include "async/detail/zeroed_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::async::detail {
namespace {

// The pages of [block, block + bytes) that are resident.
std::size_t resident_pages(void* block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((bytes + page - 1) / page);
  EXPECT_EQ(::mincore(block, bytes, flags.data()), 0);
  return static_cast<std::size_t>(std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return f & 1; }));
}

// A broker event ring's size: nothing of it is committed until written, and a write
// commits its own page alone.
TEST(ZeroedPages, ALargeBlockIsCommittedOnlyWhereWritten) {
  const std::size_t bytes = 4096 * 768;
  auto* block = static_cast<unsigned char*>(allocate_zeroed(bytes));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
  EXPECT_EQ(resident_pages(block, bytes), 0u);
  block[bytes / 2] = 1;
  EXPECT_EQ(resident_pages(block, bytes), 1u);
  EXPECT_EQ(std::count(block, block + bytes, 0), static_cast<std::ptrdiff_t>(bytes - 1));
  free_zeroed(block, bytes);
}

TEST(ZeroedPages, EveryBlockIsZeroAndStartsAtACacheLine) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{64}, std::size_t{64 * 5}, std::size_t{64 * 1024 - 64},
                                  std::size_t{64 * 1024}, std::size_t{1 << 20}}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(allocate_zeroed(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
    EXPECT_TRUE(std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; }));
    std::fill(block, block + bytes, 0xab);  // the whole block is ours to write
    free_zeroed(block, bytes);
  }
  EXPECT_EQ(allocate_zeroed(0), nullptr);
  free_zeroed(nullptr, 0);
}

}  // namespace
}  // namespace corvane::async::detail
