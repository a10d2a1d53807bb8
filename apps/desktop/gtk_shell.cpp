#include "desktop/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "desktop/gtk_platform.hpp"
#include "desktop/shell/app_context.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/interface_files.hpp"
#include "desktop/shell/menu.hpp"
#include "desktop/shell/permissions.hpp"
#include "desktop/shell/policy.hpp"
#include "desktop/shell/shell.hpp"
#include "desktop/shell/update_event.hpp"
#include "desktop/shell/window_operations.hpp"
#include "desktop/sidecar/runtime_connection.hpp"
#include "desktop/variant.hpp"
#include "desktop/updater/install.hpp"
#include "desktop/updater/pending_update.hpp"
#include "desktop/updater/update_service.hpp"

namespace corvane::desktop {
const EmbeddedTable& built_icon_table();

namespace {

void log_line(std::string_view text) {
  const std::string line = fmt::format("[corvane-desktop] {}\n", text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// One window of the shell: "main", or a tile window.
struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

struct Shell {
  const AppContext* context = nullptr;
  InterfaceFiles files{built_interface_table()};
  // The main window first, then the tile windows in the order they opened; on the
  // window's thread only.
  std::vector<std::unique_ptr<ShellWindow>> windows;
  GtkWidget* window = nullptr;  // the main window's
  std::shared_ptr<Sidecar> sidecar;
  // The commands that wait run here, off the window's thread.
  boost::asio::io_context tasks;
  std::unique_ptr<std::thread> task_thread;
  std::unique_ptr<CommandPlatform> commands;
  std::unique_ptr<PendingUpdate> updates;
  std::unique_ptr<WindowHost> host;
  // The program and its arguments as started, for the restart after an update: read
  // before the install moves the running program's folder aside.
  std::optional<std::filesystem::path> program;
  std::vector<std::string> args;
  bool restart = false;
  int exit_code = 0;
};

Shell* the_shell = nullptr;

void quit_loop(int code) {
  the_shell->exit_code = code;
  gtk_main_quit();
}

class GtkPlatform final : public ShellPlatform {
 public:
  explicit GtkPlatform(Shell& s) : s_(s) {}
  bool has_main_window() override { return s_.window != nullptr; }
  std::optional<MonitorArea> main_window_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* m = nullptr;
    if (GdkWindow* w = gtk_widget_get_window(s_.window)) m = gdk_display_get_monitor_at_window(display, w);
    if (!m) m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    scale_ = gdk_monitor_get_scale_factor(m);
    // GDK gives logical pixels; the arithmetic is in physical ones.
    return MonitorArea{r.x * scale_, r.y * scale_, static_cast<std::uint32_t>(r.width * scale_),
                       static_cast<std::uint32_t>(r.height * scale_), static_cast<double>(scale_)};
  }
  void place_main_window(const WindowPlacement& p) override {
    gtk_window_resize(GTK_WINDOW(s_.window), static_cast<int>(p.width / scale_), static_cast<int>(p.height / scale_));
    gtk_window_move(GTK_WINDOW(s_.window), static_cast<int>(p.x / scale_), static_cast<int>(p.y / scale_));
  }
  void show_main_window() override { gtk_widget_show_all(s_.window); }

 private:
  Shell& s_;
  int scale_ = 1;
};

void serve_interface(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto answer = answer_interface_request(shell->files, path ? path : "/", make_nonce());
  if (!answer) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no interface page");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The stream owns the decompressed body until WebKit has read it.
  auto* body = new std::string(std::move(answer->body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  if (answer->policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", answer->policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A command's answer on its way back to the window's thread: JSON text or an error.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;  // the context of the call, where the answer is made
  std::expected<std::string, std::string> answer;
};

void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, const std::expected<std::string, std::string>& answer) {
  if (answer) {
    JSCValue* v = jsc_value_new_from_json(js, answer->c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
  }
}

gboolean finish_reply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  send_reply(p->reply, p->js, p->answer);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  return G_SOURCE_REMOVE;
}

std::expected<std::string, std::string> as_answer(const CommandResult& r) {
  if (!r) return std::unexpected(r.error());
  return core::json::print(*r);
}

std::string string_property(JSCValue* object, const char* key) {
  std::string out;
  JSCValue* v = jsc_value_object_get_property(object, key);
  if (jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    out = text;
    g_free(text);
  }
  g_object_unref(v);
  return out;
}

// The call's arguments as JSON; an absent or non-object value reads as no arguments.
core::json::Value arguments_of(JSCValue* message) {
  JSCValue* args = jsc_value_object_get_property(message, "args");
  core::json::Value out = core::json::Value::object();
  if (jsc_value_is_object(args)) {
    if (char* text = jsc_value_to_json(args, 0)) {
      if (auto v = core::json::parse(text)) out = std::move(*v);
      g_free(text);
    }
  }
  g_object_unref(args);
  return out;
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* caller = static_cast<ShellWindow*>(data);
  Shell* shell = the_shell;
  const std::string name = jsc_value_is_object(message) ? string_property(message, "command") : std::string();
  if (name.starts_with("plugin:")) {
    // A service operation: the window's label and page decide, then the operation runs,
    // or says it is not carried by this shell. The caller's window may be gone once the
    // operation returns.
    const char* uri = webkit_web_view_get_uri(caller->view);
    const std::string page = uri ? uri : "";
    const std::string label = caller->label;
    auto access = check_access(shell_permission_table(), AccessRequest{name, label, label, page});
    if (!access) {
      webkit_script_message_reply_return_error_message(reply, access.error().c_str());
      return TRUE;
    }
    auto done = run_window_operation(*shell->host, name, {label, page}, arguments_of(message));
    if (!done) done = std::unexpected(fmt::format("{} is not available in this shell", name.substr(name.find('|') + 1)));
    send_reply(reply, jsc_value_get_context(message), as_answer(*done));
    return TRUE;
  }
  if (!is_shell_command(name)) {
    webkit_script_message_reply_return_error_message(reply, command_not_found(name).c_str());
    return TRUE;
  }
  if (name == "update_install") {
    // Inline: the window waits while the package is unpacked and the runtime stops.
    if (auto installed = shell->updates->install(); !installed) {
      webkit_script_message_reply_return_error_message(reply, installed.error().c_str());
      return TRUE;
    }
    // The new version is in place: the runtime hears of it before it stops, then the
    // shell ends through its exit path and starts again. The call gets no answer: the
    // reply is held, so it is not answered for us when the handler returns.
    webkit_script_message_reply_ref(reply);
    log_line("update installed: restarting");
    shell->sidecar->send_updated_notice();
    shell->restart = true;
    gtk_main_quit();
    return TRUE;
  }
  auto* js = jsc_value_get_context(message);
  if (!runs_as_task(name)) {
    send_reply(reply, js, as_answer(*run_plain_command(*shell->commands, name, arguments_of(message))));
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  if (name == "runtime_connection") {
    boost::asio::co_spawn(
        shell->tasks,
        [sidecar = shell->sidecar, reply, js]() -> boost::asio::awaitable<void> {
          auto answer = co_await runtime_connection(sidecar, *async::system_clock());
          std::expected<std::string, std::string> text =
              answer ? std::expected<std::string, std::string>(connection_json(*answer))
                     : std::unexpected(answer.error());
          g_idle_add(finish_reply, new PendingReply{reply, js, std::move(text)});
        },
        boost::asio::detached);
    return TRUE;
  }
  if (name == "update_check" || name == "update_download") {
    boost::asio::co_spawn(
        shell->tasks,
        [updates = shell->updates.get(), check = name == "update_check", reply, js]() -> boost::asio::awaitable<void> {
          CommandResult answer = std::unexpected(std::string());
          if (check) answer = co_await updates->check();
          else answer = co_await updates->download();
          g_idle_add(finish_reply, new PendingReply{reply, js, as_answer(answer)});
        },
        boost::asio::detached);
    return TRUE;
  }
  // A dialog command waits for the user on a thread of its own, so nothing else queues
  // behind it.
  std::thread([platform = shell->commands.get(), name, args = arguments_of(message), reply, js] {
    auto answer = as_answer(*run_plain_command(*platform, name, args));
    g_idle_add(finish_reply, new PendingReply{reply, js, std::move(answer)});
  }).detach();
  return TRUE;
}

// The background the shell's views start with.
constexpr GdkRGBA kShellBackground{5 / 255.0, 8 / 255.0, 11 / 255.0, 1};

// Puts a web view with a message handler of its own into `window`, so each call knows
// the window it came from.
ShellWindow& add_window(Shell& shell, std::string label, GtkWidget* window) {
  auto w = std::make_unique<ShellWindow>();
  w->label = std::move(label);
  w->window = window;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(on_command), w.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvane", nullptr);
  w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  webkit_web_view_set_background_color(w->view, &kShellBackground);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     log_line(fmt::format("the web view's process ended ({})",
                                          reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory"));
                   }),
                   nullptr);
  // A window that is gone leaves the list, so nothing reaches its view afterwards.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                     auto& list = static_cast<Shell*>(data)->windows;
                     std::erase_if(list, [&](const auto& w) { return w->window == gone; });
                   }),
                   &shell);
  shell.windows.push_back(std::move(w));
  return *shell.windows.back();
}

ShellWindow* find_window(Shell& shell, std::string_view label) {
  for (auto& w : shell.windows)
    if (w->label == label) return w.get();
  return nullptr;
}

// Ends a tile window after the handler that asked for it has returned.
void destroy_later(GtkWidget* window) {
  g_idle_add(
      +[](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        g_object_unref(w);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window));
}

void emit_event(std::string_view event, const std::string& payload);

class GtkWindowHost final : public WindowHost {
 public:
  explicit GtkWindowHost(Shell& s) : s_(s) {
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_get(settings, "gtk-application-prefer-dark-theme", &system_dark_, nullptr);
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> out;
    for (const auto& w : s_.windows) out.push_back(w->label);
    return out;
  }
  bool close_window(std::string_view label) override {
    ShellWindow* w = find_window(s_, label);
    if (!w) return false;
    gtk_window_close(GTK_WINDOW(w->window));  // as its close button: a delete event
    return true;
  }
  std::optional<bool> is_focused(std::string_view label) override {
    ShellWindow* w = find_window(s_, label);
    if (!w) return std::nullopt;
    return gtk_window_is_active(GTK_WINDOW(w->window)) != FALSE;
  }
  void emit(std::string_view event, const std::string& payload) override { emit_event(event, payload); }

