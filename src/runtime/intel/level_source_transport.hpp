#pragma once
// How level sources reach vendors from the runtime: their one transport over the
// outbound HTTP client (certificates and host names verified, plain http to this machine
// only, no redirects followed, failure texts without the URL), and the store that keeps
// their raw answers in the blob store.
//
// Threading: both are shared by every source and safe from any task.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "async/blocking.hpp"
#include "intel/source/http/http_transport.hpp"
#include "intel/source/provider/raw_answer_store.hpp"
#include "runtime/net/http_client.hpp"
#include "store/store.hpp"

namespace corvane::runtime::intel {

// The transport over `client`: the query pairs go after the URL's own query,
// form-urlencoded; a body over the call's limit is unreachable "the answer is larger than
// {} MiB".
std::shared_ptr<const corvane::intel::HttpTransport> client_transport(std::shared_ptr<const net::HttpClient> client);

// The one transport of level sources, with the user agent "Corvane/" and the version;
// refused with "the HTTP client of level sources: {why}" when TLS cannot be set up.
std::expected<std::shared_ptr<const corvane::intel::HttpTransport>, std::string> make_level_source_transport(
    boost::asio::any_io_executor executor);

// Raw answers kept in the blob store of `blobs` on the blocking pool; a failed keep logs
// "a raw levels response was not kept" and gives no id.
std::shared_ptr<corvane::intel::RawAnswerStore> blob_raw_answers(std::filesystem::path blobs, store::Store db,
                                                                 async::BlockingPool& blocking);

}  // namespace corvane::runtime::intel
