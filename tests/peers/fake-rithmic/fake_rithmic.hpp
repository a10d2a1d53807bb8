#pragma once
// A local stand-in for Rithmic's R|Protocol service, for tests and manual runs. One
// WebSocket address serves the system directory and every plant: a connection becomes
// a plant when it logs in, by the login's infra_type. It speaks the real framing and
// field numbers (our own .proto files), and its market data comes from seeded
// generators and one deterministic tape, so a given seed always gives the same data.
//
// Faults on request: refused logins and requests, stalled answers and handshakes,
// silent heartbeats, ForcedLogout pushes, abrupt drops and overflow bursts, depth
// updates numbered but never sent (a gap), and frames no real Rithmic sends (truncated,
// unknown templates, sizes and prices that cannot be). Every request is logged
// (template, plant, decoded message and raw bytes) for assertions.
//
// With a certificate and key in the options, the same service also listens over TLS on
// a port of its own (tls_port), as a live gateway does.
//
// The same address answers plain HTTP: POST /control with a JSON command (see
// control() below) drives the executable from another process.
//
// Plants are extended by registering request handlers per infra type (on_request).
//
// Threading: the server runs on one strand of the given executor; every public member
// is safe from any thread. Handlers run on the strand.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "rithmic/plant.hpp"

namespace google::protobuf {
class Message;
}

namespace corvane::fake_rithmic {

using rithmic::InfraType;

// An account of the fake login, as the account list and the RMS answers name it.
struct FakeAccount {
  std::string fcm_id = "fake-fcm";
  std::string ib_id = "fake-ib";
  std::string account_id = "ACC-1";
  std::string account_name = "Fake Account";
  std::string currency = "USD";
  double balance = 50'000;
};

struct Options {
  std::uint64_t seed = 1;
  std::string user = "trader";
  std::string password = "fake-password-1";
  std::vector<std::string> systems{"Rithmic Test", "Rithmic Paper Trading", "Rithmic 01"};
  double heartbeat_interval = 60.0;  // seconds, sent in the login answer
  std::vector<FakeAccount> accounts{FakeAccount{}};
  std::vector<std::string> trade_route_exchanges{"CME", "CBOT", "NYMEX", "COMEX"};
  std::shared_ptr<async::Clock> clock;  // event times; the system clock when empty
  // PEM files: when set, the same service also listens over TLS on a port of its own.
  std::string tls_certificate_file;
  std::string tls_private_key_file;
};

struct LoggedRequest {
  int template_id = 0;
  std::optional<InfraType> plant;  // none before the connection logged in
  std::shared_ptr<const google::protobuf::Message> message;
  std::string bytes;  // the message as it came over the wire, without the frame prefix
};

class Server;
class Connection;
class OrderPlants;

// What a request handler sees: the request, and how to answer on its connection.
class RequestContext {
 public:
  RequestContext(Server& server, std::shared_ptr<Connection> connection, const google::protobuf::Message& request);
  const google::protobuf::Message& request() const { return request_; }
  // Sends one message of the answer, with the request's user_msg copied into it.
  void answer(google::protobuf::Message& message);
  // Sends a message that is not an answer (an update).
  void push(const google::protobuf::Message& message);
  // Sends one message of the answer once `delay` has passed on the fake's clock.
  void answer_after(std::chrono::nanoseconds delay, std::shared_ptr<google::protobuf::Message> message);
  // One message of the answer, sent when the returned call runs (from any thread); until then
  // the request stays unanswered.
  std::function<void()> answer_later(std::shared_ptr<google::protobuf::Message> message);
  // Sends any bytes as one frame's message (for answers that must not decode).
  void push_bytes(std::string message_bytes);
  // Ends the connection abruptly.
  void drop();
  // The connection is now a logged-in plant of this infra type.
  void become(InfraType plant);
  std::optional<InfraType> plant() const;
  // Market data and depth-by-order updates of a symbol go to this connection (or stop).
  void subscribe_market_data(const std::string& symbol, const std::string& exchange, bool on);
  void subscribe_depth(const std::string& symbol, const std::string& exchange, bool on);
  Server& server() { return server_; }

