/*
 * Loads layouts from the store at start-up, answers reads with copies from memory, and takes
 * changes one at a time through an edit, a row write and an event. read_stored gathers what the
 * tables hold, start builds the service from it, and edit swaps the changed layout into memory
 * before a spawned task writes the row, undoing the swap if the write fails. Beside the layouts
 * sit the saved copies, which edit keeps only while a layout differs from its baseline, and the
 * ids whose saved copy was found at start-up. Where the short locks nest, the order is layouts,
 * saved, recovered.
 */
#include "runtime/layout/layout_service.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "async/task.hpp"
#include "core/json/json.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/settings/module_state_jobs.hpp"
#include "store/settings_repo.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;

namespace {

ToolErrorInfo not_found(std::string text) { return ToolErrorInfo(ToolErrorCode::not_found, std::move(text)); }
ToolErrorInfo layout_not_found(std::string_view id) { return not_found(fmt::format("layout {} not found", id)); }

auto logger() { return log("corvane_runtime::layout"); }

}  // namespace

// The closure owns its store handle, so it does not rely on the caller's. write_row runs it on the
// blocking pool, so a replacement writer may block as well.
LayoutWriter store_writer(store::Store db) {
  return [db = std::move(db)](const store::LayoutRow& row, const std::optional<std::string>& saved) {
    return store::LayoutsRepo(db).put(row, saved);
  };
}

// A given writer replaces only the row upsert: delete_layout still goes through `db`, so `db` must
// be set in either case.
LayoutService::LayoutService(Options options, Private) : options_(std::move(options)) {
  if (!options_.writer) options_.writer = store_writer(*options_.db);
  if (!options_.log) options_.log = logger();
}

// ---- start-up ----

store::StoreResult<LayoutService::Loaded> LayoutService::read_stored(const store::Store& db, std::string active_id) {
  Loaded out;
  out.active_id = std::move(active_id);
  store::LayoutsRepo repo(db);
  auto rows = repo.list();
  if (!rows) return std::unexpected(std::move(rows).error());
  for (const auto& row : *rows) {
    if (row.id == kDefaultLayoutId) out.default_present = true;
    auto body = repo.get<Layout>(row.id);
    if (!body || !*body) {
      // Left in the table: a later build may read it, and `default` is never rebuilt
      // over a stored one that did not read.
      logger()->warn("a stored layout does not read and is skipped layout={} error={}", row.id,
                     body ? std::string("no body") : body.error().to_string());
      continue;
    }
    // Three outcomes: a copy that reads is kept, an absent one means nothing was unsaved, and one
    // that does not read is logged and dropped while the layout itself still loads.
    auto saved = repo.saved<Layout>(row.id);
    std::optional<Layout> saved_copy;
    if (saved && *saved) {
      saved_copy = std::move(**saved);
    } else if (!saved) {
      logger()->warn("the saved copy of a stored layout does not read and is dropped layout={} error={}", row.id,
                     saved.error().to_string());
    }
    out.layouts.emplace_back(std::move(**body), std::move(saved_copy));
  }
  auto settings = store::SettingsRepo(db);
  // A failed read and an absent row both give none, so trouble with a settings row never stops
  // start-up.
  auto read_row = [&](std::string_view key) -> std::optional<json::Value> {
    auto v = settings.get(key);
    if (!v || !*v) return std::nullopt;
    return std::move(**v);
  };
  if (auto waiting = read_row(settings::module_state::kPendingCharts)) {
    auto list = json::from_value<std::vector<PendingChart>>(*waiting);
    if (list) out.waiting = std::move(*list);
    else logger()->warn("the waiting charts do not read error={}", list.error().to_string());
  }
  if (auto source = read_row(settings::module_state::kChartsDataSource); source && source->is_string())
    out.charts_data_source = source->as_string();
  return out;
}

