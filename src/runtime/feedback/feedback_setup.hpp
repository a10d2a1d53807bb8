#pragma once
// The feedback module as the runtime assembles it: its outbox read from the data
// directory, the broker module's accounts, locks, bracket mode and orders, and the
// account module's delivery. Call on the start-up path (it reads the outbox folder).
#include <filesystem>
#include <memory>
#include <optional>

#include "runtime/feedback/feedback_module.hpp"

namespace corvane::broker {
class BrokerModule;
}
namespace corvane::runtime::account {
class AccountModule;
}

namespace corvane::runtime::feedback {

struct FeedbackSetup {
  std::optional<std::filesystem::path> data_dir;
  store::Store store;
  async::BlockingPool* blocking = nullptr;
  std::shared_ptr<account::AccountModule> account;
  std::shared_ptr<broker::BrokerModule> broker;
  std::shared_ptr<async::Clock> clock;
  boost::asio::any_io_executor executor;
  std::shared_ptr<FeedbackWriters> writers;  // none without an agent service
};

std::shared_ptr<FeedbackModule> make_feedback_module(FeedbackSetup setup);

}  // namespace corvane::runtime::feedback
