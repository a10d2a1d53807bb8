#pragma once
// The latest state of every chat card, in memory, and the topic `cards` on which every
// change is published. Keeps the 200 cards whose ids were first stored most recently;
// updating a card does not make it younger.
// Threading: safe from any thread; the store's lock is never held while publishing or
// serialising.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/bus.hpp"
#include "host/card.hpp"
#include "host/topic.hpp"

namespace corvane::host {

// The parameters of a subscription to `cards`.
struct CardParams {
  std::string card_id;
};
const core::json::Record& json_decl(core::json::Tag<CardParams>);

// Writes a card as compact JSON text, or answers the writer's message.
using CardWriter = std::function<SerializeResult(const Card&)>;

class CardStore final : public Topic {
 public:
  static constexpr std::size_t kMaxCards = 200;
  static constexpr std::string_view kTopic = "cards";

  // Cards are published as JSON values: every key of the record form, objects printed
  // with their keys in byte order (a card as actions, body, id, updatedAt), as a tool's
  // output carries them.
  explicit CardStore(std::shared_ptr<Bus> bus);
  // With another writer (to exercise a writer that fails).
  CardStore(std::shared_ptr<Bus> bus, CardWriter writer);

  // A copy of the card, or none (never stored, or dropped as one of the oldest).
  std::optional<Card> get(std::string_view card_id) const;

  // Stores the card under its id, replacing an earlier one, and publishes it.
  void upsert(const Card& card);

  std::size_t size() const;

  // The reply for a subscriber following `card_id`: the card as it stands, if kept, and
  // a filter on its id.
  SnapshotReply snapshot_for(const std::string& card_id) const;

  std::string name() const override { return std::string(kTopic); }
  TopicOptions options() const override { return {512, 32}; }
  // Reads {"cardId"}; answers the card as it stands, if kept, and a filter on its id.
  boost::asio::awaitable<SnapshotResult> snapshot(core::json::Value params) override;

 private:
  std::shared_ptr<Bus> bus_;
  CardWriter writer_;
  mutable std::mutex mutex_;
  std::deque<std::string> order_;  // ids in first-stored order, oldest first
  std::unordered_map<std::string, Card> cards_;
};

}  // namespace corvane::host