boost::asio::awaitable<std::shared_ptr<LayoutService>> LayoutService::start(Options options, Loaded loaded) {
  auto service = std::make_shared<LayoutService>(std::move(options), Private{});
  for (auto& [layout, saved] : loaded.layouts) {
    // Copied before the layout is moved into the map below, because the same id keys all three
    // collections.
    const std::string id = layout.id;
    if (saved) {
      service->saved_.insert_or_assign(id, std::move(*saved));
      // edit stores a saved copy only with unsaved changes, so finding one at start-up means the
      // layout came back with changes the user had not saved. list() reports the mark.
      service->recovered_.insert(id);
    }
    service->layouts_.insert_or_assign(id, std::move(layout));
  }
  service->active_id_ = std::move(loaded.active_id);
  service->waiting_ = std::move(loaded.waiting);
  service->charts_data_source_ = std::move(loaded.charts_data_source);
  // The default layout goes into memory before it is stored, so the service starts with it even
  // when the write fails. The default waiting charts are set only after a successful write;
  // without a stored row, the next start finds no default and builds it again.
  if (!loaded.default_present) {
    service->layouts_.insert_or_assign(std::string(kDefaultLayoutId),
                                       default_layout(service->options_.clock->utc_now()));
    auto stored = co_await service->store_layout(std::string(kDefaultLayoutId));
    if (stored) {
      {
        std::lock_guard lock(service->waiting_mutex_);
        service->waiting_ = default_waiting_charts();
      }
      co_await service->store_waiting_charts();
    } else {
      service->options_.log->warn("could not store the default layout error={}", stored.error().message);
    }
  }
  co_return service;
}

// ---- reads ----

std::string LayoutService::active_id() const {
  std::lock_guard lock(active_mutex_);
  return active_id_;
}

std::string LayoutService::layout_id_or_active(std::optional<std::string> layout_id) const {
  if (layout_id) return std::move(*layout_id);
  return active_id();
}

// The copy is made under the lock, so callers can use it freely while edits go on. Placeholders of
// revision 0 are answered too, unlike in list().
Answer<Layout> LayoutService::get_layout(std::optional<std::string> layout_id) const {
  const std::string id = layout_id_or_active(std::move(layout_id));
  std::lock_guard lock(layouts_mutex_);
  auto it = layouts_.find(id);
  if (it == layouts_.end()) return std::unexpected(layout_not_found(id));
  return it->second;
}

LayoutService::IdsAndNames LayoutService::ids_and_names() const {
  IdsAndNames out;
  // The loop keeps the temporary list alive until it ends, so names and ids can be moved out of
  // it. Equal positions in the two vectors belong to the same layout.
  for (auto& summary : list().layouts) {
    out.names.push_back(std::move(summary.name));
    out.ids.push_back(std::move(summary.id));
  }
  return out;
}

core::Timestamp LayoutService::utc_now() const { return options_.clock->utc_now(); }

protocol::LayoutListOutput LayoutService::list() const {
  // Copied out first so that the recovered and layouts locks are not held together here.
  std::set<std::string, std::less<>> recovered;
  {
    std::lock_guard lock(recovered_mutex_);
    recovered = recovered_;
  }
  protocol::LayoutListOutput out;
  {
    std::lock_guard lock(layouts_mutex_);
    // Revision 0 marks a placeholder whose first change has not been applied, so it stays out of
    // the list.
    for (const auto& [id, layout] : layouts_)
      if (layout.revision > 0) out.layouts.push_back(protocol::LayoutSummary::of(layout, recovered.contains(id)));
  }
  out.active_id = active_id();
  return out;
}

// Works on one copy of the layout, so the chart, its sources and the revision all belong to the
// same moment.
Answer<ChartWithDrawings> LayoutService::chart_with_drawings(std::optional<std::string> layout_id,
                                                             std::optional<std::string> tile_id) const {
  auto layout = get_layout(std::move(layout_id));
  if (!layout) return std::unexpected(std::move(layout).error());
  auto tile = resolve_chart_id(*layout, tile_id);
  if (!tile) return std::unexpected(std::move(tile).error());
  ChartWithDrawings out;
  out.layout_id = layout->id;
  out.tile_id = *tile;
  out.revision = layout->revision;
  out.chart = layout->charts.at(*tile);
  // A source tile that no longer exists is skipped rather than refused. Only drawings on this
  // chart's own instrument are pulled, each with the tile it came from.
  for (const auto& from : out.chart.drawings_from) {
    auto source = layout->charts.find(from);
    if (source == layout->charts.end()) continue;
    for (const auto& d : source->second.drawings)
      if (d.instrument == out.chart.instrument) out.pulled.emplace_back(from, d);
  }
  return out;
}

Answer<core::InstrumentId> LayoutService::chart_instrument(std::optional<std::string> layout_id,
                                                           std::optional<std::string> tile_id) const {
  auto layout = get_layout(std::move(layout_id));
  if (!layout) return std::unexpected(std::move(layout).error());
  auto tile = resolve_chart_id(*layout, tile_id);
  if (!tile) return std::unexpected(std::move(tile).error());
  return layout->charts.at(*tile).instrument;
}

