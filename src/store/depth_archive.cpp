/*
 * Passes each archive call to the depth store, with the instrument id turned into its text. Values
 * come back unchanged, except that pruning drops its row count, and store errors become plain
 * strings, so callers need not know the store's error type.
 */
#include "store/depth_archive.hpp"

namespace corvane::store {

namespace {

// Moves the value out of the result, so the bytes of a long range of minutes are not copied. A
// void result has nothing to dereference, hence the compile-time branch.
template <class T>
std::expected<T, std::string> as_text(StoreResult<T>&& r) {
  if (!r) return std::unexpected(r.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace

std::expected<void, std::string> StoreDepthArchive::archive_minute(std::string_view provider,
                                                                   const core::InstrumentId& instrument,
                                                                   std::int64_t minute,
                                                                   std::span<const std::uint8_t> bytes) {
  return as_text(store_.put(provider, instrument.str(), minute, bytes));
}

std::expected<DepthArchive::Minutes, std::string> StoreDepthArchive::read_minutes(
    std::string_view provider, const core::InstrumentId& instrument, std::int64_t from, std::int64_t to) {
  return as_text(store_.read_range(provider, instrument.str(), from, to));
}

std::expected<std::optional<std::int64_t>, std::string> StoreDepthArchive::earliest_minute(
    std::string_view provider, const core::InstrumentId& instrument) {
  return as_text(store_.earliest(provider, instrument.str()));
}

std::expected<void, std::string> StoreDepthArchive::prune_before(std::string_view provider,
                                                                 const core::InstrumentId& instrument,
                                                                 std::int64_t minute) {
  // The store answers a count where the interface answers nothing, so as_text does not fit here.
  auto r = store_.prune_before(provider, instrument.str(), minute);
  if (!r) return std::unexpected(r.error().to_string());
  return {};
}

}  // namespace corvane::store
