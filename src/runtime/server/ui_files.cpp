/*
 * Serves the web interface from a directory, doing its file system work on a blocking pool so that
 * the connection's thread is not held up. UiFiles::serve() has resolve() map the target to a real
 * path inside the root, tries the root's index page when that fails, then reads the file whole
 * into memory. ui_index() goes straight to index.html, or answers with a plain text note when no
 * directory is set.
 */
#include "runtime/server/ui_files.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <boost/url/parse.hpp>

#include "runtime/logging/logging.hpp"

namespace corvane::runtime::server {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

std::expected<std::string, std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("read failed"));
  return data;
}

asio::awaitable<std::expected<std::string, std::string>> read_on_pool(async::BlockingPool& pool, fs::path file) {
  auto read = [file] { return read_whole(file); };
  auto done = co_await async::try_spawn_blocking(pool, std::move(read));
  // There are two layers of result: `done` tells whether the task ran, and the value inside it
  // whether the read worked. Callers see one error string for both.
  if (!done) co_return std::unexpected(std::string("background task failed"));
  co_return std::move(*done);
}

// Whether `inner` lies in `root`, both already canonical.
bool is_within(const fs::path& root, const fs::path& inner) {
  auto r = root.begin();
  auto i = inner.begin();
  // Compares whole path components, not characters: with the root /srv/ui, the path /srv/ui-old is
  // outside, though it shares the text prefix. The root itself counts as inside.
  for (; r != root.end(); ++r, ++i) {
    if (i == inner.end() || *r != *i) return false;
  }
  return true;
}

}  // namespace

std::string_view content_type_for(const fs::path& file) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".map", "application/json"},          {".svg", "image/svg+xml"},
      {".png", "image/png"},                 {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
      {".webp", "image/webp"},               {".ico", "image/x-icon"},
      {".woff", "font/woff"},                {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},                  {".otf", "font/otf"},
      {".wasm", "application/wasm"},         {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},           {".webmanifest", "application/manifest+json"},
      {".mp3", "audio/mpeg"},                {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
  };
  std::string ext = file.extension().string();
  // Lower-casing lets "LOGO.PNG" match ".png". The cast to unsigned char is needed because
  // tolower() is undefined for negative values.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

asio::awaitable<Response> ui_index(const RuntimeState& state, async::BlockingPool& blocking) {
  if (!state.ui_dir) {
    Response res{http::status::ok, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-cache");
    res.body() = "Corvane runtime " + state.version + ". No UI is served by this process (start it with --ui-dir).\n";
    res.prepare_payload();
    co_return res;
  }
  auto data = co_await read_on_pool(blocking, *state.ui_dir / "index.html");
  if (!data) {
    log("corvane_runtime::server")->error("index.html missing in --ui-dir error={}", data.error());
    co_return error_response(http::status::not_found, "index.html not found in the UI directory");
  }
  Response res{http::status::ok, 11};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  // With no-cache a browser may store the page but must revalidate it before using it again.
  res.set(http::field::cache_control, "no-cache");
  res.body() = std::move(*data);
  res.prepare_payload();
  co_return res;
}

std::optional<fs::path> UiFiles::resolve(std::string_view target) const {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  fs::path candidate = root_;
  for (std::string segment : url->segments()) {  // percent-decoded
    if (segment.empty() || segment == ".") continue;
    // The checks are on decoded segments because an escape can hide a separator: "a%2Fb" arrives
    // as the one segment "a/b". A segment that began with "/" would even replace the whole
    // candidate in the append below.
    if (segment == ".." || segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos)
      return std::nullopt;
    candidate /= segment;
  }
  std::error_code ec;
  // The root is made canonical as well, since is_within() compares components and a link in the
  // root's own path would make every file look outside.
  auto root = fs::canonical(root_, ec);
  if (ec) return std::nullopt;
  auto real = fs::canonical(candidate, ec);  // follows every link; fails when missing
  if (ec || !is_within(root, real)) return std::nullopt;
  if (fs::is_directory(real, ec)) {
    real /= "index.html";
    // Resolved a second time because index.html may itself be a link that leads out of the root,
    // which the check on the directory could not see.
    auto index = fs::canonical(real, ec);
    if (ec || !is_within(root, index)) return std::nullopt;
    real = index;
  }
  // What remains must be a regular file, so a directory that is itself named index.html is
  // refused.
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

asio::awaitable<Response> UiFiles::serve(const Request& request) const {
  // The fallback receives requests of any method, so the method check is made here and not by the
  // router's table.
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    Response res{http::status::method_not_allowed, 11};
    res.set(http::field::allow, "GET, HEAD");
    res.prepare_payload();
    co_return res;
  }
  std::string target(request.target().data(), request.target().size());
  // The lambda runs on the pool with its own copy of the target, but holds a bare `this`, so the
  // object must outlive the request.
  auto look_up = [this, target] { return resolve(target); };
  auto found = co_await async::spawn_blocking(*blocking_, std::move(look_up));
  // `found` is kept apart from `file` to remember whether the target itself matched.
  auto file = found;
  auto look_up_index = [this] { return resolve("/"); };
  // An unknown path such as "/settings" gets the index page with status 200, so that the interface
  // can handle its own addresses. 404 is left for when the index cannot be resolved or a file
  // cannot be read.
  if (!file) file = co_await async::spawn_blocking(*blocking_, std::move(look_up_index));
  if (!file) co_return not_found();
  auto data = co_await read_on_pool(*blocking_, *file);
  if (!data) co_return not_found();
  Response res{http::status::ok, 11};
  res.set(http::field::content_type, found ? content_type_for(*file) : "text/html; charset=utf-8");
  res.body() = std::move(*data);
  res.prepare_payload();
  // The router does not wrap the fallback for HEAD, so the body is dropped here and its length
  // kept.
  if (request.method() == http::verb::head) {
    auto length = res.body().size();
    res.body().clear();
    res.content_length(length);
  }
  co_return res;
}

}  // namespace corvane::runtime::server
