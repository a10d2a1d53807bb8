/*
 * Passes share calls on to the cloud client held by the account module and turns the absence of a
 * client into a NotSignedIn error. `share_upload` sits on top of the interface, checking the
 * sign-in state before it sends and converting cloud errors into tool errors.
 */
#include "runtime/share/share_cloud.hpp"

#include "runtime/account/account_module.hpp"
#include "runtime/share/share_text.hpp"

namespace corvane::runtime::share {

namespace asio = boost::asio;

namespace {

class AccountShareCloud final : public ShareCloud {
 public:
  explicit AccountShareCloud(std::shared_ptr<account::AccountModule> account) : account_(std::move(account)) {}

  // Both conditions count, as having a client does not by itself mean the account is signed in.
  bool signed_in() const override {
    return account_->client() && account_->state().phase == protocol::AccountPhase::signed_in;
  }
  asio::awaitable<cloud::CloudResult<cloud::SharedLink>> create_share(cloud::ShareUpload upload) override {
    // The client is asked for on each call instead of being stored, so a change in the account
    // module is seen by the next call.
    auto client = account_->client();
    if (!client) co_return not_signed_in();
    co_return co_await client->create_share(std::move(upload));
  }
  asio::awaitable<cloud::CloudResult<std::vector<cloud::SharedLink>>> list_shares() override {
    auto client = account_->client();
    if (!client) co_return not_signed_in();
    co_return co_await client->list_shares();
  }
  asio::awaitable<cloud::CloudResult<void>> delete_share(std::string id) override {
    auto client = account_->client();
    if (!client) co_return not_signed_in();
    co_return co_await client->delete_share(std::move(id));
  }
  // Needs a client but not a signed-in phase.
  std::optional<std::string> base_url() const override {
    if (!account_->client()) return std::nullopt;
    return account_->client()->base_url();
  }
  // The phase is not tested, so NotSignedIn here means only that there is no client.
  asio::awaitable<cloud::CloudResult<cloud::SharedSetup>> fetch_setup(std::string id) override {
    auto client = account_->client();
    if (!client) co_return not_signed_in();
    co_return co_await client->shared_setup(std::move(id));
  }

 private:
  static std::unexpected<cloud::CloudError> not_signed_in() {
    return std::unexpected(cloud::CloudError{cloud::CloudError::NotSignedIn{}});
  }

  std::shared_ptr<account::AccountModule> account_;
};

}  // namespace

std::shared_ptr<ShareCloud> account_share_cloud(std::shared_ptr<account::AccountModule> account) {
  return std::make_shared<AccountShareCloud>(std::move(account));
}

// Both parameters are taken by value, so the coroutine keeps them alive while it is suspended.
asio::awaitable<std::expected<cloud::SharedLink, host::ToolErrorInfo>> share_upload(std::shared_ptr<ShareCloud> cloud,
                                                                                    cloud::ShareUpload upload) {
  if (!cloud->signed_in()) co_return std::unexpected(signed_out_error());
  auto made = co_await cloud->create_share(std::move(upload));
  if (!made) co_return std::unexpected(share_cloud_error(made.error()));
  // The link is moved out because the result returned has another error type than `made`.
  co_return std::move(*made);
}

}  // namespace corvane::runtime::share
