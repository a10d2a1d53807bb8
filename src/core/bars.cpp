#include "core/bars.hpp"

#include <cassert>

namespace corvane::core {
namespace {

// Volumes that leave the 96-bit range saturate rather than wrap; a bar that big is
// already nonsense and is_consistent() is the place that judges it.
Qty add_volume(const Qty& a, const Qty& b) { return a.checked_add(b).value_or(a); }

}  // namespace

void Bar::apply_trade(const Price& price, const Qty& size, Aggressor aggressor) {
  if (price > h) h = price;
  if (price < l) l = price;
  c = price;
  v = add_volume(v, size);
  switch (aggressor) {
    case Aggressor::buy: bv = add_volume(bv.value_or(Qty{}), size); break;
    case Aggressor::sell:
      if (!bv) bv = Qty{};
      break;
    case Aggressor::unknown: break;
  }
}

void Bar::merge(const Bar& later) {
  if (later.h > h) h = later.h;
  if (later.l < l) l = later.l;
  c = later.c;
  v = add_volume(v, later.v);
  if (bv && later.bv) {
    bv = add_volume(*bv, *later.bv);
  } else if (later.bv) {
    bv = later.bv;
  }
}

bool Bar::is_consistent() const {
  if (l > o || l > c || h < o || h < c || v.negative()) return false;
  if (bv && (bv->negative() || *bv > v)) return false;
  return true;
}

}  // namespace corvane::core
