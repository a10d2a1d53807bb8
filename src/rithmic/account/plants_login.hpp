#pragma once
// Pieces of the account plants' login that do not depend on how a plant is connected
// and logged in: the login's account list read from the order plant, and the account
// plants with their account handles made from it.
// Threading: safe from any thread.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "rithmic/account/account_connection.hpp"

namespace corvane::rithmic {

// Why a plants login failed, and whether trying again may help.
struct PlantsLoginError {
  enum class Kind : std::uint8_t {
    refused_by_rithmic,  // not tried again
    failed,              // a time-out or a transport failure
    logged_out,          // the session's rules refused the login (Rithmic ended it)
  };
  Kind kind = Kind::failed;
  std::string text;
  friend bool operator==(const PlantsLoginError&, const PlantsLoginError&) = default;
};

// RequestAccountList on the order plant: one entry per account Rithmic names.
boost::asio::awaitable<std::expected<std::vector<AccountEntry>, PlantsLoginError>> read_account_list(
    AccountConnection& connection, std::shared_ptr<Plant> order_plant);

// The account plants of a login, each account named on both plants by its handle.
std::shared_ptr<AccountPlants> account_plants(std::shared_ptr<Plant> order, std::shared_ptr<Plant> pnl,
                                              const std::vector<AccountEntry>& entries);

}  // namespace corvane::rithmic
