#pragma once
// For a benchmark program that must show a pass makes no allocation: replaces the global
// operator new and delete of the program (include this header in one file of it) and
// counts what operator new hands out while `counting` is set, on every thread but those
// that set `uncounted_thread` (a benchmark's own peer or reader beside the measured work).
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvane::bench {

inline std::atomic<bool> counting{false};
inline std::atomic<std::size_t> allocations{0};
inline thread_local bool uncounted_thread = false;

}  // namespace corvane::bench

// Out of line, so the compiler never pairs an inlined malloc with an inlined free.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (corvane::bench::counting.load(std::memory_order_relaxed) && !corvane::bench::uncounted_thread)
    corvane::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
