#include "fake_levels.hpp"

#include "support/gzip_text.hpp"


#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

namespace corvane::fake_levels {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace bjson = boost::json;
using asio::ip::tcp;

namespace {

// With as_tuple an operation returns its error code as the first tuple element and does not throw,
// which is why each await below is unpacked and checked.
constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

}  // namespace

// Each coroutine holds a shared_ptr to this object, so it outlives the FakeLevels that made it
// until the last connection ends.
class FakeLevels::Impl : public std::enable_shared_from_this<Impl> {
 public:
  // plain_ is built from ex_, not from the moved-from parameter, which relies on ex_ being
  // declared before it.
  Impl(asio::any_io_executor ex, Options options) : ex_(std::move(ex)), options_(std::move(options)), plain_(ex_) {}

  // Port 0 lets the system choose a free port; the return value is the port really bound. These
  // calls throw on failure, for example when the port is taken.
  std::uint16_t start(std::uint16_t port) {
    tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    plain_.open(at.protocol());
    // Takes effect only if set before bind.
    plain_.set_option(tcp::acceptor::reuse_address(true));
    plain_.bind(at);
    plain_.listen();
    asio::co_spawn(ex_, accept(shared_from_this(), false), asio::detached);
    if (!options_.tls_certificate_file.empty()) {
      // The context must be ready before the TLS accept loop starts, as serve_tls uses it for each
      // connection.
      tls_context_.emplace(asio::ssl::context::tls_server);
      tls_context_->use_certificate_chain_file(options_.tls_certificate_file);
      tls_context_->use_private_key_file(options_.tls_private_key_file, asio::ssl::context::pem);
      // This constructor opens, binds and listens in one step. The port is always chosen by the
      // system, so callers learn it from tls_port().
      tls_.emplace(ex_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      asio::co_spawn(ex_, accept(shared_from_this(), true), asio::detached);
    }
    return plain_.local_endpoint().port();
  }

  // Gives 0 before start and after stop.
  std::uint16_t port() const { return plain_.is_open() ? plain_.local_endpoint().port() : 0; }
  std::uint16_t tls_port() const { return tls_ && tls_->is_open() ? tls_->local_endpoint().port() : 0; }

  // Closing an acceptor fails its pending accept, which ends that accept loop. Connections already
  // open go on until they end by themselves. A second call is harmless, as when the destructor
  // follows an explicit stop.
  void stop() {
    boost::system::error_code ec;
    plain_.close(ec);
    if (tls_) tls_->close(ec);
  }

  // Replaces whatever was left of the path's earlier list. The path is matched exactly and without
  // its query.
  void script(const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(answers);
  }
  // Returns a copy taken under the lock, so the caller can read it while requests still arrive.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    received_.clear();
  }

