#pragma once
// The interface files: a built copy of the web interface served from the
// folder given with --ui-dir, for development and review.
//
// GET / answers the folder's index.html, read afresh on every request so a
// rebuilt interface shows at once (or, without the folder, a short note).
// Every path no route takes is looked up under the folder: a file answers
// itself, a directory its index.html, anything else the folder's index.html
// (the application's own paths load the application). A path that would
// leave the folder - a ".." component, an encoded "/" or NUL, or a symbolic
// link pointing outside - names nothing.
//
// Threading: safe from any thread; file reads run on the blocking pool.
#include <filesystem>
#include <optional>

#include "async/blocking.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/server/http.hpp"

namespace corvane::runtime::server {

// The answer to GET /.
boost::asio::awaitable<Response> ui_index(const RuntimeState& state, async::BlockingPool& blocking);

// The content type for a file name's extension; "application/octet-stream"
// when unknown.
std::string_view content_type_for(const std::filesystem::path& file);

class UiFiles {
 public:
  UiFiles(std::filesystem::path root, async::BlockingPool& blocking) : root_(std::move(root)), blocking_(&blocking) {}

  // GET and HEAD only (else 405).
  boost::asio::awaitable<Response> serve(const Request& request) const;

  // The file under the root that `target` (a request target, percent-encoded)
  // names, or none when it names nothing inside the root. Blocking.
  std::optional<std::filesystem::path> resolve(std::string_view target) const;

 private:
  std::filesystem::path root_;
  async::BlockingPool* blocking_;
};

}  // namespace corvane::runtime::server
