#pragma once
// The copy book's bus topics: `copy.groups` (capacity 64; a new subscriber gets the
// current list, a JSON array of groups) and `copy.notes` (256; no snapshot), and the
// task that forwards the book's channels onto them. A forwarder that fell behind on the
// change channel publishes the book's current list in place of the lists it missed, so
// the topic always ends with the current list; missed notes are passed over.
//
// Threading: the topics are immutable once made; the forwarder is one task.
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/copy/book.hpp"
#include "host/bus.hpp"
#include "host/topic.hpp"

namespace corvane::broker::copy {

inline constexpr std::string_view kGroupsTopic = "copy.groups";
inline constexpr std::string_view kNotesTopic = "copy.notes";

std::vector<std::shared_ptr<host::Topic>> copy_topics(std::shared_ptr<CopyBook> book);

// Runs until the book is gone (its channels close) or the bus is.
boost::asio::awaitable<void> forward_copy_channels(std::shared_ptr<CopyBook> book, std::weak_ptr<host::Bus> bus);

}  // namespace corvane::broker::copy
