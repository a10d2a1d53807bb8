/*
 * Implements the update service over HTTP: the factory function parses the public key once, and
 * the object it returns fetches the manifest, fetches and verifies the package, and passes the
 * package to the installer. Both fetches gather the body through a chunk callback, then let one
 * shared function turn a failed transfer or an unwanted status into text. The body is used as a
 * manifest or package only after that test. The signature is checked in download, so install
 * expects bytes that came from there.
 */
#include "desktop/updater/update_service.hpp"

#include <fmt/format.h>

#include "desktop/updater/http_fetch.hpp"
#include "desktop/updater/install.hpp"
#include "desktop/updater/manifest.hpp"
#include "desktop/updater/minisign.hpp"

namespace corvane::desktop {
namespace {
namespace asio = boost::asio;

constexpr std::uint64_t kManifestLimit = std::uint64_t{1} << 20;

// The wording differs for each fetch while the choice between the texts is shared. Views are
// enough because both callers pass string literals.
struct FetchTexts {
  std::string_view too_large;     // the whole text
  std::string_view failed;        // before the client's text
  std::string_view failed_status; // before "{code} {reason}"
};

// None when the fetch reached a 2xx answer, else what the call fails with.
std::optional<std::string> fetch_failure(const std::expected<FetchHead, FetchFailure>& head, const FetchTexts& texts) {
  // Without a head the fetch itself failed. Only the size limit has a fixed text; other kinds get
  // the client's own text appended.
  if (!head)
    return head.error().kind == FetchFailure::Kind::too_large ? std::string(texts.too_large)
                                                              : fmt::format("{}{}", texts.failed, head.error().text);
  // A 404 in a check reads "Update check failed with status: 404 Not Found" when the server gives
  // that reason.
  if (head->status < 200 || head->status >= 300)
    return fmt::format("{}{} {}", texts.failed_status, head->status, head->reason);
  return std::nullopt;
}

class HttpUpdateService final : public UpdateService {
 public:
  HttpUpdateService(asio::any_io_executor ex, UpdaterSettings settings, MinisignKey key)
      : ex_(std::move(ex)), settings_(std::move(settings)), key_(key) {}

  asio::awaitable<std::expected<std::optional<UpdateRecord>, std::string>> check() override {
    // Trailing slashes go before the path is added, so an endpoint written with or without them
    // gives the same address; read_manifest still gets the setting as written.
    std::string endpoint = settings_.endpoint;
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    std::string text;
    // Named, not a braced temporary: g++ 12 destroys a temporary argument of a coroutine twice.
    FetchOptions options{.body_limit = kManifestLimit};
    // The callback writes to a local by reference, which holds because the local lives in this
    // coroutine's frame until the awaited fetch ends.
    auto head = co_await fetch(ex_, endpoint + std::string(kManifestPath), std::move(options),
                               [&](std::span<const std::uint8_t> chunk, const FetchHead&) {
                                 text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                               });
    if (auto failure = fetch_failure(head, {"the update manifest is too large", "the update manifest cannot be fetched: ",
                                             "Update check failed with status: "}))
      co_return std::unexpected(std::move(*failure));
    co_return read_manifest(text, settings_.version, settings_.endpoint);
  }

  asio::awaitable<std::expected<Package, std::string>> download(const UpdateRecord& update,
                                                                Progress progress) override {
    Package bytes;
    FetchOptions options{.accept = "application/octet-stream", .body_limit = settings_.package_limit};
    auto head = co_await fetch(ex_, update.url, std::move(options),
                               [&](std::span<const std::uint8_t> chunk, const FetchHead& h) {
                                 if (bytes.empty() && h.length) bytes.reserve(*h.length);
                                 bytes.insert(bytes.end(), chunk.begin(), chunk.end());
                                 progress(chunk.size(), h.length);
                               });
    if (auto failure = fetch_failure(head, {"the update package is larger than 512 MB",
                                            "the update package cannot be downloaded: ",
                                            "Download request failed with status: "}))
      co_return std::unexpected(std::move(*failure));
    // The signature covers the whole package, so it can be checked only after the last chunk. On a
    // mismatch the caller gets the text and the local buffer ends with the coroutine.
    if (auto verified = verify_minisign(key_, bytes, update.signature); !verified)
      co_return std::unexpected(std::move(verified.error()));
    co_return bytes;
  }

  std::expected<void, std::string> install(const UpdateRecord&, const Package& package) override {
    return install_package(settings_.install_dir, package);
  }

 private:
  asio::any_io_executor ex_;
  UpdaterSettings settings_;
  MinisignKey key_;
};

}  // namespace

std::expected<std::shared_ptr<UpdateService>, std::string> make_update_service(asio::any_io_executor ex,
                                                                               UpdaterSettings settings) {
  // A bad key fails here, before any request is made. The key is read before settings is moved
  // from below.
  auto key = parse_minisign_key(settings.public_key);
  if (!key) return std::unexpected("the updater's public key cannot be read: " + key.error());
  return std::make_shared<HttpUpdateService>(std::move(ex), std::move(settings), *key);
}

}  // namespace corvane::desktop
