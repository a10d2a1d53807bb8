/*
 * Carries out window operations, named by an identifier, on a WindowHost and returns a JSON result
 * or an error text. Opening a tile window and listing windows or monitors come first, as they need
 * no existing target window. Other names are looked up in two tables, and one in neither gives
 * none before the host is asked for anything. The target label must then be among the host's
 * windows. Arguments are read and checked before the host is told to change anything, so a refused
 * operation leaves the windows as they were.
 */
#include "desktop/shell/window_operations.hpp"

#include <algorithm>
#include <cmath>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "desktop/shell/command_args.hpp"

namespace corvane::desktop {
namespace {

namespace json = core::json;

// Used both to check a label and to build one, so what tile_window_label returns passes
// is_tile_label. The ranges are spelled out to keep the test to ASCII whatever the locale.
bool tile_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

constexpr std::string_view kTilePrefix = "tile-";

bool is_tile_label(std::string_view label) {
  return label.starts_with(kTilePrefix) && std::all_of(label.begin() + kTilePrefix.size(), label.end(), tile_id_char);
}

// `url` against the calling page; none when it leaves the page's origin, since a tile
// window shows the interface of the window that opened it.
std::optional<std::string> tile_page(std::string_view page, std::string_view url) {
  auto base = boost::urls::parse_absolute_uri(page);
  auto ref = boost::urls::parse_uri_reference(url);
  if (!base || !ref) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(*base, *ref, out)) return std::nullopt;
  // The comparison follows the resolving because a reference can change the host without naming a
  // scheme: "//other/x" takes only the scheme from the page.
  if (out.scheme() != base->scheme() || out.encoded_host() != base->encoded_host() || out.port() != base->port())
    return std::nullopt;
  return std::string(out.buffer());
}

// Only reads and checks; the caller opens the window when this succeeds. Options of the wrong type
// are reported before a URL outside the origin, and that before a size out of range.
std::expected<TileWindowOptions, std::string> read_tile_options(const Args& args, std::string_view page,
                                                                WindowHost& host) {
  auto options = args.object("options");
  if (!options) return std::unexpected(options.error());
  TileWindowOptions out;
  auto label = options->string("label");
  if (!label) return std::unexpected(label.error());
  out.label = std::move(*label);
  if (!is_tile_label(out.label))
    return std::unexpected(fmt::format(
        "the window label {} is not \"tile-\" and a tile id of letters, digits, \"-\", \"/\", \":\" and \"_\"",
        out.label));
  // open_tile_window requires a label that no window has, and this check keeps that rule.
  const auto labels = host.window_labels();
  if (std::find(labels.begin(), labels.end(), out.label) != labels.end())
    return std::unexpected(fmt::format("a window labelled {} already exists", out.label));
  auto url = options->optional_string("url");
  if (!url) return std::unexpected(url.error());
  auto title = options->optional_string("title");
  if (!title) return std::unexpected(title.error());
  // Gathered first and judged below, since sizes and positions follow different rules.
  std::optional<double> numbers[4];  // width, height, x, y
  const std::string_view number_keys[4] = {"width", "height", "x", "y"};
  for (int i = 0; i < 4; ++i) {
    auto n = options->optional_number(number_keys[i]);
    if (!n) return std::unexpected(n.error());
    numbers[i] = *n;
  }
  auto visible = options->optional_boolean("visible");
  if (!visible) return std::unexpected(visible.error());
  auto decorations = options->optional_boolean("decorations");
  if (!decorations) return std::unexpected(decorations.error());
  // An absent URL means "index.html", resolved against the calling page like a given one.
  auto resolved = tile_page(page, url->value_or("index.html"));
  if (!resolved) return std::unexpected(fmt::format("a tile window shows only this interface's own pages, not {}",
                                                    url->value_or("index.html")));
  out.url = std::move(*resolved);
  out.title = title->value_or("");
  // A size the toolkit cannot make is refused; a position is taken only with both
  // coordinates, as the window is placed by both.
  for (int i = 0; i < 2; ++i) {
    // An absent size keeps the default of TileWindowOptions, 640 by 900.
    if (!numbers[i]) continue;
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(*numbers[i] >= 1 && *numbers[i] <= 100000))
      return std::unexpected(fmt::format("invalid args `{}` for command `create_webview_window`: {} is out of range",
                                         number_keys[i], *numbers[i]));
    (i == 0 ? out.width : out.height) = *numbers[i];
  }
  // Unlike a bad size, a lone coordinate or one beyond a million either way is no error: both x
  // and y stay unset.
  if (numbers[2] && numbers[3] && std::abs(*numbers[2]) <= 1e6 && std::abs(*numbers[3]) <= 1e6) {
    out.x = numbers[2];
    out.y = numbers[3];
  }
  out.visible = visible->value_or(true);
  out.decorations = decorations->value_or(true);
  return out;
}

