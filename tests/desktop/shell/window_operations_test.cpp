// The window operations over scripted windows: opening a tile window (its label, its
// page, one window per label), the operations on the caller's window or a named one,
// their argument faults, and the operations the shell does not carry.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json/json.hpp"
#include "desktop/shell/window_operations.hpp"

namespace corvane::desktop {
namespace {

namespace json = core::json;

// Records what the window operations ask of a host and compares that record with the JSON answer
// of each call. Requests that change a window or the theme are appended to `done` or `opened`;
// queries answer from fixed or settable fields. The fixture's `run` parses the argument text,
// passes it with the caller to run_window_operation and flattens the outcome into one string.
// Opening a window also extends `labels`, from which later calls learn which windows exist. The
// last test needs no host and checks how a label is built from an id.
struct ScriptedHost final : WindowHost {
  std::vector<std::string> labels = {"main"};
  std::vector<TileWindowOptions> opened;
  std::vector<std::string> done;  // "label action" in order
  // Members left out keep their defaults, and the state test expects minimized and fullscreen to
  // read false. Recorded calls such as set_title do not change these facts.
  WindowFacts shown{.maximized = true, .focused = true, .visible = true, .title = "Corvane", .scale = 2,
                    .x = -10, .y = 20, .width = 3200, .height = 2000};

  std::vector<std::string> window_labels() override { return labels; }
  // The label stays in `labels`, so a closed window still counts as existing for later calls in
  // the same test.
  bool close_window(std::string_view label) override {
    done.push_back(std::string(label) + " close");
    return true;
  }
  // Answers true for every label without consulting `shown.focused`.
  std::optional<bool> is_focused(std::string_view) override { return true; }
  void emit(std::string_view, const std::string&) override {}
  void open_tile_window(const TileWindowOptions& o) override {
    opened.push_back(o);
    // Registers the window, so that a second open with this label is refused and get_all_windows
    // lists it.
    labels.push_back(o.label);
  }
  void act(std::string_view label, WindowAction a) override {
    // The action is logged as its enum number, so expectations depend on the values in
    // WindowAction: minimize on tile-7 reads "tile-7 2" and set_focus on main reads "main 1".
    done.push_back(std::string(label) + " " + std::to_string(static_cast<int>(a)));
  }
  void set_fullscreen(std::string_view label, bool on) override {
    done.push_back(std::string(label) + (on ? " fullscreen" : " windowed"));
  }
  void set_title(std::string_view label, const std::string& title) override {
    done.push_back(std::string(label) + " title " + title);
  }
  WindowFacts facts(std::string_view) override { return shown; }
  void set_theme(std::optional<WindowTheme> t) override {
    // An empty optional means following the system. The entry carries no label because the call
    // receives none.
    done.push_back(!t ? "theme system" : *t == WindowTheme::dark ? "theme dark" : "theme light");
  }
  void set_background_color(std::string_view label, std::optional<Rgba> c) override {
    done.push_back(std::string(label) + " background " +
                   (c ? std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b) + "," +
                            std::to_string(c->a)
                      : "default"));
  }
  std::vector<NamedMonitor> monitors() override {
    return {{"HDMI-1", {0, 0, 3840, 2160, 2}}, {"DP-2", {3840, -200, 1920, 1080, 1}}};
  }
};

class WindowOperations : public ::testing::Test {
 protected:
  // The answer as JSON, "error: …", or "none" when the shell does not carry it.
  std::string run(std::string_view op, std::string_view args = "{}", std::string_view from = "main") {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    auto r = run_window_operation(host_, op, {from, page_}, *parsed);
    // The result has two layers: the outer one is empty when the operation is not carried, the
    // inner one holds either a JSON value or an error text.
    if (!r) return "none";
    return *r ? json::print(**r) : "error: " + r->error();
  }
  std::string open(std::string_view options) {
    // The options are spliced in as raw text, so they must already be one complete JSON value.
    return run("plugin:webview|create_webview_window", "{\"options\":" + std::string(options) + "}");
  }
  ScriptedHost host_;
  std::string page_ = "corvane://localhost/";
};

TEST_F(WindowOperations, OpensOneTileWindowPerLabel) {
  EXPECT_EQ(open(R"({"label":"tile-chart-1","url":"index.html?window=chart-1","title":"ES","visible":false,)"
                 R"("decorations":false,"x":100,"y":50,"dragDropEnabled":false})"),
            "null");
  ASSERT_EQ(host_.opened.size(), 1u);
  // Do not use this reference after the last open in this test: it appends to the vector, which
  // may move the elements.
  const auto& o = host_.opened[0];
  EXPECT_EQ(o.url, "corvane://localhost/index.html?window=chart-1");
  EXPECT_EQ(o.title, "ES");
  // The options gave no size, so 640 by 900 is the default.
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 900);
  EXPECT_EQ(o.x, 100);
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.decorations);
  EXPECT_EQ(run("plugin:window|get_all_windows"), R"(["main","tile-chart-1"])");

  EXPECT_EQ(open(R"({"label":"tile-chart-1"})"), "error: a window labelled tile-chart-1 already exists");
  EXPECT_EQ(host_.opened.size(), 1u);

  // A position needs both coordinates; the size is the tile's when it gives one.
  EXPECT_EQ(open(R"({"label":"tile-a/b:c_d","url":"/index.html","width":800.5,"x":5})"), "null");
  // Fractional sizes pass through without rounding.
  EXPECT_EQ(host_.opened[1].width, 800.5);
  EXPECT_EQ(host_.opened[1].x, std::nullopt);
}

