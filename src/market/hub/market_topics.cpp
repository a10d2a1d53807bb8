/*
 * Turns a subscriber's parameters into held hub streams and an event filter for the live market
 * topics. One topic class serves quotes, trades, bars and depth, and the topic's name picks the
 * branch. Each branch parses its parameters, subscribes to the hub, keeps the guards it gets in
 * the reply and sets a filter for the same instruments. The topics share one hub, and depth alone
 * can also put a current book into the reply.
 */
#include "market/hub/market_topics.hpp"

#include <set>

#include "market/market_params.hpp"

namespace corvane::market {

namespace {

// The subscriber sees each hub refusal under the invalid-parameters code, whatever its kind; only
// the text tells them apart.
host::SnapshotError refused(const MarketError& error) {
  return host::SnapshotError{host::kInvalidParamsCode, error.to_string()};
}

class HubTopic final : public host::Topic {
 public:
  HubTopic(std::shared_ptr<MarketHub> hub, std::string_view name, std::size_t capacity)
      : hub_(std::move(hub)), name_(name), capacity_(capacity) {}
  std::string name() const override { return name_; }
  host::TopicOptions options() const override { return {capacity_, 0}; }

  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override {
    co_return join(params);
  }

 private:
  host::SnapshotResult join(const core::json::Value& params) {
    host::SnapshotReply reply;
    // A returned value means failure and nullopt means the stream is held. The guard moves into
    // the reply, so an early return further down destroys the guards gathered so far: if a third
    // instrument is refused, the first two are let go as well.
    auto hold = [&](const StreamKey& key) -> std::optional<host::SnapshotError> {
      auto guard = hub_->subscribe(key, false);
      if (!guard) return refused(guard.error());
      reply.attachments.push_back(std::make_shared<HubStreamGuard>(std::move(*guard)));
      return std::nullopt;
    };
    if (name_ == kQuotesTopic || name_ == kTradesTopic) {
      auto read = host::read_snapshot_params<InstrumentsParams>(params);
      if (!read) return std::unexpected(read.error());
      // The set drops repeats, so A, B, A makes two subscriptions, and the same set then becomes
      // the filter.
      std::set<std::string> instruments(read->instruments.begin(), read->instruments.end());
      for (const auto& i : instruments)
        if (auto e = hold(name_ == kQuotesTopic ? StreamKey::quotes(i) : StreamKey::trades(i))) return std::unexpected(*e);
      reply.filter = host::EventFilter::Instruments{std::move(instruments)};
    } else if (name_ == kBarsTopic) {
      auto read = host::read_snapshot_params<BarsParams>(params);
      if (!read) return std::unexpected(read.error());
      if (auto e = hold(StreamKey::bars(read->instrument, read->tf))) return std::unexpected(*e);
      reply.filter = host::EventFilter::Bars{
          read->instrument, host::BarTimeframe{read->tf.count, static_cast<std::uint8_t>(read->tf.unit)}};
    } else {
      auto read = host::read_snapshot_params<DepthParams>(params);
      if (!read) return std::unexpected(read.error());
      const auto levels = read->levels.value_or(kDefaultDepthLevels);
      if (auto e = hold(StreamKey::depth(read->instrument, levels))) return std::unexpected(*e);
      reply.filter = host::EventFilter::Depth{read->instrument, levels};
      // A late subscriber starts from the book the stream published last.
      reply.resync = [hub = std::weak_ptr<MarketHub>(hub_), instrument = read->instrument, levels] {
        // The weak link keeps a stored reply from prolonging the hub's life; once the hub is gone
        // there is simply no book.
        auto h = hub.lock();
        return h ? h->current_depth(instrument, levels) : std::nullopt;
      };
      // Runs after the stream is held. Without a current book the reply carries no first event,
      // but keeps the function for later calls.
      if (auto now = reply.resync()) reply.events.push_back(std::move(*now));
    }
    return reply;
  }

  std::shared_ptr<MarketHub> hub_;
  std::string name_;
  std::size_t capacity_;
};

}  // namespace

std::vector<std::shared_ptr<host::Topic>> MarketHubModule::topics(const host::ModuleContext&) {
  return {std::make_shared<HubTopic>(hub_, kQuotesTopic, 8192), std::make_shared<HubTopic>(hub_, kTradesTopic, 8192),
          std::make_shared<HubTopic>(hub_, kBarsTopic, 8192), std::make_shared<HubTopic>(hub_, kDepthTopic, 2048)};
}

}  // namespace corvane::market
