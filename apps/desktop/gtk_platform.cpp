#include "desktop/gtk_platform.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

#include <fmt/format.h>

namespace corvane::desktop {
namespace {

// Runs `fn` on the window's thread and waits for it (directly when already there).
template <class T>
T on_window_thread(std::function<T()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  struct Job {
    std::function<T()> fn;
    std::promise<T> done;
  };
  auto* job = new Job{std::move(fn), {}};
  auto result = job->done.get_future();
  g_idle_add(
      [](gpointer p) -> gboolean {
        std::unique_ptr<Job> j(static_cast<Job*>(p));
        j->done.set_value(j->fn());
        return G_SOURCE_REMOVE;
      },
      job);
  return result.get();
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // The chooser matches patterns; an extension "csv" admits "*.csv".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, fmt::format("*.{}", ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

CommandPlatform::Entry local_path(GFile* file) {
  char* path = g_file_get_path(file);
  if (!path) {
    char* uri = g_file_get_uri(file);
    std::string text = fmt::format("{} is not a local file", uri ? uri : "the chosen entry");
    g_free(uri);
    return std::unexpected(std::move(text));
  }
  std::filesystem::path p(path);
  g_free(path);
  return p;
}

class GtkCommandPlatform final : public CommandPlatform {
 public:
  GtkCommandPlatform(std::string identifier, void (*quit_loop)(int)) : id_(std::move(identifier)), quit_(quit_loop) {}

  bool request_exit(int code) override {
    struct Exit {
      void (*quit)(int);
      int code;
    };
    return g_idle_add(
               [](gpointer p) -> gboolean {
                 std::unique_ptr<Exit> e(static_cast<Exit*>(p));
                 e->quit(e->code);
                 return G_SOURCE_REMOVE;
               },
               new Exit{quit_, code}) != 0;
  }
  void exit_now(int code) override { std::exit(code); }

  void show_notification(const std::string& title, const std::optional<std::string>& body) override {
    GApplication* app = application();
    if (!app) return;
    GNotification* n = g_notification_new(title.c_str());
    if (body) g_notification_set_body(n, body->c_str());
    g_application_send_notification(app, nullptr, n);
    g_object_unref(n);
  }

  std::expected<void, std::string> open_url(const std::string& url) override {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
    std::string text = err ? err->message : "the address could not be opened";
    if (err) g_error_free(err);
    return std::unexpected(std::move(text));
  }

  std::optional<std::vector<Entry>> pick_files(bool multiple, const std::vector<FileFilter>& filters) override {
    return on_window_thread<std::optional<std::vector<Entry>>>([&]() -> std::optional<std::vector<Entry>> {
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_select_multiple(chooser, multiple);
      add_filters(chooser, filters);
      std::optional<std::vector<Entry>> out;
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        out.emplace();
        GSList* files = gtk_file_chooser_get_files(chooser);
        for (GSList* f = files; f; f = f->next) out->push_back(local_path(G_FILE(f->data)));
        g_slist_free_full(files, g_object_unref);
      }
      g_object_unref(dialog);
      return out;
    });
  }

  std::optional<Entry> save_file(const std::string& suggested_name, const std::vector<FileFilter>& filters) override {
    return on_window_thread<std::optional<Entry>>([&]() -> std::optional<Entry> {
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
      add_filters(chooser, filters);
      std::optional<Entry> out;
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(chooser);
        out = file ? local_path(file) : Entry(std::unexpected(std::string("no file was chosen")));
        if (file) g_object_unref(file);
      }
      g_object_unref(dialog);
      return out;
    });
  }

  void log(std::string_view line) override {
    const std::string text = fmt::format("[corvane-desktop] {}\n", line);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }

 private:
  // Notices go through an application registered once; without a session bus there is
  // none and notices are dropped.
  GApplication* application() {
    if (!app_tried_) {
      app_tried_ = true;
      GApplication* app = g_application_new(id_.c_str(), G_APPLICATION_NON_UNIQUE);
      if (g_application_register(app, nullptr, nullptr)) app_ = app;
      else g_object_unref(app);
    }
    return app_;
  }

  std::string id_;
  void (*quit_)(int);
  bool app_tried_ = false;
  GApplication* app_ = nullptr;
};

}  // namespace

std::unique_ptr<CommandPlatform> make_gtk_command_platform(std::string identifier, void (*quit_loop)(int)) {
  return std::make_unique<GtkCommandPlatform>(std::move(identifier), quit_loop);
}

}  // namespace corvane::desktop
