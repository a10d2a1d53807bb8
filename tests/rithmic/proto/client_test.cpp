// The R|Protocol client and the directory questions against the fake server.
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "rithmic/directory.hpp"
#include "order_plants.hpp"
#include "rithmic/proto/history.pb.h"
#include "rithmic/proto/order.pb.h"
#include "rithmic/proto/session.pb.h"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/redaction.hpp"
#include "rithmic/wire.hpp"
#include "support/fake_rithmic_fixture.hpp"
#include "rithmic/wire_samples.hpp"

namespace corvane::rithmic {
namespace {
using namespace std::chrono_literals;
using testing::run_ready;

// Exercises plant connections and the directory questions against a fake server on this machine,
// including the fake's own order and PnL behaviour. A test typically connects, logs in, takes a
// receiver from updates(), sends a request, then reads answers from the request's result and
// pushed messages from the receiver. Receivers are taken before the action whose updates they
// should see, and reading consumes updates, so the order of calls matters. Time moves by hand:
// tests of a time limit first run handlers until the wait is under way, then advance the clock,
// then run handlers again to collect the outcome.
class Client : public testing::FakeRithmicTest {
 protected:
  // Connects and logs in. A null result means the connect failed; a refused login only records a
  // test failure and still returns the plant. EXPECT is used because gtest's ASSERT macros return
  // without a value and cannot stand in a function that returns one.
  std::shared_ptr<Plant> logged_in(InfraType infra, std::size_t capacity = 4096) {
    auto config = plant_config(infra);
    // The capacity bounds how far a receiver may fall behind before it loses updates; the overflow
    // test passes 16 to reach that point quickly.
    config.update_capacity = capacity;
    auto plant = run(Plant::connect(io.get_executor(), clock, config));
    EXPECT_TRUE(plant) << plant.error().text();
    if (!plant) return nullptr;
    auto login = run((*plant)->login());
    EXPECT_TRUE(login) << login.error().text();
    return *plant;
  }

  // The next update, running handlers until one is there.
  async::RecvResult<PlantUpdate> next(async::Receiver<PlantUpdate>& rx) {
    // The outer optional tells "nothing there yet" from a received result, which may itself be an
    // update, a lag notice or the end of the channel. The predicate stores what it takes, so
    // nothing read while polling is lost.
    std::optional<async::RecvResult<PlantUpdate>> got;
    EXPECT_TRUE(until([&] { return (got = rx.try_recv()).has_value(); }));
    // When nothing arrived, the EXPECT above has already failed the test; Closed is then just a
    // value that lets callers end their loops.
    return got ? std::move(*got) : async::RecvResult<PlantUpdate>{async::Closed{}};
  }

  // The next update that is a message of the given template (others are skipped).
  std::optional<PlantUpdate> next_of(async::Receiver<PlantUpdate>& rx, int template_id) {
    // The bound keeps a busy stream without the wanted template from looping forever. Skipped
    // updates are gone for this receiver, so a later call cannot find them.
    for (int i = 0; i < 1000; ++i) {
      auto r = next(rx);
      auto* u = std::get_if<PlantUpdate>(&r);
      // A closed channel and a lag notice both end the search with nullopt, since neither holds a
      // PlantUpdate.
      if (!u) return std::nullopt;
      if (u->template_id == template_id) return *u;
    }
    return std::nullopt;
  }

