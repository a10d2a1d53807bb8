#include "fake_rithmic.hpp"

#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <span>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>
#include <date/date.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "core/instrument.hpp"
#include "gathering_layer.hpp"
#include "rithmic/proto/history.pb.h"
#include "rithmic/proto/session.pb.h"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/wire.hpp"
#include "order_plants.hpp"
#include "tape.hpp"

namespace corvane::fake_rithmic {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace pb = google::protobuf;
namespace rp = corvane::rprotocol;
using asio::ip::tcp;
using rithmic::templates::kForcedLogout;

namespace {
// Completion token that hands an error back as part of the awaited tuple instead of throwing, so
// the loops below can treat a closed socket as an ordinary way out.
constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
using Key = std::pair<std::string, std::string>;  // symbol, exchange

// Works through reflection by field number, so one function serves all message types; a type
// without the field is left as it is. Old values are cleared first, so setting the tags twice
// doesn't double them.
void set_user_msg(pb::Message& m, const std::vector<std::string>& tags) {
  const auto* f = m.GetDescriptor()->FindFieldByNumber(rithmic::kUserMsgField);
  if (!f) return;
  m.GetReflection()->ClearField(&m, f);
  for (const auto& t : tags) m.GetReflection()->AddString(&m, f, t);
}

// Replaces the codes rather than adding to them, so a refusal of {"13", "permission denied"} goes
// out as exactly those two strings even if the message had codes before.
void set_rp_code(pb::Message& m, const std::vector<std::string>& codes) {
  const auto* f = m.GetDescriptor()->FindFieldByNumber(rithmic::kRpCodeField);
  if (!f) return;
  m.GetReflection()->ClearField(&m, f);
  for (const auto& c : codes) m.GetReflection()->AddString(&m, f, c);
}

// Appends without clearing, unlike set_rp_code(), so it must run once for a part; answer_parts()
// does that.
void set_handler_code(pb::Message& m) {
  const auto* f = m.GetDescriptor()->FindFieldByNumber(rithmic::kRqHandlerRpCodeField);
  if (f) m.GetReflection()->AddString(&m, f, "0");
}

// Words outside these four, "repository" included, give nullopt. The control commands then read
// nullopt as "all plants", the same as when no plant was given.
std::optional<InfraType> plant_from_word(std::string_view w) {
  if (w == "ticker") return InfraType::ticker;
  if (w == "order") return InfraType::order;
  if (w == "history") return InfraType::history;
  if (w == "pnl") return InfraType::pnl;
  return std::nullopt;
}

// The plant of a connection is cast from the number in its login request, so it can hold a value
// outside the enumerators.
std::string_view plant_word(InfraType p) {
  switch (p) {
    case InfraType::ticker: return "ticker";
    case InfraType::order: return "order";
    case InfraType::history: return "history";
    case InfraType::pnl: return "pnl";
    case InfraType::repository: return "repository";
  }
  // Reached for a number that matches no enumerator; the log listing then shows "?" as the plant.
  return "?";
}

}  // namespace

// The WebSocket of a connection, over TCP or TLS.
class WsLink {
 public:
  // Connection deletes its link through this base class, so the destructor has to be virtual for
  // the real stream to be closed and freed.
  virtual ~WsLink() = default;
  // The frames, each a message, handed to the socket together.
  virtual asio::awaitable<beast::error_code> write(std::span<const std::string> frames) = 0;
  // Appends one whole message to `in`; an error, which includes the peer closing, ends the
  // connection's read loop in serve().
  virtual asio::awaitable<beast::error_code> read(beast::flat_buffer& in) = 0;
  virtual void close_socket() = 0;
  virtual asio::any_io_executor executor() = 0;
};

// Ties the interface to one stream type, plain TCP or TLS, so that Connection and the rest of the
// server need not be templates.
template <class Stream>
class WsLinkOf final : public WsLink {
 public:
  // Frames hold protobuf bytes, which are in general not valid UTF-8, so they have to go out as
  // binary messages; a WebSocket peer must fail a connection that sends such bytes as text.
  explicit WsLinkOf(Stream stream) : ws_(std::move(stream)) { ws_.binary(true); }
  // Completes the upgrade from the HTTP request serve() has already read off the stream; the
  // handshake can't read it again, so the request is passed in.
  asio::awaitable<beast::error_code> accept(const http::request<http::string_body>& req) {
    auto [ec] = co_await ws_.async_accept(req, kTok);
    co_return ec;
  }
  asio::awaitable<beast::error_code> write(std::span<const std::string> frames) override {
    // A frame alone goes straight to the socket, without a turn through the layer's buffer.
    if (frames.size() == 1) {
      auto [ec, n] = co_await ws_.async_write(asio::buffer(frames.front()), kTok);
      (void)n;
      co_return ec;
    }
    // From here the layer under the WebSocket holds back what is written, and flush() below sends
    // it in one go. Both calls must stay paired around the loop, which is why a failed write
    // breaks out instead of returning.
    ws_.next_layer().gather();
    beast::error_code ec;
    for (const auto& frame : frames) {
      auto [wec, n] = co_await ws_.async_write(asio::buffer(frame), kTok);
      (void)n;
      if ((ec = wec)) break;
    }
    const auto flushed = co_await ws_.next_layer().flush();
    // The first failed write is reported ahead of the flush's result, since it is the earlier
    // cause; the caller drops the connection on either.
    co_return ec ? ec : flushed;
  }
  asio::awaitable<beast::error_code> read(beast::flat_buffer& in) override {
    auto [ec, n] = co_await ws_.async_read(in, kTok);
    (void)n;
    co_return ec;
  }
  // Closes the TCP socket under all layers, with no WebSocket close frame and no TLS shutdown, so
  // the client sees an abrupt loss. A read waiting on this side ends with an error, which lets
  // serve() finish.
  void close_socket() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }
  asio::any_io_executor executor() override { return ws_.get_executor(); }

 private:
  websocket::stream<GatheringLayer<Stream>> ws_;
};

// One accepted WebSocket connection. Lives on the server's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(std::unique_ptr<WsLink> ws) : ws_(std::move(ws)) {}

  // Unset until a login succeeds. live() skips connections without it, so pushes, forced logouts
  // and drops reach logged-in connections only.
  std::optional<InfraType> plant;
  // Symbols whose trades, quotes and statistics this connection gets. Being a set, it takes a
  // repeated subscription without doubling the messages.
  std::set<Key> market_data;
  // Symbols whose order-book updates this connection gets, kept apart from market_data because the
  // two are subscribed by different requests.
  std::set<Key> depth;
  // Set by drop() and when the read loop ends. Others may still hold the connection then, a
  // delayed answer for example, and send_frame() discards what they send.
  bool closed = false;

  // Sends a message; an unset template_id goes out as the type's own.
  void send(const pb::Message& m) {
    // The message is const, so a missing template_id is filled in on a copy. The value is the
    // default declared for the type's field, written out so that it is really present in the frame
    // and the client can tell the type by it.
    const auto* f = m.GetDescriptor()->FindFieldByNumber(rithmic::kTemplateIdField);
    if (f && !m.GetReflection()->HasField(m, f)) {
      std::unique_ptr<pb::Message> copy(m.New());
      copy->CopyFrom(m);
      copy->GetReflection()->SetInt32(copy.get(), f, f->default_value_int32());
      send_frame(rithmic::frame_message(*copy));
      return;
    }
    send_frame(rithmic::frame_message(m));
  }

  // Queues the frame and starts the writer if none is running. A WebSocket stream allows one write
  // at a time, and writing_ keeps to that: while a writer runs, new frames just join the queue and
  // leave in order. Must be called on the strand, as neither the queue nor the flag is locked.
  void send_frame(std::string frame) {
    if (closed) return;
    outbox_.push_back(std::move(frame));
    if (writing_) return;
    writing_ = true;
    asio::co_spawn(ws_->executor(), write_loop(shared_from_this()), asio::detached);
  }

  // Marks the connection closed before closing the socket, so nothing queued afterwards is written
  // and live() leaves it out at once, before its read loop has noticed.
  void drop() {
    closed = true;
    ws_->close_socket();
  }

  WsLink& ws() { return *ws_; }

 private:
  // What is queued goes out a batch at a time, each in one send: one send a frame kept
  // this thread busy enough at tens of thousands of quotes a second that a short loss of
  // its core left the frames behind in the outbox for milliseconds.
  static asio::awaitable<void> write_loop(std::shared_ptr<Connection> self) {
    // Lives in the coroutine's frame, so the strings the write refers to stay put while it is
    // suspended, whatever is added to outbox_ meanwhile.
    std::vector<std::string> batch;
    // Looks at the queue again after each batch, so frames added during a write go out in the next
    // one. A backlog of 150 frames leaves as 64, 64 and 22.
    while (!self->outbox_.empty() && !self->closed) {
      batch.clear();
      while (!self->outbox_.empty() && batch.size() < kMaxWriteBatch) {
        batch.push_back(std::move(self->outbox_.front()));
        self->outbox_.pop_front();
      }
      const auto ec = co_await self->ws_->write(batch);
      if (ec) {
        self->drop();
        break;
      }
    }
    // No suspension lies between the loop's last look at the queue and this line, so on the strand
    // no frame can slip in between and be left without a writer.
    self->writing_ = false;
  }

  // A batch's first frame leaves once the others are framed behind it; the cap keeps
  // that wait short when a backlog goes out.
  static constexpr std::size_t kMaxWriteBatch = 64;

  std::unique_ptr<WsLink> ws_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
};

