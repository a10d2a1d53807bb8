/*
 * Holds the latest cards in a map beside a queue of their ids, both under one mutex, and turns a
 * card into text through the writer given at construction. upsert changes the map and the queue
 * together and then publishes the card under its id. snapshot reads a subscriber's parameters and
 * hands the id to snapshot_for, which works on a copy taken through get.
 */
#include "host/card_store.hpp"

#include <spdlog/spdlog.h>

namespace corvane::host {

CardStore::CardStore(std::shared_ptr<Bus> bus)
    : CardStore(std::move(bus), [](const Card& card) {
        return SerializeResult(core::json::print(core::json::to_value(card)));
      }) {}

CardStore::CardStore(std::shared_ptr<Bus> bus, CardWriter writer)
    : bus_(std::move(bus)), writer_(std::move(writer)) {}

std::optional<Card> CardStore::get(std::string_view card_id) const {
  std::lock_guard lock(mutex_);
  auto it = cards_.find(std::string(card_id));
  if (it == cards_.end()) return std::nullopt;
  return it->second;
}

std::size_t CardStore::size() const {
  std::lock_guard lock(mutex_);
  return cards_.size();
}

void CardStore::upsert(const Card& card) {
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = cards_.insert_or_assign(card.id, card);
    // Only a new id joins the queue, so each kept id stands there once and the queue and map hold
    // the same ids. A 201st id makes the size 201, and the front id leaves both.
    if (inserted) order_.push_back(card.id);
    while (order_.size() > kMaxCards) {
      cards_.erase(order_.front());
      order_.pop_front();
    }
  }
  bus_->publish_with(kTopic, EventKey::Id{card.id}, [&] { return writer_(card); });
}

const core::json::Record& json_decl(core::json::Tag<CardParams>) {
  static const core::json::Record r =
      core::json::record<CardParams>("CardParams", "The card a subscription follows.")
          .field("cardId", &CardParams::card_id, "Id of the card to follow.");
  return r;
}

boost::asio::awaitable<SnapshotResult> CardStore::snapshot(core::json::Value params) {
  auto read = read_snapshot_params<CardParams>(params);
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return snapshot_for(read->card_id);
}

SnapshotReply CardStore::snapshot_for(const std::string& card_id) const {
  SnapshotReply reply;
  reply.filter = EventFilter::Id{card_id};
  if (auto card = get(card_id)) {
    if (auto text = writer_(*card)) {
      reply.events.push_back(std::move(*text));
    } else {
      spdlog::error("[corvane_host::topic] snapshot serialization failed error={}", text.error());
    }
  }
  return reply;
}

}  // namespace corvane::host