std::optional<core::InstrumentId> LayoutService::active_chart_instrument() const {
  // The id is copied before the layouts lock is taken, so the two locks never nest. A layout
  // deleted in between simply gives none.
  const std::string id = active_id();
  std::lock_guard lock(layouts_mutex_);
  auto it = layouts_.find(id);
  if (it == layouts_.end()) return std::nullopt;
  const auto* chart = it->second.find_chart(std::nullopt);
  if (!chart) return std::nullopt;
  return chart->instrument;
}

std::optional<core::InstrumentId> LayoutService::follow_instrument() const {
  // Must run before the lock below: it takes the layouts lock itself, and a std::mutex cannot be
  // locked twice by one thread.
  if (auto active = active_chart_instrument()) return active;
  std::lock_guard lock(layouts_mutex_);
  const Layout* newest = nullptr;
  for (const auto& [id, layout] : layouts_) {
    if (layout.revision == 0 || layout.charts.empty()) continue;
    // The strict comparison keeps the earlier id on a tie: if layouts a and b were both updated at
    // 100, a stays. The pointer is valid only while the lock is held.
    if (!newest || newest->updated_at < layout.updated_at) newest = &layout;
  }
  if (!newest) return std::nullopt;
  return newest->find_chart(std::nullopt)->instrument;
}

// Unlike follow_instrument, this takes the first chart in the map's order, not the one find_chart
// picks. An active layout without charts falls through to the newest layout that has some.
std::optional<core::InstrumentId> LayoutService::desk_instrument() const {
  const std::string active = active_id();
  std::lock_guard lock(layouts_mutex_);
  if (auto it = layouts_.find(active); it != layouts_.end() && !it->second.charts.empty())
    return it->second.charts.begin()->second.instrument;
  const Layout* newest = nullptr;
  for (const auto& [id, layout] : layouts_) {
    // Skipping layouts without charts is what makes begin() valid after the loop.
    if (layout.revision == 0 || layout.charts.empty()) continue;
    if (!newest || newest->updated_at < layout.updated_at) newest = &layout;
  }
  if (!newest) return std::nullopt;
  return newest->charts.begin()->second.instrument;
}

// Searches across all layouts in id order, not just the active one, and answers a copy of the
// first match.
std::optional<protocol::Drawing> LayoutService::find_drawing(std::string_view drawing_id) const {
  std::lock_guard lock(layouts_mutex_);
  for (const auto& [id, layout] : layouts_)
    for (const auto& [tile, chart] : layout.charts)
      for (const auto& d : chart.drawings)
        if (d.id == drawing_id) return d;
  return std::nullopt;
}

Answer<protocol::LayoutEvent> LayoutService::snapshot_entry(std::optional<std::string> layout_id) const {
  auto layout = get_layout(std::move(layout_id));
  if (!layout) return std::unexpected(std::move(layout).error());
  protocol::LayoutEvent e;
  e.layout_id = layout->id;
  e.revision = layout->revision;
  e.reason = "snapshot";
  e.origin = core::Origin::user();
  // Moved last, because the id and revision above are read from the same layout.
  e.layout = std::move(*layout);
  return e;
}

std::vector<PendingChart> LayoutService::waiting_charts() const {
  std::lock_guard lock(waiting_mutex_);
  return waiting_;
}

std::optional<std::string> LayoutService::charts_data_source() const {
  std::lock_guard lock(source_mutex_);
  return charts_data_source_;
}

// Every failure of the look-up becomes not_found with the router's text, whatever its own kind
// was.
boost::asio::awaitable<Answer<core::InstrumentId>> LayoutService::resolve_instrument(std::string text) const {
  // This copy of the pointer keeps the market alive across the wait.
  auto market = options_.market;
  auto resolved = co_await market->resolve(std::move(text));
  if (!resolved) co_return std::unexpected(not_found(resolved.error().text));
  co_return std::move(*resolved);
}

// ---- changes ----

bool LayoutService::set_active_if_known(std::string_view layout_id) {
  {
    std::lock_guard lock(layouts_mutex_);
    if (!layouts_.contains(layout_id)) return false;
  }
  std::lock_guard lock(active_mutex_);
  active_id_ = std::string(layout_id);
  return true;
}

// The check and the insert share one lock, so of two callers with the same id only one gets true.
// The entry is in memory only; its first edit raises the revision to 1 and writes the row.
bool LayoutService::add_placeholder(const std::string& layout_id, const std::string& name) {
  std::lock_guard lock(layouts_mutex_);
  if (layouts_.contains(layout_id)) return false;
  Layout placeholder;
  placeholder.id = layout_id;
  placeholder.name = name;
  placeholder.revision = 0;
  placeholder.updated_at = options_.clock->utc_now();
  layouts_.emplace(layout_id, std::move(placeholder));
  return true;
}

