/*
 * Turns a setup on this desk (an indicator, a template or a workspace) into an uploaded share, and
 * turns a pasted link back into something stored here. Packing finds the item, loads the custom
 * indicators it refers to, fits the result to a size and uploads it. Opening and adding both go
 * through the same link check, download and setup reader, so a link refused for a preview is
 * refused for adding too. Adding first resolves the link's custom code to indicator ids on this
 * desk, then converts layers, then writes to a chart, the template store or a new workspace. That
 * order matters because stored layers hold desk ids, while a link's layers hold positions in the
 * link's own code list.
 */
#include "runtime/share/desk.hpp"

#include <algorithm>
#include <set>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "indicators/service/indicator_service.hpp"
#include "protocol/layout_tools.hpp"
#include "runtime/chart_stores/chart_store_documents.hpp"
#include "runtime/chart_stores/chart_stores.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/chart/chart_tools.hpp"
#include "runtime/layout/desk/dock_tiles.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/layout/workspace_module.hpp"
#include "runtime/layout/workspaces/workspace_creation.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/share/setup_pack.hpp"
#include "runtime/share/share_text.hpp"

namespace corvane::runtime::share {

namespace asio = boost::asio;
namespace json = core::json;
using host::ToolErrorCode;
using host::ToolErrorInfo;
using json::Value;

namespace {

constexpr std::string_view kModuleTarget = "corvane_runtime::modules::share";
// A share id has exactly this many characters; read_share_link refuses a shorter or longer one
// before any request is made.
constexpr std::size_t kShareIdChars = 12;
constexpr std::string_view kAddedNote = "Added from a shared link";
constexpr std::string_view kNotAdded = "That couldn\u2019t be added. Try again.";
constexpr std::string_view kTooLarge = "That is too large to share.";
constexpr std::string_view kCannotShare = "That can\u2019t be shared.";
constexpr std::string_view kIndicatorGone = "That indicator is gone.";

// Retryable is off unless asked for, so a call site opts in where trying again could succeed.
ToolErrorInfo error(ToolErrorCode code, std::string_view message, bool retryable = false) {
  return ToolErrorInfo(code, std::string(message)).with_retryable(retryable);
}

// Compares ranges instead of calling std::isalnum, whose answer depends on the locale and which is
// undefined for negative char values.
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// ---- Links ----

std::expected<ShareLinkRef, ToolErrorInfo> read_share_link(const std::optional<std::string>& base_url,
                                                           std::string_view pasted) {
  // Without a base address there is nothing to compare a link with, so this is reported as
  // unavailable and not as a bad link.
  if (!base_url)
    return std::unexpected(error(ToolErrorCode::unavailable, "This Corvane can\u2019t open shared links.", true));
  std::string_view link = core::trim_unicode_space(pasted);
  // The fragment and then the query are cut off; when the mark is absent, find gives npos and
  // substr keeps the whole text.
  link = link.substr(0, link.find('#'));
  link = link.substr(0, link.find('?'));
  // One closing slash is forgiven. A second would stay in the id part, make it 13 characters and
  // have the link refused below.
  if (link.ends_with('/')) link.remove_suffix(1);
  const auto link_split = link.find("://");
  if (link_split == std::string_view::npos) return std::unexpected(not_a_share());

  // The configured base loses all its closing slashes, so that joining "/s/" to it further down
  // does not double one.
  std::string_view base = core::trim_unicode_space(*base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  const auto base_split = base.find("://");
  if (base_split == std::string_view::npos) return std::unexpected(not_a_share());
  const std::string_view base_rest = base.substr(base_split + 3);
  const auto base_slash = base_rest.find('/');
  const std::string_view base_host = base_rest.substr(0, base_slash);
  // The npos case needs its own branch: npos + 1 wraps to 0, and the host would then be taken for
  // the path.
  const std::string_view base_path = base_slash == std::string_view::npos ? "" : base_rest.substr(base_slash + 1);

  const std::string_view rest = link.substr(link_split + 3);
  const auto slash = rest.find('/');
  // No slash after the host means there is no path, hence no id; the slash + 1 below relies on
  // this check.
  if (slash == std::string_view::npos) return std::unexpected(not_a_share());
  // Scheme and host are compared without regard to ASCII case, the path below with it. A port is
  // part of the host text, so it has to match as well.
  if (!core::equals_ascii_ci(link.substr(0, link_split), base.substr(0, base_split)) ||
      !core::equals_ascii_ci(rest.substr(0, slash), base_host))
    return std::unexpected(not_a_share());
  // A base path of "app" gives the prefix "app/s/", so the path "app/s/Ab12Cd34Ef56" leaves the id
  // "Ab12Cd34Ef56". A base without a path gives "s/".
  const std::string prefix = base_path.empty() ? "s/" : std::string(base_path) + "/s/";
  std::string_view path = rest.substr(slash + 1);
  if (!path.starts_with(prefix)) return std::unexpected(not_a_share());
  path.remove_prefix(prefix.size());
  // With the exact length and letters and digits alone, what remains cannot hold another slash or
  // an escape sequence.
  if (path.size() != kShareIdChars || !std::all_of(path.begin(), path.end(), ascii_alnum))
    return std::unexpected(not_a_share());
  // The address is rebuilt from the configured base, so the pasted spelling of the host, the query
  // and the fragment do not travel further.
  return ShareLinkRef{std::string(path), std::string(base) + "/s/" + std::string(path)};
}

// Shared by open and add_from_link: checks the link locally, downloads by id alone, then parses
// the setup according to the kind the answer states. A failed download goes through
// share_open_error, a setup that cannot be read through link_refused.
asio::awaitable<std::expected<FetchedShare, ToolErrorInfo>> ShareDesk::fetch_setup(std::string pasted) {
  auto cloud = parts_.cloud;
  auto link = read_share_link(cloud->base_url(), pasted);
  if (!link) co_return std::unexpected(std::move(link.error()));
  auto answer = co_await cloud->fetch_setup(link->id);
  if (!answer) co_return std::unexpected(share_open_error(answer.error()));
  // The kind and the setup are read here before the kind is moved into the result below.
  auto setup = read_setup(answer->kind, answer->setup);
  if (!setup) co_return std::unexpected(link_refused(setup.error()));
  co_return FetchedShare{std::move(link->id), std::move(link->url), std::move(answer->kind),
                         std::move(answer->title), std::move(answer->display), std::move(*setup)};
}

// Builds the preview without storing anything on this desk. The display text comes with the
// download, but its code list is replaced by the one in the setup, which is what add_from_link
// would use.
asio::awaitable<std::expected<SharedItem, ToolErrorInfo>> ShareDesk::open(ShareOpenInput input) {
  auto fetched = co_await fetch_setup(std::move(input.url));
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  auto display = json::from_value<SetupDisplay>(fetched->display);
  if (!display) co_return std::unexpected(link_refused(display.error().to_string()));
  // The code shown is the link's own, entry for entry, whatever the display claims.
  display->code.clear();
  for (const auto& custom : setup_customs(fetched->setup)) display->code.push_back({custom.name, custom.code});
  co_return SharedItem{std::move(fetched->id), std::move(fetched->url), std::move(fetched->kind),
                       ellipsize_utf16(fetched->title, kChartTitleUnits), std::move(*display)};
}

// ---- Packing ----

namespace {

// The layer of `layer_id` on the chart, or the answer that ends the call.
std::expected<protocol::ChartLayer, ToolErrorInfo> find_shared_layer(const layout::LayoutService& layouts,
                                                                      const ShareIndicatorInput& input) {
  // A missing layout and a missing tile get the same message, since for the user both mean that
  // the chart is no longer there.
  auto layout = layouts.get_layout(input.layout_id);
  if (!layout) return std::unexpected(error(ToolErrorCode::not_found, "That chart is gone."));
  auto chart = layout->charts.find(input.tile_id);
  if (chart == layout->charts.end()) return std::unexpected(error(ToolErrorCode::not_found, "That chart is gone."));
  for (const auto& layer : chart->second.layers)
    if (layer.id == input.layer_id) return layer;
  return std::unexpected(error(ToolErrorCode::not_found, kIndicatorGone));
}

std::expected<protocol::ChartTemplate, ToolErrorInfo> find_shared_template(const protocol::ChartTemplates& doc,
                                                                            std::string_view id) {
  // An id match anywhere in the list wins over a name match, so a template whose name equals
  // another one's id does not hide it. The built-in is tried last, so a stored template with the
  // id or name "order-flow" takes precedence.
  for (const auto& t : doc.templates)
    if (t.id == id) return t;
  for (const auto& t : doc.templates)
    if (core::names_equal(t.name, id)) return t;
  if (id == "order-flow") return protocol::builtin_order_flow_template();
  return std::unexpected(error(ToolErrorCode::not_found, "That template is gone."));
}

// What the input names, found on this desk, before any custom indicator is read.
struct Found {
  std::string kind;  // the share's kind
  // Of layer, template_, layout and custom_id, find_shared fills exactly one; pack_setup chooses
  // its packer by testing which is set.
  std::optional<protocol::ChartLayer> layer;
  std::optional<protocol::ChartTemplate> template_;
  std::optional<protocol::Layout> layout;
  std::optional<std::string> custom_id;
  // The custom indicators to load before packing. The first part is the id; the second is handed
  // to the service as it is and is empty when an indicator is shared by id alone.
  std::vector<CustomRef> refs;
};

// Runs without suspending and returns copies, so the waits that follow in pack_setup work on one
// fixed picture of the item even if the desk changes meanwhile.
std::expected<Found, ToolErrorInfo> find_shared(const ShareSetupInput& input, const layout::LayoutService& layouts,
                                                const chart_stores::ChartTemplateStore& templates) {
  Found found;
  if (const auto* indicator = std::get_if<ShareIndicatorInput>(&input)) {
    auto layer = find_shared_layer(layouts, *indicator);
    if (!layer) return std::unexpected(std::move(layer.error()));
    // A stored kind is text; one that does not map to a known layer kind is refused here, before
    // anything is loaded.
    auto kind = protocol::layer_kind_from_id(layer->kind);
    if (!kind) return std::unexpected(error(ToolErrorCode::invalid_input, kCannotShare));
    // Other kinds carry no custom code. A custom layer whose params yield no reference goes on
    // with an empty list, and the packer decides about it.
    if (*kind == protocol::LayerKind::custom)
      if (auto ref = custom_ref(layer->params)) found.refs.push_back(std::move(*ref));
    found.kind = "indicator";
    found.layer = std::move(*layer);
  } else if (const auto* custom = std::get_if<ShareCustomIndicatorInput>(&input)) {
    found.kind = "indicator";
    found.custom_id = custom->id;
    found.refs.push_back({custom->id, std::nullopt});
  } else if (const auto* t = std::get_if<ShareTemplateInput>(&input)) {
    auto chosen = find_shared_template(templates.read(), t->id);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    found.kind = "template";
    // The references have to be read before the template is moved into the result on the next
    // line; the layout branch keeps the same order.
    found.refs = custom_refs(*chosen);
    found.template_ = std::move(*chosen);
  } else {
    // Reached when the other three alternatives did not match. std::get throws if the variant
    // holds anything else, so a new input type needs its own branch above.
    auto layout = layouts.get_layout(std::get<ShareLayoutInput>(input).layout_id);
    if (!layout) return std::unexpected(error(ToolErrorCode::not_found, "That workspace is gone."));
    found.kind = "layout";
    found.refs = custom_refs(*layout);
    found.layout = std::move(*layout);
  }
  return found;
}

// Loads each distinct reference once. One that cannot be loaded is logged and left out instead of
// ending the call, so callers have to expect missing entries in the map.
asio::awaitable<std::map<CustomRef, LoadedCustom>> collect_custom_indicators(
    std::shared_ptr<indicators::IndicatorService> service, std::vector<CustomRef> refs) {
  std::map<CustomRef, LoadedCustom> loaded;
  for (auto& ref : refs) {
    // The key is the whole reference, so one id with two different second parts is loaded twice
    // and kept as two entries.
    if (loaded.contains(ref)) continue;
    // The id is copied, not moved out of ref, because the intact reference becomes the map key
    // further down.
    std::string id = ref.first;
    auto detail = co_await service->get(std::move(id), ref.second);
    if (!detail || !detail->custom || !detail->code) {
      log(kModuleTarget)->info("a custom indicator is not shared error={}",
                               detail ? std::string("it is not a custom indicator") : detail.error().message);
      continue;
    }
    // The title is copied before the spec is moved from; braces guarantee this left to right
    // evaluation, which parentheses would not.
    LoadedCustom custom{detail->custom->spec.title, std::move(*detail->code), std::move(detail->custom->spec)};
    loaded.emplace(std::move(ref), std::move(custom));
  }
  co_return loaded;
}

}  // namespace

// Gathers the inputs the packers need (account words and loaded custom code), packs the one item
// found, then derives the title and display from the packed form, so they describe what is
// uploaded and not the item on the desk.
asio::awaitable<std::expected<ShareLink, ToolErrorInfo>> ShareDesk::pack_setup(ShareSetupInput input) {
  auto cloud = parts_.cloud;
  // Checked before anything is read, so a signed-out user gets that answer even when the item is
  // gone as well.
  if (!cloud->signed_in()) co_return std::unexpected(signed_out_error());
  PackContext context;
  if (auto accounts_source = parts_.accounts) {
    auto accounts = co_await accounts_source->accounts();
    if (accounts) context.account_ids = share_account_words(*accounts);
  }
  auto found = find_shared(input, *parts_.layouts, *parts_.templates);
  if (!found) co_return std::unexpected(std::move(found.error()));
  context.loaded = co_await collect_custom_indicators(parts_.indicators, found->refs);

  std::optional<PackedSetup> packed;
  if (found->layer) {
    packed = pack_indicator_setup(context, found->layer->kind, found->layer->params);
    if (!packed) co_return std::unexpected(error(ToolErrorCode::invalid_input, kCannotShare));
  } else if (found->custom_id) {
    // One reference was asked for, so an empty map means that this very indicator could not be
    // loaded.
    if (context.loaded.empty()) co_return std::unexpected(error(ToolErrorCode::not_found, kIndicatorGone));
    // A custom indicator shared by itself sits on no chart, so params for a layer are made up
    // here: its id under "indicator", the same key convert_layer fills when the link is added.
    Value params = Value::object();
    params["indicator"] = *found->custom_id;
    packed = pack_indicator_setup(context, "custom", params);
    if (!packed) co_return std::unexpected(error(ToolErrorCode::invalid_input, kTooLarge));
  } else if (found->template_) {
    packed = pack_template_setup(context, *found->template_);
  } else {
    packed = pack_layout_setup(context, *found->layout);
  }

  const std::string title = ellipsize_utf16(setup_display(*packed).name, kChartTitleUnits);
  // No result means the setup cannot be brought within the size limit; the packed setup is written
  // out after this call, not before.
  auto words = fit_setup(*packed, title);
  if (!words) co_return std::unexpected(error(ToolErrorCode::invalid_input, kTooLarge));
  // Failing to write out a display or setup that was built here is not the user's doing, hence
  // internal and not invalid_input.
  auto display = json::write_value(*words);
  if (!display) co_return std::unexpected(error(ToolErrorCode::internal, display.error().to_string()));
  auto setup = json::write_value(packed->setup);
  if (!setup) co_return std::unexpected(error(ToolErrorCode::internal, setup.error().to_string()));
  cloud::ShareUpload upload{title, cloud::SetupShare{found->kind, std::move(*display), std::move(*setup)}};
  auto made = co_await share_upload(cloud, std::move(upload));
  if (!made) co_return std::unexpected(std::move(made.error()));
  log(kModuleTarget)->info("setup shared share={} kind={}", made->id, found->kind);
  co_return share_link(std::move(*made));
}

// ---- Adding ----

namespace {

// A refusal of a chart step, mapped to what the user is told.
ToolErrorInfo chart_error(const ToolErrorInfo& failure) {
  // The original message is kept in the log alone, because the user gets one of the fixed
  // sentences below. Codes other than not_found and unsupported become a retryable unavailable.
  log(kModuleTarget)->info("a shared setup could not go on the chart error={}", failure.message);
  if (failure.code == ToolErrorCode::not_found) return error(ToolErrorCode::not_found, "That chart is gone.");
  if (failure.code == ToolErrorCode::unsupported)
    return error(ToolErrorCode::unsupported, "This chart can\u2019t draw that indicator.");
  return error(ToolErrorCode::unavailable, kNotAdded, true);
}

// Flattens the three setup forms so the caller can scan layers without knowing the form. The
// pointers lead into the given setup, which must outlive them and stay unchanged.
std::vector<const PortableLayer*> referencing_layers(const PortableSetup& setup) {
  std::vector<const PortableLayer*> out;
  if (const auto* s = std::get_if<IndicatorSetup>(&setup)) out.push_back(&s->layer);
  if (const auto* s = std::get_if<TemplateSetup>(&setup))
    for (const auto& layer : s->layers) out.push_back(&layer);
  if (const auto* s = std::get_if<LayoutSetup>(&setup))
    for (const auto& chart : s->charts)
      for (const auto& layer : chart.layers) out.push_back(&layer);
  return out;
}

// The id of a custom indicator of this desk with exactly this name and code, made when
// none is there yet.
asio::awaitable<std::expected<std::string, ToolErrorInfo>> resolve_custom(
    std::shared_ptr<indicators::IndicatorService> service, const PortableCustom& entry, core::Origin origin,
    core::Timestamp now) {
  auto snapshot = service->custom_list();
  // Sorted by id so that, when several indicators have the same name and code, the choice does not
  // depend on the order of the list.
  std::sort(snapshot.begin(), snapshot.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (const auto& indicator : snapshot) {
    // The title is already in the snapshot, so comparing it first saves reading the code of
    // indicators that cannot match.
    if (indicator.spec.title != entry.name) continue;
    std::string id = indicator.id;
    auto current = co_await service->custom_version(std::move(id), std::nullopt);
    // A failed read counts as no match, and the search goes on; at worst a new indicator is
    // created.
    if (current && current->code == entry.code) co_return indicator.id;
  }
  indicators::CreateCustomInput create{entry.code, std::string(kAddedNote)};
  auto created = co_await service->create_custom(std::move(create), std::move(origin), now);
  if (!created) {
    log(kModuleTarget)->info("a shared custom indicator did not load error={}", created.error().message);
    co_return std::unexpected(error(ToolErrorCode::invalid_input, "That indicator\u2019s code doesn\u2019t run here."));
  }
  if (!created->custom || created->custom->id.empty())
    co_return std::unexpected(error(ToolErrorCode::internal, "a created custom indicator has no id"));
  co_return created->custom->id;
}

// A link's layer as this desk stores it: its custom reference replaced by the resolved
// id, its params read by its kind.
asio::awaitable<std::expected<PortableLayer, ToolErrorInfo>> convert_layer(
    const layout::LayoutService& layouts, PortableLayer layer, const std::vector<std::optional<std::string>>& resolved) {
  // The number is an index into the link's code list: with two entries, number 1 takes resolved[1]
  // and number 2 is refused. Params must be an object before a key is set in them.
  if (auto n = layer.custom_number()) {
    if (*n >= resolved.size() || !resolved[*n] || !layer.params.is_object())
      co_return std::unexpected(link_refused("a custom indicator is missing"));
    layer.params["indicator"] = *resolved[*n];
  }
  // Runs after the id is put in, so the reader for the kind sees an id of this desk and not the
  // link's number.
  auto params = co_await layouts.read_layer_params(layer.kind, std::move(layer.params));
  if (!params) co_return std::unexpected(link_refused(params.error()));
  layer.params = std::move(*params);
  co_return layer;
}

// `{kind}-{n}` with the smallest n from 1 not among `taken`.
std::string free_layer_id(protocol::LayerKind kind, const std::set<std::string>& taken) {
  // Ends because taken is finite. With "k-1" and "k-3" taken, the result is "k-2", so gaps are
  // filled first.
  for (std::size_t n = 1;; ++n) {
    std::string id = std::string(protocol::id(kind)) + "-" + std::to_string(n);
    if (!taken.contains(id)) return id;
  }
}

}  // namespace

// Resolves custom code first, then takes one of three paths by the setup's form: add a layer to a
// chart, save a template and optionally apply it, or save a new workspace. Each path returns its
// own output type.
asio::awaitable<std::expected<ShareAddOutput, ToolErrorInfo>> ShareDesk::add_from_link(ShareAddInput input,
                                                                                       core::Origin origin) {
  auto layouts = parts_.layouts;
  auto indicators = parts_.indicators;
  auto templates = parts_.templates;
  auto fetched = co_await fetch_setup(input.url);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  // A reference into fetched, which lives in this coroutine's frame, so it stays valid across the
  // waits below.
  const PortableSetup& setup = fetched->setup;
  const auto& customs = setup_customs(setup);

  // A set, so code used by several layers is resolved once; code that no layer names is not
  // created on this desk.
  std::set<std::uint64_t> named;
  for (const auto* layer : referencing_layers(setup))
    if (auto n = layer->custom_number()) named.insert(*n);
  // Has one slot per entry of the link's code list, so layer numbers can index it directly; a slot
  // no layer names stays empty.
  std::vector<std::optional<std::string>> resolved(customs.size());
  for (std::uint64_t n : named) {
    if (n >= customs.size()) co_return std::unexpected(link_refused("a layer names code the link does not bring"));
    auto id = co_await resolve_custom(indicators, customs[n], origin, layouts->utc_now());
    if (!id) co_return std::unexpected(std::move(id.error()));
    resolved[n] = std::move(*id);
  }

  if (const auto* indicator = std::get_if<IndicatorSetup>(&setup)) {
    auto layer = co_await convert_layer(*layouts, indicator->layer, resolved);
    if (!layer) co_return std::unexpected(std::move(layer.error()));
    protocol::ChartAddLayerInput add{input.tile_id, input.layout_id, layer->kind, std::move(layer->params),
                                     std::nullopt};
    layout::NewLayerParams no_defaults;  // the link's params as they are
    auto added = co_await layout::add_layer(layouts, std::move(add), origin, std::move(no_defaults));
    if (!added) co_return std::unexpected(chart_error(added.error()));
    co_return AddedIndicator{std::move(*added)};
  }

  if (const auto* shared = std::get_if<TemplateSetup>(&setup)) {
    auto name = protocol::check_template_name(shared->name);
    if (!name) co_return std::unexpected(ToolErrorInfo::invalid_input(std::move(name.error())));
    // Id and name stay empty for now; they depend on the templates already stored and are chosen
    // under the lock.
    protocol::ChartTemplate made{{}, {}, shared->chart_type, {}};
    for (const auto& portable : shared->layers) {
      auto layer = co_await convert_layer(*layouts, portable, resolved);
      if (!layer) co_return std::unexpected(std::move(layer.error()));
      made.layers.push_back({std::string(protocol::id(layer->kind)), std::move(layer->params), layer->visible});
    }
    AddedTemplate out;
    {
      // Held from the read to the write, so another holder of this lock cannot pick the same name
      // or have its template overwritten by this older copy. The scope ends before the chart is
      // touched.
      auto guard = co_await templates->lock().lock();
      protocol::ChartTemplates doc = templates->read();
      if (doc.templates.size() >= protocol::kMaxChartTemplates)
        co_return std::unexpected(error(ToolErrorCode::invalid_input, "You have 100 templates. Delete one first."));
      std::vector<std::string> names;
      for (const auto& t : doc.templates) names.push_back(t.name);
      made.name = chart_stores::unique_name(*name, names, protocol::kMaxTemplateNameChars);
      // Made from the final name, so it has to come after the name has been made unique.
      made.id = protocol::unique_template_id(made.name, doc.templates);
      doc.templates.push_back(made);
      auto written = co_await templates->write(doc, origin);
      if (!written) co_return std::unexpected(std::move(written.error()));
      out.templates = templates->read();
      out.template_id = made.id;
    }
    // Without a tile the template is just saved, and the output's applied part stays unset.
    if (!input.tile_id) co_return out;
    auto chart = layouts->chart_with_drawings(input.layout_id, input.tile_id);
    if (!chart) co_return std::unexpected(chart_error(chart.error()));
    const std::string instrument = chart->chart.instrument.str();
    // The check depends on the kind and the instrument alone, so five layers of one kind ask once.
    // A kind that is not known is skipped here.
    std::vector<protocol::LayerKind> seen;
    for (const auto& layer : made.layers) {
      auto kind = protocol::layer_kind_from_id(layer.kind);
      if (!kind || std::find(seen.begin(), seen.end(), *kind) != seen.end()) continue;
      seen.push_back(*kind);
      auto why = co_await layouts->check_layer_kind(*kind, instrument);
      if (!why) co_return std::unexpected(chart_error(why.error()));
      // Two levels: the outer result says whether the check could be made, the inner text is the
      // reason this chart cannot draw the kind. An empty inner value means it can.
      if (*why)
        co_return std::unexpected(
            chart_error(error(ToolErrorCode::unsupported, "template " + made.name + ": " + **why)));
    }
    const std::string tile = chart->tile_id;
    // Captures copies and looks the tile up again in the working layout, because the chart read
    // earlier may have been removed during the waits. An error returned here is the edit's
    // refusal, which chart_error then maps for the user.
    auto change = [made, tile](layout::Layout& working) -> layout::Answer<void> {
      auto it = working.charts.find(tile);
      if (it == working.charts.end()) return std::unexpected(error(ToolErrorCode::not_found, "no chart tile " + tile));
      auto applied = protocol::apply_template_to_chart(it->second, made, protocol::OverlayNamespace::user, std::nullopt);
      if (!applied) return std::unexpected(error(ToolErrorCode::invalid_input, applied.error()));
      return {};
    };
    layout::Edit edit{chart->layout_id, "chart.apply_template", origin, input.tile_id, change, {}};
    auto committed = co_await layouts->edit(std::move(edit));
    if (!committed) co_return std::unexpected(chart_error(committed.error()));
    // Taken from the committed layout, so the answer shows the chart after the edit and not the
    // copy read before it.
    auto applied = layout::chart_by_id(*committed, tile);
    if (!applied) co_return std::unexpected(chart_error(applied.error()));
    out.applied = std::move(*applied);
    co_return out;
  }

  const auto& shared = std::get<LayoutSetup>(setup);
  const auto existing = layouts->ids_and_names();
  // Nanoseconds become milliseconds, so 1,500,000,000 gives 1,500; a clock before the epoch counts
  // as 0.
  const std::string id = layout::new_workspace_id(std::max<std::int64_t>(layouts->utc_now().ns / 1'000'000, 0),
                                                  existing.ids);
  std::map<std::string, protocol::ChartState> charts;
  for (const auto& portable : shared.charts) {
    protocol::ChartState chart;
    // Starts empty for each chart: layer ids have to differ within one chart, and two charts may
    // both have a first layer with the same id.
    std::set<std::string> taken;
    for (const auto& layer : portable.layers) {
      auto converted = co_await convert_layer(*layouts, layer, resolved);
      if (!converted) co_return std::unexpected(std::move(converted.error()));
      protocol::ChartLayer placed;
      placed.id = free_layer_id(converted->kind, taken);
      taken.insert(placed.id);
      placed.kind = std::string(protocol::id(converted->kind));
      placed.params = std::move(converted->params);
      placed.visible = converted->visible;
      chart.layers.push_back(std::move(placed));
    }
    // An instrument this desk cannot resolve does not stop the add; that chart opens on the desk's
    // own instrument, and the call fails when there is none either.
    auto instrument = co_await layouts->resolve_instrument(portable.instrument);
    if (instrument) {
      chart.instrument = std::move(*instrument);
    } else {
      log(kModuleTarget)->info("a shared chart opens on this desk's instrument instrument={}", portable.instrument);
      auto desk = layouts->desk_instrument();
      if (!desk)
        co_return std::unexpected(
            error(ToolErrorCode::unavailable, "That workspace\u2019s charts can\u2019t open here.", true));
      chart.instrument = std::move(*desk);
    }
    chart.tile_id = portable.tile_id;
    chart.title = portable.title.value_or("");
    chart.timeframe = portable.timeframe;
    chart.chart_type = portable.chart_type;
    chart.hours = portable.hours;
    chart.link_group = portable.link_group;
    // If two shared charts carry the same tile id, the later one replaces the earlier.
    charts.insert_or_assign(portable.tile_id, std::move(chart));
  }
  protocol::LayoutSaveInput save;
  save.layout_id = id;
  save.name = chart_stores::unique_name(shared.name, existing.names, kWorkspaceNameUnits);
  // The dock layout refers to its workspace by id, so it is rewritten to the new one; a link
  // without a dock passes an empty value.
  save.dock = layout::rebind_dock_layout_id(shared.dock.value_or(Value()), id);
  save.active_chart_id = shared.active_chart_id;
  save.charts = std::move(charts);
  auto saved = co_await layout::save_layout(layouts, std::move(save), origin);
  if (!saved) {
    log(kModuleTarget)->warn("a shared workspace could not be saved error={}", saved.error().message);
    co_return std::unexpected(error(ToolErrorCode::unavailable, kNotAdded, true));
  }
  // Read back after saving, so the answer is the workspace as the desk now holds it and not the
  // save request.
  auto layout = layouts->get_layout(id);
  if (!layout) co_return std::unexpected(error(ToolErrorCode::unavailable, kNotAdded, true));
  co_return AddedLayout{std::move(*layout)};
}

}  // namespace corvane::runtime::share
