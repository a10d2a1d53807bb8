/*
 * Looks a secret up in two stores and moves it to the first.
 */
#include "runtime/secrets/carried_over.hpp"

#include "runtime/logging/logging.hpp"

namespace corvane::runtime::secrets {

std::string CarriedOver::describe() const {
  return "CarriedOver { own: " + own_->describe() + ", previous: " + previous_->describe() + " }";
}

std::expected<std::optional<std::string>, SecretError> CarriedOver::read(std::string_view key) {
  auto mine = own_->read(key);
  // An error from `own` is returned as it is; only a clean "nothing there" leads to the previous
  // store.
  if (!mine || *mine) return mine;
  auto old = previous_->read(key);
  if (!old || !*old) return old;
  // Written before the old copy is removed, so a failed write leaves the secret where it was.
  if (auto moved = own_->write(key, **old); !moved) return std::unexpected(moved.error());
  if (auto gone = previous_->remove(key); !gone)
    log("corvane_runtime::secrets")
        ->warn("a carried-over secret stays in the previous store too key={} error={}", key, gone.error().message);
  return old;
}

}  // namespace corvane::runtime::secrets
