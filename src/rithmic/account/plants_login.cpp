/*
 * Reads the login's accounts from the order plant and builds the shared AccountPlants from them.
 * The entries that read_account_list returns are the input of account_plants, which files one
 * handle per account under both plants.
 */
#include "rithmic/account/plants_login.hpp"

#include "rithmic/proto/order.pb.h"
#include "rithmic/session_state.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace rp = corvane::rprotocol;

boost::asio::awaitable<std::expected<std::vector<AccountEntry>, PlantsLoginError>> read_account_list(
    AccountConnection& c, std::shared_ptr<Plant> order_plant) {
  using Kind = PlantsLoginError::Kind;
  rp::RequestAccountList request;
  // Reading the unset field gives its declared default; setting it to that value marks it present,
  // so it is sent.
  request.set_template_id(request.template_id());
  request.set_user_type(rp::RequestAccountList::USER_TYPE_TRADER);
  auto answers = co_await c.guarded_request(std::move(order_plant), request);
  if (!answers) co_return std::unexpected(PlantsLoginError{Kind::failed, answers.error().display()});
  std::vector<AccountEntry> entries;
  for (const auto& m : *answers) {
    // One refusal fails the whole read, and entries gathered so far are discarded. The reason
    // passes through redact before it enters the error text.
    if (auto refusal = reply_refusal(rp_code(*m)))
      co_return std::unexpected(PlantsLoginError{
          Kind::refused_by_rithmic,
          "the account list was refused: " + c.redact(rithmic_reason_text(refusal->code, refusal->text))});
    const auto* account = dynamic_cast<const rp::ResponseAccountList*>(m.get());
    // Other message types are skipped, so a reply that names no account gives an empty list and
    // not an error.
    if (!account) continue;
    if (auto entry = account_entry(c.connection_id(), *account)) entries.push_back(std::move(*entry));
  }
  co_return entries;
}

std::shared_ptr<AccountPlants> account_plants(std::shared_ptr<Plant> order, std::shared_ptr<Plant> pnl,
                                              const std::vector<AccountEntry>& entries) {
  auto plants = std::make_shared<AccountPlants>();
  plants->order = std::move(order);
  plants->pnl = std::move(pnl);
  for (const auto& e : entries) {
    const AccountHandle handle{e.fcm_id, e.ib_id, e.rithmic_account_id};
    // Keyed by our own account id, while the handle carries the ids Rithmic knows the account by.
    plants->order_handles.emplace(e.account_id, handle);
    plants->pnl_handles.emplace(e.account_id, handle);
  }
  return plants;
}

}  // namespace corvane::rithmic
