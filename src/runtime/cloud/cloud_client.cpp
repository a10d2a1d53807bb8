/*
 * Talks to the cloud service over HTTP and keeps the session's token pair. Signed-in calls go
 * through one path that obtains an access token when none is held, sends the request, and on a 401
 * renews and sends once more. The lock guards the tokens and stays held during a renewal or code
 * exchange, but not while an ordinary request is under way. New tokens are passed to the session
 * hooks before the client starts using them.
 */
#include "runtime/cloud/cloud_client.hpp"

#include "runtime/cloud/url_parts.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime::cloud {

namespace asio = boost::asio;

namespace {

bool success(unsigned status) { return status >= 200 && status <= 299; }

// A body that cannot be read as T becomes BadAnswer, which keeps a malformed success apart from a
// refusal by the service.
template <class T>
CloudResult<T> read_success(const std::string& body) {
  auto read = read_answer<T>(body);
  if (!read) return std::unexpected(CloudError{CloudError::BadAnswer{std::move(read.error())}});
  return std::move(*read);
}

CloudError not_signed_in() { return CloudError{CloudError::NotSignedIn{}}; }

}  // namespace

// Request paths begin with "/", so trailing slashes are dropped here to avoid a double one when
// the two are joined.
CloudClient::CloudClient(std::string base_url, std::shared_ptr<const net::HttpClient> http,
                         std::shared_ptr<SessionHooks> hooks)
    : base_url_(std::move(base_url)), http_(std::move(http)), hooks_(std::move(hooks)) {
  while (base_url_.ends_with('/')) base_url_.pop_back();
}

std::expected<std::shared_ptr<CloudClient>, CloudError> CloudClient::make(std::string base_url, std::string user_agent,
                                                                          std::shared_ptr<SessionHooks> hooks,
                                                                          asio::any_io_executor executor) {
  net::HttpSettings settings;
  settings.user_agent = std::move(user_agent);
  settings.connect_timeout = kConnectTimeout;
  settings.request_timeout = kRequestTimeout;
  auto http = net::make_http_client(std::move(executor), std::move(settings));
  if (!http) return std::unexpected(CloudError{CloudError::Unreachable{"the HTTP client could not be built"}});
  return std::make_shared<CloudClient>(std::move(base_url), std::move(http), std::move(hooks));
}

// Only the refresh token is set and nothing is sent; the missing access token makes the first
// signed-in call renew.
asio::awaitable<void> CloudClient::restore(std::string refresh_token) {
  auto guard = co_await lock_.lock();
  tokens_ = Tokens{std::nullopt, std::move(refresh_token)};
}

// Takes the lock itself, so a caller must have released it first, as sign_out does.
asio::awaitable<void> CloudClient::forget() {
  auto guard = co_await lock_.lock();
  tokens_ = Tokens{};
}

// Tells whether a refresh token is held, not whether the service would still accept it.
asio::awaitable<bool> CloudClient::has_session() {
  auto guard = co_await lock_.lock();
  co_return tokens_.refresh.has_value();
}

// Takes no lock and does not judge the status: a 401 or 500 is still an answer here, and only a
// failed exchange becomes Unreachable. The request is left unchanged, so authorized can send it a
// second time.
asio::awaitable<CloudResult<CloudClient::Answer>> CloudClient::send(const Request& request) const {
  net::HttpRequest http;
  http.method = request.method;
  http.url = base_url_ + request.path;
  http.timeout = request.timeout;
  http.body_limit = kAnswerLimit;
  http.headers.push_back({"accept", "application/json"});
  if (request.bearer) http.headers.push_back({"authorization", "Bearer " + *request.bearer});
  if (request.body) {
    http.headers.push_back({"content-type", "application/json"});
    http.body = json::to_text(*request.body);
  }
  auto answer = co_await http_->send(std::move(http));
  if (!answer) co_return std::unexpected(CloudError{CloudError::Unreachable{std::move(answer.error().text)}});
  co_return std::move(*answer);
}

