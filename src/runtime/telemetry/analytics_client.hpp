#pragma once
// The client of the analytics service: events queue here and one task at a time posts
// them, in batches, as {"api_key":…,"batch":[…]} to the base address + "/batch/". The
// before-send hook sees every event as it leaves and may drop or change it. A disabled
// client accepts events and sends nothing.
//
// What a restart loses: the queue lives in memory only; events still queued when the
// process ends without a flush are lost, which telemetry may be (it never fails a caller).
//
// Threading: capture is safe from any thread and never waits; flush is awaited on any
// executor.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "core/time.hpp"
#include "runtime/net/http_client.hpp"

namespace corvane::runtime::telemetry {

struct AnalyticsEvent {
  std::string event;
  std::string distinct_id;
  core::json::Value properties = core::json::Value::object();
  std::optional<core::Timestamp> timestamp;  // none: the service takes the time it receives it
};

// Called for each event as it leaves: the event to send, or none to drop it.
using BeforeSend = std::function<std::optional<AnalyticsEvent>(AnalyticsEvent)>;

struct AnalyticsOptions {
  std::string base;  // the ingestion address, without a trailing "/"
  std::string key;   // the project key
  BeforeSend before_send;
  std::size_t queue_limit = 1000;  // events beyond it are dropped
  std::size_t batch_limit = 100;   // events in one request
};

class AnalyticsClient {
 public:
  virtual ~AnalyticsClient() = default;
  // Queues the event (dropped when the queue is full); never waits.
  virtual void capture(AnalyticsEvent event) = 0;
  // Ends once every event captured before the call has been sent or dropped.
  virtual boost::asio::awaitable<void> flush() = 0;
};

std::shared_ptr<AnalyticsClient> disabled_analytics_client();
std::shared_ptr<AnalyticsClient> make_analytics_client(boost::asio::any_io_executor ex,
                                                       std::shared_ptr<const net::HttpClient> http,
                                                       AnalyticsOptions options);

// One event as a batch item: {"event","distinct_id","properties","timestamp"?}.
core::json::Value batch_item(const AnalyticsEvent& event);

}  // namespace corvane::runtime::telemetry
