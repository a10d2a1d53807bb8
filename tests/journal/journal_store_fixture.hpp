#pragma once
// A fresh corvane.db in a temporary folder with a bus that carries `journal.changes`, and
// the journal service opened over it, for the journal's service and recorder tests.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/bus.hpp"
#include "journal/module/journal_market.hpp"
#include "journal/service/journal_service.hpp"
#include "store/test_dir.hpp"

namespace corvane::journal::testing {

class JournalStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store::StoreOptions options;
    options.temp_root = tmp_.path();
    auto s = store::Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
    ASSERT_TRUE(bus_->register_topic(std::string(kChangesTopic), kChangesCapacity, 0));
    subscription_.emplace(*bus_->subscribe(kChangesTopic));
  }
  std::shared_ptr<JournalService> open(std::shared_ptr<JournalMarket> market = nullptr) {
    JournalService::Parts parts{*store_};
    parts.market = std::move(market);
    parts.bus = bus_;
    parts.zone = core::DisplayZone(core::ExchangeTz::utc());
    auto service = JournalService::open(std::move(parts));
    EXPECT_TRUE(service) << service.error().to_string();
    return *service;
  }
  // The change events published since the last call.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    while (auto r = subscription_->receiver.try_recv()) {
      if (auto* e = std::get_if<host::BusEventPtr>(&*r)) out.push_back((*e)->json());
    }
    return out;
  }
  JournalRepo repo() { return JournalRepo(*store_); }
  std::vector<std::string> stored_ids() {
    std::vector<std::string> out;
    const auto fills = repo().list_fills();
    for (const auto& f : *fills) out.push_back(f.fill.id.text());
    return out;
  }

  store::testing::TestDir tmp_;
  std::optional<store::Store> store_;
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::optional<host::Subscription> subscription_;
};

}  // namespace corvane::journal::testing
