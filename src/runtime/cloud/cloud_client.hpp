#pragma once
// The runtime's one road to Corvane Cloud: a client of its JSON API over the outbound
// HTTP client (certificates and host names checked, no redirects followed, failure texts
// without addresses). It holds the session's two tokens in memory only, puts the access
// token on the requests that need it, renews it when it is missing or refused, and tells
// the owner through SessionHooks when the session changed or ended, so that the owner can
// keep or forget it. It knows nothing of accounts, stores or windows.
//
// Requests: every one has a time-out of its own (15 s; 90 s for the two uploads) and is
// sent once; a transport failure is Unreachable and is never retried here.
//
// Threading: safe from any task; requests run outside the token lock, so several may be in
// flight at once. The token lock (a FIFO async mutex) is held across a whole renewal or
// code exchange, and the hooks run under it: a hook must never call into the client.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/mutex.hpp"
#include "runtime/cloud/cloud_error.hpp"
#include "runtime/cloud/cloud_records.hpp"
#include "runtime/net/http_client.hpp"

namespace corvane::runtime::cloud {

template <class T>
using CloudResult = std::expected<T, CloudError>;

// Implemented by the session's owner. Both run under the client's token lock, awaited
// before the client goes on; neither may call the client, and neither fails towards it.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  // A code exchange or a renewal brought a new session; the client stores the new tokens
  // once this completes.
  virtual boost::asio::awaitable<void> session_changed(std::string refresh_token, CloudAccount account) = 0;
  // The service refused the refresh token; the client has already dropped both tokens.
  virtual boost::asio::awaitable<void> session_ended() = 0;
};

class CloudClient {
 public:
  static constexpr std::chrono::milliseconds kConnectTimeout{5'000};
  static constexpr std::chrono::milliseconds kRequestTimeout{15'000};
  static constexpr std::chrono::milliseconds kUploadTimeout{90'000};
  // The longest answer body taken.
  static constexpr std::size_t kAnswerLimit = std::size_t{8} << 20;

  // `base_url` as cloud_base_url gives it; trailing "/" are dropped.
  CloudClient(std::string base_url, std::shared_ptr<const net::HttpClient> http, std::shared_ptr<SessionHooks> hooks);

  // The client over a new HTTP client with `user_agent` and the time-outs above.
  static std::expected<std::shared_ptr<CloudClient>, CloudError> make(std::string base_url, std::string user_agent,
                                                                      std::shared_ptr<SessionHooks> hooks,
                                                                      boost::asio::any_io_executor executor);

  const std::string& base_url() const { return base_url_; }

  // No access token, the given refresh token: the next authorized request renews first.
  boost::asio::awaitable<void> restore(std::string refresh_token);
  // No tokens at all.
  boost::asio::awaitable<void> forget();
  // Whether a refresh token is held.
  boost::asio::awaitable<bool> has_session();

  // A browser sign-in's code for a session (POST /v1/auth/token). 401: SessionEnded, and
  // the tokens are untouched.
  boost::asio::awaitable<CloudResult<CloudAccount>> exchange_code(std::string code, std::string code_verifier);
  // Who is signed in (GET /v1/me).
  boost::asio::awaitable<CloudResult<CloudAccount>> me();
  // POST /v1/checkins; the answer's body is ignored.
  boost::asio::awaitable<CloudResult<void>> check_in(CheckIn check_in);
  // POST /v1/feedback: the issue the report became.
  boost::asio::awaitable<CloudResult<FiledIssue>> send_feedback(FeedbackReport report);
  boost::asio::awaitable<CloudResult<SharedLink>> create_share(ShareUpload upload);
  boost::asio::awaitable<CloudResult<std::vector<SharedLink>>> list_shares();
  boost::asio::awaitable<CloudResult<void>> delete_share(std::string id);
  // GET /s/{id}/setup, without authorization: anyone holding a link may read it.
  boost::asio::awaitable<CloudResult<SharedSetup>> shared_setup(std::string id);
  // Ends the session at the service with the held access token (sent once, never
  // renewed), then forgets both tokens whatever the answer. No access token: NotSignedIn,
  // nothing sent, and the refresh token is forgotten all the same.
  boost::asio::awaitable<CloudResult<void>> sign_out();

 private:
  struct Request {
    net::HttpMethod method = net::HttpMethod::get;
    std::string path;  // appended to the base URL as it is
    std::optional<json::Value> body;
    std::optional<std::string> bearer;
    std::chrono::milliseconds timeout = kRequestTimeout;
  };
  using Answer = net::HttpAnswer;

  boost::asio::awaitable<CloudResult<Answer>> send(const Request& request) const;
  // With the access token, renewing it first when none is held and once on a 401.
  boost::asio::awaitable<CloudResult<Answer>> authorized(Request request);
  // Called with the token lock held.
  boost::asio::awaitable<CloudResult<CloudAccount>> refresh();
  boost::asio::awaitable<CloudResult<CloudAccount>> accept_session(const std::string& body);
  // An authorized request whose success answer is read as T.
  template <class T>
  boost::asio::awaitable<CloudResult<T>> authorized_read(Request request);
  boost::asio::awaitable<CloudResult<void>> authorized_ignore(Request request);

  struct Tokens {
    std::optional<std::string> access;
    std::optional<std::string> refresh;
  };

  std::string base_url_;
  std::shared_ptr<const net::HttpClient> http_;
  std::shared_ptr<SessionHooks> hooks_;
  async::AsyncMutex lock_;
  Tokens tokens_;  // only while holding lock_
};

}  // namespace corvane::runtime::cloud
