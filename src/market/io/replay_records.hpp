#pragma once
// The records the replay tools answer with: a replay's state (with how far the
// bars saved before its day reach), the saved days that can be replayed, the
// open replays and the answer of a close.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/time.hpp"

namespace corvane::market {

// Every trading minute before the day's first saved print has its bar.
struct EarlierWhole {
  friend bool operator==(const EarlierWhole&, const EarlierWhole&) = default;
};
// The newest stretch of trading time with no saved bar.
struct EarlierGap {
  std::int64_t from = 0;
  std::int64_t to = 0;
  friend bool operator==(const EarlierGap&, const EarlierGap&) = default;
};
// No bar before the day's first saved print is saved.
struct EarlierMissing {
  friend bool operator==(const EarlierMissing&, const EarlierMissing&) = default;
};
using EarlierBars = std::variant<EarlierWhole, EarlierGap, EarlierMissing>;

struct ReplayState {
  std::string instrument;  // the replay id
  std::string contract;
  std::string source;
  core::CalendarDate trade_date;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t cursor = 0;
  bool playing = false;
  std::uint32_t speed = 1;
  EarlierBars earlier = EarlierMissing{};
  friend bool operator==(const ReplayState&, const ReplayState&) = default;
};

struct SavedDayInfo {
  core::CalendarDate trade_date;
  core::Timestamp from;
  core::Timestamp to;
  std::uint64_t prints = 0;
  friend bool operator==(const SavedDayInfo&, const SavedDayInfo&) = default;
};

struct SavedContractDays {
  core::InstrumentId instrument;
  std::string source;
  std::vector<SavedDayInfo> days;
  friend bool operator==(const SavedContractDays&, const SavedContractDays&) = default;
};

struct ListReplayDaysOutput {
  std::vector<SavedContractDays> contracts;
  friend bool operator==(const ListReplayDaysOutput&, const ListReplayDaysOutput&) = default;
};

struct ReplaysOutput {
  std::vector<ReplayState> replays;
  friend bool operator==(const ReplaysOutput&, const ReplaysOutput&) = default;
};

struct CloseReplayOutput {
  bool closed = false;
  friend bool operator==(const CloseReplayOutput&, const CloseReplayOutput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<EarlierGap>);
const core::json::Union& json_decl(core::json::Tag<EarlierBars>);
const core::json::Record& json_decl(core::json::Tag<ReplayState>);
const core::json::Record& json_decl(core::json::Tag<SavedDayInfo>);
const core::json::Record& json_decl(core::json::Tag<SavedContractDays>);
const core::json::Record& json_decl(core::json::Tag<ListReplayDaysOutput>);
const core::json::Record& json_decl(core::json::Tag<ReplaysOutput>);
const core::json::Record& json_decl(core::json::Tag<CloseReplayOutput>);

}  // namespace corvane::market
