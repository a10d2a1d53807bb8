/*
 * Runs one WebSocket connection to a Rithmic plant and matches requests with their answers. Plant
 * is the handle callers hold; PlantConnection does the work on a strand, with one coroutine
 * reading, one writing while frames are queued, and one sending heartbeats after login. A request
 * gets a tag, is queued, and waits on a oneshot that dispatch fills once the last answer arrives;
 * other messages go to the sink or, if it declines them, to the broadcast channel. Every ending
 * goes through finish, which fails the waiting requests and closes the channel. The order is
 * connect, login, requests, then logout or close.
 */
#include "rithmic/plant.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "async/connection_strand.hpp"
#include "async/oneshot.hpp"
#include "async/task.hpp"
#include "rithmic/detail/transport.hpp"
#include "rithmic/gateway_url.hpp"
#include "rithmic/peer_values.hpp"
#include "rithmic/proto/session.pb.h"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace pb = google::protobuf;
using namespace asio::experimental::awaitable_operators;
using Result = std::expected<Answers, ClientError>;

// Reports the first empty setting in the order listed. The alternate URL may be empty, so it is
// not in the list.
std::expected<void, std::string> check_plant_config(const PlantConfig& c) {
  const std::pair<const std::string*, const char*> required[] = {
      {&c.primary_url, "primary URL"}, {&c.user, "user"},          {&c.password, "password"},
      {&c.system_name, "system name"}, {&c.app_name, "app name"}, {&c.app_version, "app version"}};
  for (const auto& [value, name] : required)
    if (value->empty()) return std::unexpected(fmt::format("missing setting: {}", name));
  return {};
}

namespace detail {

static std::string plant_word(InfraType plant) {
  switch (plant) {
    case InfraType::ticker: return "ticker";
    case InfraType::order: return "order plant";
    case InfraType::history: return "history";
    case InfraType::pnl: return "pnl";
    case InfraType::repository: return "repository";
  }
  return "plant";
}

// State and coroutines of one connection. The loops and posted handlers hold a shared_ptr to it,
// so it outlives the Plant handle until they have ended. Apart from the constant config, the two
// atomics and the mutex-guarded origin_, its mutable connection state belongs to the strand and
// must be touched there.
class PlantConnection : public std::enable_shared_from_this<PlantConnection> {
 public:
  PlantConnection(asio::any_io_executor ex, std::shared_ptr<async::Clock> clock, PlantConfig config)
      : strand_(async::make_connection_strand(ex)), clock_(std::move(clock)), config_(std::move(config)) {
    auto [tx, rx] = async::make_broadcast<PlantUpdate>(config_.update_capacity);
    sender_.emplace(std::move(tx));
    origin_.emplace(std::move(rx));
  }

  asio::any_io_executor strand_;
  std::shared_ptr<async::Clock> clock_;
  const PlantConfig config_;
  // Atomic because Plant::is_open reads it from outside the strand, while open and finish write it
  // on the strand.
  std::atomic<bool> open_{false};
  // Atomic because Plant::request takes its tag before it moves to the strand.
  std::atomic<std::uint64_t> next_tag_{1};
  // Frames that cannot be read: dropped, counted and logged (peer_values.hpp).
  PeerDrops frame_drops_{plant_word(config_.infra_type)};

  // On the strand (Plant::set_sink posts it there).
  void set_sink(Plant::UpdateSink sink) { sink_ = std::move(sink); }

  async::Receiver<PlantUpdate> subscribe() {
    // Called from the caller's thread, not the strand, hence a lock of its own.
    std::lock_guard lock(origin_mutex_);
    return origin_->resubscribe();
  }

  // --- the rest runs on strand_ ---

