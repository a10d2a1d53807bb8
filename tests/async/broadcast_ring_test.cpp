// The ring's slots over memory no constructor wrote: a slot's value is made by its first
// write and destroyed with the ring only if it was made, whatever the capacity (rings of
// a few slots on the heap, large ones mapped) and however far the sender went round.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "async/broadcast.hpp"

namespace corvane::async {
namespace {

// A value that counts the live objects of its kind (from any thread), its text on the
// heap so that one destroyed twice or never also shows under the address sanitizer.
struct Counted {
  static inline std::atomic<int> live{0};
  int n = 0;
  std::string text;

  explicit Counted(int v) : n(v), text("value " + std::to_string(v) + std::string(40, '.')) { ++live; }
  Counted(const Counted& o) : n(o.n), text(o.text) { ++live; }
  Counted(Counted&& o) noexcept : n(o.n), text(std::move(o.text)) { ++live; }
  Counted& operator=(Counted&& o) noexcept {
    n = o.n;
    text = std::move(o.text);
    return *this;
  }
  ~Counted() { --live; }
};

TEST(BroadcastRing, HoldsAndDestroysExactlyTheValuesWrittenAndLagsWhereItDid) {
  struct Case {
    std::size_t capacity;
    int sends;
    std::uint64_t missed;
  };
  // 4,096 slots: a mapped ring, the size the broker's event channels have.
  for (const Case c : {Case{8, 0, 0}, Case{8, 5, 0}, Case{8, 8, 0}, Case{8, 9, 1}, Case{5, 12, 7},
                       Case{4096, 1, 0}, Case{4096, 4096, 0}, Case{4096, 4097, 1}, Case{4096, 10000, 5904}}) {
    SCOPED_TRACE(::testing::Message() << c.capacity << " slots, " << c.sends << " sends");
    ASSERT_EQ(Counted::live.load(), 0);
    {
      auto [tx, rx] = make_broadcast<Counted>(c.capacity);
      EXPECT_EQ(Counted::live.load(), 0) << "a slot not yet written holds no value";
      for (int i = 0; i < c.sends; ++i) tx.send(Counted(i));
      const int held = std::min<int>(c.sends, static_cast<int>(c.capacity));
      EXPECT_EQ(Counted::live.load(), held);

      int expect = c.sends - held;
      if (c.missed > 0) {
        auto first = rx.try_recv();
        ASSERT_TRUE(first);
        EXPECT_EQ(std::get<Lagged>(*first), Lagged{c.missed});
      }
      while (auto r = rx.try_recv()) {
        ASSERT_TRUE(std::holds_alternative<Counted>(*r));
        const auto& got = std::get<Counted>(*r);
        ASSERT_EQ(got.n, expect);
        EXPECT_EQ(got.text, Counted(expect).text);
        ++expect;
      }
      EXPECT_EQ(expect, c.sends);
      // Receiving copies the values out: the ring still holds its own.
      EXPECT_EQ(Counted::live.load(), held);
    }
    EXPECT_EQ(Counted::live.load(), 0);
  }
}

// Receivers on their own threads read close behind a sender that writes its first lap
// over the unwritten ring and goes on round: each value they take is whole, in order,
// or counted as missed.
TEST(BroadcastRing, ReceiversCloseBehindTheFirstLapTakeWholeValues) {
  constexpr int kSends = 6000;
  {
    auto [tx, rx0] = make_broadcast<Counted>(4096);
    std::vector<std::thread> receivers;
    std::atomic<int> bad{0};
    std::vector<std::uint64_t> accounted(3, 0);
    for (std::size_t k = 0; k < accounted.size(); ++k)
      receivers.emplace_back([&, k, rx = rx0.resubscribe()]() mutable {
        int last = -1;
        for (;;) {
          auto got = rx.try_recv();
          if (!got) {
            std::this_thread::yield();
            continue;
          }
          if (std::holds_alternative<Closed>(*got)) return;
          if (auto* lag = std::get_if<Lagged>(&*got)) {
            accounted[k] += lag->missed;
            last += static_cast<int>(lag->missed);
            continue;
          }
          const auto& v = std::get<Counted>(*got);
          if (v.n != last + 1 || v.text != Counted(v.n).text) ++bad;
          last = v.n;
          ++accounted[k];
        }
      });
    { auto unused = std::move(rx0); }
    std::thread sender([tx = std::move(tx)]() mutable {
      for (int i = 0; i < kSends; ++i) tx.send(Counted(i));
    });
    sender.join();
    for (auto& r : receivers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(accounted, std::vector<std::uint64_t>(accounted.size(), kSends));
  }
  EXPECT_EQ(Counted::live.load(), 0);
}

}  // namespace
}  // namespace corvane::async
