#pragma once
// One subscriber's stream of deliveries, as a forwarding layer (the WebSocket) sends
// them: first the snapshot's state events, numbered 0; then the replay list, when the
// subscriber asked for it; then live events. Replayed and live events pass the reply's
// filter and are numbered by the subscription itself, 1, 2, 3 ... (not with the bus's
// sequence numbers). After a lag the reply's resync function, when there is one and it
// answers a text, replaces what was missed: the receiver moves to the live tail and the
// text goes out numbered 0. Otherwise the pump carries on after the gap and skips one
// number, so the client can see that something is missing; lags in a row with no
// delivery between them are one gap and skip one number. A gap marker on the bus (a
// publisher's own source dropped events, Bus::publish_gap) counts as such a lag.
//
// Threading: one task drives a pump. The snapshot's attachments live as long as the pump.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "host/bus.hpp"
#include "host/topic.hpp"

namespace corvane::host {

struct Delivery {
  std::uint64_t seq = 0;
  BusEventPtr event;  // a replayed or live event, or null
  std::string text;   // a snapshot or resync event when `event` is null
  std::string_view data() const { return event ? std::string_view(event->json()) : std::string_view(text); }
};

class SubscriptionPump {
 public:
  SubscriptionPump(std::string topic, std::string subscription_id, Subscription subscription,
                   SnapshotReply reply, bool replay);

  // The next delivery; none once the bus is gone. Cancellable.
  boost::asio::awaitable<std::optional<Delivery>> next();

  const std::string& topic() const { return topic_; }
  const std::string& subscription_id() const { return subscription_id_; }

  // Told how many events a lag dropped, before the pump resyncs or skips on; the
  // front door logs it under its own target.
  void on_lag(std::function<void(std::uint64_t dropped)> report) { on_lag_ = std::move(report); }

 private:
  std::function<void(std::uint64_t)> on_lag_;
  std::string topic_;
  std::string subscription_id_;
  async::Receiver<BusEventPtr> receiver_;
  std::vector<BusEventPtr> replay_;
  std::size_t replay_next_ = 0;
  std::deque<std::string> state_events_;
  SnapshotReply reply_;  // filter, resync and attachments
  std::uint64_t count_ = 0;
};

inline constexpr int kUnknownTopicCode = -32003;

// A client's subscription, in this order: the topic is looked up (unknown: -32003
// "unknown topic " and the name), the bus subscription is taken, then the topic's
// snapshot is awaited with the client's parameters (its error is the answer).
boost::asio::awaitable<std::expected<SubscriptionPump, SnapshotError>> open_subscription(
    const std::map<std::string, std::shared_ptr<Topic>, std::less<>>& topics, Bus& bus, std::string topic,
    std::string subscription_id, core::json::Value params, bool replay);

// The JSON-RPC notification of one delivery, assembled as text; `data` is embedded as
// it is.
std::string event_notification(std::string_view topic, std::uint64_t seq, std::string_view subscription_id,
                               std::string_view data);

}  // namespace corvane::host
