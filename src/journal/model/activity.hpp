#pragma once
// The order-activity vocabulary: who changed an order, what an order was to a trade, how
// a trade ended, which way a stop moved, how complete a trade's activity is, the steps of
// its stop and target paths, its stop moves and the summary that measures it. Plain
// values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::journal {

namespace json = core::json;

enum class ActorKind : std::uint8_t { trader, analyst, client, corvane, broker, market, outside };
enum class Leg : std::uint8_t { entry, stop, target, exit };
enum class EndedBy : std::uint8_t { stop, target, manual, liquidation };
enum class MoveDirection : std::uint8_t { tightened, widened };
enum class Coverage : std::uint8_t { complete, partial };

struct Actor {
  ActorKind kind = ActorKind::outside;
  std::optional<std::string> via;
  std::optional<std::string> call_id;
  std::optional<std::string> session_id;
  // Written only when there is one (an empty summary is written as "").
  std::optional<std::string> summary;
  friend bool operator==(const Actor&, const Actor&) = default;
};

struct PathStep {
  core::Timestamp t;
  std::optional<double> price;
  friend bool operator==(const PathStep&, const PathStep&) = default;
};

struct StopMove {
  core::Timestamp t;
  std::string order_id;
  double from = 0;
  double to = 0;
  double ticks = 0;
  MoveDirection direction = MoveDirection::tightened;
  bool replaced = false;
  friend bool operator==(const StopMove&, const StopMove&) = default;
};

struct ActivitySummary {
  Coverage coverage = Coverage::complete;
  std::uint32_t orders = 0;
  std::optional<double> initial_stop;
  std::optional<core::Timestamp> initial_stop_at;
  std::optional<double> initial_target;
  std::optional<double> initial_risk;
  std::optional<double> initial_risk_ticks;
  std::optional<double> r_initial;
  std::uint32_t stop_moves = 0;
  std::uint32_t tightened = 0;
  std::uint32_t widened = 0;
  std::uint32_t trail_steps = 0;
  std::optional<double> first_move_secs;
  std::optional<core::Timestamp> breakeven_at;
  std::optional<double> breakeven_secs;
  double unprotected_secs = 0;
  bool never_protected = false;
  std::optional<double> worst_stop;
  std::optional<double> worst_stop_ticks;
  std::optional<EndedBy> ended_by;
  friend bool operator==(const ActivitySummary&, const ActivitySummary&) = default;
};

const json::Enum& json_decl(json::Tag<ActorKind>);
const json::Enum& json_decl(json::Tag<Leg>);
const json::Enum& json_decl(json::Tag<EndedBy>);
const json::Enum& json_decl(json::Tag<MoveDirection>);
const json::Enum& json_decl(json::Tag<Coverage>);
const json::Record& json_decl(json::Tag<Actor>);
const json::Record& json_decl(json::Tag<PathStep>);
const json::Record& json_decl(json::Tag<StopMove>);
const json::Record& json_decl(json::Tag<ActivitySummary>);

}  // namespace corvane::journal
