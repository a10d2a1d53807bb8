#pragma once
// The path by which the market code keeps recorded order-book minutes, and
// its implementation over the depth store. Errors reach the market code as
// their display texts.
//
// Threading: StoreDepthArchive is safe from any thread (each call takes the
// depth store's connection lock for its statements); every call blocks, so
// run it on the blocking pool.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/instrument.hpp"
#include "store/market_stores.hpp"

namespace corvane::store {

class DepthArchive {
 public:
  using Minutes = std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>;
  virtual ~DepthArchive() = default;

  // Appends the bytes to that minute's stored data.
  virtual std::expected<void, std::string> archive_minute(std::string_view provider, const core::InstrumentId& instrument,
                                                          std::int64_t minute, std::span<const std::uint8_t> bytes) = 0;
  // The minutes in [from, to), in minute order.
  virtual std::expected<Minutes, std::string> read_minutes(std::string_view provider,
                                                           const core::InstrumentId& instrument, std::int64_t from,
                                                           std::int64_t to) = 0;
  virtual std::expected<std::optional<std::int64_t>, std::string> earliest_minute(
      std::string_view provider, const core::InstrumentId& instrument) = 0;
  virtual std::expected<void, std::string> prune_before(std::string_view provider, const core::InstrumentId& instrument,
                                                        std::int64_t minute) = 0;
};

class StoreDepthArchive final : public DepthArchive {
 public:
  explicit StoreDepthArchive(DepthStore store) : store_(std::move(store)) {}

  std::expected<void, std::string> archive_minute(std::string_view provider, const core::InstrumentId& instrument,
                                                  std::int64_t minute, std::span<const std::uint8_t> bytes) override;
  std::expected<Minutes, std::string> read_minutes(std::string_view provider, const core::InstrumentId& instrument,
                                                   std::int64_t from, std::int64_t to) override;
  std::expected<std::optional<std::int64_t>, std::string> earliest_minute(
      std::string_view provider, const core::InstrumentId& instrument) override;
  std::expected<void, std::string> prune_before(std::string_view provider, const core::InstrumentId& instrument,
                                                std::int64_t minute) override;

 private:
  DepthStore store_;
};

}  // namespace corvane::store
