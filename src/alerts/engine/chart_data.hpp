#pragma once
// The chart data an instrument's engine task reads targets from: the levels of every level
// provider (from the runtime's level topics at arming, then kept current by their events),
// the drawings that alerts name (asked again on every tick), and how a level or drawing
// operand becomes a number at an event.
//
// `ChartDataSource` is how the engine reaches data held outside the alerts component; the
// runtime gives the implementation. The tables are owned by one engine task and read
// without locks.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "alerts/io/step_values.hpp"
#include "protocol/drawings.hpp"
#include "protocol/topics.hpp"

namespace corvane::alerts {

// The current levels of an instrument, one update per provider that has them, and what
// keeps those providers interested in the instrument for as long as the holder keeps them.
struct LevelFeed {
  std::vector<protocol::LevelsUpdate> updates;
  std::vector<std::shared_ptr<void>> guards;
};

class ChartDataSource {
 public:
  virtual ~ChartDataSource() = default;
  // Never fails: a provider that cannot answer is left out.
  virtual boost::asio::awaitable<LevelFeed> levels(std::string instrument) = 0;
  // The drawing as it is drawn now; none when no chart holds it.
  virtual boost::asio::awaitable<std::optional<protocol::Drawing>> drawing(std::string drawing_id) = 0;
};

// The latest levels by provider.
using LevelTable = std::unordered_map<std::string, protocol::LevelsUpdate>;

// An update without levels removes its provider's entry; any other replaces it.
void apply_levels(LevelTable& table, protocol::LevelsUpdate update);

// The price of the first level with the operand's key that has one, searched in the
// operand's provider or, when it names none, in every provider.
std::optional<double> level_value(const LevelTable& table, const io::Operand::Level& level);

// Drawings by id: none when the drawing is gone.
using DrawingTable = std::map<std::string, std::optional<protocol::Drawing>>;

// Whether a drawing kind is valued as a line (the others never hold a value).
bool is_line_drawing(protocol::DrawingKind kind);

// Level and drawing operands from one instrument's tables; the other chart operands
// (indicator lines and plots) have no value here.
class TableResolver final : public io::OperandResolver {
 public:
  TableResolver(const LevelTable& levels, const DrawingTable& drawings) : levels_(levels), drawings_(drawings) {}
  std::optional<double> value(const io::Operand& operand, const io::EvalEvent& event) const override;

 private:
  const LevelTable& levels_;
  const DrawingTable& drawings_;
};

}  // namespace corvane::alerts