// Harmless after a successful first edit: the revision is then at least 1 and the entry stays.
void LayoutService::drop_placeholder(const std::string& layout_id) {
  std::lock_guard lock(layouts_mutex_);
  if (auto it = layouts_.find(layout_id); it != layouts_.end() && it->second.revision == 0) layouts_.erase(it);
}

// The layout is turned into text before the wait, so the pool thread works on its own copies and
// not on the two references. The row repeats id, name, revision and time beside the full body.
boost::asio::awaitable<store::StoreResult<void>> LayoutService::write_row(const Layout& layout,
                                                                          const std::optional<Layout>& saved) {
  store::LayoutRow row{layout.id, layout.name, layout.revision, layout.updated_at.ns, json::to_text_exact(layout)};
  std::optional<std::string> saved_text;
  if (saved) saved_text = json::to_text_exact(*saved);
  auto work = [writer = options_.writer, row = std::move(row), saved_text = std::move(saved_text)] {
    return writer(row, saved_text);
  };
  co_return co_await async::spawn_blocking(*options_.blocking, std::move(work));
}

boost::asio::awaitable<Answer<void>> LayoutService::delete_layout(std::string layout_id) {
  auto self = shared_from_this();
  // Held to the end, so no edit can commit a row for this layout between its removal from the
  // table and from memory.
  auto guard = co_await edit_lock_.lock();
  if (active_id() == layout_id)
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::invalid_input,
        fmt::format("layout {} is the default; make another layout the default first", layout_id)));
  {
    std::lock_guard lock(layouts_mutex_);
    if (!layouts_.contains(layout_id)) co_return std::unexpected(layout_not_found(layout_id));
  }
  auto work = [db = *options_.db, id = layout_id]() { return store::LayoutsRepo(db).remove(id); };
  auto removed = co_await async::spawn_blocking(*options_.blocking, std::move(work));
  // The row goes first: when that fails, memory has not been touched and the layout remains
  // usable.
  if (!removed)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::internal, "could not delete layout: " + removed.error().to_string()));
  {
    std::lock_guard lock(layouts_mutex_);
    layouts_.erase(layout_id);
  }
  {
    std::lock_guard lock(saved_mutex_);
    saved_.erase(layout_id);
  }
  {
    std::lock_guard lock(recovered_mutex_);
    recovered_.erase(layout_id);
  }
  co_return Answer<void>{};
}

// Takes no edit lock and leaves revision and time as they are.
boost::asio::awaitable<Answer<void>> LayoutService::store_layout(std::string layout_id) {
  std::optional<Layout> layout;
  std::optional<Layout> saved;
  {
    std::lock_guard lock(layouts_mutex_);
    auto it = layouts_.find(layout_id);
    if (it == layouts_.end()) co_return std::unexpected(layout_not_found(layout_id));
    layout = it->second;
    // Taken while the layouts lock is still held, since edit changes both maps under both locks.
    // Reading them apart could pair a layout with another change's saved copy.
    std::lock_guard saved_lock(saved_mutex_);
    if (auto s = saved_.find(layout_id); s != saved_.end()) saved = s->second;
  }
  auto written = co_await write_row(*layout, saved);
  if (!written)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::internal, "could not store layout: " + written.error().to_string()));
  co_return Answer<void>{};
}

namespace {

// What a change replaced, put back when its row could not be written.
struct Before {
  Layout layout;
  std::optional<Layout> saved;
  // True only when the change itself removed the mark, so that undoing it does not mark a layout
  // that had none.
  bool recovered = false;
};

}  // namespace