 private:
  // Static, with self passed by value, so that the coroutine's own frame keeps the object alive.
  static asio::awaitable<void> accept(std::shared_ptr<Impl> self, bool tls) {
    auto& acceptor = tls ? *self->tls_ : self->plain_;
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTok);
      if (ec) co_return;
      if (tls) asio::co_spawn(self->ex_, serve_tls(self, std::move(socket)), asio::detached);
      else asio::co_spawn(self->ex_, serve_plain(self, std::move(socket)), asio::detached);
    }
  }

  static asio::awaitable<void> serve_plain(std::shared_ptr<Impl> self, tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    co_await self->serve(stream, false);
  }

  static asio::awaitable<void> serve_tls(std::shared_ptr<Impl> self, tcp::socket socket) {
    asio::ssl::stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *self->tls_context_);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTok);
    // A client that fails the handshake is dropped without a trace in received_.
    if (ec) co_return;
    co_await self->serve(stream, true);
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, bool tls) {
    // Lives across requests because a read may take in bytes of the next request on the same
    // connection.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      auto [rec, n] = co_await http::async_read(stream, buffer, req, kTok);
      (void)n;
      if (rec) co_return;
      const std::string target(req.target());
      // "/a?b=1" splits into the path "/a" and the query "b=1". Without a question mark the path
      // is the whole target and the query is empty.
      const auto mark = target.find('?');
      const std::string path = target.substr(0, mark);
      // Control requests are not recorded. Over TLS the same path counts as an ordinary request.
      if (!tls && path.starts_with("/_control/")) {
        http::response<http::string_body> res{http::status::ok, 11};
        res.set(http::field::content_type, "application/json");
        res.body() = control(path, req.body());
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
        auto [wec, w] = co_await http::async_write(stream, res, kTok);
        (void)w;
        if (wec || !req.keep_alive()) co_return;
        continue;
      }
      Received seen{std::string(req.method_string()), path, mark == std::string::npos ? "" : target.substr(mark + 1), {}, tls};
      for (const auto& field : req) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      // The request is recorded before any delay, so a test can see it while its answer is still
      // held back.
      const Answer answer = next_answer(std::move(seen));
      if (answer.delay.count() > 0) {
        asio::steady_timer wait(ex_, answer.delay);
        co_await wait.async_wait(kTok);
      }
      // Placeholders are already filled in by now, so they work in compressed bodies too.
      // Compression adds no header: the script must supply its own Content-Encoding.
      std::string body = answer.gzip ? corvane::testing::gzip_text(answer.body) : answer.body;
      // Sends the head at once with the full length, then the body one byte per wait: 3 bytes at
      // 10 ms take about 30 ms. The connection closes afterwards.
      if (answer.dribble.count() > 0) {
        http::response<http::empty_body> head{static_cast<http::status>(answer.status), 11};
        for (const auto& [name, value] : answer.headers) head.insert(name, value);
        head.content_length(body.size());
        head.keep_alive(false);
        auto [hec, h] = co_await http::async_write(stream, head, kTok);
        (void)h;
        for (char c : body) {
          // On the first pass this checks the write of the head, later that of the previous byte.
          if (hec) co_return;
          asio::steady_timer wait(ex_, answer.dribble);
          co_await wait.async_wait(kTok);
          auto [bec, b] = co_await asio::async_write(stream, asio::buffer(&c, 1), kTok);
          (void)b;
          hec = bec;
        }
        co_return;
      }
      http::response<http::string_body> res{static_cast<http::status>(answer.status), 11};
      for (const auto& [name, value] : answer.headers) res.insert(name, value);
      res.body() = std::move(body);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      auto [wec, w] = co_await http::async_write(stream, res, kTok);
      (void)w;
      if (wec || !req.keep_alive()) co_return;
    }
  }

  Answer next_answer(Received seen) {
    std::lock_guard lock(mutex_);
    // Copied first, because seen is moved into the record on the next line.
    const std::string path = seen.path;
    received_.push_back(std::move(seen));
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.empty()) {
      Answer none;
      none.status = 404;
      none.headers = {{"Content-Type", "application/json"}};
      none.body = bjson::serialize(bjson::object{{"error", "nothing scripted for " + path}});
      return none;
    }
    // A copy, so filling in the placeholders leaves the script itself untouched.
    Answer answer = it->second.front();
    // The last answer stays and repeats: a script of A, B answers A, B, B and so on.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    replace_all(answer.body, "{origin}", "http://127.0.0.1:" + std::to_string(port()));
    // With no TLS port open this gives port 0.
    replace_all(answer.body, "{tlsOrigin}", "https://localhost:" + std::to_string(tls_port()));
    return answer;
  }

  // Takes no lock itself: reset, received and script each lock the mutex, which is not recursive.
  std::string control(const std::string& path, const std::string& body) {
    if (path == "/_control/reset") {
      reset();
      return "{}";
    }
    if (path == "/_control/requests") {
      bjson::array out;
      for (const auto& r : received()) {
        bjson::array headers;
        // Name and value pairs in an array keep repeated headers and their order, which an object
        // would lose.
        for (const auto& [name, value] : r.headers) headers.push_back(bjson::array{bjson::string(name), bjson::string(value)});
        out.push_back(bjson::object{{"method", r.method}, {"path", r.path}, {"query", r.query},
                                    {"headers", std::move(headers)}, {"tls", r.tls}});
      }
      return bjson::serialize(out);
    }
    if (path != "/_control/script") return R"({"error":"unknown control"})";
    boost::system::error_code ec;
    const auto doc = bjson::parse(body, ec);
    if (ec || !doc.is_object()) return R"({"error":"not a JSON object"})";
    const auto& o = doc.as_object();
    std::vector<Answer> answers;
    for (const auto& a : o.at("answers").as_array()) {
      const auto& spec = a.as_object();
      Answer answer;
      if (auto* v = spec.if_contains("status")) answer.status = static_cast<unsigned>(v->to_number<std::int64_t>());
      if (auto* v = spec.if_contains("headers"))
        for (const auto& [name, value] : v->as_object()) answer.headers.emplace_back(std::string(name), std::string(value.as_string()));
      if (auto* v = spec.if_contains("body")) answer.body = std::string(v->as_string());
      // Later keys win: json replaces body, and fill replaces both. A fill of 5 gives "xxxxx".
      if (auto* v = spec.if_contains("json")) answer.body = bjson::serialize(*v);
      if (auto* v = spec.if_contains("fill")) answer.body.assign(static_cast<std::size_t>(v->to_number<std::int64_t>()), 'x');
      if (auto* v = spec.if_contains("gzip")) answer.gzip = v->as_bool();
      if (auto* v = spec.if_contains("delayMs")) answer.delay = std::chrono::milliseconds(v->to_number<std::int64_t>());
      if (auto* v = spec.if_contains("dribbleMs")) answer.dribble = std::chrono::milliseconds(v->to_number<std::int64_t>());
      answers.push_back(std::move(answer));
    }
    script(std::string(o.at("path").as_string()), std::move(answers));
    return "{}";
  }

  asio::any_io_executor ex_;
  Options options_;
  tcp::acceptor plain_;
  std::optional<tcp::acceptor> tls_;
  std::optional<asio::ssl::context> tls_context_;
  // Guards scripts_ and received_; mutable so that the const received() can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Answer>> scripts_;
  std::vector<Received> received_;
};

FakeLevels::FakeLevels(asio::any_io_executor executor, Options options)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(options))) {}
// Only stops accepting and does not wait for open connections, whose coroutines keep the Impl
// alive.
FakeLevels::~FakeLevels() { impl_->stop(); }
std::uint16_t FakeLevels::start(std::uint16_t port) { return impl_->start(port); }
std::uint16_t FakeLevels::port() const { return impl_->port(); }
std::uint16_t FakeLevels::tls_port() const { return impl_->tls_port(); }
void FakeLevels::stop() { impl_->stop(); }
void FakeLevels::script(const std::string& path, std::vector<Answer> answers) { impl_->script(path, std::move(answers)); }
std::vector<Received> FakeLevels::received() const { return impl_->received(); }
void FakeLevels::reset() { impl_->reset(); }

}  // namespace corvane::fake_levels