  // Builds a CME subscription without sending it. The bits are OR-ed flags that choose the
  // streams; with 3, the tests below receive both trades and quotes.
  rprotocol::RequestMarketDataUpdate subscribe(const char* symbol, std::uint32_t bits) {
    rprotocol::RequestMarketDataUpdate md;
    md.set_template_id(100);
    md.set_symbol(symbol);
    md.set_exchange("CME");
    md.set_request(rprotocol::RequestMarketDataUpdate::SUBSCRIBE);
    md.set_update_bits(bits);
    return md;
  }
};

TEST_F(Client, DirectoryListsTheFakesSystemsAndGatewaysPointingBackToIt) {
  RithmicDirectory directory(io.get_executor(), clock);
  auto systems = run(directory.system_info(fake.url()));
  ASSERT_TRUE(systems) << systems.error().text();
  EXPECT_EQ(*systems, (std::vector<std::string>{"Rithmic Test", "Rithmic Paper Trading", "Rithmic 01"}));
  auto gateways = run(directory.gateway_info(fake.url(), "Rithmic Test"));
  ASSERT_TRUE(gateways) << gateways.error().text();
  // The one gateway listed carries the fake's own URL, so a client that follows the directory's
  // answer ends up at the same server.
  EXPECT_EQ(*gateways, (std::vector<GatewayEntry>{{"Local", fake.url()}}));
}

TEST_F(Client, DirectoryFailures) {
  RithmicDirectory directory(io.get_executor(), clock);
  // The directory turns a refusal into an error, unlike Plant::request, which hands refusals back
  // as answers for the caller to read.
  auto bad = run(directory.gateway_info(fake.url(), "No Such System"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "Rithmic refused the request: bad system (code 3)");

  auto refused = run(directory.system_info("ws://10.1.2.3:443"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the address is not a wss:// URL");
  EXPECT_TRUE(fake.requests().size() == 1);  // only the gateway question reached the fake

  fake.stall(templates::kRequestRithmicSystemInfo);
  // Spawned with a future instead of going through run(), because the test has to go on and move
  // the clock while the question is unanswered.
  auto op = boost::asio::co_spawn(io, directory.system_info(fake.url()), boost::asio::use_future);
  // The question must have reached the fake before the clock moves. A limit set after the advance
  // would count from the later time and not expire.
  ASSERT_TRUE(until([&] { return fake.requests(templates::kRequestRithmicSystemInfo).size() == 1; }));
  advance(10s);
  // Polls with a zero wait while handlers run. Calling get() on an unfinished future would block
  // the thread that has to finish it.
  ASSERT_TRUE(until([&] { return op.wait_for(0s) == std::future_status::ready; }));
  auto late = op.get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "cannot reach Rithmic: no answer in time");
}

TEST_F(Client, DirectoryAnswerThatDoesNotDecode) {
  // Replaces the fake's normal answer with raw bytes in which system_name has wire type 0, a
  // varint, where a string needs type 2, length-delimited. The decoder's message has to reach the
  // caller with the field's name in it.
  fake.on_request(templates::kRequestRithmicSystemInfo,
                  [](fake_rithmic::RequestContext& ctx) { ctx.push_bytes(samples::system_name_as_number()); });
  RithmicDirectory directory(io.get_executor(), clock);
  auto r = run(directory.system_info(fake.url()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Rithmic's answer cannot be read: failed to decode Protobuf message: "
            "ResponseRithmicSystemInfo.system_name: invalid wire type: 0 (expected 2)");
}

TEST_F(Client, LoginAcceptedAndRefused) {
  auto plant = logged_in(InfraType::ticker);
  ASSERT_TRUE(plant);
  EXPECT_TRUE(plant->is_open());
  const auto logins = fake.requests(templates::kRequestLogin);
  ASSERT_EQ(logins.size(), 1u);
  // The cast to a reference throws std::bad_cast if the recorded message has another type, so a
  // mismatch fails the test instead of being read wrongly.
  const auto& req = dynamic_cast<const rprotocol::RequestLogin&>(*logins[0].message);
  EXPECT_EQ(req.app_name(), "Corvane");
  EXPECT_EQ(req.app_version(), "0.1.0");
  EXPECT_EQ(req.infra_type(), rprotocol::RequestLogin::TICKER_PLANT);

  auto config = plant_config(InfraType::ticker);
  config.password = "wrong-password";
  // Connecting succeeds even with the wrong password; the refusal comes from login(), with the
  // server's code and words kept in separate fields.
  auto other = run(Plant::connect(io.get_executor(), clock, config));
  ASSERT_TRUE(other);
  auto refused = run((*other)->login());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ClientError::Kind::rithmic);
  EXPECT_EQ(refused.error().code, "13");
  EXPECT_EQ(refused.error().detail, "permission denied");
}

TEST_F(Client, ConnectFailures) {
  auto config = plant_config(InfraType::ticker);
  config.primary_url = "ws://10.9.8.7:1234";
  auto refused = run(Plant::connect(io.get_executor(), clock, config));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ClientError::Kind::invalid_argument);

  // Nobody listens: a closed port of this machine.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  // Binding to port 0 lets the system pick a free port. Its number has to be read before close(),
  // since a closed acceptor has no local endpoint.
  const auto dead_port = probe.local_endpoint().port();
  probe.close();
  config.primary_url = "ws://127.0.0.1:" + std::to_string(dead_port);
  auto dead = run(Plant::connect(io.get_executor(), clock, config));
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().kind, ClientError::Kind::could_not_connect);
}

TEST_F(Client, ConnectRunsIntoItsTimeLimit) {
  // A gateway that accepts but never finishes the handshake runs into the time limit.
  fake.stall_handshake();
  auto config = plant_config(InfraType::ticker);
  config.connect_timeout = 20s;
  auto op = boost::asio::co_spawn(io, Plant::connect(io.get_executor(), clock, config), boost::asio::use_future);
  // Wait for the connect's own time limit to be armed before moving the clock.
  ASSERT_TRUE(until([&] { return clock->next_deadline() == clock->now() + 20s; }));
  // Moves exactly to the deadline seen above, so the limit has to fire when it is reached, not
  // only once it is passed.
  advance(20s);
  ASSERT_TRUE(until([&] { return op.wait_for(0s) == std::future_status::ready; }));
  auto stalled = op.get();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, ClientError::Kind::timed_out);
}

TEST_F(Client, SilentHeartbeatsEndTheConnection) {
  auto plant = logged_in(InfraType::ticker);
  ASSERT_TRUE(plant);
  // Taken before the silence begins, so that the failure update is delivered to this receiver.
  auto rx = plant->updates();
  fake.silent_heartbeats();
  // The fake's login answer names 60 s: one unanswered heartbeat is not enough...
  advance(60s);
  ASSERT_TRUE(until([&] { return fake.requests(templates::kRequestHeartbeat).size() == 1; }));
  EXPECT_TRUE(plant->is_open());
  // ...but nothing at all for two intervals is a dead connection.
  advance(60s);
  // The failure arrives as an ordinary update with its failure field set, and it is the last one:
  // the next read has to find the channel closed.
  auto r = next(rx);
  auto* u = std::get_if<PlantUpdate>(&r);
  ASSERT_TRUE(u);
  ASSERT_TRUE(u->failure);
  EXPECT_EQ(u->failure->kind, ClientError::Kind::heartbeat_timeout);
  EXPECT_EQ(u->failure->text(), "heartbeat timed out");
  EXPECT_TRUE(std::holds_alternative<async::Closed>(next(rx)));
  EXPECT_FALSE(plant->is_open());
}

TEST_F(Client, AnsweredHeartbeatsKeepTheConnection) {
  auto plant = logged_in(InfraType::ticker);
  for (int i = 1; i <= 3; ++i) {
    advance(60s);
    // After round i the fake must have seen i heartbeats in total, one for each 60 s step.
    ASSERT_TRUE(until([&] { return fake.requests(templates::kRequestHeartbeat).size() == static_cast<std::size_t>(i); }));
    // Lets the fake's answer get back to the client before the clock moves again. Otherwise two
    // steps could pass without a word, 120 s in all, which is the silence that ends a connection
    // in the test above.
    run_ready(io);
  }
  EXPECT_TRUE(plant->is_open());
}

TEST_F(Client, ForcedLogoutIsReportedAsItsOwnFailure) {
  auto plant = logged_in(InfraType::ticker);
  auto rx = plant->updates();
  // A request under way when Rithmic forces the logout fails with it.
  fake.stall(templates::kRequestReferenceData);
  rprotocol::RequestReferenceData ref;
  ref.set_template_id(14);
  auto pending = boost::asio::co_spawn(io, plant->request(ref), boost::asio::use_future);
  // The request has to be outstanding at the fake when the logout comes; only then does the test
  // show what happens to requests under way.
  ASSERT_TRUE(until([&] { return !fake.requests(14).empty(); }));
  fake.force_logout(InfraType::ticker);
  auto r = next(rx);
  auto* u = std::get_if<PlantUpdate>(&r);
  ASSERT_TRUE(u);
  // One update carries both the message's template and the failure, so a reader can recognise the
  // logout by either.
  EXPECT_EQ(u->template_id, templates::kForcedLogout);
  ASSERT_TRUE(u->failure);
  EXPECT_EQ(u->failure->kind, ClientError::Kind::forced_logout);
  EXPECT_TRUE(std::holds_alternative<async::Closed>(next(rx)));
  // The clock is not advanced here, so the pending request must be ended by the logout itself and
  // not by its own time limit.
  ASSERT_TRUE(until([&] { return pending.wait_for(0s) == std::future_status::ready; }));
  auto answer = pending.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, ClientError::Kind::forced_logout);
}

