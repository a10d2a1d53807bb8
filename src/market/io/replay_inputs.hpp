#pragma once
// Inputs of the replay tools: list the saved days, open, steer, list and close
// replays. Read as the records of quote_records.hpp are.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/declare.hpp"
#include "core/time.hpp"

namespace corvane::market {

struct ListReplayDaysInput {
  std::optional<std::string> instrument;
  friend bool operator==(const ListReplayDaysInput&, const ListReplayDaysInput&) = default;
};

struct OpenReplayInput {
  std::string instrument;
  std::optional<std::string> source;
  core::CalendarDate trade_date;
  std::optional<core::Timestamp> at;
  std::optional<std::uint32_t> speed;
  std::optional<bool> playing;
  friend bool operator==(const OpenReplayInput&, const OpenReplayInput&) = default;
};

struct ControlReplayInput {
  std::string instrument;
  std::optional<bool> playing;
  std::optional<std::uint32_t> speed;
  std::optional<core::Timestamp> at;
  friend bool operator==(const ControlReplayInput&, const ControlReplayInput&) = default;
};

struct GetReplaysInput {
  std::optional<std::string> instrument;
  friend bool operator==(const GetReplaysInput&, const GetReplaysInput&) = default;
};

struct CloseReplayInput {
  std::string instrument;
  friend bool operator==(const CloseReplayInput&, const CloseReplayInput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<ListReplayDaysInput>);
const core::json::Record& json_decl(core::json::Tag<OpenReplayInput>);
const core::json::Record& json_decl(core::json::Tag<ControlReplayInput>);
const core::json::Record& json_decl(core::json::Tag<GetReplaysInput>);
const core::json::Record& json_decl(core::json::Tag<CloseReplayInput>);

}  // namespace corvane::market