boost::asio::awaitable<Answer<Layout>> LayoutService::edit(Edit edit) {
  auto self = shared_from_this();
  // Waiting edits queue here. The active layout is looked up only afterwards, so an edit without
  // an id goes to the layout that is active when its turn comes.
  auto guard = co_await edit_lock_.lock();
  const std::string id = layout_id_or_active(edit.layout_id);

  Commit commit;
  Before before;
  {
    std::lock_guard layouts_lock(layouts_mutex_);
    std::lock_guard saved_lock(saved_mutex_);
    auto it = layouts_.find(id);
    if (it == layouts_.end()) co_return std::unexpected(layout_not_found(id));
    Layout working = it->second;
    std::optional<Layout> baseline;
    // The baseline is the saved copy if there is one, else the layout as it was before this
    // change. A placeholder has neither, so its first change counts as saved.
    if (auto s = saved_.find(id); s != saved_.end()) {
      baseline = s->second;
      before.saved = s->second;
    } else if (working.revision > 0) {
      baseline = working;
    }
    // The callbacks run under the layouts and saved locks, so they must not call service methods
    // that take either, such as get_layout. A refused change returns here with the maps untouched,
    // since it worked on a copy.
    if (auto changed = edit.change(working); !changed) co_return std::unexpected(std::move(changed).error());
    // Both steps use copies, so before.saved keeps the stored version for an undo even when the
    // baseline is adjusted here.
    if (edit.baseline_step && baseline) edit.baseline_step(*baseline, working);
    if (edit.from_baseline && baseline) edit.from_baseline(working, *baseline);

    // Counted from the stored entry, which overwrites any number the change set.
    working.revision = it->second.revision + 1;
    working.updated_at = options_.clock->utc_now();
    // For example, revision 4 has no saved copy and a chart is added: revision 5 is unsaved and
    // revision 4 becomes the saved copy. If the next change removes that chart, revision 6 matches
    // the baseline again, so the saved copy goes and unsaved is false.
    if (baseline && !same_document(*baseline, working)) {
      saved_.insert_or_assign(id, *baseline);
      working.unsaved = true;
      commit.saved = std::move(baseline);
    } else {
      saved_.erase(id);
      {
        std::lock_guard recovered_lock(recovered_mutex_);
        before.recovered = recovered_.erase(id) > 0;
      }
      working.unsaved = false;
    }
    // Memory takes the change before the row is written, so the old layout is moved aside for the
    // undo.
    before.layout = std::move(it->second);
    it->second = working;
    commit.layout = std::move(working);
  }
  commit.reason = std::move(edit.reason);
  commit.origin = std::move(edit.origin);
  commit.tile_id = std::move(edit.tile_id);
  // The commit is moved into the task below, so the answer needs a copy of its own.
  Layout committed = commit.layout;

  // The commit is a task of its own: it stores, announces and releases the lock even
  // when this call is abandoned meanwhile. On a failed write it puts back what the
  // change replaced before letting the next change in.
  auto task_body = [](std::shared_ptr<LayoutService> service, Commit c, Before b,
                      async::AsyncMutex::Guard g) -> boost::asio::awaitable<Answer<void>> {
    const std::string layout_id = c.layout.id;
    auto written = co_await service->write_row(c.layout, c.saved);
    if (!written) {
      {
        std::lock_guard layouts_lock(service->layouts_mutex_);
        std::lock_guard saved_lock(service->saved_mutex_);
        // Layout and saved copy go back under both locks, so no reader sees one restored without
        // the other.
        service->layouts_.insert_or_assign(layout_id, std::move(b.layout));
        if (b.saved) service->saved_.insert_or_assign(layout_id, std::move(*b.saved));
        else service->saved_.erase(layout_id);
        if (b.recovered) {
          std::lock_guard recovered_lock(service->recovered_mutex_);
          service->recovered_.insert(layout_id);
        }
      }
      g.unlock();
      co_return std::unexpected(
          ToolErrorInfo(ToolErrorCode::internal, "could not store layout: " + written.error().to_string()));
    }
    // Published before the lock is released; otherwise the next change could announce its revision
    // first.
    service->announce(std::move(c));
    g.unlock();
    co_return Answer<void>{};
  };
  // Passing the guard on keeps the edit lock held without a gap from the change in memory to the
  // end of the commit.
  auto task = async::spawn(options_.executor, task_body(self, std::move(commit), std::move(before), std::move(guard)),
                           "layout commit");
  auto ended = co_await task.join();
  // Two levels of failure: the outer one means the task itself did not finish normally, the inner
  // one is the commit's own answer, such as a failed write.
  if (!ended) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, ended.error().message));
  if (!*ended) co_return std::unexpected(std::move(*ended).error());
  co_return committed;
}

void LayoutService::announce(Commit c) {
  // Braced members are initialised left to right, so id and revision are read before the layout is
  // moved out in the last one.
  protocol::LayoutEvent event{c.layout.id, c.layout.revision, std::move(c.reason), std::move(c.origin),
                              std::move(c.tile_id), std::move(c.layout)};
  // Without a bus the change is still committed, just not announced. The key uses the event's id
  // because the layout in `c` has been moved from.
  if (options_.bus) options_.bus->publish_value(kLayoutTopic, host::EventKey::Layout{event.layout_id}, event);
}

}  // namespace corvane::runtime::layout
