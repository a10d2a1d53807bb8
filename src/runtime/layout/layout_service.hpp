#pragma once
// The one owner of the trader's workspaces. Every layout lives in memory; reads copy
// from there and never wait for a change in progress. Every change runs one edit
// cycle: take the edit lock (FIFO), change a working copy, number it with the next
// revision, decide `unsaved` against the copy the user last saved, then hand it to a
// commit task of its own that writes the `layouts` row, publishes the LayoutEvent on
// topic `layout` and only then releases the edit lock. The commit finishes even when
// the call that started it is abandoned, so `layout` events leave in the order of the
// changes and revisions of a layout are consecutive.
//
// A failed row write puts the layout, its saved copy and its recovered mark back as
// they were before the change and answers "could not store layout: …": what callers
// hear as a failure never shows in reads, so a retried call does not apply twice.
//
// The service's background task (run) places the default layout's waiting charts once
// their roots resolve and moves charts onto the market data the trader chose.
//
// The window's viewport reports (report_viewport) replace a chart's viewport in memory
// only, without a revision: the next committed change stores them. Callers that asked a
// chart to move its view wait for the report that answers them (wait_for_viewport).
//
// Threading: every member is safe from any thread or task. The short locks (layouts,
// then saved copies, then recovered set; the active id, the waiting charts, the charts'
// data source, the custom-indicator source and the reported charts alone) are std::mutex
// and never held across a wait; the edit lock is the asynchronous one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <spdlog/logger.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/watch.hpp"
#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "host/bus.hpp"
#include "host/tool_error.hpp"
#include "protocol/chart.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/layout.hpp"
#include "protocol/layout_event.hpp"
#include "protocol/layout_tools.hpp"
#include "runtime/indicators/custom_indicator_specs.hpp"
#include "runtime/layout/layout_market.hpp"
#include "store/error.hpp"
#include "store/layouts_repo.hpp"
#include "store/store.hpp"

namespace corvane::runtime::layout {

using host::ToolErrorInfo;
using protocol::ChartState;
using protocol::Layout;

template <class T>
using Answer = std::expected<T, ToolErrorInfo>;

inline constexpr std::string_view kLayoutTopic = "layout";
inline constexpr std::string_view kDefaultLayoutId = "default";
inline constexpr std::string_view kDefaultLayoutName = "Day · NQ/ES";

// A chart of the default layout that waits for its futures root to resolve.
struct PendingChart {
  std::string tile;
  std::string root;
  friend bool operator==(const PendingChart&, const PendingChart&) = default;
};
const core::json::Record& json_decl(core::json::Tag<PendingChart>);

// The default layout's two waiting charts, chart-1 on NQ and chart-2 on ES.
std::vector<PendingChart> default_waiting_charts();
// `default`, "Day · NQ/ES", revision 1, no charts.
Layout default_layout(core::Timestamp now);

// Writes one layout's row (the shown copy and the saved one, none: NULL). The store's
// upsert by default; tests put a failing one in its place.
using LayoutWriter = std::function<store::StoreResult<void>(const store::LayoutRow&, const std::optional<std::string>&)>;
LayoutWriter store_writer(store::Store db);

// Whether two layouts are the same document for the unsaved rule: the same charts
// apart from their viewports, and the same dock apart from sizes, collapse, focus and
// the runtime's own entries for the desk.
bool same_document(const Layout& baseline, const Layout& working);
// The dock without its view keys, at every depth.
core::json::Value strip_view_keys(const core::json::Value& dock);

// The chart a call targets: its tile id, or not_found "no chart tile {id}" / "the
// layout has no chart tiles".
Answer<std::string> resolve_chart_id(const Layout& layout, std::optional<std::string_view> tile_id);
// Keeps in each chart's drawingsFrom only other existing charts, once each, after
// moving its old user horizontal lines into drawings.
void prune_chart_links(std::map<std::string, ChartState>& charts);
// The chart that keeps the drawing the chart `tile_id` shows: itself or one of its
// drawing sources (a drawing on the chart's own instrument only); none otherwise.
std::optional<std::string> find_drawing_owner(const Layout& layout, std::string_view tile_id,
                                              std::string_view drawing_id);
// The chart of a new tile: `count` minutes, nothing else set.
ChartState new_tile(std::string tile_id, std::string title, core::InstrumentId instrument, std::uint32_t count,
                    std::vector<protocol::ChartLayer> layers);
// {"corvane": {key: [..., item]}} kept beside the value's other members; a value that
// is not an object, and entries of the wrong kind, start afresh.
core::json::Value push_namespaced_item(const core::json::Value& value, std::string_view key, core::json::Value item);

// Moves a chart from one instrument to another, with its drawings and annotations on
// the old one; conflict "the chart moved meanwhile" when it is gone or elsewhere.
Answer<void> retarget_chart(std::map<std::string, ChartState>& charts, const std::string& tile_id,
                            const core::InstrumentId& old_instrument, const core::InstrumentId& new_instrument);
// Puts a chart into an empty tile, focusing it when the layout has no active chart;
// conflict "the tile was filled meanwhile" when the tile holds a chart already.
Answer<void> place_chart(Layout& layout, const ChartState& chart);

// One change of a layout.
struct Edit {
  std::optional<std::string> layout_id;  // none: the active layout
  std::string reason;                    // the tool's name
  core::Origin origin;
  std::optional<std::string> tile_id;  // as the caller got it, for the event
  // The tool's step on the working copy; it may change anything but the revision,
  // updatedAt and unsaved.
  std::function<Answer<void>(Layout&)> change;
  // Adjusts the baseline (the saved copy, or the layout before the change) so that
  // the change does not count as unsaved.
  std::function<void(Layout& baseline, const Layout& working)> baseline_step;
  // Runs last on the working copy with the baseline, when the layout has one
  // (workspace.revert takes the saved version back through it).
  std::function<void(Layout& working, const Layout& baseline)> from_baseline;
};

// The same change run on a copy of the baseline, kept when it succeeds there.
std::function<void(Layout&, const Layout&)> same_change_on_baseline(std::function<Answer<void>(Layout&)> change);

// A chart with the drawings it shows from its drawing sources.
struct ChartWithDrawings {
  std::string layout_id;
  std::string tile_id;
  std::uint64_t revision = 0;
  ChartState chart;
  std::vector<std::pair<std::string, protocol::Drawing>> pulled;  // (source tile, drawing)
};

class LayoutService : public std::enable_shared_from_this<LayoutService> {
  struct Private {};