  asio::awaitable<std::expected<void, ClientError>> open() {
    // The alternate is tried after the primary fails, and is left out when it is empty or the same
    // address.
    std::vector<std::string> urls{config_.primary_url};
    if (!config_.alternate_url.empty() && config_.alternate_url != config_.primary_url)
      urls.push_back(config_.alternate_url);
    ClientError last{ClientError::Kind::could_not_connect, {}};
    for (const auto& url : urls) {
      // A disallowed address ends the opening at once, without trying the next one: it is a wrong
      // setting, not a failed connection.
      if (!is_allowed_gateway_url(url))
        co_return std::unexpected(
            ClientError{ClientError::Kind::invalid_argument, "the gateway address is not a wss:// URL"});
      std::string why;
      auto transport = make_transport(strand_, url, why);
      if (!transport) co_return std::unexpected(ClientError{ClientError::Kind::invalid_argument, why});

      // Built anew in each pass, so the alternate gets a full connect_timeout of its own.
      Deadline deadline(strand_, clock_, clock_->now() + config_.connect_timeout, *transport);
      std::string what;
      const auto ec = co_await transport->open(what);
      deadline.disarm();
      // Both are checked because the deadline can fire while the open is completing; such a
      // transport is given up as timed out.
      if (!ec && !deadline.fired()) {
        transport_ = std::move(transport);
        // Gives the heartbeat loop a starting point for measuring silence before the first frame
        // has come in.
        last_rx_ = clock_->now();
        open_ = true;
        asio::co_spawn(strand_, read_loop(shared_from_this()), asio::detached);
        co_return std::expected<void, ClientError>{};
      }
      if (deadline.fired()) last = ClientError{ClientError::Kind::timed_out, "no answer from the gateway in time"};
      else last = ClientError{ClientError::Kind::could_not_connect, what.empty() ? ec.message() : what};
    }
    co_return std::unexpected(last);
  }

  // Registers an answer to wait for (when `tag` is not empty) and queues the frame.
  std::optional<ClientError> enqueue(const std::string& tag, int template_id, std::string frame,
                                     std::optional<async::OneshotSender<Result>> reply) {
    // A refusal is handed back as the return value; the oneshot gets no error in that case.
    if (!open_) return ClientError{ClientError::Kind::connection_closed, "the plant is closed"};
    // Registered before the frame can be written, so even the quickest answer finds its entry.
    // Heartbeats pass an empty tag and wait for nothing.
    if (!tag.empty() && reply) pending_.emplace(tag, Pending{template_id, {}, std::move(*reply)});
    outbox_.push_back(std::move(frame));
    // The flag is raised here and not inside the loop: a second call before the loop first runs
    // would otherwise start another one, and two writes could overlap on the transport.
    if (!writing_) {
      writing_ = true;
      asio::co_spawn(strand_, write_loop(shared_from_this()), asio::detached);
    }
    return std::nullopt;
  }

  // After this, a late answer to the tag matches no request and is passed on like any other
  // update.
  void forget(const std::string& tag) { pending_.erase(tag); }

  // The first heartbeat is due one interval after this call, whenever the loop first runs.
  void start_heartbeats(std::chrono::nanoseconds interval) {
    // Without a positive interval there is no loop, and so no check for a silent gateway either,
    // as that check lives in the loop.
    if (interval <= std::chrono::nanoseconds::zero() || !open_) return;
    // Lets finish cut the loop's sleep short, so the loop need not hold the connection until the
    // next beat is due.
    heartbeat_stop_ = std::make_shared<asio::cancellation_signal>();
    asio::co_spawn(strand_, heartbeat_loop(shared_from_this(), interval, clock_->now() + interval),
                   asio::bind_cancellation_slot(heartbeat_stop_->slot(), asio::detached));
  }

  // Ends the connection. `report` puts the failure on the update channel first.
  void finish(const ClientError& error, bool report) {
    // The first ending wins. Shutting the transport makes a pending read or write fail, and the
    // finish that follows from it must not report a second error.
    if (finished_) return;
    finished_ = true;
    open_ = false;
    // The entries are walked in a local map, so nothing set off by a send can change the map under
    // the loop. The clear is needed because a moved-from map has no guaranteed content.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [tag, p] : pending) p.reply.send(std::unexpected(error));
    if (heartbeat_stop_) heartbeat_stop_->emit(asio::cancellation_type::terminal);
    if (transport_) transport_->shut();
    // Template 0 with a null message marks a connection failure for receivers; the sink is not
    // told.
    if (report && sender_) sender_->send(PlantUpdate{0, nullptr, error});
    sender_.reset();  // the channel closes once receivers have read what is there
    sink_ = nullptr;
  }

  asio::awaitable<void> close_gracefully() {
    // The closing handshake is for an open connection; finish runs either way. Nothing is
    // reported, so receivers just see the channel end.
    if (transport_ && open_) co_await transport_->close();
    finish(ClientError{ClientError::Kind::connection_closed, "closed"}, false);
  }

 private:
  // One request waiting on the strand: the template id it was sent with, the answers gathered so
  // far, and where the full set goes.
  struct Pending {
    int template_id = 0;
    Answers answers;
    async::OneshotSender<Result> reply;
  };

