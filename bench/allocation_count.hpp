#pragma once
// For a benchmark program that must show a pass makes no allocation: replaces the global
// operator new and delete of the program (include this header in one file of it) and
// counts what operator new hands out while `counting` is set, on every thread but those
// that set `uncounted_thread` (a benchmark's own peer or reader beside the measured work).
//
// Each thread counts into a slot of its own cache line: with one counter shared by every
// thread, the measured program's threads fought over that line on each allocation, and
// the count itself cost a busy pool a few per cent of its time (more than the code whose
// allocations were counted). Slots are never freed; a thread's stays in the list after
// the thread ends, with its count.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvane::bench {

inline std::atomic<bool> counting{false};
inline thread_local bool uncounted_thread = false;

namespace detail {
struct alignas(64) CountSlot {
  std::atomic<std::size_t> n{0};
  CountSlot* next = nullptr;
};
inline std::atomic<CountSlot*> slots{nullptr};
inline std::atomic<std::size_t> counted_before{0};  // the sum at the last reset
inline thread_local CountSlot* own = nullptr;

// Taken from malloc, as operator new is where it is first wanted.
[[gnu::noinline]] inline CountSlot* make_own_slot() {
  void* memory = std::aligned_alloc(alignof(CountSlot), sizeof(CountSlot));
  if (!memory) throw std::bad_alloc();
  auto* slot = new (memory) CountSlot;
  slot->next = slots.load(std::memory_order_relaxed);
  while (!slots.compare_exchange_weak(slot->next, slot, std::memory_order_release, std::memory_order_relaxed)) {
  }
  own = slot;
  return slot;
}

inline std::size_t counted_total() {
  std::size_t total = 0;
  for (auto* s = slots.load(std::memory_order_acquire); s; s = s->next) total += s->n.load(std::memory_order_relaxed);
  return total;
}
}  // namespace detail

// The allocations counted since the last reset_allocations().
inline std::size_t allocations() { return detail::counted_total() - detail::counted_before.load(); }
inline void reset_allocations() { detail::counted_before.store(detail::counted_total()); }

}  // namespace corvane::bench

// Out of line, so the compiler never pairs an inlined malloc with an inlined free.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (corvane::bench::counting.load(std::memory_order_relaxed) && !corvane::bench::uncounted_thread) {
    auto* slot = corvane::bench::detail::own ? corvane::bench::detail::own : corvane::bench::detail::make_own_slot();
    slot->n.store(slot->n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