 public:
  struct Options {
    std::optional<store::Store> db;  // required
    LayoutWriter writer;  // empty: the store's upsert
    std::shared_ptr<host::Bus> bus;
    std::shared_ptr<LayoutMarket> market;
    std::shared_ptr<async::Clock> clock;
    async::BlockingPool* blocking = nullptr;
    boost::asio::any_io_executor executor;
    std::shared_ptr<spdlog::logger> log;  // empty: the runtime's corvane_runtime::layout
  };

  // What start-up read: the stored layouts with their saved copies, the active id,
  // the waiting charts and the charts' data source.
  struct Loaded {
    std::vector<std::pair<Layout, std::optional<Layout>>> layouts;
    bool default_present = false;  // also when its stored body did not read
    std::string active_id;
    std::vector<PendingChart> waiting;
    std::optional<std::string> charts_data_source;
  };

  LayoutService(Options options, Private);

  // Reads the `layouts` table and the layout rows of the settings table (blocking:
  // call it on the blocking pool). Fails only when the table cannot be read; a row
  // whose body does not read is logged, left in the table and skipped.
  static store::StoreResult<Loaded> read_stored(const store::Store& db, std::string active_id);
  // The service over what was read; on a first start (no `default`) it builds the
  // default layout, stores it and its waiting charts.
  static boost::asio::awaitable<std::shared_ptr<LayoutService>> start(Options options, Loaded loaded);

  // ---- reads: no edit lock, copies under the short locks ----
  std::string layout_id_or_active(std::optional<std::string> layout_id) const;
  std::string active_id() const;
  Answer<Layout> get_layout(std::optional<std::string> layout_id) const;
  protocol::LayoutListOutput list() const;
  // The names and the ids of every layout, in the order of list(); the active id is not
  // handed on. A layout added after the call is not in them.
  struct IdsAndNames {
    std::vector<std::string> names;
    std::vector<std::string> ids;
  };
  IdsAndNames ids_and_names() const;
  // The service clock's wall time (new workspace ids count from its milliseconds).
  core::Timestamp utc_now() const;
  Answer<ChartWithDrawings> chart_with_drawings(std::optional<std::string> layout_id,
                                                std::optional<std::string> tile_id) const;
  Answer<core::InstrumentId> chart_instrument(std::optional<std::string> layout_id,
                                              std::optional<std::string> tile_id) const;
  std::optional<core::InstrumentId> active_chart_instrument() const;
  // The instrument last charted: the active layout's targeted chart, else the newest
  // layout's.
  std::optional<core::InstrumentId> follow_instrument() const;
  // The instrument of this desk: the active layout's first chart's, else the first chart's
  // of the layout updated last.
  std::optional<core::InstrumentId> desk_instrument() const;
  std::optional<protocol::Drawing> find_drawing(std::string_view drawing_id) const;
  // The LayoutEvent of a layout as a snapshot (reason "snapshot", origin the user).
  Answer<protocol::LayoutEvent> snapshot_entry(std::optional<std::string> layout_id) const;
  std::vector<PendingChart> waiting_charts() const;
  std::optional<std::string> charts_data_source() const;

  // The instrument id a chart stores for a text; not_found with the router's text.
  boost::asio::awaitable<Answer<core::InstrumentId>> resolve_instrument(std::string text) const;

