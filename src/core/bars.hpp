#pragma once
// The OHLC bar that market code folds prints into, with its exact-decimal updates.
// Plain values, safe from any thread.
#include <optional>

#include "core/market.hpp"
#include "core/money.hpp"
#include "core/time.hpp"

namespace corvane::core {

struct Bar {
  Timestamp t;  // the bar's start
  Price o;
  Price h;
  Price l;
  Price c;
  Qty v;
  std::optional<Qty> bv;  // volume of prints whose aggressor was the buyer

  // Folds one print in: high, low, close and volume move; the open and time stay.
  // A buyer print grows `bv` (from 0); a seller print makes an absent `bv` 0; an
  // unknown aggressor leaves it alone.
  void apply_trade(const Price& price, const Qty& size, Aggressor aggressor);
  // Folds a later bar of the same period into this one.
  void merge(const Bar& later);
  // Low at or below open and close, high at or above them, volume not negative,
  // `bv` (when present) within 0..volume.
  bool is_consistent() const;

  friend bool operator==(const Bar&, const Bar&) = default;
};

}  // namespace corvane::core
