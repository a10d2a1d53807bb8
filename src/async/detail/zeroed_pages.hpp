#pragma once
// Zeroed memory for large, long-lived rings whose parts are written one after another
// over time. A block of a few pages or more is mapped straight from the kernel: its
// pages read as zero and are committed only when first written, so a ring that is
// never filled costs the address space alone. A smaller block comes from the heap,
// cleared, where touching it all costs less than a mapping of its own.
//
// Every block starts at a cache line. Threading: safe from any thread.
#include <cstddef>

namespace corvane::async::detail {

// At least `bytes` of zeroed memory (a null pointer for 0); throws std::bad_alloc when
// none is to be had.
void* allocate_zeroed(std::size_t bytes);
// Gives back a block of allocate_zeroed with the same `bytes`.
void free_zeroed(void* block, std::size_t bytes) noexcept;

}  // namespace corvane::async::detail