// Generator state of one subscribed symbol.
struct SymbolState {
  Contract contract;
  std::mt19937_64 rng;
  // In ticks, like open, high, low and the prices in the book. Whole ticks compare and add
  // exactly; they are multiplied by the contract's tick only when a message is filled.
  std::int64_t price = 0;
  std::int64_t open = 0, high = 0, low = 0;
  std::uint64_t volume = 0;
  // Number of the last order-book update. step() raises it by one whether or not the update is
  // sent, which is what makes a skipped one visible as a gap.
  std::uint64_t sequence = 0;
  std::uint32_t skip_depth = 0;  // depth updates to number but not send (a gap)
  // Source of both order ids and priorities. An id takes the value and moves it on, and the
  // priority is read after that, so order "o1" has priority 2 and later orders have higher ones.
  std::uint64_t next_order = 1;
  struct Order {
    int side = 1;
    std::int64_t price = 0;
    std::int32_t size = 0;
    std::uint64_t priority = 0;
  };
  // Live orders by exchange order id. The map's fixed order matters: step() picks an order by
  // counting from the start, so the same seed and the same calls change the same orders.
  std::map<std::string, Order> book;
  // The test holds the price where it put it: every step trades there.
  bool held = false;
};

// Holds the listeners, the connections and the symbol state. It must be owned by a shared_ptr,
// since its coroutines and posted work keep it alive through shared_from_this(); that isn't
// available in the constructor, so the loops begin in start().
class Server : public std::enable_shared_from_this<Server> {
 public:
  // The acceptors are built on the strand, and accepted sockets take over that executor, so the
  // completions of all connections run one after another without locks. A clock is filled in here
  // when none was given, so the rest of the code can use it unchecked.
  Server(asio::any_io_executor ex, Options options)
      : strand_(asio::make_strand(ex)), acceptor_(strand_), tls_acceptor_(strand_), options_(std::move(options)) {
    if (!options_.clock) options_.clock = async::system_clock();
    install_builtin_handlers();
  }

  asio::strand<asio::any_io_executor> strand_;
  tcp::acceptor acceptor_;
  tcp::acceptor tls_acceptor_;
  std::optional<asio::ssl::context> tls_;
  Options options_;
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;

  // Behaviour, under mutex_ (set from any thread, read on the strand).
  mutable std::mutex mutex_;
  // The codes a login is refused with; unset means the login is judged by its system, user and
  // password.
  std::optional<std::vector<std::string>> login_refusal_;
  std::map<int, std::vector<std::string>> refusals_;
  // Templates that are logged and then left unanswered.
  std::set<int> stalled_;
  bool stall_handshake_ = false;
  bool silent_heartbeats_ = false;
  std::vector<LoggedRequest> log_;

  // On the strand.
  std::vector<std::weak_ptr<Connection>> connections_;
  std::vector<std::shared_ptr<tcp::socket>> held_;  // stalled handshakes
  // A handler stored under the connection's plant wins over one stored under 0, and storing a
  // second one under the same pair replaces the first. That is how a test overrides a built-in
  // answer.
  std::map<std::pair<int, int>, Handler> handlers_;  // (plant or 0 for any, template)
  std::map<Key, SymbolState> symbols_;

