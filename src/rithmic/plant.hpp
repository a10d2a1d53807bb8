#pragma once
// The R|Protocol client: one connection to one Rithmic plant (ticker, history, order,
// PnL). A plant speaks binary WebSocket frames, each a 4-byte big-endian length and one
// protobuf message; requests are matched to their answers by the tag the client puts in
// user_msg and by the template (an answer's is the request's plus one). An answer may
// come in several messages: the parts carry rq_handler_rp_code, the last one rp_code.
// Everything else the plant sends (market data, order reports, ForcedLogout) and every
// failure of the connection goes to the plant's update channel.
//
// After login the client sends RequestHeartbeat every heartbeat interval that the login
// answer names, and gives the connection up ("heartbeat timed out") when nothing at all
// has arrived for two intervals. ForcedLogout (template 77) is reported as an update
// carrying the message and the failure Kind::forced_logout; the connection then ends.
// A lost connection is reported as one update carrying the failure, after which the
// channel closes. Closing the plant ourselves closes the channel without a failure.
//
// Login messages (which hold the password) are never logged or dumped.
//
// Threading: every member is safe from any thread; the connection's own work runs on a
// strand of the executor given to connect. Dropping the last Plant handle closes it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "rithmic/client_error.hpp"

namespace google::protobuf {
class Message;
}

namespace corvane::rithmic {

// RequestLogin.SysInfraType: which plant a login is for.
enum class InfraType : std::int32_t { ticker = 1, order = 2, history = 3, pnl = 4, repository = 5 };

struct PlantConfig {
  std::string primary_url;    // must pass is_allowed_gateway_url
  std::string alternate_url;  // tried when the primary cannot be reached; may be empty
  std::string user;
  std::string password;
  std::string system_name;
  std::string app_name = "Corvane";
  std::string app_version = "0.1.0";
  InfraType infra_type = InfraType::ticker;
  std::size_t update_capacity = 4096;  // the update channel keeps this many messages
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(30);
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(30);
};

// "missing setting: {}" for the first empty required setting (URL, user, password,
// system name, application name or version).
std::expected<void, std::string> check_plant_config(const PlantConfig& config);

using MessagePtr = std::shared_ptr<const google::protobuf::Message>;

// One item of a plant's update channel: a message the plant sent on its own, or a
// failure (the message is then empty, except for ForcedLogout which carries both).
struct PlantUpdate {
  int template_id = 0;
  MessagePtr message;
  std::optional<ClientError> failure;

  template <class M>
  const M* as() const {
    return message ? dynamic_cast<const M*>(message.get()) : nullptr;
  }
};

// Every message of one answer, in arrival order; the last one carries rp_code.
using Answers = std::vector<MessagePtr>;

struct LoginInfo {
  std::chrono::nanoseconds heartbeat_interval{0};
  std::string fcm_id;
  std::string ib_id;
  std::string unique_user_id;
};

namespace detail {
class PlantConnection;
}

class Plant {
 public:
  // Opens the WebSocket to the primary URL (then the alternate one), within
  // connect_timeout (Kind::timed_out). Does not log in.
  static boost::asio::awaitable<std::expected<std::shared_ptr<Plant>, ClientError>> connect(
      boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock, PlantConfig config);

  ~Plant();
  Plant(const Plant&) = delete;
  Plant& operator=(const Plant&) = delete;

  // A receiver of every update sent from now on. Take it before login so nothing is lost.
  async::Receiver<PlantUpdate> updates();

  // Offers each message the plant sends on its own (not an answer, a heartbeat's answer
  // or ForcedLogout) to `sink` first, on the connection's strand as it is read: what the
  // sink takes (it answers true) does not go on the update channel. For a consumer of
  // market data that would only move each message from the channel to where it goes.
  // Takes effect for the messages read after the connection's strand ran it; failures
  // still go on the channel. The sink must not wait, and must not call into this plant.
  using UpdateSink = std::function<bool(const PlantUpdate&)>;
  void set_sink(UpdateSink sink);

  // RequestLogin with the settings' user, password, system, application and infra type.
  // Rithmic's refusal is Kind::rithmic with its code and text. Starts the heartbeats.
  boost::asio::awaitable<std::expected<LoginInfo, ClientError>> login();

  // Sends `request` (its template_id must be set; user_msg is the client's) and waits for
  // the whole answer within request_timeout. A refusal in the answer's rp_code is not a
  // failure here: the caller reads the answers.
  boost::asio::awaitable<std::expected<Answers, ClientError>> request(const google::protobuf::Message& request);

  // RequestLogout, then a close frame; errors are ignored. The plant is closed after.
  boost::asio::awaitable<void> logout();

  // Closes the connection now: pending requests fail with connection_closed and the
  // update channel closes.
  void close();

  bool is_open() const;
  const PlantConfig& config() const;

 private:
  explicit Plant(std::shared_ptr<detail::PlantConnection> connection);
  std::shared_ptr<detail::PlantConnection> connection_;
};

}  // namespace corvane::rithmic