TEST_F(Client, DroppedConnectionIsReportedOnceThenTheChannelCloses) {
  auto plant = logged_in(InfraType::history);
  auto rx = plant->updates();
  fake.drop(InfraType::history);
  auto r = next(rx);
  auto* u = std::get_if<PlantUpdate>(&r);
  ASSERT_TRUE(u);
  ASSERT_TRUE(u->failure);
  // Checks that the failure counts as ending the connection, without fixing its exact kind.
  EXPECT_TRUE(u->failure->ends_connection());
  EXPECT_TRUE(std::holds_alternative<async::Closed>(next(rx)));
}

TEST_F(Client, MultiMessageAnswerArrivesWholeAndInOrder) {
  auto plant = logged_in(InfraType::ticker);
  rprotocol::RequestDepthByOrderSnapshot snap;
  snap.set_template_id(115);
  snap.set_symbol("ESZ5");
  snap.set_exchange("CME");
  // One request yields the whole answer as a vector: the intermediate parts in order of arrival,
  // then the final part.
  auto answers = run(plant->request(snap));
  ASSERT_TRUE(answers) << answers.error().text();
  // Ten levels (five a side) and the final part.
  ASSERT_EQ(answers->size(), 11u);
  double last_price = -1;
  int last_side = 0;
  // Stops before the last element, which is the final part and no level. Writing i + 1 < size()
  // also avoids the unsigned wrap that size() - 1 would give on an empty vector.
  for (std::size_t i = 0; i + 1 < answers->size(); ++i) {
    const auto& m = dynamic_cast<const rprotocol::ResponseDepthByOrderSnapshot&>(*(*answers)[i]);
    EXPECT_TRUE(is_intermediate_answer(m));
    // The fake sends the levels by side, then price: the order must be kept.
    if (m.depth_side() == last_side) { EXPECT_GT(m.depth_price(), last_price); }
    last_side = m.depth_side();
    last_price = m.depth_price();
  }
  // The final part is told apart by not being intermediate, and it carries the result code, "0"
  // for success.
  EXPECT_FALSE(is_intermediate_answer(*answers->back()));
  EXPECT_EQ(rp_code(*answers->back()), std::vector<std::string>{"0"});
}