  // Listens on 127.0.0.1 at `port` (0: any free one); the bound port.
  static std::uint16_t listen(tcp::acceptor& acceptor, std::uint16_t port) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(ep.protocol());
    // Lets a new run bind a fixed port while connections of an earlier run are still in TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
    // With port 0 the system picks the port at bind, so the real number has to be read back. The
    // calls above throw when they fail, so a returned port is one that is being listened on.
    return acceptor.local_endpoint().port();
  }

  // Binds before it returns, so a client may connect at once, though it is served only when the
  // executor runs. The TLS listener takes a free port of its own, whatever `port` is, and its
  // context must be complete before its accept loop starts, as the handshakes use it.
  std::uint16_t start(std::uint16_t port) {
    port_ = listen(acceptor_, port);
    asio::co_spawn(strand_, accept_loop(shared_from_this()), asio::detached);
    if (!options_.tls_certificate_file.empty()) {
      tls_.emplace(asio::ssl::context::tls_server);
      tls_->use_certificate_chain_file(options_.tls_certificate_file);
      tls_->use_private_key_file(options_.tls_private_key_file, asio::ssl::context::pem);
      tls_port_ = listen(tls_acceptor_, 0);
      asio::co_spawn(strand_, tls_accept_loop(shared_from_this()), asio::detached);
    }
    return port_;
  }

  // Returns before anything is closed, as the work is posted to the strand. Closing the acceptors
  // fails the waiting accepts and so ends both loops, and a running quote_stream() ends when it
  // finds the acceptor closed.
  void stop() {
    asio::post(strand_, [self = shared_from_this()] {
      beast::error_code ignored;
      self->acceptor_.close(ignored);
      self->tls_acceptor_.close(ignored);
      for (auto& weak : self->connections_)
        if (auto c = weak.lock()) c->drop();
      for (auto& s : self->held_) s->close(ignored);
      self->held_.clear();
    });
  }

  template <class F>
  void on_strand(F f) {
    asio::post(strand_, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
  }

  // Runs `f` on the strand and answers its result: at once when called there (the control
  // socket), else after waiting for the strand (a test's thread).
  template <class F>
  auto on_strand_now(F f) {
    // Posting and then waiting here would block the strand on itself for good. Off the strand some
    // other thread has to be running the executor, or the wait below doesn't end; `f` has to
    // return a value, since it is passed to set_value().
    if (strand_.running_in_this_thread()) return f(*this);
    using R = decltype(f(*this));
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    on_strand([f = std::move(f), done](Server& s) mutable { done->set_value(f(s)); });
    return result.get();
  }

  // The logged-in, open connections of one plant, or of all plants for nullopt. The result holds
  // shared pointers, so the caller can send to or drop them while going through the list; expired
  // entries are passed over.
  std::vector<std::shared_ptr<Connection>> live(std::optional<InfraType> plant) {
    std::vector<std::shared_ptr<Connection>> out;
    for (auto& weak : connections_)
      if (auto c = weak.lock(); c && !c->closed && c->plant && (!plant || c->plant == plant)) out.push_back(c);
    return out;
  }

  void handle(int plant_or_zero, int tid, Handler h) { handlers_[{plant_or_zero, tid}] = std::move(h); }

  // Finds a symbol's state or makes it on first use. The map doesn't move its elements, so the
  // returned reference stays good when other symbols are added.
  SymbolState& symbol(const Key& key) {
    auto it = symbols_.find(key);
    if (it != symbols_.end()) return it->second;
    SymbolState s;
    // An unlisted symbol gets a made-up contract instead of an error, so market data on it still
    // works; the reference-data and replay handlers do refuse such a symbol.
    if (auto c = find_contract(key.first, key.second, today())) s.contract = std::move(*c);
    else s.contract = Contract{key.first, key.second, key.first, key.first, 0.25, 50, 400, "20251219"};
    // Symbol and exchange go into the seed, so each symbol draws from a generator of its own and
    // its prices don't depend on which other symbols are stepped.
    s.rng.seed(mix_seed(options_.seed, key.first + "." + key.second));
    s.price = s.open = s.high = s.low = s.contract.base_ticks;
    // A small book: five levels a side, two orders each.
    for (int level = 1; level <= 5; ++level)
      for (int side = 1; side <= 2; ++side)
        for (int k = 0; k < 2; ++k) {
          const std::string id = "o" + std::to_string(s.next_order++);
          // Bids go below the price and asks above it. With a price of 400 ticks the best bid
          // level is 399 with orders of 2 and 3, the best ask 401 with the same, and the fifth
          // levels are 395 and 405 with orders of 6 and 7: twenty orders in all.
          s.book[id] = {side, s.price + (side == 1 ? -level : level), static_cast<std::int32_t>(1 + level + k),
                        s.next_order};
        }
    return symbols_.emplace(key, std::move(s)).first->second;
  }

  // Splits the clock's nanoseconds into whole seconds and the microseconds within that second,
  // dropping the rest: 1,700,000,000,123,456,789 ns becomes 1700000000 and 123456.
  void stamp(auto& m) {
    const auto ns = options_.clock->utc_now().ns;
    m.set_ssboe(static_cast<std::int32_t>(ns / 1'000'000'000));
    m.set_usecs(static_cast<std::int32_t>((ns % 1'000'000'000) / 1000));
  }

  // Describes a trade at the symbol's current price but changes nothing in the state, so a caller
  // reporting a real trade must move price and volume first. A snapshot can thus be sent without
  // counting as a trade.
  rp::LastTrade last_trade(SymbolState& s, std::int32_t size, int aggressor, bool snapshot) {
    rp::LastTrade t;
    t.set_template_id(rithmic::templates::kLastTrade);
    t.set_symbol(s.contract.symbol);
    t.set_exchange(s.contract.exchange);
    t.set_presence_bits(1 | 2 | 8);
    if (snapshot) t.set_is_snapshot(true);
    t.set_trade_price(static_cast<double>(s.price) * s.contract.tick);
    t.set_trade_size(size);
    t.set_trade_size_64(static_cast<std::uint64_t>(size));
    t.set_aggressor(static_cast<rp::LastTrade::TransactionType>(aggressor));
    t.set_aggressor_exchange_order_id("x" + std::to_string(s.next_order));
    t.set_net_change(static_cast<double>(s.price - s.open) * s.contract.tick);
    t.set_volume(s.volume);
    stamp(t);
    t.set_source_ssboe(t.ssboe());
    t.set_source_usecs(t.usecs());
    // Nanoseconds within the second, made from the stamped microseconds, so both forms name the
    // same instant: 123456 us gives 123456000. trade() builds its result from this field.
    t.set_source_nsecs(t.usecs() * 1000);
    return t;
  }

  // One tick either side of the price, with sizes from 1 to 20. The quote comes from the price
  // alone and not from the book, so its sizes need not match book_levels(). Each call draws two
  // random numbers, so even a snapshot moves the symbol's generator on.
  rp::BestBidOffer bbo(SymbolState& s) {
    rp::BestBidOffer b;
    b.set_template_id(rithmic::templates::kBestBidOffer);
    b.set_symbol(s.contract.symbol);
    b.set_exchange(s.contract.exchange);
    b.set_presence_bits(1 | 2);
    b.set_bid_price(static_cast<double>(s.price - 1) * s.contract.tick);
    b.set_ask_price(static_cast<double>(s.price + 1) * s.contract.tick);
    const auto bid = static_cast<std::int32_t>(1 + s.rng() % 20), ask = static_cast<std::int32_t>(1 + s.rng() % 20);
    b.set_bid_size(bid);
    b.set_ask_size(ask);
    b.set_bid_size_64(static_cast<std::uint64_t>(bid));
    b.set_ask_size_64(static_cast<std::uint64_t>(ask));
    stamp(b);
    return b;
  }

  // Open, high and low since the symbol's state was made. It carries no timestamp, unlike the
  // trade and the quote.
  rp::TradeStatistics statistics(SymbolState& s) {
    rp::TradeStatistics t;
    t.set_template_id(rithmic::templates::kTradeStatistics);
    t.set_symbol(s.contract.symbol);
    t.set_exchange(s.contract.exchange);
    t.set_presence_bits(1 | 2 | 4);
    t.set_open_price(static_cast<double>(s.open) * s.contract.tick);
    t.set_high_price(static_cast<double>(s.high) * s.contract.tick);
    t.set_low_price(static_cast<double>(s.low) * s.contract.tick);
    return t;
  }

  // One step of a symbol's generator: a trade, the new best bid/offer, statistics
  // every tenth step, and one order-book change for depth subscribers.
  void step(const Key& key) {
    auto& s = symbol(key);
    // One of -1, 0 or +1 tick. The number is drawn even while the price is held, so a hold doesn't
    // shift the draws that follow it.
    const auto move = static_cast<std::int64_t>(s.rng() % 3) - 1;
    // The floor of 10 ticks keeps prices positive, including the lowest new bid, which can be five
    // ticks below the price.
    if (!s.held) s.price = std::max<std::int64_t>(s.price + move, 10);
    const auto size = static_cast<std::int32_t>(1 + s.rng() % 5);
    const int aggressor = 1 + static_cast<int>(s.rng() % 2);
    s.volume += static_cast<std::uint64_t>(size);
    s.high = std::max(s.high, s.price);
    s.low = std::min(s.low, s.price);
    // Taken before the sequence is raised below, so statistics go out on a symbol's first step and
    // then on the eleventh, the twenty-first and so on.
    const bool stats = (s.sequence % 10) == 0;
    auto trade = last_trade(s, size, aggressor, false);
    auto quote = bbo(s);
    auto stat = statistics(s);

    // Order-book change: a new order, a size change or a deletion.
    rp::DepthByOrder d;
    d.set_template_id(rithmic::templates::kDepthByOrder);
    d.set_symbol(s.contract.symbol);
    d.set_exchange(s.contract.exchange);
    // Numbered even when the update is held back by skip_depth; the client finds the gap by the
    // missing number.
    d.set_sequence_number(++s.sequence);
    stamp(d);
    const auto what = s.rng() % 3;
    // Fewer than four orders forces an addition, so deletions can't take the book below three
    // orders and the random pick in the other branch has something to choose from.
    if (what == 0 || s.book.size() < 4) {
      const int side = 1 + static_cast<int>(s.rng() % 2);
      const std::string id = "o" + std::to_string(s.next_order++);
      // From one to five ticks away from the price on the order's own side: at 400 a bid lands on
      // 395 to 399 and an ask on 401 to 405.
      const auto price = s.price + (side == 1 ? -1 : 1) * static_cast<std::int64_t>(1 + s.rng() % 5);
      SymbolState::Order o{side, price, static_cast<std::int32_t>(1 + s.rng() % 9), s.next_order};
      s.book[id] = o;
      d.add_update_type(rp::DepthByOrder::NEW);
      d.add_transaction_type(static_cast<rp::DepthByOrder::TransactionType>(side));
      d.add_depth_price(static_cast<double>(price) * s.contract.tick);
      d.add_depth_size(o.size);
      d.add_depth_size_64(static_cast<std::uint64_t>(o.size));
      d.add_depth_order_priority(o.priority);
      d.add_exchange_order_id(id);
    } else {
      auto it = s.book.begin();
      std::advance(it, static_cast<long>(s.rng() % s.book.size()));
      auto& [id, o] = *it;
      // Of the three outcomes 0 adds, 1 changes the size and 2 deletes. A deletion reports the
      // order's last price and size, so the erase has to wait until the message is filled, as `id`
      // and `o` refer into the map.
      const bool del = what == 2;
      if (!del) o.size = static_cast<std::int32_t>(1 + s.rng() % 9);
      d.add_update_type(del ? rp::DepthByOrder::DELETE : rp::DepthByOrder::CHANGE);
      d.add_transaction_type(static_cast<rp::DepthByOrder::TransactionType>(o.side));
      d.add_depth_price(static_cast<double>(o.price) * s.contract.tick);
      d.add_depth_size(o.size);
      d.add_depth_size_64(static_cast<std::uint64_t>(o.size));
      d.add_depth_order_priority(o.priority);
      d.add_exchange_order_id(id);
      if (del) s.book.erase(it);
    }

    for (auto& c : live(InfraType::ticker)) {
      if (c->market_data.contains(key)) {
        c->send(trade);
        c->send(quote);
        if (stats) c->send(stat);
      }
      if (c->depth.contains(key) && s.skip_depth == 0) c->send(d);
    }
    // Counted down once a step and not once a connection, so all depth subscribers miss the same
    // updates.
    if (s.skip_depth > 0) --s.skip_depth;
  }

  // The book as price levels: "bids" and "asks", best first, each [price, size].
  boost::json::object book_levels(const Key& key) {
    auto& s = symbol(key);
    std::map<std::int64_t, std::int64_t> bids, asks;
    for (const auto& [id, o] : s.book) (o.side == 1 ? bids : asks)[o.price] += o.size;
    const auto level = [&](std::int64_t ticks, std::int64_t size) {
      return boost::json::array{static_cast<double>(ticks) * s.contract.tick, size};
    };
    boost::json::array b, a;
    for (auto it = bids.rbegin(); it != bids.rend(); ++it) b.push_back(level(it->first, it->second));
    for (const auto& [ticks, size] : asks) a.push_back(level(ticks, size));
    return {{"bids", std::move(b)}, {"asks", std::move(a)}};
  }

  // One frame of a hostile Rithmic to every ticker connection: see control().
  std::optional<std::string> hostile(const Key& key, const std::string& kind) {
    auto& s = symbol(key);
    std::optional<std::string> frame;
    if (kind == "truncated") {
      const auto bytes = last_trade(s, 3, 1, false).SerializeAsString();
      // Cuts the message itself short and frames what is left, so the fault shows when the message
      // is parsed rather than when the frame is read.
      frame = rithmic::frame_bytes(bytes.substr(0, bytes.size() - 3));
    } else if (kind == "huge_length") {
      const auto bytes = last_trade(s, 3, 1, false).SerializeAsString();
      // Puts a length prefix of its own in front: 7f ff ff ff read as a big-endian number is
      // 2,147,483,647, far more than the bytes that follow.
      frame = std::string("\x7f\xff\xff\xff", 4) + bytes;
    } else if (kind == "wrong_template") {
      auto t = last_trade(s, 3, 1, false);
      t.set_template_id(9999);
      frame = rithmic::frame_message(t);
    } else if (kind == "nan_price") {
      auto t = last_trade(s, 3, 1, false);
      t.set_trade_price(std::numeric_limits<double>::quiet_NaN());
      frame = rithmic::frame_message(t);
    } else if (kind == "huge_size") {
      auto t = last_trade(s, 3, 1, false);
      // The 32-bit size is removed so that the largest 64-bit value is the one size in the
      // message. The negative quote below works the other way round and removes the 64-bit field,
      // which can't hold a negative number.
      t.clear_trade_size();
      t.set_trade_size_64(std::numeric_limits<std::uint64_t>::max());
      frame = rithmic::frame_message(t);
    } else if (kind == "zero_size") {
      auto t = last_trade(s, 3, 1, false);
      t.set_trade_size(0);
      t.set_trade_size_64(0);
      frame = rithmic::frame_message(t);
    } else if (kind == "negative_quote_size") {
      auto b = bbo(s);
      b.clear_bid_size_64();
      b.set_bid_size(-4);
      frame = rithmic::frame_message(b);
    } else if (kind == "negative_book_size") {
      rp::DepthByOrder d;
      d.set_template_id(rithmic::templates::kDepthByOrder);
      d.set_symbol(s.contract.symbol);
      d.set_exchange(s.contract.exchange);
      stamp(d);
      d.add_update_type(rp::DepthByOrder::NEW);
      d.add_transaction_type(rp::DepthByOrder::BUY);
      d.add_depth_price(static_cast<double>(s.price - 1) * s.contract.tick);
      d.add_depth_size(-7);
      d.add_depth_order_priority(1);
      d.add_exchange_order_id("hostile");
      frame = rithmic::frame_message(d);
    }
    if (!frame) return "unknown hostile kind " + kind;
    for (auto& c : live(InfraType::ticker)) c->send_frame(*frame);
    return std::nullopt;
  }

  // Collects the symbols in a set first, so one with several subscribers still moves once a round.
  // Two steps with A and B subscribed run A, B, A, B; with no subscriptions nothing moves.
  void emit(std::size_t steps) {
    std::set<Key> keys;
    for (auto& c : live(InfraType::ticker)) {
      keys.insert(c->market_data.begin(), c->market_data.end());
      keys.insert(c->depth.begin(), c->depth.end());
    }
    for (std::size_t i = 0; i < steps; ++i)
      for (const auto& k : keys) step(k);
  }

  // One trade of a symbol at `price` now, to its market-data subscribers; the symbol
  // trades on from that price. Answers the trade's time (UTC ns, as stamped).
  std::int64_t trade(const Key& key, double price, std::int32_t size, int aggressor) {
    auto& s = symbol(key);
    // Rounds to the nearest tick, so with a tick of 0.25 a price of 100.30 is 401.2 ticks and
    // trades as 401, which is 100.25.
    s.price = static_cast<std::int64_t>(std::llround(price / s.contract.tick));
    s.volume += static_cast<std::uint64_t>(size);
    s.high = std::max(s.high, s.price);
    s.low = std::min(s.low, s.price);
    auto t = last_trade(s, size, aggressor, false);
    // Framed once and copied to the subscribers, so they all get identical bytes with the same
    // stamp as the time answered below.
    const auto frame = rithmic::frame_message(t);
    for (auto& c : live(InfraType::ticker))
      if (c->market_data.contains(key)) c->send_frame(frame);
    return static_cast<std::int64_t>(t.source_ssboe()) * 1'000'000'000 + static_cast<std::int64_t>(t.source_nsecs());
  }

  // Repeats one framed trade, so the copies share a price, size and time, and the symbol's volume
  // and price stay unchanged. It loads a client's reading side without the cost of making
  // messages.
  void burst(const Key& key, std::size_t count) {
    auto& s = symbol(key);
    auto trade = last_trade(s, 1, 1, false);
    const auto frame = rithmic::frame_message(trade);
    for (auto& c : live(InfraType::ticker))
      if (c->market_data.contains(key))
        for (std::size_t i = 0; i < count; ++i) c->send_frame(frame);
  }

  // `count` BestBidOffer messages of a symbol to its market-data subscribers, `rate` a
  // second (0: back to back), each a new quote (its sizes move) stamped as it is made.
  // Paced by the wall clock a tenth of a millisecond at a time, so a late turn of the
  // strand is made up at once and the rate holds on average. Each turn's quotes are
  // stamped together and then written one by one, so the last of a turn waits for the
  // writes before it: turns of a millisecond (50 quotes at 50,000/s) kept it waiting
  // up to half a millisecond in this server before it was sent.
  static asio::awaitable<void> quote_stream(std::shared_ptr<Server> self, Key key, std::size_t count,
                                            std::uint64_t rate) {
    using Clock = std::chrono::steady_clock;
    // The amount due is counted from this one start time and not from turn to turn, so delays
    // don't add up.
    const auto start = Clock::now();
    asio::steady_timer timer(self->strand_);
    std::size_t sent = 0;
    // The acceptor being open stands for the server still running; without this check a long
    // stream would go on after stop().
    while (sent < count && self->acceptor_.is_open()) {
      std::size_t due = count;
      if (rate > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // The extra one sends the first quote at time zero. At 10 a second, 0.25 s in gives 2.5,
        // cut to 2, plus 1: three quotes are due, those for 0, 100 and 200 ms.
        due = std::min(count, static_cast<std::size_t>(elapsed * static_cast<double>(rate)) + 1);
      }
      // Looked up again on each turn, together with the subscribers, so a connection that
      // subscribes or drops while the stream waits is taken into account. Quotes count as sent
      // even when nobody is subscribed.
      auto& s = self->symbol(key);
      const auto targets = self->market_data_subscribers(key);
      for (; sent < due; ++sent) {
        const auto frame = rithmic::frame_message(self->bbo(s));
        for (auto& c : targets) c->send_frame(frame);
      }
      if (sent == count) break;
      timer.expires_after(std::chrono::microseconds(100));
      co_await timer.async_wait(kTok);
    }
  }

  std::vector<std::shared_ptr<Connection>> market_data_subscribers(const Key& key) {
    auto out = live(InfraType::ticker);
    std::erase_if(out, [&](const auto& c) { return !c->market_data.contains(key); });
    return out;
  }

  // Returns at once while the stream runs as its own coroutine. Two calls for one symbol therefore
  // interleave instead of queueing one after the other.
  void stream_quotes(const Key& key, std::size_t count, std::uint64_t rate) {
    asio::co_spawn(strand_, quote_stream(shared_from_this(), key, count, rate), asio::detached);
  }

  // Each frame leaves as it is written, as a market-data gateway sends. With Nagle's
  // algorithm on, a stream of small frames waited in this side's send queue for the
  // client's acknowledgement of the one before, milliseconds after each was stamped.
  static void send_at_once(tcp::socket& socket) {
    // A socket the client has already closed may refuse the option; that is left for the first
    // read to report.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
  }

  static asio::awaitable<void> accept_loop(std::shared_ptr<Server> self) {
    for (;;) {
      auto [ec, socket] = co_await self->acceptor_.async_accept(kTok);
      // Any accept error ends the loop, including the one stop() causes by closing the acceptor.
      if (ec) co_return;
      send_at_once(socket);
      bool stall;
      {
        // The lock has its own block so that it is released before the next suspension; holding it
        // across a co_await would block test threads and the strand.
        std::lock_guard lock(self->mutex_);
        stall = self->stall_handshake_;
      }
      if (stall) {
        // The socket is kept open with nothing read from it, so the client's TCP connect succeeds
        // and its handshake then waits. It stays so until stop(), even if the switch is turned off
        // in the meantime.
        self->held_.push_back(std::make_shared<tcp::socket>(std::move(socket)));
        continue;
      }
      asio::co_spawn(self->strand_, serve(self, beast::tcp_stream(std::move(socket))), asio::detached);
    }
  }

  // The same service over TLS with the configured certificate; a client that refuses the
  // certificate ends its connection in the handshake.
  static asio::awaitable<void> tls_accept_loop(std::shared_ptr<Server> self) {
    for (;;) {
      auto [ec, socket] = co_await self->tls_acceptor_.async_accept(kTok);
      if (ec) co_return;
      send_at_once(socket);
      // The handshake runs in its own coroutine, so a slow client doesn't hold up the next accept.
      // The closure owns the socket and a share of the server, and co_spawn keeps the closure
      // until the coroutine ends.
      asio::co_spawn(
          self->strand_,
          [self, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
            beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *self->tls_);
            auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTok);
            if (hec) co_return;
            co_await serve(self, std::move(stream));
          },
          asio::detached);
    }
  }

  template <class Stream>
  static asio::awaitable<void> serve(std::shared_ptr<Server> self, Stream stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    auto [rec, rn] = co_await http::async_read(stream, buffer, req, kTok);
    (void)rn;
    if (rec) co_return;
    // The first request decides what the connection is: without a WebSocket upgrade it is a
    // control command, answered once and closed.
    if (!websocket::is_upgrade(req)) {
      // The control socket: POST /control with a JSON command.
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::content_type, "application/json");
      if (req.method() == http::verb::post && req.target() == "/control") {
        // The order plants see the command first; nullopt means it isn't theirs, and the server's
        // own control() then answers.
        auto answer = self->plant_control ? self->plant_control(req.body()) : std::nullopt;
        res.body() = answer ? std::move(*answer) : self->control(req.body());
      } else {
        res.result(http::status::not_found);
        res.body() = R"({"ok":false,"error":"POST /control"})";
      }
      // One request a connection: said in the answer, so a client never sends a second
      // request on a connection this side is closing.
      res.keep_alive(false);
      res.prepare_payload();
      auto [wec, wn] = co_await http::async_write(stream, res, kTok);
      (void)wec;
      (void)wn;
      beast::error_code ignored;
      beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
      co_return;
    }
    auto link = std::make_unique<WsLinkOf<Stream>>(std::move(stream));
    // The connection takes ownership of the link on the next line and knows it by its base class,
    // which has no accept(); this pointer keeps the concrete type at hand and stays valid as long
    // as `conn` does.
    auto* accepting = link.get();
    auto conn = std::make_shared<Connection>(std::move(link));
    if (co_await accepting->accept(req)) co_return;
    // Stored as a weak pointer, so the list doesn't keep a connection alive; this coroutine does,
    // along with any write or delayed answer still under way.
    self->connections_.push_back(conn);
    for (;;) {
      beast::flat_buffer in;
      const auto ec = co_await conn->ws().read(in);
      if (ec || conn->closed) break;
      const std::string_view frame(static_cast<const char*>(in.data().data()), in.size());
      const auto bytes = rithmic::unframe(frame);
      // A frame that can't be unpacked, has no template number or names an unknown type is passed
      // over without an answer or a log entry, and the connection goes on.
      if (!bytes) continue;
      const auto tid = rithmic::peek_template(*bytes);
      if (!tid) continue;
      std::shared_ptr<pb::Message> msg = rithmic::new_message(*tid);
      // The partial parse accepts messages that lack required fields, so a handler can judge an
      // incomplete request itself instead of having it vanish here.
      if (!msg || !msg->ParsePartialFromArray(bytes->data(), static_cast<int>(bytes->size()))) continue;
      // The bytes are copied for the log because `bytes` may refer to the read buffer, which is
      // gone after this pass.
      self->on_message(conn, *tid, std::move(msg), std::string(*bytes));
    }
    conn->closed = true;
  }

  // Logs the request first, so tests can find it even when it is stalled or refused. A stall wins
  // over a refusal, and a refusal over the handlers.
  void on_message(const std::shared_ptr<Connection>& conn, int tid, std::shared_ptr<pb::Message> msg,
                  std::string bytes) {
    std::optional<std::vector<std::string>> refusal;
    bool stalled;
    {
      // Copies the decision out and releases the lock before a handler runs: the login and
      // heartbeat handlers take the same mutex, which can't be locked twice by one thread.
      std::lock_guard lock(mutex_);
      log_.push_back(LoggedRequest{tid, conn->plant, msg, std::move(bytes)});
      stalled = stalled_.contains(tid);
      if (auto it = refusals_.find(tid); it != refusals_.end()) refusal = it->second;
    }
    if (stalled) return;
    RequestContext ctx(*this, conn, *msg);
    if (refusal) {
      // An answer's template is taken to be the request's plus one, so refusing 10 sends 11, the
      // login response. If no message type has that number, nothing is sent.
      auto answer = rithmic::new_message(tid + 1);
      if (!answer) return;
      set_rp_code(*answer, *refusal);
      ctx.answer(*answer);
      return;
    }
    // Before login the plant is -1, which matches none of the plant handlers; such a connection
    // reaches those registered under 0, such as login and system info.
    const int plant = conn->plant ? static_cast<int>(*conn->plant) : -1;
    auto it = handlers_.find({plant, tid});
    if (it == handlers_.end()) it = handlers_.find({0, tid});
    if (it != handlers_.end()) {
      it->second(ctx);
      return;
    }
    rp::Reject reject;
    reject.set_template_id(rithmic::templates::kReject);
    reject.add_rp_code("1");
    reject.add_rp_code(conn->plant ? "request not supported by this plant" : "log in first");
    ctx.answer(reject);
  }

  std::string control(const std::string& text);
  // The order plants' own commands, asked first (set once before the server starts).
  std::function<std::optional<std::string>(const std::string&)> plant_control;

 private:
  // The fake's date (UTC) on its clock: the contracts it lists follow it.
  core::CalendarDate today() const { return core::utc_date(options_.clock->utc_now()); }
  void install_builtin_handlers();
};

// Made for a single request on the stack of on_message(), so work that finishes later has to copy
// what it needs out of it, as answer_after() and answer_later() do.
RequestContext::RequestContext(Server& server, std::shared_ptr<Connection> connection, const pb::Message& request)
    : server_(server), connection_(std::move(connection)), request_(request) {}

// Copies the request's user_msg tags into the message, which is how a client matches the answer to
// its request. push() leaves them out, as an update belongs to no request.
void RequestContext::answer(pb::Message& message) {
  set_user_msg(message, rithmic::user_msg(request_));
  connection_->send(message);
}

void RequestContext::push(const pb::Message& message) { connection_->send(message); }

// Sets the tags now, because the request may be gone when the delay ends. The wait runs on the
// configured clock, so a test that drives the clock also drives the answer; if the connection has
// closed by then, the send does nothing.
void RequestContext::answer_after(std::chrono::nanoseconds delay, std::shared_ptr<pb::Message> message) {
  set_user_msg(*message, rithmic::user_msg(request_));
  asio::co_spawn(
      server_.strand_,
      [conn = connection_, clock = server_.options_.clock, delay, message]() -> asio::awaitable<void> {
        co_await clock->sleep_for(delay);
        conn->send(*message);
      },
      asio::detached);
}

// Hands back a function that sends the answer when called. It may be called from any thread, since
// it posts to the strand, and it shares ownership of the connection and the message, so it can
// outlive the request.
std::function<void()> RequestContext::answer_later(std::shared_ptr<pb::Message> message) {
  set_user_msg(*message, rithmic::user_msg(request_));
  return [strand = server_.strand_, conn = connection_, message] {
    asio::post(strand, [conn, message] { conn->send(*message); });
  };
}

void RequestContext::drop() { connection_->drop(); }

// Frames bytes as given without checking that they form a message, so a handler can send something
// malformed on purpose.
void RequestContext::push_bytes(std::string message_bytes) {
  connection_->send_frame(rithmic::frame_bytes(message_bytes));
}

// Makes the connection count as logged in to `plant`: from here on live() lists it and that
// plant's handlers apply to its requests.
void RequestContext::become(InfraType plant) { connection_->plant = plant; }

std::optional<InfraType> RequestContext::plant() const { return connection_->plant; }

// Unsubscribing a symbol that was never subscribed has no effect, and neither does subscribing it
// twice.
void RequestContext::subscribe_market_data(const std::string& symbol, const std::string& exchange, bool on) {
  if (on) connection_->market_data.insert({symbol, exchange});
  else connection_->market_data.erase({symbol, exchange});
}

void RequestContext::subscribe_depth(const std::string& symbol, const std::string& exchange, bool on) {
  if (on) connection_->depth.insert({symbol, exchange});
  else connection_->depth.erase({symbol, exchange});
}

namespace {

// Sends `parts` as one answer: every part but the last carries rq_handler_rp_code, the
// last one rp_code "0" (an empty final part when there are none).
template <class M>
void answer_parts(RequestContext& ctx, std::vector<M> parts) {
  // Three parts go out as four messages, the last with no data of its own; the client knows the
  // answer is complete by rp_code, which the parts don't carry.
  for (auto& p : parts) {
    set_handler_code(p);
    ctx.answer(p);
  }
  M last;
  // Looks idle but isn't: reading the unset field gives the type's default, and setting it marks
  // the field as present.
  last.set_template_id(last.template_id());
  set_rp_code(last, {"0"});
  ctx.answer(last);
}

Key key_of(const auto& req) { return {req.symbol(), req.exchange()}; }

// Daily bars of the weekdays in [first, last] (dates as YYYYMMDD numbers), each a
// seeded walk around the contract's base price; the marker is the date.
std::vector<rp::ResponseTimeBarReplay> daily_bars(std::uint64_t seed, const Contract& c, std::int32_t first,
                                                  std::int32_t last) {
  auto date_of = [](std::int32_t n) {
    // Splits a number such as 20250314 by division into 2025, 3 and 14. Numbers that aren't dates,
    // 0 for instance, fail the ok() check below and give no bars.
    return date::year_month_day{date::year{n / 10000}, date::month{static_cast<unsigned>(n / 100 % 100)},
                                date::day{static_cast<unsigned>(n % 100)}};
  };
  std::vector<rp::ResponseTimeBarReplay> out;
  const date::year_month_day from = date_of(first), to = date_of(last);
  if (!from.ok() || !to.ok()) return out;
  // Counts in days, so month and year ends need no care. A range that runs backwards gives
  // nothing, and 10000 bars is the most one answer holds.
  for (date::sys_days d = from; d <= date::sys_days{to} && out.size() < 10000; d += date::days{1}) {
    const date::weekday wd{d};
    if (wd == date::Saturday || wd == date::Sunday) continue;
    const date::year_month_day ymd{d};
    const auto number = static_cast<std::int32_t>(int(ymd.year()) * 10000 + unsigned(ymd.month()) * 100 + unsigned(ymd.day()));
    // The date is part of the hash, so a day's bar is the same whichever range asked for it, and
    // overlapping requests agree.
    const std::uint64_t h = mix_seed(seed, c.symbol + "." + c.exchange + "/" + std::to_string(number));
    // Different bits of one hash give the parts of the bar. The open lies within 40 ticks of the
    // base price and the close within 20 of the open; high and low lie 0 to 9 ticks beyond the
    // two. With a base of 400 the open is between 360 and 440.
    const std::int64_t open = c.base_ticks + static_cast<std::int64_t>(h % 81) - 40;
    const std::int64_t close = open + static_cast<std::int64_t>((h >> 8) % 41) - 20;
    const std::int64_t high = std::max(open, close) + static_cast<std::int64_t>((h >> 16) % 10);
    const std::int64_t low = std::min(open, close) - static_cast<std::int64_t>((h >> 24) % 10);
    rp::ResponseTimeBarReplay bar;
    bar.set_template_id(203);
    bar.set_symbol(c.symbol);
    bar.set_exchange(c.exchange);
    bar.set_type(rp::ResponseTimeBarReplay::DAILY_BAR);
    bar.set_period("1");
    bar.set_marker(number);
    bar.set_open_price(static_cast<double>(open) * c.tick);
    bar.set_high_price(static_cast<double>(high) * c.tick);
    bar.set_low_price(static_cast<double>(low) * c.tick);
    bar.set_close_price(static_cast<double>(close) * c.tick);
    bar.set_volume(1000 + (h >> 32) % 50000);
    out.push_back(std::move(bar));
  }
  return out;
}

}  // namespace

// Registers the built-in answers, under 0 for requests allowed before login and under a plant for
// the rest. The closures hold a plain `this`, which is sound because the server itself stores
// them.
void Server::install_builtin_handlers() {
  handle(0, rithmic::templates::kRequestRithmicSystemInfo, [this](RequestContext& ctx) {
    rp::ResponseRithmicSystemInfo r;
    r.set_template_id(17);
    r.add_rp_code("0");
    for (const auto& s : options_.systems) {
      r.add_system_name(s);
      r.add_has_aggregated_quotes(false);
    }
    ctx.answer(r);
  });
  handle(0, rithmic::templates::kRequestRithmicSystemGatewayInfo, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestRithmicSystemGatewayInfo&>(ctx.request());
    rp::ResponseRithmicSystemGatewayInfo r;
    r.set_template_id(21);
    if (std::find(options_.systems.begin(), options_.systems.end(), req.system_name()) == options_.systems.end()) {
      r.add_rp_code("3");
      r.add_rp_code("bad");
      r.add_rp_code("system");
    } else {
      r.add_rp_code("0");
      r.set_system_name(req.system_name());
      r.add_gateway_name("Local");
      // Reads the port when asked, not when registered, since these handlers are installed before
      // start() has bound one.
      r.add_gateway_uri("ws://127.0.0.1:" + std::to_string(port_));
    }
    ctx.answer(r);
  });
  handle(0, rithmic::templates::kRequestLogin, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestLogin&>(ctx.request());
    rp::ResponseLogin r;
    r.set_template_id(11);
    std::optional<std::vector<std::string>> refusal;
    {
      // The scripted refusal is copied under the lock and wins over the real checks. Those then
      // run in order, system, then user and password, then plant, and the first that fails gives
      // the codes.
      std::lock_guard lock(mutex_);
      refusal = login_refusal_;
    }
    if (!refusal) {
      if (std::find(options_.systems.begin(), options_.systems.end(), req.system_name()) == options_.systems.end())
        refusal = std::vector<std::string>{"3", "bad", "system"};
      else if (req.user() != options_.user || req.password() != options_.password)
        refusal = std::vector<std::string>{"13", "permission denied"};
      else if (!req.has_infra_type())
        refusal = std::vector<std::string>{"3", "no infra type"};
    }
    if (refusal) {
      // A refused connection stays open without a plant, so the client may try to log in again on
      // it.
      set_rp_code(r, *refusal);
      ctx.answer(r);
      return;
    }
    r.add_rp_code("0");
    r.set_fcm_id("fake-fcm");
    r.set_ib_id("fake-ib");
    r.set_unique_user_id("fake-" + req.user());
    r.set_heartbeat_interval(options_.heartbeat_interval);
    ctx.answer(r);
    ctx.become(static_cast<InfraType>(req.infra_type()));
  });

  // Confirms the logout but leaves the connection open and its plant set; closing is up to the
  // client.
  handle(0, rithmic::templates::kRequestLogout, [](RequestContext& ctx) {
    rp::ResponseLogout r;
    r.set_template_id(13);
    r.add_rp_code("0");
    ctx.answer(r);
  });
  handle(0, rithmic::templates::kRequestHeartbeat, [this](RequestContext& ctx) {
    {
      std::lock_guard lock(mutex_);
      // The request is in the log by now, so a test can still see that the client went on sending
      // heartbeats.
      if (silent_heartbeats_) return;
    }
    rp::ResponseHeartbeat r;
    r.set_template_id(19);
    r.add_rp_code("0");
    stamp(r);
    ctx.answer(r);
  });

  const int ticker = static_cast<int>(InfraType::ticker);
  handle(ticker, rithmic::templates::kRequestReferenceData, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestReferenceData&>(ctx.request());
    rp::ResponseReferenceData r;
    r.set_template_id(15);
    const auto c = find_contract(req.symbol(), req.exchange(), today());
    if (!c) {
      r.add_rp_code("7");
      r.add_rp_code("no such symbol");
      ctx.answer(r);
      return;
    }
    r.add_rp_code("0");
    r.set_symbol(c->symbol);
    r.set_exchange(c->exchange);
    r.set_symbol_name(c->name);
    r.set_product_code(c->product);
    r.set_expiration_date(c->expiration);
    r.set_min_qprice_change(c->tick);
    r.set_single_point_value(c->point_value);
    // Decimal places of the price by tick size: 0.25 and 0.01 give 2, 0.1 gives 1, and 1 or more
    // gives 0.
    r.set_min_qprice_change_precision(c->tick < 0.1 ? 2 : (c->tick < 1 ? (c->tick == 0.1 ? 1 : 2) : 0));
    ctx.answer(r);
  });
  handle(ticker, rithmic::templates::kRequestFrontMonthContract, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestFrontMonthContract&>(ctx.request());
    rp::ResponseFrontMonthContract r;
    r.set_template_id(114);
    // Here the request's symbol is a product root, and the answer's trading symbol is the contract
    // that is the front month on the fake's date.
    const auto c = front_month(req.symbol(), req.exchange(), today());
    if (!c) {
      r.add_rp_code("7");
      r.add_rp_code("no front month");
    } else {
      r.add_rp_code("0");
      r.set_symbol(req.symbol());
      r.set_exchange(c->exchange);
      r.set_trading_symbol(c->symbol);
      r.set_trading_exchange(c->exchange);
    }
    ctx.answer(r);
  });
  handle(ticker, rithmic::templates::kRequestMarketDataUpdate, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestMarketDataUpdate&>(ctx.request());
    const bool on = req.request() == rp::RequestMarketDataUpdate::SUBSCRIBE;
    rp::ResponseMarketDataUpdate r;
    r.set_template_id(101);
    r.add_rp_code("0");
    // The confirmation is queued before the snapshots, so the client sees its request accepted
    // before the first data.
    ctx.answer(r);
    // Last trade and best bid/offer: a snapshot of each follows the subscription.
    if (req.update_bits() & 3u) {
      ctx.subscribe_market_data(req.symbol(), req.exchange(), on);
      if (on) {
        auto& s = symbol(key_of(req));
        ctx.push(last_trade(s, 1, 1, true));
        ctx.push(bbo(s));
      }
    }
    if (on && (req.update_bits() & (8u | 32u))) ctx.push(statistics(symbol(key_of(req))));
  });
  handle(ticker, rithmic::templates::kRequestDepthByOrderUpdates, [](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestDepthByOrderUpdates&>(ctx.request());
    // Whatever isn't UNSUBSCRIBE counts as a subscription. No snapshot is pushed here; the client
    // asks for it in a request of its own.
    ctx.subscribe_depth(req.symbol(), req.exchange(), req.request() != rp::RequestDepthByOrderUpdates::UNSUBSCRIBE);
    rp::ResponseDepthByOrderUpdates r;
    r.set_template_id(118);
    r.add_rp_code("0");
    ctx.answer(r);
  });
  handle(ticker, rithmic::templates::kRequestDepthByOrderSnapshot, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestDepthByOrderSnapshot&>(ctx.request());
    auto& s = symbol(key_of(req));
    // One message per price level, as the real plant does.
    std::map<std::pair<int, std::int64_t>, rp::ResponseDepthByOrderSnapshot> levels;
    for (const auto& [id, o] : s.book) {
      // Orders at one price and side share a message, and the size, priority and id lists line up
      // by index. A fresh book has ten levels of two orders, so it goes out as ten messages and
      // the closing one.
      auto& m = levels[{o.side, o.price}];
      m.set_template_id(116);
      m.set_symbol(s.contract.symbol);
      m.set_exchange(s.contract.exchange);
      // Number of the last update already contained in the book, so a client continues with
      // updates numbered above it.
      m.set_sequence_number(s.sequence);
      m.set_depth_side(static_cast<rp::ResponseDepthByOrderSnapshot::TransactionType>(o.side));
      m.set_depth_price(static_cast<double>(o.price) * s.contract.tick);
      m.add_depth_size(o.size);
      m.add_depth_size_64(static_cast<std::uint64_t>(o.size));
      m.add_depth_order_priority(o.priority);
      m.add_exchange_order_id(id);
    }
    std::vector<rp::ResponseDepthByOrderSnapshot> parts;
    for (auto& [k, m] : levels) parts.push_back(std::move(m));
    answer_parts(ctx, std::move(parts));
  });

  const int history = static_cast<int>(InfraType::history);
  handle(history, rithmic::templates::kRequestTimeBarReplay, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestTimeBarReplay&>(ctx.request());
    const auto c = find_contract(req.symbol(), req.exchange(), today());
    if (!c) {
      rp::ResponseTimeBarReplay r;
      r.set_template_id(203);
      set_rp_code(r, {"7", "no such symbol"});
      ctx.answer(r);
      return;
    }
    // A missing, zero or negative period counts as 1, which also keeps the step from being zero in
    // the modulo below.
    const std::int64_t period = std::max(req.bar_type_period(), 1);
    std::int64_t step = period;
    if (req.bar_type() == rp::RequestTimeBarReplay::MINUTE_BAR) step = 60 * period;
    if (req.bar_type() == rp::RequestTimeBarReplay::WEEKLY_BAR) {
      rp::ResponseTimeBarReplay r;
      r.set_template_id(203);
      set_rp_code(r, {"5", "no weekly bars here"});
      ctx.answer(r);
      return;
    }
    // Nothing has traded after the fake's now.
    const std::int64_t now_s = options_.clock->utc_now().ns / 1'000'000'000;
    if (req.bar_type() == rp::RequestTimeBarReplay::DAILY_BAR) {
      const auto today = date::year_month_day{date::floor<date::days>(date::sys_seconds{std::chrono::seconds{now_s}})};
      // Start and finish of a daily replay are YYYYMMDD numbers, not seconds, so today is turned
      // into the same form before the two are compared. Today's own bar is included.
      const auto today_number =
          static_cast<std::int32_t>(int(today.year()) * 10000 + unsigned(today.month()) * 100 + unsigned(today.day()));
      answer_parts(ctx, daily_bars(options_.seed, *c, req.start_index(), std::min(req.finish_index(), today_number)));
      return;
    }
    const std::size_t cap = req.has_user_max_count() && req.user_max_count() > 0
                                ? static_cast<std::size_t>(req.user_max_count())
                                : 10000;
    std::vector<rp::ResponseTimeBarReplay> bars;
    // Moves the start back to a whole step, so bar borders don't depend on the request. For
    // 5-minute bars the step is 300, and a start of 1000 begins at 900; that bar covers seconds
    // 900 to 1199 and is marked 1200.
    const std::int64_t first = req.start_index() - (req.start_index() % step);
    const std::int64_t finish = std::min<std::int64_t>(req.finish_index(), now_s);
    for (std::int64_t t = first; t < finish && bars.size() < cap; t += step) {
      std::optional<rp::ResponseTimeBarReplay> bar;
      // The finish second is left out. A finish of 1300 in the same example gives a last bar from
      // seconds 1200 to 1299, still marked with its full end, 1500.
      for (std::int64_t sec = t; sec < std::min(t + step, finish); ++sec) {
        for (const auto& tr : tape_second(options_.seed, *c, sec)) {
          const double px = static_cast<double>(tr.price_ticks) * c->tick;
          // The bar is made at its first trade, which sets the open. A span without trades gives
          // no bar and doesn't use up the count.
          if (!bar) {
            bar.emplace();
            bar->set_template_id(203);
            bar->set_symbol(c->symbol);
            bar->set_exchange(c->exchange);
            bar->set_type(req.bar_type() == rp::RequestTimeBarReplay::SECOND_BAR ? rp::ResponseTimeBarReplay::SECOND_BAR
                                                                                   : rp::ResponseTimeBarReplay::MINUTE_BAR);
            bar->set_period(std::to_string(period));
            bar->set_marker(static_cast<std::int32_t>(t + step));
            bar->set_open_price(px);
            bar->set_high_price(px);
            bar->set_low_price(px);
            bar->set_volume(0);
          }
          bar->set_high_price(std::max(bar->high_price(), px));
          bar->set_low_price(std::min(bar->low_price(), px));
          bar->set_close_price(px);
          bar->set_volume(bar->volume() + tr.size);
        }
      }
      if (bar) bars.push_back(std::move(*bar));
    }
    answer_parts(ctx, std::move(bars));
  });
  handle(history, rithmic::templates::kRequestTickBarReplay, [this](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestTickBarReplay&>(ctx.request());
    const auto c = find_contract(req.symbol(), req.exchange(), today());
    if (!c) {
      rp::ResponseTickBarReplay r;
      r.set_template_id(207);
      set_rp_code(r, {"7", "no such symbol"});
      ctx.answer(r);
      return;
    }
    const std::size_t cap = req.has_user_max_count() && req.user_max_count() > 0
                                ? static_cast<std::size_t>(req.user_max_count())
                                : 10000;
    std::vector<rp::ResponseTickBarReplay> ticks;
    const std::int64_t finish = std::min<std::int64_t>(req.finish_index(), options_.clock->utc_now().ns / 1'000'000'000);
    for (std::int64_t sec = req.start_index(); sec < finish && ticks.size() < cap; ++sec) {
      for (const auto& tr : tape_second(options_.seed, *c, sec)) {
        // Checked again inside the second because one second can hold several trades, and the
        // answer must not exceed the count asked for.
        if (ticks.size() >= cap) break;
        rp::ResponseTickBarReplay t;
        t.set_template_id(207);
        t.set_symbol(c->symbol);
        t.set_exchange(c->exchange);
        t.set_type(rp::ResponseTickBarReplay::TICK_BAR);
        t.set_sub_type(rp::ResponseTickBarReplay::REGULAR);
        t.set_type_specifier("1");
        t.add_data_bar_ssboe(static_cast<std::int32_t>(tr.ssboe));
        t.add_data_bar_usecs(tr.usecs);
        t.set_volume(tr.size);
        (tr.aggressor == 1 ? t.set_bid_volume(tr.size) : t.set_ask_volume(tr.size));
        const double px = static_cast<double>(tr.price_ticks) * c->tick;
        // A tick bar here is a single trade, so its four prices are equal and its time is the
        // trade's own, down to the microsecond. The trades come from the same seeded tape as the
        // time bars.
        t.set_open_price(px);
        t.set_high_price(px);
        t.set_low_price(px);
        t.set_close_price(px);
        t.set_num_trades(1);
        ticks.push_back(std::move(t));
      }
    }
    answer_parts(ctx, std::move(ticks));
  });
}

