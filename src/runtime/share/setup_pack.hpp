#pragma once
// Packing a setup from this desk: one indicator of a chart, one chart template or one
// workspace becomes a PortableSetup by its settings only, every text redacted with the
// user's account words, every custom indicator's source carried inside (at most 8, each at
// most 100,000 UTF-16 units once scrubbed), and the whole kept within the size of a share.
// What is left out is left out without a word: layers of unknown kinds, `sessions` layers,
// layers of custom indicators that did not load, are too long or come ninth, an analyst's
// or an agent's layers, and everything of a workspace outside its charts and its dock's
// allow-list. Pure functions over values the caller owns, safe from any thread.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/layout.hpp"
#include "protocol/templates.hpp"
#include "runtime/share/setup.hpp"
#include "runtime/share/setup_words.hpp"

namespace corvane::runtime::share {

inline constexpr std::size_t kShareBytes = 512'000;

// A custom indicator as a layer names it: its id and, when pinned, its saved version.
using CustomRef = std::pair<std::string, std::optional<std::uint32_t>>;

// A custom indicator read for packing: its name, its code and its declaration.
struct LoadedCustom {
  std::string name;
  std::string code;
  protocol::IndicatorSpec spec;
};

// One call's packing: the account words redaction takes, the custom indicators loaded
// before packing, and the `custom` list being built with its declarations.
struct PackContext {
  std::vector<std::string> account_ids;
  std::map<CustomRef, LoadedCustom> loaded;
  std::vector<PortableCustom> custom;
  std::vector<protocol::IndicatorSpec> specs;
  std::map<CustomRef, std::size_t> positions;
};

// The reference of a custom layer's params; none when they do not name one.
std::optional<CustomRef> custom_ref(const core::json::Value& params);
// The custom references of a template's layers, of a workspace's user layers.
std::vector<CustomRef> custom_refs(const protocol::ChartTemplate& t);
std::vector<CustomRef> custom_refs(const protocol::Layout& layout);
// Whether a chart layer was added by the user (not an agent, not an analyst session).
bool user_layer(const protocol::ChartLayer& layer);

// One layer as a setup carries it, or none when it does not pack.
std::optional<PortableLayer> portable_layer(PackContext& context, std::string_view kind,
                                            const core::json::Value& params, bool visible);

// The setup of one indicator (always visible); none when its layer does not pack.
std::optional<PackedSetup> pack_indicator_setup(PackContext& context, std::string_view kind,
                                                const core::json::Value& params);
PackedSetup pack_template_setup(PackContext& context, const protocol::ChartTemplate& t);
PackedSetup pack_layout_setup(PackContext& context, const protocol::Layout& layout);

// The words of the setup once it fits in `limit` bytes (its words, its setup and its
// title, measured as written, and 64): a template or a workspace loses its custom
// indicators from the last, each with the layers naming it, then a workspace its dock.
// None when it still does not fit.
std::optional<SetupDisplay> fit_setup(PackedSetup& packed, std::string_view title, std::size_t limit = kShareBytes);

// The measured size of a share of these words and this setup.
std::size_t measured_setup_size(const SetupDisplay& words, const PortableSetup& setup, std::string_view title);

}  // namespace corvane::runtime::share