// Shared end of a renewal and a code exchange. The caller must hold lock_, because tokens_ is
// replaced here without taking it.
asio::awaitable<CloudResult<CloudAccount>> CloudClient::accept_session(const std::string& body) {
  auto read = read_success<SessionAnswer>(body);
  if (!read) co_return std::unexpected(std::move(read.error()));
  // Known before anything can log them.
  remember_secret(read->access_token);
  remember_secret(read->refresh_token);
  // The hook consumes its own copies; the originals are still needed for tokens_ and for the
  // returned account.
  std::string refresh = read->refresh_token;
  CloudAccount account = read->account;
  // The hook is awaited before tokens_ changes, so no request can use the new pair until the hook
  // has finished with it.
  co_await hooks_->session_changed(std::move(refresh), std::move(account));
  tokens_ = Tokens{std::move(read->access_token), std::move(read->refresh_token)};
  co_return std::move(read->account);
}

// The caller must hold lock_. A 401 ends the session; any other failed status or a failed exchange
// leaves the refresh token in place, so a later call can try again.
asio::awaitable<CloudResult<CloudAccount>> CloudClient::refresh() {
  if (!tokens_.refresh) co_return std::unexpected(not_signed_in());
  Request request{net::HttpMethod::post, "/v1/auth/refresh", request_body(RefreshBody{*tokens_.refresh}),
                  std::nullopt, kRequestTimeout};
  auto answer = co_await send(request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (answer->status == 401) {
    // Both tokens go before the hook is told, so the client holds no session by the time it runs.
    tokens_ = Tokens{};
    co_await hooks_->session_ended();
    co_return std::unexpected(CloudError{CloudError::SessionEnded{}});
  }
  if (!success(answer->status)) co_return std::unexpected(cloud_error_body(answer->status, answer->body));
  co_return co_await accept_session(answer->body);
}

// The lock is taken to pick a token and released before sending, so slow requests do not block
// each other.
asio::awaitable<CloudResult<CloudClient::Answer>> CloudClient::authorized(Request request) {
  std::string token;
  {
    // Held across the renewal: callers that arrive meanwhile wait, then find the new access token
    // and do not renew again.
    auto guard = co_await lock_.lock();
    if (!tokens_.access) {
      auto renewed = co_await refresh();
      if (!renewed) co_return std::unexpected(std::move(renewed.error()));
    }
    if (!tokens_.access) co_return std::unexpected(not_signed_in());
    token = *tokens_.access;
  }
  request.bearer = token;
  auto answer = co_await send(request);
  // Only a 401 leads to a second attempt; a failed exchange or any other status goes back to the
  // caller as it is.
  if (!answer || answer->status != 401) co_return answer;
  {
    // Example: two requests are both refused with T1. The first to get the lock renews to T2; the
    // second then sees T2 differ from T1 and resends with it, without a second renewal.
    auto guard = co_await lock_.lock();
    // A held token other than the refused one comes from a renewal that another request
    // made meanwhile: it is used as it is.
    if (!tokens_.access || *tokens_.access == token) {
      // Dropped before the renewal, so that if the renewal fails, the next call renews first
      // instead of sending the refused token again.
      tokens_.access.reset();
      // If a sign-out emptied the pair in the meantime, this finds no refresh token and answers
      // that nobody is signed in.
      auto renewed = co_await refresh();
      if (!renewed) co_return std::unexpected(std::move(renewed.error()));
    }
    if (!tokens_.access) co_return std::unexpected(not_signed_in());
    request.bearer = *tokens_.access;
  }
  // The second answer is final: a second 401 is answered like any other refusal.
  co_return co_await send(request);
}

// The status is judged before the body is read, so a refusal is parsed as an error body and never
// as T.
template <class T>
asio::awaitable<CloudResult<T>> CloudClient::authorized_read(Request request) {
  auto answer = co_await authorized(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!success(answer->status)) co_return std::unexpected(cloud_error_body(answer->status, answer->body));
  co_return read_success<T>(answer->body);
}

// For calls whose success carries nothing the caller needs: the body of a successful answer is not
// read.
asio::awaitable<CloudResult<void>> CloudClient::authorized_ignore(Request request) {
  auto answer = co_await authorized(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!success(answer->status)) co_return std::unexpected(cloud_error_body(answer->status, answer->body));
  co_return CloudResult<void>{};
}

// Holds the lock for the whole exchange, so no renewal can run alongside it and overwrite the new
// pair.
asio::awaitable<CloudResult<CloudAccount>> CloudClient::exchange_code(std::string code, std::string code_verifier) {
  auto guard = co_await lock_.lock();
  Request request{net::HttpMethod::post, "/v1/auth/token",
                  request_body(CodeExchangeBody{std::move(code), std::move(code_verifier)}), std::nullopt,
                  kRequestTimeout};
  auto answer = co_await send(request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // Unlike in refresh, a 401 here refuses the code: tokens already held stay, and the hook is not
  // called.
  if (answer->status == 401) co_return std::unexpected(CloudError{CloudError::SessionEnded{}});
  if (!success(answer->status)) co_return std::unexpected(cloud_error_body(answer->status, answer->body));
  co_return co_await accept_session(answer->body);
}

asio::awaitable<CloudResult<CloudAccount>> CloudClient::me() {
  Request request{net::HttpMethod::get, "/v1/me"};
  co_return co_await authorized_read<CloudAccount>(std::move(request));
}

asio::awaitable<CloudResult<void>> CloudClient::check_in(CheckIn check_in) {
  Request request{net::HttpMethod::post, "/v1/checkins", request_body(check_in)};
  co_return co_await authorized_ignore(std::move(request));
}

asio::awaitable<CloudResult<FiledIssue>> CloudClient::send_feedback(FeedbackReport report) {
  // No bearer is given, as authorized fills it in; the upload timeout replaces the ordinary one.
  Request request{net::HttpMethod::post, "/v1/feedback", request_body(report), std::nullopt, kUploadTimeout};
  auto answer = co_await authorized_read<FeedbackAnswer>(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(answer->issue);
}

asio::awaitable<CloudResult<SharedLink>> CloudClient::create_share(ShareUpload upload) {
  Request request{net::HttpMethod::post, "/v1/shares", request_body(upload), std::nullopt, kUploadTimeout};
  co_return co_await authorized_read<SharedLink>(std::move(request));
}

asio::awaitable<CloudResult<std::vector<SharedLink>>> CloudClient::list_shares() {
  Request request{net::HttpMethod::get, "/v1/shares"};
  auto answer = co_await authorized_read<SharesAnswer>(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(answer->shares);
}

asio::awaitable<CloudResult<void>> CloudClient::delete_share(std::string id) {
  // The id is percent-encoded so that a character with a meaning in URLs cannot change the path.
  Request request{net::HttpMethod::del, "/v1/shares/" + percent_encode(id)};
  co_return co_await authorized_ignore(std::move(request));
}

// Goes straight to send, with neither lock nor bearer, so it works without a session and a 401
// causes no renewal.
asio::awaitable<CloudResult<SharedSetup>> CloudClient::shared_setup(std::string id) {
  Request request{net::HttpMethod::get, "/s/" + percent_encode(id) + "/setup"};
  auto answer = co_await send(request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!success(answer->status)) co_return std::unexpected(cloud_error_body(answer->status, answer->body));
  co_return read_success<SharedSetup>(answer->body);
}

// Ends the local session whatever the service says; the result only reports how the remote call
// went. With no access token held, nothing is sent and the answer is "not signed in", even if a
// refresh token was present.
asio::awaitable<CloudResult<void>> CloudClient::sign_out() {
  std::optional<std::string> token;
  {
    auto guard = co_await lock_.lock();
    // Copied so that the lock is free while the request is under way and again for forget below.
    token = tokens_.access;
  }
  CloudResult<void> result = std::unexpected(not_signed_in());
  if (token) {
    Request request{net::HttpMethod::post, "/v1/auth/sign-out", std::nullopt, *token, kRequestTimeout};
    auto answer = co_await send(request);
    if (!answer) result = std::unexpected(std::move(answer.error()));
    else if (!success(answer->status)) result = std::unexpected(cloud_error_body(answer->status, answer->body));
    else result = {};
  }
  co_await forget();
  co_return result;
}

}  // namespace corvane::runtime::cloud