// Runs one JSON command and answers {"ok":true,...} or {"ok":false,"error":...}. Commands that go
// through on_strand() are answered before they have run, so "ok" means accepted; those that answer
// a value use on_strand_now() and are done by then. Must not be called with mutex_ held.
std::string Server::control(const std::string& text) {
  namespace json = boost::json;
  auto fail = [](std::string_view why) { return json::serialize(json::object{{"ok", false}, {"error", why}}); };
  boost::system::error_code ec;
  auto parsed = json::parse(text, ec);
  if (ec || !parsed.is_object()) return fail("the command is not a JSON object");
  const auto& obj = parsed.as_object();
  const auto* cmd = obj.if_contains("cmd");
  if (!cmd || !cmd->is_string()) return fail("cmd is missing");
  const std::string name(cmd->as_string());
  auto text_of = [&obj](const char* key) -> std::string {
    const auto* v = obj.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  };
  auto int_of = [&obj](const char* key, std::int64_t dflt) -> std::int64_t {
    const auto* v = obj.if_contains(key);
    // A number written with a fraction, such as 5.0, is parsed as a double and so gives the
    // default, as does a missing key.
    return v && v->is_int64() ? v->as_int64() : dflt;
  };
  // Skips entries that aren't strings. An empty result, from a missing key for instance, lifts the
  // refusal in the two commands that use it.
  auto codes_of = [&obj]() {
    std::vector<std::string> out;
    if (const auto* v = obj.if_contains("rp_code"); v && v->is_array())
      for (const auto& e : v->as_array())
        if (e.is_string()) out.emplace_back(e.as_string());
    return out;
  };
  const auto plant = plant_from_word(text_of("plant"));
  // Leaving out "on" means true, while a value that isn't a boolean means false.
  const bool on = !obj.contains("on") || (obj.at("on").is_bool() && obj.at("on").as_bool());
  json::object ok{{"ok", true}};
  if (name == "force_logout") {
    on_strand([plant](Server& s) {
      for (auto& c : s.live(plant)) {
        rp::ForcedLogout m;
        m.set_template_id(kForcedLogout);
        c->send(m);
      }
    });
  } else if (name == "drop") {
    on_strand([plant](Server& s) {
      for (auto& c : s.live(plant)) c->drop();
    });
  } else if (name == "emit") {
    // Negative counts become 0 before the cast to an unsigned type, where -1 would otherwise turn
    // into a huge number of steps.
    const auto steps = static_cast<std::size_t>(std::max<std::int64_t>(int_of("steps", 1), 0));
    on_strand([steps](Server& s) { s.emit(steps); });
  } else if (name == "burst") {
    const Key key{text_of("symbol"), text_of("exchange")};
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(int_of("count", 1), 0));
    on_strand([key, count](Server& s) { s.burst(key, count); });
  } else if (name == "trade") {
    // {"symbol","exchange","price","size","aggressor":"buy"|"sell"}: one trade now;
    // answers its time.
    const Key key{text_of("symbol"), text_of("exchange")};
    const auto* price = obj.if_contains("price");
    if (!price || !price->is_number()) return fail("price is missing");
    const double at = price->to_number<double>();
    const auto size = static_cast<std::int32_t>(std::max<std::int64_t>(int_of("size", 1), 1));
    const int aggressor = text_of("aggressor") == "sell" ? 2 : 1;
    ok["time"] = on_strand_now([key, at, size, aggressor](Server& s) { return s.trade(key, at, size, aggressor); });
  } else if (name == "quotes") {
    // {"symbol","exchange","count","rate"}: `count` quotes at `rate` a second (0 or
    // none: back to back); answers at once, the quotes go out meanwhile.
    const Key key{text_of("symbol"), text_of("exchange")};
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(int_of("count", 1), 0));
    const auto rate = static_cast<std::uint64_t>(std::max<std::int64_t>(int_of("rate", 0), 0));
    on_strand([key, count, rate](Server& s) { s.stream_quotes(key, count, rate); });
  } else if (name == "hold_price") {
    // {"symbol","exchange","price"}: trades at the price from the next step on (bid a
    // tick below, ask a tick above) until released with "hold": false. Answers once the
    // hold is in, with the fake's time then ("at", ns since the epoch): every message
    // stamped later is at the held price, where one stamped earlier may not be.
    const Key key{text_of("symbol"), text_of("exchange")};
    const auto* price = obj.if_contains("price");
    const bool hold = !obj.contains("hold") || (obj.at("hold").is_bool() && obj.at("hold").as_bool());
    std::optional<double> at;
    if (price && price->is_number()) at = price->to_number<double>();
    ok["at"] = on_strand_now([key, at, hold](Server& s) {
      auto& st = s.symbol(key);
      // A price may come along with a hold or a release; without one the symbol stays where it is.
      // Time and hold are set in the same turn of the strand, so no step can fall between them.
      if (at) st.price = static_cast<std::int64_t>(std::llround(*at / st.contract.tick));
      st.held = hold;
      return s.options_.clock->utc_now().ns;
    });
  } else if (name == "refuse_login") {
    std::lock_guard lock(mutex_);
    auto codes = codes_of();
    if (codes.empty()) login_refusal_.reset();
    else login_refusal_ = std::move(codes);
  } else if (name == "refuse") {
    std::lock_guard lock(mutex_);
    const int tid = static_cast<int>(int_of("template", 0));
    auto codes = codes_of();
    if (codes.empty()) refusals_.erase(tid);
    else refusals_[tid] = std::move(codes);
  } else if (name == "stall") {
    std::lock_guard lock(mutex_);
    const int tid = static_cast<int>(int_of("template", 0));
    if (on) stalled_.insert(tid);
    else stalled_.erase(tid);
  } else if (name == "stall_handshake") {
    std::lock_guard lock(mutex_);
    stall_handshake_ = on;
  } else if (name == "silent_heartbeats") {
    std::lock_guard lock(mutex_);
    silent_heartbeats_ = on;
  } else if (name == "depth_gap") {
    // The next depth update of the symbol is numbered but never sent.
    const Key key{text_of("symbol"), text_of("exchange")};
    // Adds up, so three commands in a row hold back the next three updates.
    on_strand([key](Server& s) { ++s.symbol(key).skip_depth; });
  } else if (name == "book") {
    const Key key{text_of("symbol"), text_of("exchange")};
    ok["book"] = on_strand_now([key](Server& s) { return s.book_levels(key); });
  } else if (name == "hostile") {
    // Untrue frames (kinds: truncated, huge_length, wrong_template, nan_price, huge_size,
    // zero_size, negative_quote_size, negative_book_size) to the ticker connections.
    const Key key{text_of("symbol"), text_of("exchange")};
    if (auto error = on_strand_now([key, kind = text_of("kind")](Server& s) { return s.hostile(key, kind); }))
      return fail(*error);
  } else if (name == "contracts") {
    // What the fake lists today, oldest first: symbol, exchange, root, expiration
    // (YYYYMMDD) and whether it is the root's front month.
    const auto today_now = today();
    json::array list;
    for (const auto& c : listed_contracts(today_now)) {
      const auto front = front_month(c.product, c.exchange, today_now);
      // "front" is true when the contract is the very one a front-month request for its root would
      // name on the same date.
      list.push_back(json::object{{"symbol", c.symbol}, {"exchange", c.exchange}, {"root", c.product},
                                  {"expiration", c.expiration}, {"front", front && front->symbol == c.symbol}});
    }
    ok["contracts"] = std::move(list);
  } else if (name == "requests") {
    json::array list;
    std::lock_guard lock(mutex_);
    for (const auto& r : log_) {
      json::object e{{"template", r.template_id}};
      // Requests made before login have no plant, so the key is left out for them.
      if (r.plant) e["plant"] = plant_word(*r.plant);
      // A bar replay's span, so a client can tell what each replay asked for.
      if (const auto* replay = dynamic_cast<const rp::RequestTimeBarReplay*>(r.message.get())) {
        e["start"] = replay->start_index();
        e["finish"] = replay->finish_index();
        e["barType"] = static_cast<int>(replay->bar_type());
      }
      if (const auto* replay = dynamic_cast<const rp::RequestTickBarReplay*>(r.message.get())) {
        e["start"] = replay->start_index();
        e["finish"] = replay->finish_index();
      }
      list.push_back(std::move(e));
    }
    ok["requests"] = std::move(list);
  } else {
    return fail("unknown cmd " + name);
  }
  return json::serialize(ok);
}

