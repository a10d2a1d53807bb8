#pragma once
// A Telemetry that sends to an in-process stand-in for the analytics service on the
// test's io_context, and the events that service received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "runtime/telemetry/telemetry.hpp"
#include "support/http_responder.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::telemetry {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::json::Value;
using corvane::testing::HttpResponder;

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

inline Value parse(std::string_view text) { return *core::json::parse(text); }

// A Telemetry that sends to a stand-in service on the test's io_context.
struct Peer : ::testing::Test {
  asio::io_context io;
  HttpResponder service{io, [](const HttpResponder::Request&) { return HttpResponder::Answer{200, "{}"}; }};
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  fs::path dir = fs::temp_directory_path() / ("telemetry-peer-" + std::to_string(::getpid()));
  std::shared_ptr<Telemetry> telemetry;
  LogForwarder* forwarder = nullptr;  // set before make(): the telemetry forwards its lines

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    telemetry = make(std::string("phc_test"));
  }
  void TearDown() override { fs::remove_all(dir); }

  std::shared_ptr<Telemetry> make(std::optional<std::string> key) {
    TelemetryDeps deps;
    deps.executor = io.get_executor();
    deps.clock = clock;
    deps.env = env_of({{"HOME", "/home/pat"}});
    deps.log_forwarder = forwarder;
    deps.make_http = [this]() -> std::shared_ptr<const net::HttpClient> {
      return net::make_http_client(io.get_executor(), {});
    };
    return Telemetry::make({std::move(key), service.origin()}, dir, std::move(deps));
  }

  // Every event the service received so far, after a flush.
  std::vector<Value> received() {
    corvane::testing::run_task(io, telemetry->flush());
    std::vector<Value> out;
    for (const auto& r : service.requests_to("/batch/")) {
      auto body = parse(r.body);
      EXPECT_EQ(body.find("api_key")->as_string(), "phc_test");
      for (const auto& e : body.find("batch")->as_array()) out.push_back(e);
    }
    return out;
  }

  static WindowEvent event(std::string name, std::string_view props = "{}") { return {std::move(name), parse(props), {}}; }
};


}  // namespace corvane::runtime::telemetry