  static asio::awaitable<void> read_loop(std::shared_ptr<PlantConnection> self) {
    boost::beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      const auto r = co_await self->transport_->read(buffer);
      // finish may have run while the read was pending. Whoever called it has dealt with the
      // error, so the loop just leaves.
      if (self->finished_) co_return;
      if (r.ec) {
        self->finish(ClientError{ClientError::Kind::connection_closed, r.ec.message()}, true);
        co_return;
      }
      // Set before any check of the content: a text frame or an unreadable one still shows that
      // the gateway is alive.
      self->last_rx_ = self->clock_->now();
      if (!r.binary) continue;
      const std::string_view frame(static_cast<const char*>(buffer.data().data()), buffer.size());
      const auto bytes = unframe(frame);
      // A frame without a readable template id is logged under template 0, since there is no id to
      // name.
      const auto tid = bytes ? peek_template(*bytes) : std::nullopt;
      if (!tid) {
        self->frame_drops_.drop(PeerFault::unreadable_frame, 0, self->clock_->utc_now());
        continue;
      }
      auto message = new_message(*tid);
      if (!message) {
        self->frame_drops_.drop(PeerFault::unknown_template, *tid, self->clock_->utc_now());
        continue;
      }
      // The partial parse accepts a message whose required fields are absent; code that reads one
      // must check for the fields it needs.
      if (!message->ParsePartialFromArray(bytes->data(), static_cast<int>(bytes->size()))) {
        self->frame_drops_.drop(PeerFault::unreadable_frame, *tid, self->clock_->utc_now());
        continue;
      }
      self->dispatch(*tid, MessagePtr(std::move(message)));
    }
  }

  void dispatch(int tid, MessagePtr message) {
    if (tid == templates::kForcedLogout) {
      const ClientError error{ClientError::Kind::forced_logout, {}};
      // Sent with the message itself, past the sink. The finish below then reports nothing, or
      // receivers would get the logout twice.
      if (sender_) sender_->send(PlantUpdate{tid, message, error});
      finish(error, false);
      return;
    }
    // Only an answer to a request still waiting carries a tag that matters: a stream's
    // update is not searched for one while no request waits.
    const auto tags = pending_.empty() ? std::vector<std::string>{} : user_msg(*message);
    if (!tags.empty()) {
      const auto it = pending_.find(tags.front());
      // An answer's template id is the request's plus one: 207 answers a tick bar request, 206. A
      // message with a known tag but another id is treated as an update, unless it is a reject.
      if (it != pending_.end() && (tid == it->second.template_id + 1 || tid == templates::kReject)) {
        if (tid == templates::kReject) {
          const auto refusal = reply_refusal(rp_code(*message));
          it->second.reply.send(std::unexpected(ClientError{
              ClientError::Kind::protocol,
              "Rithmic rejected the request" + (refusal ? ": " + reply_refusal_text(*refusal) : std::string())}));
          pending_.erase(it);
          return;
        }
        // Answers pile up until one that is not intermediate arrives; the whole set is then sent
        // at once and the entry removed. A caller therefore sees no partial answer.
        it->second.answers.push_back(message);
        if (!is_intermediate_answer(*message)) {
          it->second.reply.send(std::move(it->second.answers));
          pending_.erase(it);
        }
        return;
      }
    }
    // Its work was done when the read loop set last_rx_, so it is not published.
    if (tid == templates::kResponseHeartbeat) return;
    PlantUpdate update{tid, std::move(message), std::nullopt};
    // A sink that returns true has consumed the update and the channel does not get it. The sink
    // runs on the strand, so a slow one holds up reading and writing.
    if (sink_ && sink_(update)) return;
    if (sender_) sender_->send(std::move(update));
  }

  static asio::awaitable<void> write_loop(std::shared_ptr<PlantConnection> self) {
    while (!self->outbox_.empty() && !self->finished_) {
      // Moved into the coroutine's own frame, so the bytes stay alive and in place until the write
      // has completed.
      const std::string frame = std::move(self->outbox_.front());
      self->outbox_.pop_front();
      const auto ec = co_await self->transport_->write(frame);
      if (ec) {
        self->finish(ClientError{ClientError::Kind::send_failed, ec.message()}, true);
        break;
      }
    }
    // No suspension lies between finding the queue empty and this line, so on the strand no frame
    // can be queued in between and left without a writer.
    self->writing_ = false;
  }

