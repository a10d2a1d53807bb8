/*
 * Moves an update through three steps that share one slot: check fills the slot with a record,
 * download adds the verified bytes for it, and install hands both to the service and empties the
 * slot. The slot mutex guards record and package and is never held across a co_await. The two
 * async locks span whole coroutines instead, so a check and a download may overlap each other but
 * not themselves.
 */
#include "desktop/updater/pending_update.hpp"

#include <algorithm>

#include "desktop/shell/update_event.hpp"

namespace corvane::desktop {
namespace {
// A size near 2^64 times 100 still fits.
__extension__ using Wide = unsigned __int128;
}  // namespace

bool DownloadProgress::on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
  count_ += length;
  // With a known size the count is capped at it, so the step stays within 0 to 100: 300 of 1200
  // bytes gives 25, and 1300 of 1200 still gives 100.
  const std::uint64_t step = total && *total != 0
                                 ? static_cast<std::uint64_t>(static_cast<Wide>(std::min(count_, *total)) *
                                                              100 / *total)
                                 : count_ / (1u << 20);
  // An empty last_step_ equals no number, so the first chunk reports even at step 0.
  if (last_step_ == step) return false;
  last_step_ = step;
  return true;
}

PendingUpdate::PendingUpdate(UpdateServiceFactory factory, std::function<void(const std::string&)> emit)
    : factory_(std::move(factory)), emit_(std::move(emit)) {}

boost::asio::awaitable<std::expected<core::json::Value, std::string>> PendingUpdate::check() {
  auto guard = co_await check_lock_.lock();
  auto service = factory_();
  if (!service) co_return std::unexpected(service.error());
  auto found = co_await (*service)->check();
  if (!found) co_return std::unexpected(found.error());
  std::lock_guard slot(slot_mutex_);
  // Both halves are emptied before the answer is looked at, so finding no newer update also drops
  // an earlier package; a failed check has returned above and leaves the slot as it was.
  auto old = std::exchange(update_, std::nullopt);
  auto package = std::exchange(package_, nullptr);
  if (!*found) co_return core::json::Value(nullptr);
  // The package stays only with the very same version.
  if (old && old->version == (*found)->version) package_ = std::move(package);
  update_ = std::move(**found);
  core::json::Object answer;
  answer["version"] = core::json::Value(update_->version);
  answer["notes"] = update_->notes ? core::json::Value(*update_->notes) : core::json::Value(nullptr);
  co_return core::json::Value(std::move(answer));
}

boost::asio::awaitable<std::expected<core::json::Value, std::string>> PendingUpdate::download() {
  auto guard = co_await download_lock_.lock();
  UpdateRecord update;
  {
    std::lock_guard slot(slot_mutex_);
    if (!update_) co_return std::unexpected(std::string("no update has been found"));
    if (package_) co_return core::json::Value(nullptr);
    // A copy, since a check may replace the slot while the transfer runs without the mutex.
    update = *update_;
  }
  auto service = factory_();
  if (!service) co_return std::unexpected(service.error());
  emit_(update_event_json(UpdateDownloadingEvent{update.version, 0, std::nullopt}));
  DownloadProgress progress;
  auto bytes = co_await (*service)->download(update, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    if (progress.on_chunk(chunk, total))
      emit_(update_event_json(UpdateDownloadingEvent{update.version, progress.downloaded(), total}));
  });
  if (!bytes) co_return std::unexpected(bytes.error());
  std::lock_guard slot(slot_mutex_);
  // The bytes are kept only if the slot still names the version they were fetched for.
  if (!update_ || update_->version != update.version)
    co_return std::unexpected(std::string("the update changed while it was downloading"));
  package_ = std::make_shared<const Package>(std::move(*bytes));
  co_return core::json::Value(nullptr);
}

std::expected<void, std::string> PendingUpdate::install() {
  std::lock_guard slot(slot_mutex_);
  if (!update_ || !package_) return std::unexpected(std::string("no update has been downloaded"));
  auto service = factory_();
  if (!service) return std::unexpected(service.error());
  // On failure record and package both stay, so install can be tried again without a new download.
  if (auto done = (*service)->install(*update_, *package_); !done) return done;
  update_.reset();
  package_.reset();
  return {};
}

std::optional<std::string> PendingUpdate::update_version() const {
  std::lock_guard slot(slot_mutex_);
  if (!update_) return std::nullopt;
  return update_->version;
}

bool PendingUpdate::has_package() const {
  std::lock_guard slot(slot_mutex_);
  return package_ != nullptr;
}

}  // namespace corvane::desktop
