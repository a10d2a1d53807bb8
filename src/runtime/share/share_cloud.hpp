#pragma once
// The share module's one road to Corvane Cloud: ShareCloud, held by every share tool, and
// the upload step they share. The runtime's ShareCloud sits on the account module's cloud
// client; tests give their own.
//
// Threading: a ShareCloud is safe from any task; several calls may run at once.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "host/tool_error.hpp"
#include "runtime/cloud/cloud_client.hpp"

namespace corvane::runtime::account {
class AccountModule;
}

namespace corvane::runtime::share {

class ShareCloud {
 public:
  virtual ~ShareCloud() = default;
  // True only while the cloud account is signed in.
  virtual bool signed_in() const = 0;
  // POST /v1/shares (90 s).
  virtual boost::asio::awaitable<cloud::CloudResult<cloud::SharedLink>> create_share(cloud::ShareUpload upload) = 0;
  // GET /v1/shares (15 s): the user's links as the service orders them.
  virtual boost::asio::awaitable<cloud::CloudResult<std::vector<cloud::SharedLink>>> list_shares() = 0;
  // DELETE /v1/shares/{id} (15 s); the id is percent-encoded on the way.
  virtual boost::asio::awaitable<cloud::CloudResult<void>> delete_share(std::string id) = 0;
  // The service's base address; none when this run has no cloud.
  virtual std::optional<std::string> base_url() const = 0;
  // GET /s/{id}/setup (15 s), without a session.
  virtual boost::asio::awaitable<cloud::CloudResult<cloud::SharedSetup>> fetch_setup(std::string id) = 0;
};

// The runtime's ShareCloud: signed in when the account's phase is, and the account
// module's cloud client for the rest (NotSignedIn without one).
std::shared_ptr<ShareCloud> account_share_cloud(std::shared_ptr<account::AccountModule> account);

// Uploads one share: the sign-in test again (a sign-out may have come since the tool's
// own), then the upload, its failure as share_cloud_error gives it.
boost::asio::awaitable<std::expected<cloud::SharedLink, host::ToolErrorInfo>> share_upload(
    std::shared_ptr<ShareCloud> cloud, cloud::ShareUpload upload);

}  // namespace corvane::runtime::share