 private:
  Server& server_;
  std::shared_ptr<Connection> connection_;
  const google::protobuf::Message& request_;
};

using Handler = std::function<void(RequestContext&)>;

class FakeRithmic {
 public:
  FakeRithmic(boost::asio::any_io_executor executor, Options options = {});
  ~FakeRithmic();
  FakeRithmic(const FakeRithmic&) = delete;
  FakeRithmic& operator=(const FakeRithmic&) = delete;

  // Listens on 127.0.0.1 (port 0: any free one) and answers the bound port.
  std::uint16_t start(std::uint16_t port = 0);
  void stop();
  std::uint16_t port() const;
  std::string url() const;  // ws://127.0.0.1:{port}
  // The TLS port (0 without a certificate); wss:// on it.
  std::uint16_t tls_port() const;

  // --- behaviour ---
  // Logins answer this rp_code (e.g. {"13", "permission denied"}); none: normal checks.
  void refuse_login(std::optional<std::vector<std::string>> rp_code);
  // Requests of a template answer with this rp_code; an empty list restores the answer.
  void refuse(int template_id, std::vector<std::string> rp_code);
  // Requests of a template get no answer at all while on.
  void stall(int template_id, bool on = true);
  // New connections are accepted but the WebSocket handshake never completes.
  void stall_handshake(bool on = true);
  // Heartbeats get no answer while on.
  void silent_heartbeats(bool on = true);
  // ForcedLogout to every logged-in connection of a plant (all plants when none).
  void force_logout(std::optional<InfraType> plant = std::nullopt);
  // Closes the sockets of a plant's connections without a close frame.
  void drop(std::optional<InfraType> plant = std::nullopt);
  // `count` LastTrade messages back to back to every subscriber of the symbol.
  void burst(const std::string& symbol, const std::string& exchange, std::size_t count);
  // `count` BestBidOffer messages (each a new quote) to every market-data subscriber of
  // the symbol, `rate` a second (0: back to back). Returns at once.
  void stream_quotes(const std::string& symbol, const std::string& exchange, std::size_t count, std::uint64_t rate);
  // Advances every subscribed symbol's generator `steps` times.
  void emit(std::size_t steps = 1);

  // A handler for a request template on one plant, replacing the built-in one.
  void on_request(InfraType plant, int template_id, Handler handler);
  // A handler for a request template on every connection, logged in or not.
  void on_request(int template_id, Handler handler);

  // The order and PnL plants' accounts, order engine and faults (order_plants.hpp).
  OrderPlants& orders();
  // Sends a message to every logged-in connection of a plant (at once on the strand).
  void send_to_plant(InfraType plant, const google::protobuf::Message& message);

  // --- observation ---
  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests(int template_id) const;
  // Logged-in connections of a plant that are still open. Call while the fake's
  // executor runs nothing else (a test between its io steps).
  std::size_t live_connections(InfraType plant) const;

  // A control command as JSON text, e.g. {"cmd":"force_logout","plant":"ticker"},
  // {"cmd":"emit","steps":5}, {"cmd":"refuse_login","rp_code":["13","permission denied"]},
  // {"cmd":"requests"}, {"cmd":"contracts"} (what it lists on its clock's date),
  // {"cmd":"quotes","symbol":"NQZ5","exchange":"CME","count":1000,"rate":500},
  // {"cmd":"depth_gap","symbol":"NQZ5","exchange":"CME"},
  // {"cmd":"book","symbol":"NQZ5","exchange":"CME"} (the fake's own book as levels),
  // {"cmd":"hostile","kind":"nan_price","symbol":"NQZ5","exchange":"CME"}. Answers JSON text: {"ok":true,...} or {"ok":false,"error":"..."}.
  std::string control(const std::string& json);

 private:
  std::shared_ptr<Server> server_;
  std::unique_ptr<OrderPlants> orders_;
};

}  // namespace corvane::fake_rithmic
