#pragma once
// PrintWatchers: one reader task per watched instrument, kept in line with a list of
// wanted instruments that the owner hands over on each of its ticks. A task whose
// instrument left the list is stopped; one that ended (its stream closed) is forgotten,
// so the next pass opens the instrument again; an instrument whose task cannot be
// started now is tried again at the next pass.
//
// Threading: one owner task calls `reconcile`; stopping (or dropping the table) aborts
// every reader.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/task.hpp"
#include "core/instrument.hpp"

namespace corvane::broker {

class PrintWatchers {
 public:
  // Starts the reader of one instrument; none when its stream cannot be had now.
  using Start = std::function<boost::asio::awaitable<std::optional<async::TaskHandle<void>>>(core::InstrumentId)>;

  PrintWatchers() = default;
  PrintWatchers(const PrintWatchers&) = delete;
  PrintWatchers& operator=(const PrintWatchers&) = delete;
  ~PrintWatchers() { stop_all(); }

  boost::asio::awaitable<void> reconcile(std::vector<core::InstrumentId> wanted, Start start);
  void stop_all();
  // The instruments with a running reader, sorted.
  std::vector<std::string> watched() const;

 private:
  std::map<std::string, async::TaskHandle<void>> tasks_;
};

}  // namespace corvane::broker
