// The copy summary of a leader action's preview, and the followers it covers kept for
// the approval.
#include <fmt/format.h>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/model.hpp"
#include "core/json/json.hpp"
#include "broker/orders/order_road.hpp"

namespace corvane::broker::copy {

namespace json = core::json;

namespace {

constexpr std::string_view kOneAccount = "and 1 account by copy";
constexpr std::string_view kAccounts = "and {} accounts by copy";

}  // namespace

boost::asio::awaitable<void> CopyMirror::preview_copies(std::string_view tool, const json::Value& input,
                                                        json::Value& preview) {
  std::optional<CopyGroup> group;
  if (const auto* account = input.is_object() ? input.find("accountId") : nullptr; account && account->is_string())
    group = book_->leader_group(core::AccountId(account->as_string()));
  std::vector<core::AccountId> followers;
  if (group)
    for (const auto& f : group->followers)
      if (!f.paused) followers.emplace_back(f.account_id);
  // Kept for every preview, an empty list too: its approval then copies to nobody.
  keep_preview(copy_preview_key(tool, input), followers);
  if (followers.empty()) co_return;

  PreviewCopies copies;
  copies.group_id = group->id;
  copies.group_name = group->name;
  auto* service = order_road();
  for (const auto& id : followers) {
    std::string name = id.text();
    if (service) name = co_await service->accounts().account_name(id);
    copies.accounts.push_back(std::move(name));
  }
  copies.words = followers.size() == 1 ? std::string(kOneAccount) : fmt::format(kAccounts, followers.size());
  if (!preview.is_object()) co_return;
  auto& object = preview.as_object();
  if (auto* restatement = object.find("restatement"); restatement && restatement->is_string())
    *restatement = json::Value(restatement->as_string() + " " + copies.words);
  object.insert_or_assign("copies", json::to_value(copies));
}

std::optional<std::vector<core::AccountId>> CopyMirror::covered_by_preview(
    const std::optional<std::string>& approval_id, std::string_view tool, const json::Value& input) const {
  if (!approval_id) return std::nullopt;
  // A preview no longer kept (512 newer ones, a restart, another input) covers nobody.
  return kept_preview(copy_preview_key(tool, input)).value_or(std::vector<core::AccountId>{});
}

}  // namespace corvane::broker::copy