TEST_F(Client, RefusalsComeBackAsAnswersToRead) {
  auto plant = logged_in(InfraType::ticker);
  fake.refuse(100, {"7", "no", "permission"});
  auto md = subscribe("ESZ5", 3);
  // The request itself succeeds although the server says no: a result without an error means only
  // that an answer came. Callers have to check the last part's code with reply_refusal.
  auto answers = run(plant->request(md));
  ASSERT_TRUE(answers);
  const auto refusal = reply_refusal(rp_code(*answers->back()));
  ASSERT_TRUE(refusal);
  // The first code item is the number and the rest are words joined by spaces, so {"7", "no",
  // "permission"} reads "no permission (code 7)".
  EXPECT_EQ(reply_refusal_text(*refusal), "no permission (code 7)");
}

TEST_F(Client, RequestsTimeOut) {
  auto plant = logged_in(InfraType::ticker);
  fake.stall(14);
  rprotocol::RequestReferenceData ref;
  ref.set_template_id(14);
  auto op = boost::asio::co_spawn(io, plant->request(ref), boost::asio::use_future);
  ASSERT_TRUE(until([&] { return !fake.requests(14).empty(); }));
  // Takes the limit from the plant's own configuration, so the test still holds if the default
  // changes.
  advance(plant->config().request_timeout);
  ASSERT_TRUE(until([&] { return op.wait_for(0s) == std::future_status::ready; }));
  auto r = op.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ClientError::Kind::timed_out);
  // A time-out ends one request only; the connection stays open for others.
  EXPECT_TRUE(plant->is_open());
}

TEST_F(Client, MarketDataGeneratorsAreDeterministicAndDepthIsSequenced) {
  auto plant = logged_in(InfraType::ticker);
  auto rx = plant->updates();
  auto md = subscribe("ESZ5", 1 | 2 | 8 | 32);
  ASSERT_TRUE(run(plant->request(md)));
  rprotocol::RequestDepthByOrderUpdates depth;
  depth.set_template_id(117);
  depth.set_symbol("ESZ5");
  depth.set_exchange("CME");
  depth.set_request(rprotocol::RequestDepthByOrderUpdates::SUBSCRIBE);
  ASSERT_TRUE(run(plant->request(depth)));

  auto snapshot = next_of(rx, templates::kLastTrade);
  ASSERT_TRUE(snapshot);
  // The subscription opens with the current state, marked as a snapshot. Reading it here keeps it
  // out of the price list gathered below.
  EXPECT_TRUE(snapshot->as<rprotocol::LastTrade>()->is_snapshot());

  fake.emit(20);
  std::vector<double> prices;
  // Zero stands for "no depth update seen yet", so the first one sets the starting number and the
  // later ones must each follow by exactly one.
  std::uint64_t sequence = 0;
  int depth_seen = 0;
  // Trades and depth updates share one channel and may be interleaved in any way, so the loop runs
  // until it has at least 20 of both.
  while (prices.size() < 20 || depth_seen < 20) {
    auto r = next(rx);
    auto* u = std::get_if<PlantUpdate>(&r);
    ASSERT_TRUE(u);
    if (const auto* t = u->as<rprotocol::LastTrade>()) {
      EXPECT_FALSE(t->is_snapshot());
      EXPECT_EQ(t->presence_bits() & 1u, 1u);
      EXPECT_GT(t->trade_size(), 0);
      prices.push_back(t->trade_price());
    } else if (const auto* d = u->as<rprotocol::DepthByOrder>()) {
      if (sequence) { EXPECT_EQ(d->sequence_number(), sequence + 1); }
      sequence = d->sequence_number();
      ++depth_seen;
    }
  }
  // Same seed, same tape: a second fake gives the same trades.
  fake_rithmic::FakeRithmic twin(io.get_executor());
  // The twin gets the same login, subscriptions and emit count in the same order as the first
  // fake, so that equal tapes can be expected.
  twin.start();
  auto config = plant_config(InfraType::ticker);
  config.primary_url = twin.url();
  auto other = run(Plant::connect(io.get_executor(), clock, config));
  ASSERT_TRUE(other);
  ASSERT_TRUE(run((*other)->login()));
  auto rx2 = (*other)->updates();
  ASSERT_TRUE(run((*other)->request(md)));
  ASSERT_TRUE(run((*other)->request(depth)));
  twin.emit(20);
  std::vector<double> prices2;
  while (prices2.size() < 20) {
    auto u = next_of(rx2, templates::kLastTrade);
    ASSERT_TRUE(u);
    // Drops the opening snapshot, as was done for the first fake, so both lists hold just the
    // emitted trades and compare one to one.
    if (!u->as<rprotocol::LastTrade>()->is_snapshot()) prices2.push_back(u->as<rprotocol::LastTrade>()->trade_price());
  }
  EXPECT_EQ(prices, prices2);
  twin.stop();
}

