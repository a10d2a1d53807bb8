/*
 * Asks a gateway one question over a WebSocket opened for that question alone, and uses this to
 * list the systems and the gateways of a system. Both queries serialize a request, hand it to
 * directory_exchange with the template id expected back, and let read_answer turn the outcome into
 * a typed message or an error. directory_exchange checks the address and then runs the connection
 * on a strand of its own.
 */
#include "rithmic/directory.hpp"

#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>
#include <fmt/format.h>

#include "rithmic/detail/transport.hpp"
#include "rithmic/gateway_url.hpp"
#include "rithmic/proto/session.pb.h"
#include "rithmic/redaction.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace {

// The parameters are taken by value so that they live in the coroutine's frame across each
// suspension; fail keeps a reference to url. Must run on the given strand, because the transport
// and the deadline are used without locks.
asio::awaitable<ExchangeOutcome> exchange_on_strand(asio::strand<asio::any_io_executor> strand,
                                                    std::shared_ptr<async::Clock> clock, std::string url,
                                                    std::string request, int expected, std::chrono::nanoseconds limit) {
  auto fail = [&url](std::string_view text) { return ExchangeOutcome{ExchangeFailure{redact_gateway(url, text)}}; };
  std::string why;
  auto transport = detail::make_transport(strand, url, why);
  if (!transport) co_return fail(why);
  // One limit spans opening, writing and reading, so frames that are skipped do not extend it.
  // Declared after the transport and therefore destroyed before it: on an early return the timer
  // is disarmed while the transport still exists.
  detail::Deadline deadline(strand, clock, clock->now() + limit, *transport);
  const auto timed_out = ExchangeOutcome{ExchangeFailure{"no answer in time"}};

  std::string what;
  if (const auto ec = co_await transport->open(what)) {
    // A fired deadline shuts the socket, which makes the pending operation fail with an error of
    // its own. Asking the deadline first reports that as a timeout and not as a network failure.
    if (deadline.fired()) co_return timed_out;
    co_return fail(what.empty() ? ec.message() : what);
  }
  if (const auto ec = co_await transport->write(frame_bytes(request))) {
    if (deadline.fired()) co_return timed_out;
    co_return fail(ec.message());
  }
  boost::beast::flat_buffer buffer;
  for (;;) {
    // A read appends to the buffer, so a skipped message left in it would become the front of the
    // next frame.
    buffer.clear();
    const auto r = co_await transport->read(buffer);
    // Asked even when the read succeeded: a frame that completes after the limit has fired is
    // dropped.
    if (deadline.fired()) co_return timed_out;
    if (r.ec) {
      if (r.ec == boost::beast::websocket::error::closed || r.ec == asio::error::eof)
        co_return ExchangeOutcome{ExchangeFailure{"the gateway closed the connection before it answered"}};
      co_return fail(r.ec.message());
    }
    // Whatever is not the expected answer is passed over, not treated as a failure: a text frame,
    // a frame that cannot be unwrapped, or a message with another template id. The loop ends with
    // the answer, a read error or the deadline.
    if (!r.binary) continue;
    const std::string_view frame(static_cast<const char*>(buffer.data().data()), buffer.size());
    const auto bytes = unframe(frame);
    if (!bytes) continue;
    const auto tid = peek_template(*bytes);
    if (!tid || *tid != expected) continue;
    std::string answer(*bytes);
    deadline.disarm();
    co_await transport->close();  // a failure while closing does not matter
    co_return ExchangeOutcome{std::move(answer)};
  }
}

std::optional<RithmicDirectoryError> refusal_of(const std::vector<std::string>& codes) {
  if (auto refusal = reply_refusal(codes))
    return RithmicDirectoryError{RithmicDirectoryError::Kind::refused, reply_refusal_text(*refusal)};
  return std::nullopt;
}

// Sorts an outcome in the order the exchange can fail: address refused, no answer received, bytes
// that do not decode, and last an answer whose rp_code entries amount to a refusal. A message that
// decodes is thus not yet a success. Answer must be a message type with an rp_code list.
template <class Answer>
std::expected<Answer, RithmicDirectoryError> read_answer(ExchangeOutcome outcome) {
  if (std::holds_alternative<RefusedAddress>(outcome))
    return std::unexpected(RithmicDirectoryError{RithmicDirectoryError::Kind::refused_address, {}});
  if (auto* failure = std::get_if<ExchangeFailure>(&outcome))
    return std::unexpected(RithmicDirectoryError{RithmicDirectoryError::Kind::unreachable, failure->text});
  Answer answer;
  if (auto decoded = decode_message(std::get<std::string>(outcome), answer); !decoded)
    return std::unexpected(RithmicDirectoryError{RithmicDirectoryError::Kind::unreadable, decoded.error()});
  if (auto refused = refusal_of({answer.rp_code().begin(), answer.rp_code().end()})) return std::unexpected(*refused);
  return answer;
}

}  // namespace