  static asio::awaitable<void> heartbeat_loop(std::shared_ptr<PlantConnection> self, std::chrono::nanoseconds interval,
                                              async::MonoTime due) {
    // Steps from the previous due time and not from now, so delays in waking do not add up.
    for (;; due += interval) {
      co_await self->clock_->sleep_until(due);
      if (self->finished_) co_return;
      // Two intervals without a frame end the connection. At 30 s, with the last frame at second
      // 5, the check at 60 sees 55 s and sends a beat; the one at 90 sees 85 s and gives up.
      if (self->clock_->now() - self->last_rx_ >= 2 * interval) {
        self->finish(ClientError{ClientError::Kind::heartbeat_timeout, {}}, true);
        co_return;
      }
      rprotocol::RequestHeartbeat beat;
      beat.set_template_id(templates::kRequestHeartbeat);
      // The result can be ignored: enqueue refuses when the connection is closed, and the next
      // pass then sees finished_.
      self->enqueue({}, templates::kRequestHeartbeat, frame_message(beat), std::nullopt);
    }
  }

  std::mutex origin_mutex_;
  std::optional<async::Receiver<PlantUpdate>> origin_;  // never read; new receivers start from it
  std::optional<async::Sender<PlantUpdate>> sender_;
  Plant::UpdateSink sink_;
  std::unique_ptr<Transport> transport_;
  std::map<std::string, Pending> pending_;
  std::deque<std::string> outbox_;
  // True from the enqueue that starts a write loop until that loop ends.
  bool writing_ = false;
  bool finished_ = false;
  async::MonoTime last_rx_{};
  std::shared_ptr<asio::cancellation_signal> heartbeat_stop_;
};

}  // namespace detail

namespace {

// A coroutine, not a capturing lambda: g++ 12 destroys the captures of a lambda
// coroutine awaited in place twice.
asio::awaitable<std::optional<ClientError>> enqueue_on(std::shared_ptr<detail::PlantConnection> conn, std::string tag,
                                                      int tid, std::string frame, async::OneshotSender<Result> reply) {
  co_return conn->enqueue(tag, tid, std::move(frame), std::move(reply));
}

// The completion token of a step awaited on the connection's strand that the caller's
// cancellation must not reach (see Plant::connect).
auto uncancelled() { return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable); }

asio::awaitable<void> start_heartbeats_on(std::shared_ptr<detail::PlantConnection> conn,
                                          std::chrono::nanoseconds interval) {
  conn->start_heartbeats(interval);
  co_return;
}

}  // namespace

Plant::Plant(std::shared_ptr<detail::PlantConnection> connection) : connection_(std::move(connection)) {}

// Dropping the last handle ends the connection, though its coroutines may still hold it for a
// while.
Plant::~Plant() { close(); }

asio::awaitable<std::expected<std::shared_ptr<Plant>, ClientError>> Plant::connect(asio::any_io_executor executor,
                                                                                     std::shared_ptr<async::Clock> clock,
                                                                                     PlantConfig config) {
  if (auto checked = check_plant_config(config); !checked)
    co_return std::unexpected(ClientError{ClientError::Kind::invalid_argument, checked.error()});
  auto connection = std::make_shared<detail::PlantConnection>(executor, std::move(clock), std::move(config));
  // Not cancelled from the caller: Asio forwards a cancellation to a step on another
  // strand by posting it there, and when the step has finished by then it is signalled
  // through freed memory. The opening ends by itself within connect_timeout.
  auto opened = co_await asio::co_spawn(connection->strand_, connection->open(), uncancelled());
  if (!opened) co_return std::unexpected(opened.error());
  co_return std::shared_ptr<Plant>(new Plant(std::move(connection)));
}

async::Receiver<PlantUpdate> Plant::updates() { return connection_->subscribe(); }

// Takes effect when the strand gets to it, not on return; updates dispatched before then go to the
// sink in place, or to the channel.
void Plant::set_sink(UpdateSink sink) {
  auto conn = connection_;
  asio::post(conn->strand_, [conn, sink = std::move(sink)]() mutable { conn->set_sink(std::move(sink)); });
}

