/*
 * Builds JournalFill values for tests from short argument lists. buy and sell set the side and
 * hand over to fill, which turns the texts into decimals through dec. They keep the default
 * instrument and account, so a test that needs others calls fill directly.
 */
#pragma once
// Fills for the journal's trade tests: one line per fill, prices and fees as decimal
// texts, times in whole seconds.
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "journal/repo/bodies.hpp"

namespace corvane::journal::testing {

// value() throws on text that is no decimal, so a typo in a test stops it there.
inline core::ExactDecimal dec(std::string_view text) { return core::parse_decimal_text(text).value(); }

inline JournalFill fill(std::string id, core::Side side, std::string_view qty, std::string_view price,
                        std::int64_t second, std::string_view fee = "0", std::string instrument = "NQZ6.CME",
                        std::string account = "acc-1") {
  JournalFill f;
  f.fill.id = core::FillId(std::move(id));
  f.fill.account_id = core::AccountId(std::move(account));
  f.fill.instrument = core::InstrumentId::from_str(instrument).value();
  f.fill.side = side;
  f.fill.qty = core::Qty(dec(qty));
  f.fill.price = core::Price(dec(price));
  // Timestamps count nanoseconds: second 5 becomes 5,000,000,000.
  f.fill.ts = core::Timestamp{second * 1'000'000'000};
  f.fill.fee = core::Money{dec(fee), core::Currency::kUsd};
  f.fill.source = "paper";
  return f;
}

inline JournalFill buy(std::string id, std::string_view qty, std::string_view price, std::int64_t second,
                       std::string_view fee = "0") {
  return fill(std::move(id), core::Side::buy, qty, price, second, fee);
}
inline JournalFill sell(std::string id, std::string_view qty, std::string_view price, std::int64_t second,
                        std::string_view fee = "0") {
  return fill(std::move(id), core::Side::sell, qty, price, second, fee);
}

}  // namespace corvane::journal::testing