  void open_tile_window(const TileWindowOptions& o) override {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), o.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), o.decorations);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(o.width), static_cast<int>(o.height));
    if (o.x && o.y) gtk_window_move(GTK_WINDOW(window), static_cast<int>(*o.x), static_cast<int>(*o.y));
    ShellWindow& w = add_window(s_, o.label, window);
    webkit_web_view_load_uri(w.view, o.url.c_str());
    gtk_widget_show(GTK_WIDGET(w.view));
    if (o.visible) gtk_widget_show(window);
  }

  void act(std::string_view label, WindowAction action) override {
    ShellWindow* w = find_window(s_, label);
    if (!w) return;
    auto* win = GTK_WINDOW(w->window);
    switch (action) {
      case WindowAction::show: gtk_widget_show(w->window); break;
      case WindowAction::focus: gtk_window_present(win); break;
      case WindowAction::minimize: gtk_window_iconify(win); break;
      case WindowAction::unminimize: gtk_window_deiconify(win); break;
      case WindowAction::toggle_maximize:
        if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
        else gtk_window_maximize(win);
        break;
      case WindowAction::start_dragging: begin_move(win); break;
      case WindowAction::destroy:
        // The main window's end is the application's: its destroy handler ends the loop.
        destroy_later(w->window);
        break;
    }
  }
  void set_fullscreen(std::string_view label, bool on) override {
    if (ShellWindow* w = find_window(s_, label)) {
      if (on) gtk_window_fullscreen(GTK_WINDOW(w->window));
      else gtk_window_unfullscreen(GTK_WINDOW(w->window));
    }
  }
  void set_title(std::string_view label, const std::string& title) override {
    if (ShellWindow* w = find_window(s_, label)) gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  }
  WindowFacts facts(std::string_view label) override {
    WindowFacts f;
    ShellWindow* w = find_window(s_, label);
    if (!w) return f;
    auto* win = GTK_WINDOW(w->window);
    const GdkWindowState state = gtk_widget_get_window(w->window)
                                     ? gdk_window_get_state(gtk_widget_get_window(w->window))
                                     : static_cast<GdkWindowState>(0);
    f.maximized = gtk_window_is_maximized(win);
    f.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    f.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    f.focused = gtk_window_is_active(win);
    f.visible = gtk_widget_get_visible(w->window);
    if (const char* t = gtk_window_get_title(win)) f.title = t;
    const int scale = gtk_widget_get_scale_factor(w->window);
    f.scale = scale;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    f.x = x * scale;
    f.y = y * scale;
    f.width = static_cast<std::uint32_t>(std::max(width, 0) * scale);
    f.height = static_cast<std::uint32_t>(std::max(height, 0) * scale);
    return f;
  }

  void set_theme(std::optional<WindowTheme> theme) override {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const gboolean dark = theme ? *theme == WindowTheme::dark : system_dark_;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  void set_background_color(std::string_view label, std::optional<Rgba> color) override {
    ShellWindow* w = find_window(s_, label);
    if (!w) return;
    GdkRGBA c = kShellBackground;
    if (color) c = GdkRGBA{color->r / 255.0, color->g / 255.0, color->b / 255.0, color->a / 255.0};
    webkit_web_view_set_background_color(w->view, &c);
  }
  std::vector<NamedMonitor> monitors() override {
    std::vector<NamedMonitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle r;
      gdk_monitor_get_geometry(m, &r);
      const int scale = gdk_monitor_get_scale_factor(m);
      const char* model = gdk_monitor_get_model(m);
      out.push_back({model ? model : "",
                     {r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                      static_cast<std::uint32_t>(r.height * scale), static_cast<double>(scale)}});
    }
    return out;
  }

 private:
  // A drag of the window from where the pointer is, as a press on a title bar starts.
  static void begin_move(GtkWindow* win) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
  }

  Shell& s_;
  gboolean system_dark_ = FALSE;  // the toolkit's setting at start, for "follow the system"
};