// The server comes first, because the order plants are given its clock, which the server's
// constructor has filled in if none was set. Their handlers and control hook are in place before
// start() can let a client in.
FakeRithmic::FakeRithmic(asio::any_io_executor executor, Options options)
    : server_(std::make_shared<Server>(std::move(executor), std::move(options))) {
  orders_ = std::make_unique<OrderPlants>(*this, server_->options_.clock, server_->options_.accounts,
                                          server_->options_.trade_route_exchanges);
  orders_->install();
  server_->plant_control = [orders = orders_.get()](const std::string& json) { return orders->control(json); };
}

OrderPlants& FakeRithmic::orders() { return *orders_; }

void FakeRithmic::send_to_plant(InfraType plant, const pb::Message& message) {
  // On the strand the message goes out at once, keeping its place among the answers a handler is
  // sending.
  if (server_->strand_.running_in_this_thread()) {
    for (auto& c : server_->live(plant)) c->send(message);
    return;
  }
  // The caller's message may be gone when the posted work runs, so a copy of the same concrete
  // type travels with it.
  std::shared_ptr<pb::Message> copy(message.New());
  copy->CopyFrom(message);
  server_->on_strand([plant, copy](Server& s) {
    for (auto& c : s.live(plant)) c->send(*copy);
  });
}