TEST_F(Client, AnOverflowingBurstIsReportedAsMissedUpdates) {
  auto plant = logged_in(InfraType::ticker, 16);
  // Each receiver keeps its own place in the stream, so one falling behind does not hold back or
  // harm the other.
  auto slow = plant->updates();
  auto fast = plant->updates();
  ASSERT_TRUE(run(plant->request(subscribe("ESZ5", 3))));
  fake.burst("ESZ5", "CME", 200);
  // `fast` keeps up and sees the whole burst; `slow` reads nothing meanwhile.
  std::size_t trades = 0;
  // Draining `fast` on every poll keeps it within its 16 places. If it did lag, the lag notice
  // would not count as a trade, the total would stay below 200 and the wait would fail.
  ASSERT_TRUE(until([&] {
    while (auto r = fast.try_recv()) {
      auto* u = std::get_if<PlantUpdate>(&*r);
      if (u && u->as<rprotocol::LastTrade>() && !u->as<rprotocol::LastTrade>()->is_snapshot()) ++trades;
    }
    return trades == 200;
  }));
  // The first thing the slow receiver gets is the lag notice, ahead of the updates that are still
  // held for it.
  auto first = slow.try_recv();
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<async::Lagged>(*first));
  // Of 200 trades at most 16 can still be held, so at least 184 were missed. The bound is a
  // minimum because the subscription's own updates may be among the lost ones.
  EXPECT_GE(std::get<async::Lagged>(*first).missed, 200u - 16u);
  EXPECT_TRUE(plant->is_open());
}

TEST_F(Client, ASinkTakesTheMessagesItAcceptsAndTheChannelGetsTheRest) {
  auto plant = logged_in(InfraType::ticker);
  auto rx = plant->updates();
  // Takes the quotes, leaves everything else; runs on the plant's strand.
  std::vector<int> offered;  // templates the sink saw
  std::size_t quotes = 0;
  // Returning true takes the message and keeps it from the channel; returning false passes it on
  // to the receivers.
  plant->set_sink([&](const PlantUpdate& u) {
    offered.push_back(u.template_id);
    if (!u.as<rprotocol::BestBidOffer>()) return false;
    ++quotes;
    return true;
  });
  ASSERT_TRUE(run(plant->request(subscribe("ESZ5", 3))));
  fake.stream_quotes("ESZ5", "CME", 20, 0);
  // The subscription's snapshot quote and the twenty.
  ASSERT_TRUE(until([&] { return quotes == 21; }));
  // Gives the channel a known last update, on which the loop below can stop.
  fake.force_logout(InfraType::ticker);

  // The channel holds what the sink left, up to the forced logout, and no quote.
  bool saw_trade = false;
  for (;;) {
    auto r = next(rx);
    auto* u = std::get_if<PlantUpdate>(&r);
    ASSERT_TRUE(u);
    // A quote here would mean that a message accepted by the sink was delivered a second time
    // through the channel.
    EXPECT_FALSE(u->as<rprotocol::BestBidOffer>());
    if (u->as<rprotocol::LastTrade>()) saw_trade = true;
    if (u->template_id == templates::kForcedLogout) break;
  }
  EXPECT_TRUE(saw_trade);
  // Neither the request's answer nor the forced logout was offered to the sink.
  for (int tid : offered) {
    // 101 is the template of the answer to request 100. Answers go to the caller that asked and
    // the logout is the plant's own business, so a sink cannot swallow either.
    EXPECT_NE(tid, 101);
    EXPECT_NE(tid, templates::kForcedLogout);
  }
  EXPECT_EQ(quotes, 21u);
}

