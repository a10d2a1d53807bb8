/*
 * Opens a client's subscription to a topic and turns it into one ordered stream of deliveries,
 * which can then be written out as JSON-RPC text. Opening joins the bus subscription and the
 * topic's snapshot reply into a pump; repeated calls to the pump then drain the state events, the
 * replay list and the live receiver in turn. The filter, the running count and the reply's
 * callbacks stay in the pump between calls.
 */
#include "host/subscription_pump.hpp"


#include "core/json/writer.hpp"

namespace corvane::host {

SubscriptionPump::SubscriptionPump(std::string topic, std::string subscription_id, Subscription subscription,
                                   SnapshotReply reply, bool replay)
    : topic_(std::move(topic)),
      subscription_id_(std::move(subscription_id)),
      receiver_(std::move(subscription.receiver)),
      replay_(replay ? std::move(subscription.replay) : std::vector<BusEventPtr>{}),
      state_events_(std::make_move_iterator(reply.events.begin()), std::make_move_iterator(reply.events.end())),
      reply_(std::move(reply)) {
  // The texts were moved into `state_events_` before `reply_` took the rest, an order that comes
  // from the members' declaration order; only emptied strings remain to be cleared.
  reply_.events.clear();
}

boost::asio::awaitable<std::optional<Delivery>> SubscriptionPump::next() {
  if (!state_events_.empty()) {
    Delivery d{0, nullptr, std::move(state_events_.front())};
    state_events_.pop_front();
    co_return d;
  }
  while (replay_next_ < replay_.size()) {
    auto& ev = replay_[replay_next_++];
    // The count rises for matching events only, so filtered ones leave no hole in the client's
    // numbering.
    if (reply_.filter.matches(ev->key)) co_return Delivery{++count_, std::move(ev), {}};
  }
  // Lags that follow one another with no delivery between them are one gap to the
  // client: a publisher that laps the receiver again between the lag notice and the
  // next receive must not make the pump skip a second number.
  bool skipped = false;
  for (;;) {
    auto got = co_await receiver_.recv();
    std::optional<std::uint64_t> lost;
    if (auto* ev = std::get_if<BusEventPtr>(&got)) {
      if (!reply_.filter.matches((*ev)->key)) continue;
      if (!(*ev)->gap) {
        if (reply_.covered) {
          // Live events the snapshot already reflects are passed over. The first one it does not
          // cover ends the test for good, and later events are delivered without asking.
          if (reply_.covered(**ev)) continue;
          reply_.covered = nullptr;
        }
        co_return Delivery{++count_, std::move(*ev), {}};
      }
      lost = 0;  // the publisher does not know how many
    } else if (auto* lag = std::get_if<async::Lagged>(&got)) {
      lost = lag->missed;
    } else {
      co_return std::nullopt;  // the bus is gone
    }
    // Reported for each lag, even when several in a row share one skipped number.
    if (on_lag_) on_lag_(*lost);
    if (reply_.resync) {
      if (auto text = reply_.resync()) {
        // The text stands in for the events still queued, so they are dropped. The count is
        // untouched: after delivery 7 comes the text as 0, then the next event as 8.
        receiver_.skip_to_tail();
        co_return Delivery{0, nullptr, std::move(*text)};
      }
    }
    // With 7 delivered last, two lags in a row raise the count once to 8, and the next event goes
    // out as 9.
    if (!skipped) ++count_;
    skipped = true;
  }
}

boost::asio::awaitable<std::expected<SubscriptionPump, SnapshotError>> open_subscription(
    const std::map<std::string, std::shared_ptr<Topic>, std::less<>>& topics, Bus& bus, std::string topic,
    std::string subscription_id, core::json::Value params, bool replay) {
  auto it = topics.find(topic);
  if (it == topics.end()) co_return std::unexpected(SnapshotError{kUnknownTopicCode, "unknown topic " + topic});
  auto target = it->second;
  // Subscribed before the snapshot is awaited, so events published meanwhile reach the receiver
  // instead of falling between snapshot and stream.
  auto subscription = bus.subscribe(topic);
  if (!subscription) co_return std::unexpected(SnapshotError{kUnknownTopicCode, "unknown topic " + topic});
  auto reply = co_await target->snapshot(std::move(params));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return SubscriptionPump(std::move(topic), std::move(subscription_id), std::move(*subscription),
                             std::move(*reply), replay);
}

std::string event_notification(std::string_view topic, std::uint64_t seq, std::string_view subscription_id,
                               std::string_view data) {
  std::string out;
  out.reserve(96 + topic.size() + subscription_id.size() + data.size());
  out += R"({"jsonrpc":"2.0","method":"event","params":{"topic":)";
  core::json::write_escaped_string(out, topic);
  out += R"(,"seq":)";
  out += std::to_string(seq);
  out += R"(,"subscriptionId":)";
  core::json::write_escaped_string(out, subscription_id);
  out += R"(,"data":)";
  // Spliced in unescaped, so it must already be one complete JSON value or the whole notification
  // is malformed.
  out += data;
  out += "}}";
  return out;
}

}  // namespace corvane::host
