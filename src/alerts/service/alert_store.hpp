#pragma once
// The alerts' store jobs: the one read-modify-write of a stored alert (a `BEGIN
// IMMEDIATE` transaction that decodes the body, applies a change, empties the live view
// and writes back only when the JSON differs), the changes it is used with, and the jobs
// that save or delete a whole alert and read the firings back.
//
// Each job blocks on one pooled connection: run it on the blocking pool. The changes are
// plain functions of the alert, safe from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/io/alert.hpp"
#include "alerts/io/alert_fire.hpp"
#include "host/tool_error.hpp"
#include "store/store.hpp"

namespace corvane::alerts {

inline constexpr std::string_view kAlertsCollection = "alerts";
inline constexpr std::string_view kFiresCollection = "alert_fires";

// A change of one alert; answers whether it counted (a firing on an active alert; true
// for the other changes), or the refusal that ends the transaction.
using AlertChange = std::function<std::expected<bool, host::ToolErrorInfo>(io::Alert&)>;

namespace changes {
// Only on an active alert: one more firing at `at`, triggered when it fires once.
AlertChange count_fire(core::Timestamp at, core::Timestamp now);
// Paused; or resumed (active whatever it was), dropping an expiry not after `now`.
AlertChange set_paused(bool paused, core::Timestamp now);
// Only on an active alert: expired.
AlertChange expire_alert(core::Timestamp now);
// Onto another contract; `symbol` follows when it named the old contract itself.
AlertChange retarget_alert(core::InstrumentId to, core::Timestamp now);
}  // namespace changes

struct TransactionResult {
  std::optional<io::Alert> alert;  // none: the document is gone
  bool counted = false;
};

// The stored alert `id` changed by `change`, written with `updated_at` when its JSON
// differs. Store failures are internal "the store: ..."; a refusal of the change comes
// back unchanged; either way nothing is written.
std::expected<TransactionResult, host::ToolErrorInfo> alert_transaction(const store::Store& store,
                                                                       std::string_view id,
                                                                       const AlertChange& change,
                                                                       std::int64_t updated_at);

// Inserts or replaces the alert's document (its value form) at `time`.
store::StoreResult<void> save_alert(const store::Store& store, const io::Alert& alert, std::int64_t time);

// Deletes the alert's firings, then (only when that worked) the alert; answers whether
// the alert's document existed.
store::StoreResult<bool> delete_alert(const store::Store& store, std::string_view id);

// Keeps a new firing under its alert and drops the alert's 201st newest, so that an
// alert keeps its 200 latest firings.
store::StoreResult<void> store_firing(const store::Store& store, const io::AlertFire& fire, std::int64_t time);

// Writes a firing's delivery outcomes into its document in one transaction; answers
// whether the document was there (a firing never kept, trimmed or deleted is not).
// Store failures are internal "the store: ...".
std::expected<bool, host::ToolErrorInfo> store_deliveries(const store::Store& store, std::string_view fire_id,
                                                          const std::optional<std::string>& discord,
                                                          const std::optional<std::string>& analyst,
                                                          std::int64_t time);

// At most `limit` firings (of one alert, or of all), the most recently written ones,
// ordered by `at` and then `id`, both descending; unreadable bodies are skipped.
store::StoreResult<std::vector<io::AlertFire>> list_fires(const store::Store& store,
                                                          const std::optional<std::string>& alert_id,
                                                          std::uint32_t limit);

}  // namespace corvane::alerts