TEST_F(Client, ReplaysReadTheSameTapeEveryTime) {
  auto plant = logged_in(InfraType::history);
  rprotocol::RequestTickBarReplay ticks;
  ticks.set_template_id(206);
  ticks.set_symbol(front("ES"));
  ticks.set_exchange("CME");
  ticks.set_bar_type_specifier("1");
  ticks.set_start_index(1'760'000'000);
  ticks.set_finish_index(1'760'000'120);
  auto first = run(plant->request(ticks));
  auto second = run(plant->request(ticks));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), second->size());
  ASSERT_GT(first->size(), 10u);
  std::int32_t last = 0;
  // The last part holds no tick and is left out. Comparing sizes first makes the same index valid
  // in both answers.
  for (std::size_t i = 0; i + 1 < first->size(); ++i) {
    const auto& a = dynamic_cast<const rprotocol::ResponseTickBarReplay&>(*(*first)[i]);
    const auto& b = dynamic_cast<const rprotocol::ResponseTickBarReplay&>(*(*second)[i]);
    auto a_copy = a, b_copy = b;
    // Clears user_msg on copies before comparing, so that only the replayed data has to match byte
    // for byte.
    a_copy.clear_user_msg();
    b_copy.clear_user_msg();
    EXPECT_EQ(a_copy.SerializeAsString(), b_copy.SerializeAsString());
    ASSERT_EQ(a.data_bar_ssboe_size(), 1);
    // Times may repeat but must not go back. The two checks below show the range to be half-open:
    // the start second is included, the finish second is not.
    EXPECT_GE(a.data_bar_ssboe(0), last);
    EXPECT_GE(a.data_bar_ssboe(0), 1'760'000'000);
    EXPECT_LT(a.data_bar_ssboe(0), 1'760'000'120);
    last = a.data_bar_ssboe(0);
  }

  // Minute bars over the same tape carry its volume.
  rprotocol::RequestTimeBarReplay bars;
  bars.set_template_id(202);
  bars.set_symbol(front("ES"));
  bars.set_exchange("CME");
  bars.set_bar_type(rprotocol::RequestTimeBarReplay::MINUTE_BAR);
  bars.set_bar_type_period(1);
  // Rounds down to a full minute: 1760000000 % 60 is 20, so the range runs from 1759999980 to
  // 1760000100 and holds exactly two minutes.
  bars.set_start_index(1'760'000'000 - 1'760'000'000 % 60);
  bars.set_finish_index(1'760'000'000 - 1'760'000'000 % 60 + 120);
  auto minute = run(plant->request(bars));
  ASSERT_TRUE(minute);
  ASSERT_EQ(minute->size(), 3u);  // two bars and the final part
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& bar = dynamic_cast<const rprotocol::ResponseTimeBarReplay&>(*(*minute)[i]);
    // A bar is marked with the end of its minute: the first with start + 60, 1760000040, and the
    // second with start + 120, 1760000100.
    EXPECT_EQ(bar.marker(), bars.start_index() + 60 * static_cast<int>(i + 1));
    EXPECT_LE(bar.low_price(), std::min(bar.open_price(), bar.close_price()));
    EXPECT_GE(bar.high_price(), std::max(bar.open_price(), bar.close_price()));
  }

  fake.refuse(206, {"5", "no", "data"});
  auto refused = run(plant->request(ticks));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(reply_refusal(rp_code(*refused->back())));
}

TEST_F(Client, FailureTextsNeverShowThePasswordOrTheGateway) {
  // Rithmic's own words may echo what it was sent; the session scrubs them.
  fake.refuse_login(std::vector<std::string>{"13", "bad password fake-password-1 for", fake.url()});
  auto plant = run(Plant::connect(io.get_executor(), clock, plant_config(InfraType::ticker)));
  ASSERT_TRUE(plant);
  auto refused = run((*plant)->login());
  ASSERT_FALSE(refused);
  const RithmicCredentials login{"trader", "fake-password-1", "Rithmic Test", fake.url()};
  // The error's text is passed through the redaction together with the login's own values, which
  // tell it what to remove.
  const auto text = redact_session_secrets(login, refused.error().text());
  EXPECT_EQ(text.find("fake-password-1"), std::string::npos) << text;
  EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
  // Finding the marker shows that something was really replaced; an empty text would satisfy the
  // two checks above as well.
  EXPECT_NE(text.find("[redacted]"), std::string::npos) << text;
}

// --- the fake's order and PnL plants ---

rprotocol::RequestNewOrder new_order(const char* tag, rprotocol::RequestNewOrder::PriceType type, int qty,
                                     double price = 0) {
  rprotocol::RequestNewOrder r;
  r.set_template_id(312);
  r.set_user_tag(tag);
  r.set_account_id("ACC-1");
  // NQ's front month on the fake's clock (the system clock here).
  r.set_symbol(fake_rithmic::front_month("NQ", "CME", core::utc_date(async::system_clock()->utc_now()))->symbol);
  r.set_exchange("CME");
  r.set_quantity(qty);
  r.set_transaction_type(rprotocol::RequestNewOrder::BUY);
  r.set_duration(rprotocol::RequestNewOrder::DAY);
  r.set_price_type(type);
  if (price > 0) r.set_price(price);
  return r;
}

TEST_F(Client, OrderPlantListsTheConfiguredAccountsAndRoutes) {
  auto plant = logged_in(InfraType::order);
  ASSERT_TRUE(plant);
  rprotocol::RequestAccountList list;
  list.set_template_id(302);
  auto accounts = run(plant->request(list));
  ASSERT_TRUE(accounts);
  ASSERT_EQ(accounts->size(), 2u);  // one account, then the final part
  const auto& entry = dynamic_cast<const rprotocol::ResponseAccountList&>(*accounts->front());
  EXPECT_EQ(entry.account_id(), "ACC-1");
  EXPECT_EQ(entry.fcm_id(), "fake-fcm");

  rprotocol::RequestTradeRoutes routes;
  routes.set_template_id(310);
  auto answer = run(plant->request(routes));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 5u);

  // An account that is not the user's own is refused inside the answer, so the request as such
  // still succeeds.
  rprotocol::RequestShowOrders foreign;
  foreign.set_template_id(320);
  foreign.set_account_id("NOT-MINE");
  auto refused = run(plant->request(foreign));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(reply_refusal(rp_code(*refused->back())));
}

