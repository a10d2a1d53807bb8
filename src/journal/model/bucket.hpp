#pragma once
// A group of closed trades measured together (a day, a setup, a list page): the record
// every journal report is made of. Output only: the journal writes buckets and never reads
// them back. Plain value, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"

namespace corvane::journal {

namespace json = core::json;

struct Bucket {
  std::string key;
  std::string label;
  std::uint32_t n = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint32_t breakevens = 0;
  double net = 0;
  double gross_profit = 0;
  double gross_loss = 0;
  double fees = 0;
  double avg = 0;
  std::optional<double> win_rate;
  std::optional<double> profit_factor;
  double avg_win = 0;
  double avg_loss = 0;
  double expectancy = 0;
  std::uint32_t n_r = 0;
  std::optional<double> total_r;
  std::optional<double> avg_r;
  std::uint32_t n_r_initial = 0;
  std::optional<double> avg_r_initial;
  std::uint32_t days = 0;
  friend bool operator==(const Bucket&, const Bucket&) = default;
};

const json::Record& json_decl(json::Tag<Bucket>);

}  // namespace corvane::journal