TEST_F(WindowOperations, RefusesTileWindowsItCannotOpen) {
  const char* not_tile = "is not \"tile-\" and a tile id of letters, digits, \"-\", \"/\", \":\" and \"_\"";
  struct Case {
    std::string options, error;
  };
  // "tile" lacks the hyphen and "Tile-x" shows that the prefix is case-sensitive.
  // "//example.com/index.html" begins with a slash like the accepted "/index.html", but two
  // slashes name another host.
  const Case cases[] = {
      {R"({"label":"main"})", std::string("error: the window label main ") + not_tile},
      {R"({"label":"tile"})", std::string("error: the window label tile ") + not_tile},
      {R"({"label":"Tile-x"})", std::string("error: the window label Tile-x ") + not_tile},
      {R"({"label":"tile-a b"})", std::string("error: the window label tile-a b ") + not_tile},
      {R"({"label":"tile-x","url":"https://example.com/"})",
       "error: a tile window shows only this interface's own pages, not https://example.com/"},
      {R"({"label":"tile-x","url":"//example.com/index.html"})",
       "error: a tile window shows only this interface's own pages, not //example.com/index.html"},
      {R"({"label":"tile-x","width":"wide"})",
       "error: invalid args `width` for command `create_webview_window`: invalid type: string \"wide\", expected f64"},
      {R"({"label":"tile-x","height":0})",
       "error: invalid args `height` for command `create_webview_window`: 0 is out of range"},
      {R"({"url":"index.html"})",
       "error: invalid args `label` for command `create_webview_window`: command create_webview_window missing "
       "required key label"},
  };
  for (const auto& c : cases) EXPECT_EQ(open(c.options), c.error) << c.options;
  // Calls `run` directly because `open` would add the `options` key whose absence is tested; a
  // label at the top level does not replace it.
  EXPECT_EQ(run("plugin:webview|create_webview_window", R"({"label":"tile-x"})"),
            "error: invalid args `options` for command `create_webview_window`: command create_webview_window "
            "missing required key options");
  // Refusals must come before the host is asked to open anything.
  EXPECT_TRUE(host_.opened.empty());
}

TEST_F(WindowOperations, ActOnTheCallersWindowOrTheNamedOne) {
  host_.labels.push_back("tile-7");
  EXPECT_EQ(run("plugin:window|minimize", "{}", "tile-7"), "null");
  // An explicit label wins over the caller: tile-7 asks, main gets the focus.
  EXPECT_EQ(run("plugin:window|set_focus", R"({"label":"main"})", "tile-7"), "null");
  EXPECT_EQ(run("plugin:window|close", R"({"label":"tile-7"})"), "null");
  EXPECT_EQ(run("plugin:window|set_fullscreen", R"({"value":true})"), "null");
  EXPECT_EQ(run("plugin:window|set_title", R"({"value":"Desk 2"})"), "null");
  // Compares the whole list, so an extra, missing or reordered host call fails too.
  EXPECT_EQ(host_.done, (std::vector<std::string>{"tile-7 2", "main 1", "tile-7 close", "main fullscreen",
                                                  "main title Desk 2"}));

  EXPECT_EQ(run("plugin:window|show", R"({"label":"tile-8"})"), "error: no window is labelled tile-8");
  EXPECT_EQ(run("plugin:window|set_title", "{}"),
            "error: invalid args `value` for command `set_title`: command set_title missing required key value");
  EXPECT_EQ(run("plugin:window|set_fullscreen", R"({"value":"yes"})"),
            "error: invalid args `value` for command `set_fullscreen`: invalid type: string \"yes\", expected a "
            "boolean");
}

