#pragma once
// The provider that stands for a saved level source which cannot be connected from a
// spec (a source an earlier build had built in): it keeps the source's place in the hub
// and its saved key, offers no levels (each ask answers its message), never streams and
// has no history.
// Threading: immutable after construction; safe from any thread.
#include <string>

#include "intel/hub/intel_provider.hpp"

namespace corvane::intel {

class PlaceholderProvider final : public IntelProvider {
 public:
  // `sends_secret`: whether the saved record names a credential; `at`: when it was
  // connected, the time of its health.
  PlaceholderProvider(std::string id, std::string name, bool sends_secret, core::Timestamp at);

  // "{name} was built into an earlier Corvane and is no longer. ..."
  const std::string& message() const { return message_; }

  std::string id() const override { return id_; }
  std::string name() const override { return name_; }
  core::IntelCapabilities capabilities() const override { return {}; }
  core::ProviderHealth health() const override;
  boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> levels(std::string instrument,
                                                                    std::optional<core::Timestamp> as_of) const override;
  boost::asio::awaitable<IntelResult<core::ConversionRecord>> conversion(std::string from,
                                                                       std::string instrument) const override;
  async::Duration poll_every() const override { return std::chrono::seconds(30); }
  std::optional<io::LevelSourceInfo> source_info() const override;
  boost::asio::awaitable<IntelResult<HistoryDayFile>> fetch_history_day(std::string ticker, std::string package,
                                                                       core::CalendarDate day) const override;

 private:
  std::string id_;
  std::string name_;
  bool sends_secret_;
  core::Timestamp at_;
  std::string message_;
};

}  // namespace corvane::intel
