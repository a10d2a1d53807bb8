/*
 * Connects level sources to the outbound HTTP client and to the blob store. ClientTransport turns
 * a prepared call into a GET request and maps the client's failures to the two kinds that sources
 * know, timed out and unreachable. BlobRawAnswers stores an answer's body on the blocking pool and
 * treats a failure as a lost copy, not as an error for its caller. The two do not call each other;
 * the functions at the end create them behind their interfaces.
 */
#include "runtime/intel/level_source_transport.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/version.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"
#include "store/blob_store.hpp"

namespace corvane::runtime::intel {

namespace {

namespace source = corvane::intel;
namespace urls = boost::urls;

// application/x-www-form-urlencoded: these stay, a space is "+", every other byte %XX.
constexpr urls::grammar::lut_chars kFormChars("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._");

// The pair q and "a b&c" becomes q=a+b%26c. Names and values are encoded apart from the "=" and
// "&" that join them, so those characters inside a value cannot be taken for separators.
std::string form_encoded(const source::NameValues& pairs) {
  urls::encoding_opts opts;
  opts.space_as_plus = true;
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += urls::encode(name, kFormChars, opts);
    out += '=';
    out += urls::encode(value, kFormChars, opts);
  }
  return out;
}

// The URL with the pairs after its own query (before a fragment); a URL that does not
// read is passed on as it is, for the client to refuse.
std::string with_query(const std::string& url, const source::NameValues& pairs) {
  if (pairs.empty()) return url;
  auto parsed = urls::parse_absolute_uri(url);
  if (!parsed) return url;
  // The parse result is a view of the text; this makes an editable copy.
  urls::url u(*parsed);
  std::string query(u.encoded_query());
  // A separator is added only where one is needed: "a=1" with the pair b=2 gives "a=1&b=2", and
  // "a=1&" gives the same.
  if (!query.empty() && query.back() != '&') query += '&';
  query += form_encoded(pairs);
  // Both halves are already encoded, so they are set in encoded form; encoding again would turn
  // "%26" into "%2526".
  u.set_encoded_query(query);
  return std::string(u.buffer());
}

// Divides in decimal, so a limit that is not a whole number of MiB keeps its fraction: 1572864
// bytes give 1.5. A division without a result gives zero.
std::string mebibytes(std::size_t bytes) {
  return core::ExactDecimal::from_u64(bytes)
      .checked_div(core::ExactDecimal::from_u64(std::size_t{1} << 20))
      .value_or(core::ExactDecimal())
      .normalized()
      .to_string();
}

class ClientTransport final : public source::HttpTransport {
 public:
  explicit ClientTransport(std::shared_ptr<const net::HttpClient> client) : client_(std::move(client)) {}

  boost::asio::awaitable<source::HttpOutcome> send(source::PreparedCall call) const override {
    net::HttpRequest request;
    request.method = net::HttpMethod::get;
    request.url = with_query(call.url, call.query);
    request.headers.reserve(call.headers.size());
    // `call` is owned by this coroutine, so its headers can be moved out; its body limit is still
    // read below for the failure text.
    for (auto& [name, value] : call.headers) request.headers.push_back({std::move(name), std::move(value)});
    request.timeout = call.timeout;
    request.body_limit = call.body_limit;
    auto client = client_;
    auto got = co_await client->send(std::move(request));
    // Whatever status comes back counts as an answer here, an error status such as 404 included;
    // judging it is left to the caller.
    if (got) co_return source::HttpAnswer{static_cast<std::uint16_t>(got->status), std::move(got->body)};
    switch (got.error().kind) {
      case net::HttpFailure::Kind::timed_out:
        co_return std::unexpected(source::HttpFailure::timed_out());
      case net::HttpFailure::Kind::too_large:
        co_return std::unexpected(
            source::HttpFailure::unreachable(fmt::format("the answer is larger than {} MiB", mebibytes(call.body_limit))));
      case net::HttpFailure::Kind::failed:
        // Leaves the switch for the shared return below, where the client's text is scrubbed
        // before it reaches the source.
        break;
    }
    co_return std::unexpected(source::HttpFailure::unreachable(scrub_redacted(got.error().text).str()));
  }

 private:
  std::shared_ptr<const net::HttpClient> client_;
};

class BlobRawAnswers final : public source::RawAnswerStore {
 public:
  // Only a pointer to the pool is kept, so the pool must outlive this store.
  BlobRawAnswers(std::filesystem::path blobs, store::Store db, async::BlockingPool& blocking)
      : blobs_(std::move(blobs), std::move(db)), blocking_(&blocking) {}

  boost::asio::awaitable<std::optional<std::string>> keep(std::string body, std::string content_type,
                                                         std::string key) override {
    // The job owns copies of all it uses and does not touch this object while it runs on the pool.
    auto put = [blobs = blobs_, body = std::move(body), content_type = std::move(content_type),
                key = std::move(key)]() -> std::expected<std::string, std::string> {
      // A view into the job's own `body`, valid for as long as the job exists.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
      auto kept = blobs.put({bytes, body.size()}, content_type, key);
      if (!kept) return std::unexpected(kept.error().to_string());
      return kept->sha256;
    };
    // A starting value that the paths below replace, either with the job's result or with the text
    // of an exception.
    std::expected<std::string, std::string> kept = std::unexpected(std::string("the job did not run"));
    try {
      kept = co_await async::spawn_blocking(*blocking_, std::move(put));
    } catch (const boost::system::system_error& e) {
      // Cancellation has to pass through, so that a stopped task ends instead of logging a failed
      // keep. This handler must stand before the std::exception one, which would also catch
      // system_error.
      if (e.code() == boost::asio::error::operation_aborted) throw;
      kept = std::unexpected(std::string(e.what()));
    } catch (const std::exception& e) {
      kept = std::unexpected(std::string(e.what()));
    }
    if (kept) co_return std::move(*kept);
    log("corvane_runtime::level_sources")->warn("a raw levels response was not kept; error={}", kept.error());
    co_return std::nullopt;
  }

 private:
  store::BlobStore blobs_;
  async::BlockingPool* blocking_;
};

}  // namespace

std::shared_ptr<const source::HttpTransport> client_transport(std::shared_ptr<const net::HttpClient> client) {
  return std::make_shared<const ClientTransport>(std::move(client));
}

std::expected<std::shared_ptr<const source::HttpTransport>, std::string> make_level_source_transport(
    boost::asio::any_io_executor executor) {
  // TLS is checked before the client is made, so a broken setup shows at start-up and not at the
  // first request.
  if (auto why = net::tls_unavailable()) return std::unexpected("the HTTP client of level sources: " + *why);
  net::HttpSettings settings;
  settings.user_agent = "Corvane/" + std::string(core::kVersion);
  return client_transport(net::make_http_client(std::move(executor), std::move(settings)));
}

std::shared_ptr<source::RawAnswerStore> blob_raw_answers(std::filesystem::path blobs, store::Store db,
                                                         async::BlockingPool& blocking) {
  return std::make_shared<BlobRawAnswers>(std::move(blobs), std::move(db), blocking);
}

}  // namespace corvane::runtime::intel