TEST_F(WindowOperations, AnswerTheWindowsState) {
  // Answers are compared as printed text, so formatting counts: the scale 2 prints as 2.0, and
  // height comes before width.
  const std::pair<const char*, const char*> cases[] = {
      {"is_maximized", "true"},       {"is_minimized", "false"},  {"is_fullscreen", "false"},
      {"is_focused", "true"},         {"is_visible", "true"},     {"title", "\"Corvane\""},
      {"scale_factor", "2.0"},        {"outer_position", R"({"x":-10,"y":20})"},
      {"outer_size", R"({"height":2000,"width":3200})"},
  };
  for (auto [op, answer] : cases) EXPECT_EQ(run(std::string("plugin:window|") + op), answer) << op;
}

TEST_F(WindowOperations, ApplyTheAppearance) {
  host_.labels.push_back("tile-7");
  struct Case {
    std::string op, args, answer;
  };
  // The accepted cases run in this order and produce the `done` list checked below. A null theme
  // returns to the system's, and a background call without `value` restores the default.
  const Case cases[] = {
      {"set_theme", R"({"value":"dark"})", "null"},
      {"set_theme", R"({"value":null})", "null"},
      {"set_theme", R"({"value":"Dark"})",
       "error: invalid args `value` for command `set_theme`: unknown variant `Dark`, expected `light` or `dark`"},
      {"set_background_color", R"({"value":[5,8,11]})", "null"},
      {"set_background_color", R"({"label":"tile-7","value":"#0a0B0cff"})", "null"},
      {"set_background_color", "{}", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(run("plugin:window|" + c.op, c.args), c.answer) << c.args;
  // Covers a short array, channels outside 0 to 255, a fraction, three-digit hex, a missing "#", a
  // digit beyond f and an object. All share one error text.
  for (const char* bad : {R"([5,8])", R"([5,8,256])", R"([5,8,-1])", R"([5,8,1.5])", R"("#fff")", R"("0a0b0c0")",
                          R"("#0a0b0g")", R"({"red":1})"})
    EXPECT_EQ(run("plugin:window|set_background_color", std::string(R"({"value":)") + bad + "}"),
              "error: invalid args `value` for command `set_background_color`: expected [r, g, b], [r, g, b, a] or "
              "\"#rrggbb\"")
        << bad;
  // Five accepted calls leave five entries, so the refused values never reached the host. [5,8,11]
  // gains alpha 255, and "#0a0B0cff" reads as 10,11,12,255 in either letter case.
  EXPECT_EQ(host_.done, (std::vector<std::string>{"theme dark", "theme system", "main background 5,8,11,255",
                                                  "tile-7 background 10,11,12,255", "main background default"}));
  EXPECT_EQ(run("plugin:window|available_monitors"),
            R"([{"name":"HDMI-1","position":{"x":0,"y":0},"scaleFactor":2.0,"size":{"height":2160,"width":3840}},)"
            R"({"name":"DP-2","position":{"x":3840,"y":-200},"scaleFactor":1.0,"size":{"height":1080,"width":1920}}])");
}

TEST_F(WindowOperations, LeaveWhatTheShellDoesNotCarry) {
  // "none" differs from an error: the operation is left unanswered, even when a related one such
  // as available_monitors is carried.
  for (const char* op : {"plugin:window|cursor_position", "plugin:window|current_monitor", "plugin:menu|new",
                         "plugin:event|listen", "plugin:webview|get_all_webviews"})
    EXPECT_EQ(run(op), "none") << op;
}

TEST(TileWindowLabel, KeepsTheIdsSafeCharacters) {
  EXPECT_EQ(tile_window_label("chart-1"), "tile-chart-1");
  EXPECT_EQ(tile_window_label("a b/c:d_e.f"), "tile-a_b/c:d_e_f");
  // Replacement works per byte, so one character of two UTF-8 bytes yields two underscores.
  // Different ids can share a label: "a b" and "a_b" both give "tile-a_b".
  EXPECT_EQ(tile_window_label("\xc3\xa9"), "tile-__");
  EXPECT_EQ(tile_window_label(""), "tile-");
}

}  // namespace
}  // namespace corvane::desktop