// Sends a copy of the message under a fresh tag and waits for its complete set of answers. The
// waiting is done off the connection's strand; only queueing and forgetting are sent there.
asio::awaitable<std::expected<Answers, ClientError>> Plant::request(const pb::Message& request) {
  auto conn = connection_;
  const int tid = template_id(request);
  std::unique_ptr<pb::Message> copy(request.New());
  copy->CopyFrom(request);
  const auto* tag_field = copy->GetDescriptor()->FindFieldByNumber(kUserMsgField);
  // The tag travels in the repeated user message field, which the gateway's answer carries back; a
  // message without that field could not be matched.
  if (!tag_field || !tag_field->is_repeated())
    co_return std::unexpected(ClientError{ClientError::Kind::invalid_argument, "the message is not a request"});
  const std::string tag = fmt::format("c{}", conn->next_tag_.fetch_add(1));
  // The caller's own entries are removed because dispatch compares the first entry with the
  // pending tags.
  copy->GetReflection()->ClearField(copy.get(), tag_field);
  copy->GetReflection()->AddString(copy.get(), tag_field, tag);
  auto frame = frame_message(*copy);

  auto [tx, rx] = async::make_oneshot<Result>();
  // Queueing is immediate and is not cancelled: a caller cancelled while the queueing
  // completes on the connection's strand would otherwise have Asio signal the finished
  // step through freed memory.
  auto queued = co_await asio::co_spawn(conn->strand_, enqueue_on(conn, tag, tid, std::move(frame), std::move(tx)),
                                        uncancelled());
  if (queued) {
    // Marks a request that was refused before queueing. Later errors leave the mark alone, since
    // by then the frame may have gone out.
    queued->never_sent = true;
    co_return std::unexpected(*queued);
  }

  auto clock = conn->clock_;
  // Counted from the queueing to the last answer, so a long answer in many parts must arrive in
  // full within request_timeout.
  const auto deadline = clock->now() + conn->config_.request_timeout;
  // A variant answer raced with a sleep widens to variant<Result, Closed, monostate>.
  auto raced = co_await (rx.recv() || clock->sleep_until(deadline));
  if (std::holds_alternative<std::monostate>(raced)) {
    // Posted because pending_ belongs to the strand; otherwise the entry would stay, and go on
    // collecting answers nobody waits for.
    asio::post(conn->strand_, [conn, tag] { conn->forget(tag); });
    co_return std::unexpected(
        ClientError{ClientError::Kind::timed_out, fmt::format("no answer to template {} in time", tid)});
  }
  if (std::holds_alternative<async::Closed>(raced))
    co_return std::unexpected(ClientError{ClientError::Kind::connection_closed, "closed"});
  auto result = std::get<Result>(std::move(raced));
  // A successful result thus holds at least one answer, which login relies on when it calls
  // back().
  if (result && result->empty()) co_return std::unexpected(ClientError{ClientError::Kind::empty_answer, {}});
  co_return result;
}

asio::awaitable<std::expected<LoginInfo, ClientError>> Plant::login() {
  const auto& c = connection_->config_;
  rprotocol::RequestLogin req;
  req.set_template_id(templates::kRequestLogin);
  req.set_user(c.user);
  req.set_password(c.password);
  req.set_app_name(c.app_name);
  req.set_app_version(c.app_version);
  req.set_system_name(c.system_name);
  req.set_infra_type(static_cast<rprotocol::RequestLogin::SysInfraType>(c.infra_type));
  auto answers = co_await request(req);
  if (!answers) co_return std::unexpected(answers.error());
  // The last answer carries the outcome; the cast gives null when it is another message type.
  const auto* resp = dynamic_cast<const rprotocol::ResponseLogin*>(answers->back().get());
  if (!resp) co_return std::unexpected(ClientError{ClientError::Kind::protocol, "the login answer cannot be read"});
  if (auto refusal = reply_refusal({resp->rp_code().begin(), resp->rp_code().end()}))
    co_return std::unexpected(ClientError{ClientError::Kind::rithmic, refusal->text, refusal->code});
  LoginInfo info;
  // A missing or non-positive interval leaves the default of LoginInfo in place.
  if (resp->has_heartbeat_interval() && resp->heartbeat_interval() > 0)
    info.heartbeat_interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(resp->heartbeat_interval()));
  info.fcm_id = resp->fcm_id();
  info.ib_id = resp->ib_id();
  info.unique_user_id = resp->unique_user_id();
  // Started after the login is accepted, and awaited, so the first beat is already scheduled when
  // the caller gets the info.
  co_await asio::co_spawn(connection_->strand_, start_heartbeats_on(connection_, info.heartbeat_interval),
                          uncancelled());
  co_return info;
}

asio::awaitable<void> Plant::logout() {
  rprotocol::RequestLogout req;
  req.set_template_id(templates::kRequestLogout);
  (void)co_await request(req);
  auto conn = connection_;
  co_await asio::co_spawn(conn->strand_, conn->close_gracefully(), uncancelled());
}

// May be called more than once, as finish acts on the first call. It returns before the strand has
// run finish, so is_open can still be true for a moment, and waiting requests fail shortly after.
void Plant::close() {
  auto conn = connection_;
  if (!conn) return;
  asio::post(conn->strand_, [conn] { conn->finish(ClientError{ClientError::Kind::connection_closed, "closed"}, false); });
}

bool Plant::is_open() const { return connection_->open_; }

// The config is constant after construction, so it can be read from any thread; the reference
// lasts as long as the connection does.
const PlantConfig& Plant::config() const { return connection_->config_; }

}  // namespace corvane::rithmic
