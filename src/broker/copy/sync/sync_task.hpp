#pragma once
// The copy sync task, the `copy.sync` topic and the `copy.status` tool.
//
// The task keeps `copy.sync` current: it checks every copy group once a second, at once
// after a recorded copy action (CopySync's wake-up) or a change of the groups (a lagged
// change channel counts as a change), and 200 ms after a broker event that may have
// moved a copied position (the events of those 200 ms are dropped unread). Each source
// is waited on by a part of its own, and any of them only marks a check due, so none
// starves another; checks that fall due while one runs make one more. An answer equal
// to the last published one (checkedAt aside) is not sent again. It never keeps the
// order service alive and ends when the service, the event stream or the groups'
// channel is gone.
//
// The topic's snapshot is the status of every group, computed then; each update the
// task sends is forwarded onto the bus.
//
// Threading: coroutines on the runtime's executor; the tool may run on any task.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "broker/connection.hpp"
#include "broker/copy/book.hpp"
#include "broker/copy/sync/records.hpp"
#include "core/json/declare.hpp"
#include "host/bus.hpp"
#include "host/tool_registry.hpp"
#include "host/topic.hpp"

namespace corvane::broker::copy {
class CopyMirror;
}

namespace corvane::broker::copy::sync {

inline constexpr std::string_view kSyncTopic = "copy.sync";
inline constexpr auto kEventSettle = std::chrono::milliseconds(200);

// The last position quantity seen per (account id, instrument id) of accounts in copy groups.
using PositionMemory = std::map<std::pair<std::string, std::string>, core::Qty>;

// Whether a broker event may have moved a copied position: an order or a fill of an
// account that leads or follows a group (on or off); a position of such an account whose
// quantity is new (remembered either way); a disconnect always; an account event never.
bool event_touches_copy(const CopyBook& book, PositionMemory& memory, const BrokerEvent& event);

boost::asio::awaitable<void> run_copy_sync(std::weak_ptr<CopyMirror> mirror);

std::shared_ptr<host::Topic> sync_topic(std::weak_ptr<CopyMirror> mirror);
// Runs until the service's sync store or the bus is gone.
boost::asio::awaitable<void> forward_sync_updates(std::weak_ptr<CopyMirror> mirror,
                                                  std::weak_ptr<host::Bus> bus);

struct CopyStatusInput {
  std::optional<std::string> group_id;
};
const core::json::Record& json_decl(core::json::Tag<CopyStatusInput>);

// "{n} followers, {m} not in sync": every follower listed, and those not in sync
// (settling ones included).
std::string status_summary(const CopySyncUpdate& update);

std::expected<void, host::RegisterError> register_sync_tools(host::ToolRegistry& registry,
                                                             std::shared_ptr<CopyMirror> mirror);

}  // namespace corvane::broker::copy::sync