gboolean on_exit_signal(gpointer data) {
  static_cast<Shell*>(data)->exit_code = 0;
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// The default window icon from the PNG built into the program; without it the windows
// keep the toolkit's.
void set_default_icon() {
  const InterfaceFiles icons(built_icon_table());
  auto png = icons.get("/128x128.png");
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

std::optional<std::filesystem::path> self_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

// Sends one event to every window from any thread; a window that is gone or a page that
// does not listen is no failure of the sender's.
void emit_event(std::string_view event, const std::string& payload) {
  auto* script = new std::string(fmt::format("window.dispatchEvent(new CustomEvent({}, {{detail: {}}}));",
                                             core::json::print(core::json::Value(std::string(event))), payload));
  g_idle_add(
      +[](gpointer data) -> gboolean {
        std::unique_ptr<std::string> text(static_cast<std::string*>(data));
        for (const auto& w : the_shell->windows)
          webkit_web_view_evaluate_javascript(w->view, text->c_str(), static_cast<gssize>(text->size()), nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      script);
}

void emit_update(const std::string& payload) { emit_event(kUpdateEventName, payload); }

// The update host and its signing key are the build's (set at configure time); a build
// without them has no updater.
UpdateServiceFactory update_service_factory(Shell& shell) {
  return [&shell]() -> std::expected<std::shared_ptr<UpdateService>, std::string> {
    auto source = update_source();
    if (source.endpoint.empty() || source.public_key.empty())
      return std::unexpected(std::string("the updater is not configured in this build"));
    if (!shell.program) return std::unexpected(std::string("the shell's own folder cannot be found"));
    return make_update_service(shell.tasks.get_executor(), {.endpoint = std::move(source.endpoint),
                                                            .public_key = std::move(source.public_key),
                                                            .version = shell.context->version,
                                                            .install_dir = shell.program->parent_path()});
  };
}

}  // namespace

namespace {
int run_window(int argc, char** argv, AppContext& context);
}

int run_gtk_shell(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return run_with_context(ContextSources{}, stderr, [&](AppContext& context) { return run_window(argc, argv, context); });
}

namespace {
// Starts the installed program in place of this process; answers only when it cannot.
int restart_shell(const Shell& shell) {
  if (!shell.program) {
    log_line("the update is installed but the shell's own program cannot be found to restart it");
    return 1;
  }
  std::vector<char*> argv;
  for (const auto& a : shell.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(shell.program->c_str(), argv.data());
  log_line(fmt::format("the update is installed but {} could not be started: {}", shell.program->string(),
                       std::strerror(errno)));
  return 1;
}

int run_window(int argc, char** argv, AppContext& context) {
  // Lives until the process ends: the supervisor's detached threads may still wake its
  // tasks while the shell returns.
  Shell& shell = *new Shell;
  shell.program = self_exe();
  shell.args.assign(argv, argv + argc);
  gtk_init(&argc, &argv);
  shell.context = &context;
  the_shell = &shell;
  shell.commands = make_gtk_command_platform(context.identifier, quit_loop);
  shell.updates = std::make_unique<PendingUpdate>(update_service_factory(shell), emit_update);

  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, "corvane", serve_interface, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "corvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "corvane");

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(shell.window), context.product_name.c_str());
  gtk_window_set_decorated(GTK_WINDOW(shell.window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(shell.window), 1600, 1000);
  GdkGeometry hints{};
  hints.min_width = 1100;
  hints.min_height = 680;
  gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_default_icon();
  ShellWindow& main_window = add_window(shell, "main", shell.window);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  shell.host = std::make_unique<GtkWindowHost>(shell);

  const char* dev = std::getenv("CORVANE_DESKTOP_DEV_URL");
  // A development build points this at the interface's development server.
  const std::string page = dev && *dev ? std::string(dev) : "corvane://localhost/";

  GtkPlatform platform(shell);
  SidecarSeams seams;
  seams.log = log_line;
  shell.sidecar = setup_shell(platform, std::getenv("CORVANE_RUNTIME_BIN"), shell.program, std::move(seams));
  // This shell has started, so the installation an update replaced is no longer needed.
  if (shell.program) {
    if (auto removed = remove_previous_install(shell.program->parent_path()); !removed) log_line(removed.error());
  }

  auto work = boost::asio::make_work_guard(shell.tasks);
  shell.task_thread = std::make_unique<std::thread>([&] { shell.tasks.run(); });
  g_unix_signal_add(SIGTERM, on_exit_signal, &shell);
  g_unix_signal_add(SIGINT, on_exit_signal, &shell);

  webkit_web_view_load_uri(main_window.view, page.c_str());
  start_variant([&shell](const std::string& id) { handle_menu_event(*shell.host, *shell.commands, id); });
  gtk_main();

  shell.sidecar->stop_sidecar(std::chrono::seconds(3));
  work.reset();
  shell.tasks.stop();
  shell.task_thread->join();
  if (shell.restart) return restart_shell(shell);
  return shell.exit_code;
}
}  // namespace

}  // namespace corvane::desktop