json::Value point(std::int32_t x, std::int32_t y) {
  json::Object o;
  o["x"] = json::Value(static_cast<std::int64_t>(x));
  o["y"] = json::Value(static_cast<std::int64_t>(y));
  return json::Value(std::move(o));
}

json::Value size(std::uint32_t w, std::uint32_t h) {
  json::Object o;
  o["width"] = json::Value(static_cast<std::uint64_t>(w));
  o["height"] = json::Value(static_cast<std::uint64_t>(h));
  return json::Value(std::move(o));
}

// [r, g, b] or [r, g, b, a] of 0 to 255, or "#rrggbb" / "#rrggbbaa"; null is none.
std::expected<std::optional<Rgba>, std::string> read_color(const json::Value* v) {
  // A null pointer stands for a missing value. The outer result carries a fault, the inner
  // optional the absence of a colour, which is a valid request.
  if (!v || v->is_null()) return std::optional<Rgba>{};
  auto bad = [] {
    return std::unexpected(std::string(
        "invalid args `value` for command `set_background_color`: expected [r, g, b], [r, g, b, a] or \"#rrggbb\""));
  };
  // Alpha starts at 255, so a colour given without it is opaque.
  std::uint8_t parts[4] = {0, 0, 0, 255};
  if (v->is_array()) {
    const auto& a = v->as_array();
    if (a.size() < 3 || a.size() > 4) return bad();
    for (std::size_t i = 0; i < a.size(); ++i) {
      // The kind is tested before as_uint reads the number; a number held as another kind is
      // refused even if it lies within 0 to 255.
      if (a[i].kind() != json::Kind::unsigned_int || a[i].as_uint() > 255) return bad();
      parts[i] = static_cast<std::uint8_t>(a[i].as_uint());
    }
  } else if (v->is_string()) {
    const std::string& t = v->as_string();
    // The digits are checked here because std::stoul would throw on some bad text and accept a
    // sign or leading space in other.
    if ((t.size() != 7 && t.size() != 9) || t[0] != '#' ||
        t.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      return bad();
    // "#ff8000" has seven characters, so i runs from 0 to 2 and reads the pairs at 1, 3 and 5:
    // 255, 128, 0. With nine characters a fourth pair sets alpha.
    for (std::size_t i = 0; 1 + 2 * i < t.size(); ++i)
      parts[i] = static_cast<std::uint8_t>(std::stoul(t.substr(1 + 2 * i, 2), nullptr, 16));
  } else {
    return bad();
  }
  return std::optional<Rgba>(Rgba{parts[0], parts[1], parts[2], parts[3]});
}

json::Value monitor_json(const NamedMonitor& m) {
  json::Object o;
  o["name"] = json::Value(m.name);
  o["position"] = point(m.area.x, m.area.y);
  o["size"] = size(m.area.width, m.area.height);
  o["scaleFactor"] = json::Value(m.area.scale);
  return json::Value(std::move(o));
}

}  // namespace

std::string tile_window_label(std::string_view tile_id) {
  std::string out(kTilePrefix);
  // The replacement goes byte by byte, so a two-byte UTF-8 letter becomes two underscores.
  // Different ids can meet in one label: "a b" and "a.b" both give "tile-a_b".
  for (char c : tile_id) out += tile_id_char(c) ? c : '_';
  return out;
}