FakeRithmic::~FakeRithmic() {
  stop();
  server_->plant_control = nullptr;
}

std::uint16_t FakeRithmic::start(std::uint16_t port) { return server_->start(port); }
void FakeRithmic::stop() { server_->stop(); }
std::uint16_t FakeRithmic::port() const { return server_->port_; }
std::string FakeRithmic::url() const { return "ws://127.0.0.1:" + std::to_string(server_->port_); }
std::uint16_t FakeRithmic::tls_port() const { return server_->tls_port_; }

void FakeRithmic::refuse_login(std::optional<std::vector<std::string>> rp_code) {
  std::lock_guard lock(server_->mutex_);
  server_->login_refusal_ = std::move(rp_code);
}

// Empty codes lift the refusal, as in the "refuse" command. It applies to requests handled from
// now on, whichever plant they come in on.
void FakeRithmic::refuse(int template_id, std::vector<std::string> rp_code) {
  std::lock_guard lock(server_->mutex_);
  if (rp_code.empty()) server_->refusals_.erase(template_id);
  else server_->refusals_[template_id] = std::move(rp_code);
}

// Affects requests that arrive while it is on; those swallowed meanwhile aren't answered when it
// is turned off.
void FakeRithmic::stall(int template_id, bool on) {
  std::lock_guard lock(server_->mutex_);
  if (on) server_->stalled_.insert(template_id);
  else server_->stalled_.erase(template_id);
}