std::string RithmicDirectoryError::text() const {
  switch (kind) {
    case Kind::refused_address: return "the address is not a wss:// URL";
    case Kind::unreachable: return "cannot reach Rithmic: " + detail;
    case Kind::refused: return "Rithmic refused the request: " + detail;
    case Kind::unreadable: return "Rithmic's answer cannot be read: " + detail;
  }
  return detail;
}

asio::awaitable<ExchangeOutcome> directory_exchange(asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                                                    std::string url, std::string request, int expected,
                                                    std::chrono::nanoseconds limit) {
  // Tested before a transport exists, so a refused address causes no name look-up and no
  // connection.
  if (!is_allowed_gateway_url(url)) co_return ExchangeOutcome{RefusedAddress{}};
  auto strand = asio::make_strand(executor);
  // The exchange runs on the strand, while the caller resumes on its own executor once the outcome
  // is there.
  co_return co_await asio::co_spawn(
      strand, exchange_on_strand(strand, std::move(clock), std::move(url), std::move(request), expected, limit),
      asio::use_awaitable);
}

std::string rithmic_directory_address() {
  // A variable that is set but empty counts as not set.
  if (const char* v = std::getenv("CORVANE_RITHMIC_DIRECTORY"); v && *v) return v;
  return "wss://rprotocol.rithmic.com:443";
}

RithmicDirectory::RithmicDirectory(asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                                   std::chrono::nanoseconds limit)
    : executor_(std::move(executor)), clock_(std::move(clock)), limit_(limit) {}

asio::awaitable<std::expected<std::vector<std::string>, RithmicDirectoryError>> RithmicDirectory::system_info(
    std::string url) {
  rprotocol::RequestRithmicSystemInfo req;
  req.set_template_id(templates::kRequestRithmicSystemInfo);
  req.add_user_msg("");
  // The partial form serializes without protobuf's check that required fields are set.
  auto outcome = co_await directory_exchange(executor_, clock_, std::move(url), req.SerializePartialAsString(),
                                             templates::kResponseRithmicSystemInfo, limit_);
  auto answer = read_answer<rprotocol::ResponseRithmicSystemInfo>(std::move(outcome));
  if (!answer) co_return std::unexpected(answer.error());
  std::vector<std::string> systems;
  // Blank names are left out, so a successful answer can still give an empty list.
  for (const auto& name : answer->system_name())
    if (!name.empty()) systems.push_back(name);
  co_return systems;
}

asio::awaitable<std::expected<std::vector<GatewayEntry>, RithmicDirectoryError>> RithmicDirectory::gateway_info(
    std::string url, std::string system_name) {
  rprotocol::RequestRithmicSystemGatewayInfo req;
  req.set_template_id(templates::kRequestRithmicSystemGatewayInfo);
  req.add_user_msg("");
  req.set_system_name(system_name);
  auto outcome = co_await directory_exchange(executor_, clock_, std::move(url), req.SerializePartialAsString(),
                                             templates::kResponseRithmicSystemGatewayInfo, limit_);
  auto answer = read_answer<rprotocol::ResponseRithmicSystemGatewayInfo>(std::move(outcome));
  if (!answer) co_return std::unexpected(answer.error());
  std::vector<GatewayEntry> gateways;
  // Names and addresses arrive as two lists paired by index. The shorter one sets the bound: three
  // names and two addresses give at most two entries, and the third name is dropped.
  const int n = std::min(answer->gateway_name_size(), answer->gateway_uri_size());
  for (int i = 0; i < n; ++i) {
    const auto& name = answer->gateway_name(i);
    const auto& uri = answer->gateway_uri(i);
    // The same address rule as for the request applies to what comes back, so a listed gateway is
    // one that directory_exchange would accept. An entry that fails is left out without an error.
    if (!name.empty() && is_allowed_gateway_url(uri)) gateways.push_back({name, uri});
  }
  co_return gateways;
}

}  // namespace corvane::rithmic