  // ---- chart layers (layout_layers.cpp) ----
  // Whether a layer of `kind` can go on a chart that shows `instrument`: none when it
  // can, else the sentence why not; a failed routing look-up is the error. Asks the
  // router only for the kinds built from footprint data; takes no layout lock.
  boost::asio::awaitable<Answer<std::optional<std::string>>> check_layer_kind(protocol::LayerKind kind,
                                                                               std::string instrument) const;
  // A layer's params checked for its kind and completed from its defaults, or the
  // sentence that refuses them. A custom layer's params are checked against its
  // indicator's declaration, asked of the custom-indicator source (a refusal is the
  // source's message); with no source, only their shape is read.
  boost::asio::awaitable<std::expected<core::json::Value, std::string>> read_layer_params(
      protocol::LayerKind kind, core::json::Value params) const;
  // The custom-indicator source: set once at start, when the indicators service runs.
  void set_indicator_source(std::shared_ptr<const CustomIndicatorSpecs> source);
  // The whole of chart.update_layer: a merge patch over one layer's params and/or its
  // visibility, in one edit with the reason "chart.update_layer".
  boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> update_layer(core::Origin origin,
                                                                           protocol::ChartUpdateLayerInput input);

  // ---- changes ----
  // The edit cycle; answers the committed layout.
  boost::asio::awaitable<Answer<Layout>> edit(Edit edit);
  // Makes the id the active layout when such a layout exists.
  bool set_active_if_known(std::string_view layout_id);
  // A placeholder (revision 0) for a layout about to be created by its first save;
  // false when the id holds a layout already. Removed again by drop_placeholder
  // unless its first change committed.
  bool add_placeholder(const std::string& layout_id, const std::string& name);
  void drop_placeholder(const std::string& layout_id);
  // Deletes a layout that is not the active one: its row first, then its copies in
  // memory, under the edit lock; invalid_input "layout {id} is the default; make another
  // layout the default first", not_found "layout {id} not found", internal "could not
  // delete layout: …" (memory kept as it was). No event.
  boost::asio::awaitable<Answer<void>> delete_layout(std::string layout_id);
  // Writes one layout's row from memory, no event.
  boost::asio::awaitable<Answer<void>> store_layout(std::string layout_id);

  // ---- viewport reports ----
  // Replaces the chart's viewport in memory (no revision, row or event), marks the chart
  // as one that reports and wakes every wait_for_viewport; not_found "layout {id} not
  // found" / "no chart tile {id}" changing nothing.
  Answer<void> report_viewport(std::optional<std::string> layout_id, const std::string& tile_id,
                               protocol::Viewport viewport);
  // The chart's reported viewport that answers `request_id`: none at once for a chart
  // that never reported since start, else none when no such report came within
  // kViewportWait on the service's clock. Holds no edit lock.
  boost::asio::awaitable<std::optional<protocol::Viewport>> wait_for_viewport(std::string layout_id,
                                                                              std::string tile_id,
                                                                              std::string request_id);
  static constexpr std::chrono::seconds kViewportWait{8};

  // ---- the background task ----
  // Places the waiting charts and follows the chosen market data, then waits for
  // one of `signals` to change; ends when the service is gone.
  static boost::asio::awaitable<void> run(std::weak_ptr<LayoutService> service,
                                          std::vector<async::WatchReceiver<std::uint64_t>> signals);
  // One pass over the waiting charts.
  boost::asio::awaitable<void> place_waiting_charts();
  // Moves charts served by another connection onto the chosen market data.
  boost::asio::awaitable<void> follow_market_data();
  boost::asio::awaitable<void> store_waiting_charts();

  const Options& options() const { return options_; }

 private:
  struct Commit {
    Layout layout;
    std::optional<Layout> saved;
    std::string reason;
    core::Origin origin;
    std::optional<std::string> tile_id;
  };
  // Publishes the change on topic `layout`.
  void announce(Commit commit);
  boost::asio::awaitable<store::StoreResult<void>> write_row(const Layout& layout, const std::optional<Layout>& saved);
  boost::asio::awaitable<void> move_chart(const std::string& layout_id, const std::string& tile_id,
                                          const core::InstrumentId& old_instrument,
                                          const core::InstrumentId& new_instrument);

  Options options_;
  async::AsyncMutex edit_lock_;

  mutable std::mutex layouts_mutex_;
  std::map<std::string, Layout, std::less<>> layouts_;
  mutable std::mutex saved_mutex_;
  std::map<std::string, Layout, std::less<>> saved_;
  mutable std::mutex recovered_mutex_;
  std::set<std::string, std::less<>> recovered_;
  mutable std::mutex active_mutex_;
  std::string active_id_;
  mutable std::mutex waiting_mutex_;
  std::vector<PendingChart> waiting_;
  mutable std::mutex source_mutex_;
  std::optional<std::string> charts_data_source_;
  mutable std::mutex indicators_mutex_;
  std::shared_ptr<const CustomIndicatorSpecs> indicators_;
  mutable std::mutex reported_mutex_;
  std::set<std::pair<std::string, std::string>> reported_charts_;  // (layout id, tile id)
  async::WatchSender<std::uint64_t> viewport_reported_{0};
};

}  // namespace corvane::runtime::layout