void FakeRithmic::stall_handshake(bool on) {
  std::lock_guard lock(server_->mutex_);
  server_->stall_handshake_ = on;
}

void FakeRithmic::silent_heartbeats(bool on) {
  std::lock_guard lock(server_->mutex_);
  server_->silent_heartbeats_ = on;
}

// Sends the message and leaves the connections open; use drop() to cut them.
void FakeRithmic::force_logout(std::optional<InfraType> plant) {
  server_->on_strand([plant](Server& s) {
    for (auto& c : s.live(plant)) {
      rp::ForcedLogout m;
      m.set_template_id(kForcedLogout);
      c->send(m);
    }
  });
}

void FakeRithmic::drop(std::optional<InfraType> plant) {
  server_->on_strand([plant](Server& s) {
    for (auto& c : s.live(plant)) c->drop();
  });
}

void FakeRithmic::burst(const std::string& symbol, const std::string& exchange, std::size_t count) {
  server_->on_strand([key = Key{symbol, exchange}, count](Server& s) { s.burst(key, count); });
}

void FakeRithmic::stream_quotes(const std::string& symbol, const std::string& exchange, std::size_t count,
                                std::uint64_t rate) {
  server_->on_strand([key = Key{symbol, exchange}, count, rate](Server& s) { s.stream_quotes(key, count, rate); });
}

