#pragma once
// The level-source specs the analyst drafted, waiting in Settings › Connections until the
// user saves the source (which discards its draft) or discards it: documents of the
// collection "intel.level_source_draft", one per trimmed spec id. At most 20 wait; a
// draft of a waiting id replaces it and moves it to the top. A spec with problems is
// kept with them, except one that carries a secret in a header: a draft never holds a
// secret.
//
// Threading: safe from any thread; each operation's database calls run on the blocking
// pool, each its own statement or transaction. The limit counts the listing that `put`
// reads at its start, so two drafts of new ids at the same instant may pass it together.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "intel/io/intel_inputs.hpp"
#include "intel/io/source_draft.hpp"
#include "store/store.hpp"

namespace corvane::intel {

inline constexpr std::string_view kSourceDraftCollection = "intel.level_source_draft";

class SourceDrafts {
 public:
  static constexpr std::size_t kMaxWaiting = 20;
  static constexpr std::int64_t kListLimit = 200;

  // `pool` outlives the store.
  SourceDrafts(store::Store db, std::shared_ptr<async::Clock> clock, async::BlockingPool& pool);

  // Stores the draft (its id the spec's, trimmed) and answers it as stored.
  boost::asio::awaitable<std::expected<io::SourceDraft, std::string>> put(io::DraftSourceInput input);
  // The waiting drafts, newest first; a stored body that does not read is left out.
  boost::asio::awaitable<std::expected<std::vector<io::SourceDraft>, std::string>> list();
  // Whether a draft of exactly this id was there.
  boost::asio::awaitable<std::expected<bool, std::string>> discard(std::string id);

 private:
  store::Store db_;
  std::shared_ptr<async::Clock> clock_;
  async::BlockingPool* pool_;
};

}  // namespace corvane::intel
