#pragma once
// SplitMix64: the one random stream of the evaluation. A stream is its 64-bit state set
// to a seed; each number advances the state by the golden-ratio step (wrapping) and
// answers the standard mix of the new state, so a seed fixes every draw. Not safe to
// share between threads; each draw sequence owns its stream.
#include <cstdint>

namespace corvane::research {

class SplitMix64 {
 public:
  explicit constexpr SplitMix64(std::uint64_t seed) : state_(seed) {}

  constexpr std::uint64_t next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// x mod d for one divisor d > 0, exactly as `%` answers it, by a multiplication with a
// precomputed reciprocal instead of a division: the placebo draws one per trade it
// places, hundreds of runs over.
class ModReducer {
 public:
  explicit constexpr ModReducer(std::uint64_t d) : d_(d), m_(~std::uint64_t{0} / d) {}

  constexpr std::uint64_t operator()(std::uint64_t x) const {
    // m = floor((2^64 − 1) / d) makes the quotient estimate at most one short.
    const auto q = static_cast<std::uint64_t>((static_cast<Wide>(x) * m_) >> 64);
    std::uint64_t r = x - q * d_;
    if (r >= d_) r -= d_;
    return r;
  }

 private:
  __extension__ using Wide = unsigned __int128;
  std::uint64_t d_;
  std::uint64_t m_;
};

}  // namespace corvane::research