void FakeRithmic::emit(std::size_t steps) {
  server_->on_strand([steps](Server& s) { s.emit(steps); });
}

// Posted to the strand, so the table isn't changed while a handler from it is running. The given
// handler replaces a built-in one for the same plant and template.
void FakeRithmic::on_request(InfraType plant, int template_id, Handler handler) {
  server_->on_strand([p = static_cast<int>(plant), template_id, h = std::move(handler)](Server& s) mutable {
    s.handle(p, template_id, std::move(h));
  });
}

void FakeRithmic::on_request(int template_id, Handler handler) {
  server_->on_strand([template_id, h = std::move(handler)](Server& s) mutable { s.handle(0, template_id, std::move(h)); });
}

// Returns a copy taken under the lock, so the caller can read it while further requests arrive.
std::vector<LoggedRequest> FakeRithmic::requests() const {
  std::lock_guard lock(server_->mutex_);
  return server_->log_;
}

std::vector<LoggedRequest> FakeRithmic::requests(int template_id) const {
  std::lock_guard lock(server_->mutex_);
  std::vector<LoggedRequest> out;
  for (const auto& r : server_->log_)
    if (r.template_id == template_id) out.push_back(r);
  return out;
}

std::size_t FakeRithmic::live_connections(InfraType plant) const { return server_->live(plant).size(); }

// Asks the order plants first and the server second, the same order serve() uses, so a command
// acts alike in process and over HTTP.
std::string FakeRithmic::control(const std::string& json) {
  if (auto answer = orders_->control(json)) return *answer;
  return server_->control(json);
}

}  // namespace corvane::fake_rithmic