TEST_F(Client, OrdersFillReportAndOutliveTheConnection) {
  auto order = logged_in(InfraType::order);
  auto pnl = logged_in(InfraType::pnl);
  ASSERT_TRUE(order && pnl);
  // Both receivers exist before the order is sent, because the fill is reported on the order plant
  // and the position on the PnL plant.
  auto orders_rx = order->updates();
  auto pnl_rx = pnl->updates();

  auto placed = run(order->request(new_order("ord_1", rprotocol::RequestNewOrder::MARKET, 2)));
  ASSERT_TRUE(placed);
  const auto& answer = dynamic_cast<const rprotocol::ResponseNewOrder&>(*placed->back());
  ASSERT_FALSE(answer.basket_id().empty());
  auto filled = next_of(orders_rx, 352);
  ASSERT_TRUE(filled);
  const auto* execution = filled->as<rprotocol::ExchangeOrderNotification>();
  EXPECT_EQ(execution->basket_id(), answer.basket_id());
  EXPECT_EQ(execution->fill_size(), 2);
  // Notices sent before the fill were skipped by the previous search, so the first 351 found after
  // it must be the one that says "complete".
  auto complete = next_of(orders_rx, 351);
  EXPECT_EQ(complete->as<rprotocol::RithmicOrderNotification>()->status(), "complete");
  auto position = next_of(pnl_rx, 450);
  ASSERT_TRUE(position);
  EXPECT_EQ(position->as<rprotocol::InstrumentPnLPositionUpdate>()->net_quantity(), 2);
  EXPECT_TRUE(next_of(pnl_rx, 451));

  // A resting order survives the client's reconnect and shows in the working orders.
  auto resting = run(order->request(new_order("ord_2", rprotocol::RequestNewOrder::LIMIT, 3, 20000.25)));
  const auto basket = dynamic_cast<const rprotocol::ResponseNewOrder&>(*resting->back()).basket_id();
  // Closes the client's side only. The order lives in the fake, so a new login has to find it
  // under the same basket id.
  order->close();
  auto again = logged_in(InfraType::order);
  ASSERT_TRUE(again);
  auto again_rx = again->updates();
  rprotocol::RequestShowOrders show;
  show.set_template_id(320);
  show.set_account_id("ACC-1");
  ASSERT_TRUE(run(again->request(show)));
  // The working orders come as updates marked as snapshots, not within the request's answer, so
  // they are read from the receiver.
  auto snapshot = next_of(again_rx, 351);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->as<rprotocol::RithmicOrderNotification>()->basket_id(), basket);
  EXPECT_TRUE(snapshot->as<rprotocol::RithmicOrderNotification>()->is_snapshot());

  // fill() gives a false value when it succeeds. One of the three contracts is filled, which
  // leaves the order working as "partially filled".
  EXPECT_FALSE(fake.orders().fill(basket, 1));
  auto partial = next_of(again_rx, 351);
  EXPECT_EQ(partial->as<rprotocol::RithmicOrderNotification>()->status(), "partially filled");
  EXPECT_EQ(partial->as<rprotocol::RithmicOrderNotification>()->total_fill_size(), 1);
  // Counts the two new orders. Listing the working orders does not change any and is not counted.
  EXPECT_EQ(fake.orders().order_changing_requests(), 2u);

  // Today's executions replayed as snapshots.
  rprotocol::RequestReplayExecutions replay;
  replay.set_template_id(3506);
  replay.set_account_id("ACC-1");
  replay.set_start_index(0);
  replay.set_finish_index(2'000'000'000);
  ASSERT_TRUE(run(again->request(replay)));
  // The replay brings both executions again, as snapshots.
  for (int i = 0; i < 2; ++i) {
    auto replayed = next_of(again_rx, 352);
    ASSERT_TRUE(replayed);
    EXPECT_TRUE(replayed->as<rprotocol::ExchangeOrderNotification>()->is_snapshot());
  }
}

