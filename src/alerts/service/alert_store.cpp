/*
 * Keeps alerts and their firings as JSON documents in two collections, with firings stored as
 * children of their alert. The functions in `changes` only build closures; nothing is altered
 * until alert_transaction runs one on the alert it has just decoded, so the status a closure tests
 * is the stored one. Both read-modify-write functions work on a single connection and reach the
 * commit only after every earlier step succeeds. An early return leaves the transaction guard to
 * roll back. The other functions go through a DocumentsRepo built on the store and open no
 * transaction here.
 */
#include "alerts/service/alert_store.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "core/json/json.hpp"
#include "store/body.hpp"
#include "store/documents_repo.hpp"
#include "store/transaction.hpp"

namespace corvane::alerts {

namespace changes {

// The two times stay apart: `at` becomes the firing time and `now` the edit time. A once alert
// with fire_count 0 leaves with 1 and status triggered, so a second firing meets the status test,
// returns false and the count stays 1.
AlertChange count_fire(core::Timestamp at, core::Timestamp now) {
  return [at, now](io::Alert& alert) -> std::expected<bool, host::ToolErrorInfo> {
    // False is an answer, not a failure: the transaction still succeeds and hands back the alert
    // with `counted` false.
    if (alert.status != io::AlertStatus::active) return false;
    ++alert.fire_count;
    alert.fired_at = at;
    if (alert.repeat == io::AlertRepeat::once) alert.status = io::AlertStatus::triggered;
    alert.updated_at = now;
    return true;
  };
}

// The current status is not checked, so a triggered or expired alert can be paused or made active
// again. The fire count and last firing time are kept.
AlertChange set_paused(bool paused, core::Timestamp now) {
  return [paused, now](io::Alert& alert) -> std::expected<bool, host::ToolErrorInfo> {
    if (paused) {
      alert.status = io::AlertStatus::paused;
    } else {
      // An expiry equal to `now` counts as past: with `now` at 1000, an expiry of 1000 is dropped
      // and one of 1001 stays. Otherwise the alert would become active while carrying an expiry
      // that has already passed.
      if (alert.expires_at && *alert.expires_at <= now) alert.expires_at.reset();
      alert.status = io::AlertStatus::active;
    }
    alert.updated_at = now;
    return true;
  };
}

// A paused, triggered or already expired alert keeps its status and edit time, yet the answer is
// still true, since only count_fire uses false.
AlertChange expire_alert(core::Timestamp now) {
  return [now](io::Alert& alert) -> std::expected<bool, host::ToolErrorInfo> {
    if (alert.status != io::AlertStatus::active) return true;
    alert.status = io::AlertStatus::expired;
    alert.updated_at = now;
    return true;
  };
}

// The closure owns `to` and copies it into the alert instead of moving it, so the same change can
// be applied more than once.
AlertChange retarget_alert(core::InstrumentId to, core::Timestamp now) {
  return [to = std::move(to), now](io::Alert& alert) -> std::expected<bool, host::ToolErrorInfo> {
    if (alert.instrument == to) return true;
    spdlog::info("corvane_alerts::service: an alert follows the chosen market data; alert={} from={} to={}", alert.id,
                 alert.instrument.str(), to.str());
    // This must run before the instrument is replaced, because it compares the symbol with the old
    // contract's text. A symbol that holds other text is left as it is.
    if (alert.symbol == alert.instrument.str()) alert.symbol = to.str();
    alert.instrument = to;
    alert.updated_at = now;
    return true;
  };
}

}  // namespace changes

std::expected<TransactionResult, host::ToolErrorInfo> alert_transaction(const store::Store& store,
                                                                       std::string_view id,
                                                                       const AlertChange& change,
                                                                       std::int64_t updated_at) {
  using host::ToolErrorInfo;
  auto conn = store.conn();
  if (!conn) return std::unexpected(ToolErrorInfo::from_store_error(conn.error()));
  // An immediate transaction takes SQLite's write lock before the read, so no other writer can
  // change the document between the read and the update.
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(ToolErrorInfo::from_store_error(tx.error()));
  auto body = store::DocumentsRepo::get(**conn, kAlertsCollection, id);
  if (!body) return std::unexpected(ToolErrorInfo::from_store_error(body.error()));
  // A missing document is a success with no alert and `counted` false; the change is never called.
  if (!*body) return TransactionResult{};
  auto old_value = core::json::parse(**body);
  if (!old_value) return std::unexpected(ToolErrorInfo::from_store_error(store::json_error(old_value.error())));
  auto alert = core::json::from_value<io::Alert>(*old_value);
  if (!alert) return std::unexpected(ToolErrorInfo::from_store_error(store::json_error(alert.error())));
  auto counted = change(*alert);
  if (!counted) return std::unexpected(std::move(counted.error()));
  // The live view is emptied after the change and before the comparison, so live readings alone
  // never cause a write. The returned alert has an empty live view too.
  alert->live = io::AlertLive{};
  auto new_value = core::json::to_value(*alert);
  // The guard rolls an unchanged alert back: nothing to write.
  if (new_value == *old_value) return TransactionResult{std::move(*alert), *counted};
  auto text = store::encode_body(new_value);
  if (!text) return std::unexpected(ToolErrorInfo::from_store_error(text.error()));
  if (auto r = store::DocumentsRepo::update_body(**conn, kAlertsCollection, id, *text, updated_at); !r) {
    return std::unexpected(ToolErrorInfo::from_store_error(r.error()));
  }
  if (auto r = tx->commit(); !r) return std::unexpected(ToolErrorInfo::from_store_error(r.error()));
  return TransactionResult{std::move(*alert), *counted};
}

// Writes the alert without reading the stored one, so the last writer wins. Alerts have no parent
// document, hence the nullopt.
store::StoreResult<void> save_alert(const store::Store& store, const io::Alert& alert, std::int64_t time) {
  return store::DocumentsRepo(store, std::string(kAlertsCollection))
      .put(alert.id, std::nullopt, core::json::to_value(alert), time);
}

// The firings go first so that a failure there leaves the alert in place. If removing the alert
// then fails, its firings are already gone and the call can be repeated.
store::StoreResult<bool> delete_alert(const store::Store& store, std::string_view id) {
  if (auto r = store::DocumentsRepo(store, std::string(kFiresCollection)).delete_children(id); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return store::DocumentsRepo(store, std::string(kAlertsCollection)).remove(id);
}

store::StoreResult<void> store_firing(const store::Store& store, const io::AlertFire& fire, std::int64_t time) {
  constexpr std::int64_t kKept = 200;
  store::DocumentsRepo fires(store, std::string(kFiresCollection));
  if (auto r = fires.put(fire.id, fire.alert_id, core::json::to_value(fire), time); !r) return r;
  // Asking for one more than the limit is enough to see an overflow. With 200 firings kept, a new
  // one makes 201, the list returns all 201 and its last entry, the oldest, is removed. An error
  // from the list or the removal is returned although the new firing is already stored.
  auto listed = fires.list(fire.alert_id, kKept + 1);
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (static_cast<std::int64_t>(listed->size()) > kKept) {
    if (auto r = fires.remove(listed->back().id); !r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

std::expected<bool, host::ToolErrorInfo> store_deliveries(const store::Store& store, std::string_view fire_id,
                                                          const std::optional<std::string>& discord,
                                                          const std::optional<std::string>& analyst,
                                                          std::int64_t time) {
  using host::ToolErrorInfo;
  auto conn = store.conn();
  if (!conn) return std::unexpected(ToolErrorInfo::from_store_error(conn.error()));
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(ToolErrorInfo::from_store_error(tx.error()));
  auto body = store::DocumentsRepo::get(**conn, kFiresCollection, fire_id);
  if (!body) return std::unexpected(ToolErrorInfo::from_store_error(body.error()));
  if (!*body) return false;
  auto value = core::json::parse(**body);
  if (!value) return std::unexpected(ToolErrorInfo::from_store_error(store::json_error(value.error())));
  auto fire = core::json::from_value<io::AlertFire>(*value);
  if (!fire) return std::unexpected(ToolErrorInfo::from_store_error(store::json_error(fire.error())));
  // Both outcomes are replaced together, so passing nullopt for one clears what was stored for it.
  fire->discord = discord;
  fire->analyst = analyst;
  auto text = store::encode_body(core::json::to_value(*fire));
  if (!text) return std::unexpected(ToolErrorInfo::from_store_error(text.error()));
  if (auto r = store::DocumentsRepo::update_body(**conn, kFiresCollection, fire_id, *text, time); !r) {
    return std::unexpected(ToolErrorInfo::from_store_error(r.error()));
  }
  if (auto r = tx->commit(); !r) return std::unexpected(ToolErrorInfo::from_store_error(r.error()));
  return true;
}

store::StoreResult<std::vector<io::AlertFire>> list_fires(const store::Store& store,
                                                          const std::optional<std::string>& alert_id,
                                                          std::uint32_t limit) {
  // The view borrows from `alert_id`, which outlives the call. No parent means the firings of all
  // alerts.
  auto parent = alert_id ? std::optional<std::string_view>(*alert_id) : std::nullopt;
  auto docs = store::DocumentsRepo(store, std::string(kFiresCollection)).list(parent, limit);
  if (!docs) return std::unexpected(std::move(docs.error()));
  std::vector<io::AlertFire> fires;
  fires.reserve(docs->size());
  for (const auto& doc : *docs) {
    // Skipping happens after the limit was applied, so the result can be shorter than `limit` even
    // when more firings are stored.
    if (auto fire = core::json::from_value<io::AlertFire>(doc.body)) fires.push_back(std::move(*fire));
  }
  // The repo picks the most recently written firings, which need not be the order of `at`. The id
  // settles equal times, so the order is the same on each read.
  std::sort(fires.begin(), fires.end(), [](const io::AlertFire& a, const io::AlertFire& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.id > b.id;
  });
  return fires;
}

}  // namespace corvane::alerts
