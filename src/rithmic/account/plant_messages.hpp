#pragma once
// Everything the order plant and the PnL plant say about the accounts of a login, one
// message at a time: order reports, executions, RMS and bracket updates on the order
// plant; the account's P&L and its positions per instrument on the PnL plant. Each
// function applies one message to the account it names, appends the broker events that
// follow (in order), and tells its caller whether the plant can still be used.
// Threading: call with the account table's write lock held and publish the events before
// releasing it; nothing here waits or sends.
#include <string>
#include <string_view>
#include <vector>

#include "rithmic/account/account_state.hpp"
#include "rithmic/plant.hpp"

namespace corvane::rithmic {

// What became of a plant after one message.
struct PlantOutcome {
  enum class Kind : std::uint8_t {
    none,    // the plant goes on
    ended,   // Rithmic ended the session (ForcedLogout)
    failed,  // the connection is gone; `text` says why
  };
  Kind kind = Kind::none;
  std::string text;

  static PlantOutcome ended() { return {Kind::ended, {}}; }
  static PlantOutcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
  bool is_none() const { return kind == Kind::none; }
  friend bool operator==(const PlantOutcome&, const PlantOutcome&) = default;
};

// The outcome a message or failure carries by itself: ended for ForcedLogout, failed for
// a connection that is gone; none for anything else (the message is then applied).
PlantOutcome plant_outcome_of(const PlantUpdate& update);

using AccountTable = std::vector<RithmicAccount>;

PlantOutcome apply_order_plant_message(AccountTable& accounts, std::string_view connection_id,
                                       const PlantUpdate& update, core::Timestamp now, Events& events);

PlantOutcome apply_pnl_plant_message(AccountTable& accounts, std::string_view connection_id,
                                     const PlantUpdate& update, core::Timestamp now, Events& events);

// Stores the RMS record of every ResponseAccountRmsInfo among the answers in its account.
void apply_rms_info(AccountTable& accounts, const Answers& answers);

// The account whose Rithmic account id this is.
RithmicAccount* find_by_rithmic_id(AccountTable& accounts, std::string_view rithmic_account_id);

}  // namespace corvane::rithmic