TEST_F(Client, AFilledBracketEntryPlacesLinkedLegsAndAFilledLegCancelsItsSibling) {
  auto order = logged_in(InfraType::order);
  ASSERT_TRUE(order);
  auto rx = order->updates();
  rprotocol::RequestBracketOrder bracket;
  bracket.set_template_id(330);
  bracket.set_user_tag("ord_3");
  bracket.set_account_id("ACC-1");
  bracket.set_symbol(front("NQ"));
  bracket.set_exchange("CME");
  bracket.set_quantity(1);
  bracket.set_transaction_type(rprotocol::RequestBracketOrder::BUY);
  bracket.set_price_type(rprotocol::RequestBracketOrder::MARKET);
  bracket.set_stop_ticks(8);
  bracket.set_target_ticks(16);
  auto placed = run(order->request(bracket));
  ASSERT_TRUE(placed);
  const auto entry = dynamic_cast<const rprotocol::ResponseBracketOrder&>(*placed->back()).basket_id();

  std::vector<rprotocol::RithmicOrderNotification> legs;
  while (legs.size() < 2) {
    auto leg = next_of(rx, 351);
    ASSERT_TRUE(leg);
    // Both legs name the entry's basket as their origin. The entry's own notices share template
    // 351 and are passed over here.
    if (const auto* n = leg->as<rprotocol::RithmicOrderNotification>(); n->original_basket_id() == entry)
      legs.push_back(*n);
  }
  EXPECT_EQ(legs[0].linked_basket_ids(), legs[1].basket_id());
  EXPECT_EQ(legs[0].transaction_type(), rprotocol::RithmicOrderNotification::SELL);
  // The stop lies 8 ticks below the entry and the target 16 above, so they are 24 ticks or 6.00
  // points apart at 0.25 a tick, whatever the entry price. From 20000.00, for example, they would
  // be 19998.00 and 20004.00.
  EXPECT_NEAR(legs[1].price() - legs[0].trigger_price(), 24 * 0.25, 1e-9);

  // Filling the target leg must cancel the stop leg, or the stop could still sell after the
  // position is closed.
  EXPECT_FALSE(fake.orders().fill(legs[1].basket_id()));
  for (const auto& o : fake.orders().orders())
    if (o.basket_id == legs[0].basket_id()) { EXPECT_EQ(o.status, "canceled"); }
}

TEST_F(Client, OrderPlantFaults) {
  auto order = logged_in(InfraType::order);
  ASSERT_TRUE(order);
  auto rx = order->updates();

  // The request for 101 contracts is answered normally; the rejection follows as a notification on
  // the update channel. An answer alone therefore does not prove that the order was accepted.
  auto rejected = run(order->request(new_order("ord_4", rprotocol::RequestNewOrder::MARKET, 101)));
  ASSERT_TRUE(rejected);
  auto reject = next_of(rx, 352);
  EXPECT_EQ(static_cast<int>(reject->as<rprotocol::ExchangeOrderNotification>()->notify_type()), 6);

  fake_rithmic::OrderFaults faults;
  faults.answer_without_ids = true;
  fake.orders().set_faults(faults);
  // The order is answered but without a basket id, so a caller must test has_basket_id() before
  // relying on one.
  auto no_ids = run(order->request(new_order("ord_5", rprotocol::RequestNewOrder::LIMIT, 1, 100)));
  ASSERT_TRUE(no_ids);
  EXPECT_FALSE(dynamic_cast<const rprotocol::ResponseNewOrder&>(*no_ids->back()).has_basket_id());

  // Resetting first switches the previous fault off, so that each case runs with a single one.
  faults = {};
  faults.answer_delay = 25s;  // beyond the client's time-out
  fake.orders().set_faults(faults);
  auto config = plant_config(InfraType::order);
  // The limit belongs to a connection's configuration, so a second plant is opened with 20 s. The
  // clock then moves 21 s: past the limit but short of the 25 s delay.
  config.request_timeout = 20s;
  auto late = run(Plant::connect(io.get_executor(), clock, config));
  ASSERT_TRUE(late && run((*late)->login()));
  const auto late_order = new_order("ord_6", rprotocol::RequestNewOrder::LIMIT, 1, 100);
  auto pending = boost::asio::co_spawn(io, (*late)->request(late_order), boost::asio::use_future);
  // ord_4 and ord_5 were sent before, so the third request of this template is ord_6.
  ASSERT_TRUE(until([&] { return fake.requests(312).size() == 3; }));
  advance(21s);
  ASSERT_TRUE(until([&] { return pending.wait_for(0s) == std::future_status::ready; }));
  auto timed_out = pending.get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, ClientError::Kind::timed_out);

  faults = {};
  faults.close_plant = fake_rithmic::OrderFaults::Close::before_answer;
  fake.orders().set_faults(faults);
  auto dropped = run(order->request(new_order("ord_7", rprotocol::RequestNewOrder::LIMIT, 1, 100)));
  ASSERT_FALSE(dropped);
  // All four orders count, ord_4 to ord_7, including the rejected one, the one that timed out and
  // the one whose connection was closed. A failed request therefore does not mean that no order
  // exists, and sending it again could place a second one.
  EXPECT_EQ(fake.orders().order_changing_requests(), 4u);
  EXPECT_EQ(fake.orders().orders().size(), 4u);  // the dropped one was still placed
}

}  // namespace
}  // namespace corvane::rithmic