std::optional<CommandResult> run_window_operation(WindowHost& host, std::string_view identifier,
                                                  const WindowCaller& caller, const json::Value& args) {
  // Without a "|" find returns npos, and npos + 1 wraps to 0, so op is then the whole identifier.
  const std::string_view op = identifier.substr(identifier.find('|') + 1);
  const Args read(args, op);
  if (identifier == "plugin:webview|create_webview_window") {
    auto options = read_tile_options(read, caller.page_url, host);
    if (!options) return CommandResult(std::unexpected(options.error()));
    host.open_tile_window(*options);
    return CommandResult(json::Value(nullptr));
  }
  if (identifier == "plugin:window|get_all_windows") {
    json::Value out = json::Value::array();
    for (auto& label : host.window_labels()) out.push_back(json::Value(std::move(label)));
    return CommandResult(std::move(out));
  }
  // The tables below hold bare operation names, so another service's operation of the same name
  // has to be turned away here.
  if (!identifier.starts_with("plugin:window|")) return std::nullopt;
  if (op == "available_monitors") {
    json::Value out = json::Value::array();
    for (const auto& m : host.monitors()) out.push_back(monitor_json(m));
    return CommandResult(std::move(out));
  }

  // These need no value and answer null; a new one takes just a row here and its WindowAction.
  static constexpr std::pair<std::string_view, WindowAction> kActions[] = {
      {"show", WindowAction::show},
      {"set_focus", WindowAction::focus},
      {"minimize", WindowAction::minimize},
      {"unminimize", WindowAction::unminimize},
      {"toggle_maximize", WindowAction::toggle_maximize},
      {"internal_toggle_maximize", WindowAction::toggle_maximize},
      {"start_dragging", WindowAction::start_dragging},
      {"destroy", WindowAction::destroy},
  };
  // Operations with a branch of their own below, setters as well as readers. A name added here
  // without a branch would fall through to the last return and be answered with the window's size.
  static constexpr std::string_view kQueries[] = {"close",        "set_fullscreen", "set_title",   "is_maximized",
                                                  "is_minimized", "is_fullscreen",  "is_focused",  "is_visible",
                                                  "title",        "scale_factor",   "outer_position", "inner_position",
                                                  "outer_size",   "inner_size",     "set_theme",   "set_background_color"};
  const auto action = std::find_if(std::begin(kActions), std::end(kActions), [&](auto& a) { return a.first == op; });
  if (action == std::end(kActions) && std::find(std::begin(kQueries), std::end(kQueries), op) == std::end(kQueries))
    return std::nullopt;

  auto named = read.optional_string("label");
  if (!named) return CommandResult(std::unexpected(named.error()));
  const std::string label = named->value_or(std::string(caller.label));
  // The caller's own label is checked like a named one, so the host is not asked to act on a
  // window it does not list.
  const auto labels = host.window_labels();
  if (std::find(labels.begin(), labels.end(), label) == labels.end())
    return CommandResult(std::unexpected(fmt::format("no window is labelled {}", label)));

  if (action != std::end(kActions)) {
    host.act(label, action->second);
    return CommandResult(json::Value(nullptr));
  }
  if (op == "close") {
    host.close_window(label);
    return CommandResult(json::Value(nullptr));
  }
  if (op == "set_fullscreen") {
    auto on = read.boolean("value");
    if (!on) return CommandResult(std::unexpected(on.error()));
    host.set_fullscreen(label, *on);
    return CommandResult(json::Value(nullptr));
  }
  if (op == "set_title") {
    auto title = read.string("value");
    if (!title) return CommandResult(std::unexpected(title.error()));
    host.set_title(label, *title);
    return CommandResult(json::Value(nullptr));
  }
  if (op == "set_theme") {
    auto theme = read.optional_string("value");
    if (!theme) return CommandResult(std::unexpected(theme.error()));
    // *theme tells whether a value was given and **theme is its text; an absent value passes, and
    // the host gets an empty theme, which means following the system.
    if (*theme && **theme != "light" && **theme != "dark")
      return CommandResult(std::unexpected(fmt::format(
          "invalid args `value` for command `set_theme`: unknown variant `{}`, expected `light` or `dark`", **theme)));
    std::optional<WindowTheme> chosen;
    if (*theme) chosen = **theme == "dark" ? WindowTheme::dark : WindowTheme::light;
    host.set_theme(chosen);
    return CommandResult(json::Value(nullptr));
  }
  if (op == "set_background_color") {
    // Taken from the raw arguments because the value may be an array or a string. A missing key,
    // or arguments that are no object, give a null pointer and so no colour.
    const json::Value* value = args.is_object() ? args.as_object().find("value") : nullptr;
    auto color = read_color(value);
    if (!color) return CommandResult(std::unexpected(color.error()));
    host.set_background_color(label, *color);
    return CommandResult(json::Value(nullptr));
  }
  // The setters have returned by now; what is left are readers, answered from this one set of
  // facts.
  const WindowFacts f = host.facts(label);
  if (op == "is_maximized") return CommandResult(json::Value(f.maximized));
  if (op == "is_minimized") return CommandResult(json::Value(f.minimized));
  if (op == "is_fullscreen") return CommandResult(json::Value(f.fullscreen));
  if (op == "is_focused") return CommandResult(json::Value(f.focused));
  if (op == "is_visible") return CommandResult(json::Value(f.visible));
  if (op == "title") return CommandResult(json::Value(f.title));
  if (op == "scale_factor") return CommandResult(json::Value(f.scale));
  // WindowFacts holds one position and one size, so the outer and inner forms of each give the
  // same answer.
  if (op.ends_with("_position")) return CommandResult(point(f.x, f.y));
  // Only outer_size and inner_size get here, as op was found in kQueries.
  return CommandResult(size(f.width, f.height));
}

}  // namespace corvane::desktop
