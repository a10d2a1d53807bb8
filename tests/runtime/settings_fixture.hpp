/*
 * Gives each test its own temporary database with a Settings loaded from it, and runs coroutines
 * to their end on the calling thread. Tests change values through set(), or plant raw rows with
 * put_row() and then call reopen(), because rows are read at load. row_text() and updated_at()
 * look at the table itself, past the values held in memory.
 */
#pragma once
// A settings store over a throw-away database, and a way to run its coroutines.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "runtime/settings/settings.hpp"
#include "store/settings_repo.hpp"
#include "store/store.hpp"
#include "store/test_dir.hpp"

namespace corvane::runtime::settings::testing {

using core::json::Value;

inline Value js(std::string_view text) {
  auto v = core::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// The coroutine runs on a context of its own. io.run() returns when no work is left, so the
// references captured by the lambda stay valid throughout and the result is there to be moved out.
template <class T>
T run_sync(boost::asio::awaitable<T> a) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(a)); },
                        boost::asio::detached);
  io.run();
  return std::move(*out);
}

inline void run_sync(boost::asio::awaitable<void> a) {
  boost::asio::io_context io;
  boost::asio::co_spawn(io, std::move(a), boost::asio::detached);
  io.run();
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::StoreOptions options;
    options.temp_root = tmp_.path();
    auto s = store::Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
    reopen();
  }

  // A new Settings over the same database, as a restart builds it.
  void reopen() {
    auto loaded = Settings::load(*store_, clock_, pool_);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    settings_ = *loaded;
  }

  // Stores the text as it is, with no check, so a test can plant broken or unknown rows. An
  // existing row is replaced.
  void put_row(std::string_view key, std::string_view text) {
    auto conn = store_->conn();
    ASSERT_TRUE(conn);
    auto done = (*conn)->execute(R"(INSERT OR REPLACE INTO settings ("key", value, updated_at) VALUES (?1, ?2, 1))",
                                 {key, text});
    ASSERT_TRUE(done) << done.error().to_string();
  }
  // A failed query and a missing row both give nullopt.
  std::optional<std::string> row_text(std::string_view key) {
    auto conn = store_->conn();
    auto stmt = (*conn)->prepare(R"(SELECT value FROM settings WHERE "key" = ?1)");
    auto v = stmt->query_row({key}, [](const store::Row& r) { return r.text(0); });
    return v && *v ? std::optional<std::string>(**v) : std::nullopt;
  }
  std::optional<std::int64_t> updated_at(std::string_view key) {
    auto conn = store_->conn();
    auto stmt = (*conn)->prepare(R"(SELECT updated_at FROM settings WHERE "key" = ?1)");
    auto v = stmt->query_row({key}, [](const store::Row& r) { return r.integer(0); });
    return v ? *v : std::nullopt;
  }

  std::expected<SettingsSetOutput, ToolErrorInfo> set(std::string key, Value value,
                                                      core::Origin origin = core::Origin::user()) {
    return run_sync(settings_->set(std::move(key), std::move(value), std::move(origin)));
  }

  static core::Origin agent() { return core::Origin::agent(core::SessionId("s1"), "codex"); }
  static core::Origin mcp() { return core::Origin::external("client-1"); }

  // Members are destroyed in reverse order: the settings go before the pool, clock and store they
  // were loaded with, and the directory goes last.
  store::testing::TestDir tmp_;
  std::optional<store::Store> store_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  async::BlockingPool pool_{2};
  std::shared_ptr<Settings> settings_;
};

}  // namespace corvane::runtime::settings::testing
