#pragma once
// The broker's bus topics: `orders`, `positions`, `accounts`, `fills` and `protection`,
// what a new subscriber is given first, and the event forms live events take. Events
// carry their account as the routing key; a subscriber may name one account.
//
// Threading: the topics are immutable once made; snapshots run on the subscriber's task
// and ask the router afresh each time.
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/orders/io.hpp"
#include "broker/orders/service.hpp"
#include "host/bus.hpp"
#include "host/topic.hpp"

namespace corvane::broker {

inline constexpr std::string_view kOrdersTopic = "orders";
inline constexpr std::string_view kPositionsTopic = "positions";
inline constexpr std::string_view kAccountsTopic = "accounts";
inline constexpr std::string_view kFillsTopic = "fills";
inline constexpr std::string_view kProtectionTopic = "protection";

// The live event forms: {"order": ...}, {"position": ...}, {"fill": ...}.
struct OrderEvent {
  core::Order order;
};
struct PositionEvent {
  core::Position position;
};
struct FillEvent {
  core::Fill fill;
};
const core::json::Record& json_decl(core::json::Tag<OrderEvent>);
const core::json::Record& json_decl(core::json::Tag<PositionEvent>);
const core::json::Record& json_decl(core::json::Tag<FillEvent>);

std::vector<std::shared_ptr<host::Topic>> broker_topics(std::shared_ptr<orders::OrderService> service);

// Carries the router's events to the topics until the router's stream ends or the
// service or bus is gone: orders, positions and fills as they are (a fill first makes
// the account's trade count stale), a new summary as the account's update.
boost::asio::awaitable<void> forward_events(std::weak_ptr<orders::OrderService> service,
                                            std::weak_ptr<host::Bus> bus);

}  // namespace corvane::broker
