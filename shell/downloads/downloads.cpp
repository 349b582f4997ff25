// Downloads: where the engine writes, the move into place, the launcher's
// progress and the closing notification.

#include "shell/downloads/downloads.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shell/context.hpp"
#include "shell/downloads/names.hpp"
#include "shell/downloads/notifier.hpp"
#include "shell/gobject.hpp"
#include "shell/launcher/entry.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace downloads {
namespace {

// The engine writes each download into a hidden folder of its own inside the
// download folder (make_staging): the finished file is then one rename away
// from its place, and a failed one goes with its folder, side files included.

// The same, made if missing.
std::expected<std::string, std::string> download_folder() {
  std::string folder = download_folder_path();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
    return std::unexpected("cannot make " + folder + ": " + g_strerror(errno));
  return folder;
}

// Removes, on a worker thread, the staging folders that runs which ended
// without cleaning up (killed, crashed) left in `folder`.
void sweep_in_background(const std::string& folder) {
  const Ref<GTask> task = adopt(g_task_new(nullptr, nullptr, nullptr, nullptr));
  g_task_set_task_data(task.get(), g_strdup(folder.c_str()), g_free);
  g_task_run_in_thread(
      task.get(), [](GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
        const char* folder = static_cast<const char*>(data);
        try {
          const std::size_t removed = sweep_staging(folder, ::getuid());
          if (removed > 0)
            g_debug("removed %zu left-behind download folders in %s", removed, folder);
        } catch (const std::exception& e) {
          g_debug("no sweep of %s: %s", folder, e.what());
        }
        g_task_return_boolean(task, TRUE);
      });
}

// The name in a URL's last path segment, for a download that ends before the
// server suggests one.
std::string name_from_uri(const char* uri) {
  if (uri == nullptr) return std::string(default_name);
  const std::unique_ptr<GUri, FreeWith<g_uri_unref>> parsed(
      g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return std::string(default_name);
  const GChars base(g_path_get_basename(g_uri_get_path(parsed.get())));
  const GChars unescaped(g_uri_unescape_string(base.get(), nullptr));
  return safe_file_name(unescaped ? unescaped.get() : base.get());
}

void remove_staging(const std::string& staging) {
  if (staging.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(staging, ignored);
}

}  // namespace

class Downloads {
 public:
  Downloads(GApplication* app, const Identity& identity, launcher::LauncherEntry& launcher);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  void started(WebKitDownload* download);
  // The application ends: what is half-written goes.
  void shutdown() noexcept;

 private:
  struct Transfer {
    Ref<WebKitDownload> download;
    std::string name;    // the safe name it will have
    std::string folder;  // the download folder
    Staging staging;     // the hidden folder the engine writes into, locked
    std::optional<std::string> error;
  };

  Transfer* find(WebKitDownload* download) {
    const auto it = running_.find(download);
    return it == running_.end() ? nullptr : &it->second;
  }
  gboolean decide_destination(Transfer& t, const char* suggested) noexcept;
  void finished(WebKitDownload* download) noexcept;
  void progress_changed() noexcept;

  std::map<WebKitDownload*, Transfer> running_;
  Notifier notifier_;
  launcher::LauncherEntry& launcher_;  // the application's, outliving this
};

Downloads::Downloads(GApplication* app, const Identity& identity, launcher::LauncherEntry& launcher)
    : notifier_(g_application_get_dbus_connection(app), identity.product_name, identity.identifier),
      launcher_(launcher) {}

void Downloads::started(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  Transfer& t = running_[download];
  t.download = retain(download);
  t.name = name_from_uri(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);

  connect<gboolean(WebKitDownload*, gchar*)>(
      download, "decide-destination", [this](WebKitDownload* d, gchar* suggested) -> gboolean {
        Transfer* t = find(d);
        return t != nullptr ? decide_destination(*t, suggested) : FALSE;
      });
  connect<void(WebKitDownload*, guint64)>(download, "received-data",
                                          [this](WebKitDownload*, guint64) { progress_changed(); });
  connect<void(WebKitDownload*, GError*)>(
      download, "failed", [this](WebKitDownload* d, GError* error) {
        Transfer* t = find(d);
        if (t != nullptr && !t->error) t->error = error != nullptr ? error->message : "failed";
      });
  connect<void(WebKitDownload*)>(download, "finished", [this](WebKitDownload* d) { finished(d); });
  progress_changed();
}

gboolean Downloads::decide_destination(Transfer& t, const char* suggested) noexcept {
  if (suggested != nullptr && *suggested != '\0') t.name = safe_file_name(suggested);
  auto folder = download_folder();
  if (!folder) {
    t.error = folder.error();
    webkit_download_cancel(t.download.get());
    return TRUE;
  }
  t.folder = *folder;
  auto staging = make_staging(t.folder);
  if (!staging) {
    t.error = staging.error();
    webkit_download_cancel(t.download.get());
    return TRUE;
  }
  t.staging = std::move(*staging);
  const GChars path(g_build_filename(t.staging.path().c_str(), t.name.c_str(), nullptr));
  const GChars uri(g_filename_to_uri(path.get(), nullptr, nullptr));
  webkit_download_set_destination(t.download.get(), uri.get());
  return TRUE;
}

void Downloads::finished(WebKitDownload* download) noexcept {
  const auto it = running_.find(download);
  if (it == running_.end()) return;
  Transfer t = std::move(it->second);
  running_.erase(it);

  std::string saved;
  if (!t.error && !t.staging.empty()) {
    const GChars from(g_build_filename(t.staging.path().c_str(), t.name.c_str(), nullptr));
    if (auto moved = move_into_place(from.get(), t.folder, t.name))
      saved = *moved;
    else
      t.error = moved.error();
  }
  remove_staging(t.staging.path());
  if (!saved.empty()) {
    const GChars base(g_path_get_basename(saved.c_str()));
    notifier_.show("Downloaded " + std::string(base.get()), saved);
  } else {
    notifier_.show("Download of " + t.name + " failed");
  }
  progress_changed();
}

// The launcher shows the bytes received of the bytes expected, over all
// running downloads whose size is known; while none of them knows its size
// it shows the bar empty.
void Downloads::progress_changed() noexcept {
  if (running_.empty()) {
    launcher_.hide_progress();
    return;
  }
  guint64 received = 0;
  guint64 expected = 0;
  for (const auto& [download, t] : running_) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 length =
        response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    if (length == 0) continue;
    expected += length;
    received += std::min(length, webkit_download_get_received_data_length(download));
  }
  launcher_.show_progress(
      expected == 0 ? 0.0 : static_cast<double>(received) / static_cast<double>(expected));
}

void Downloads::shutdown() noexcept {
  for (const auto& [download, t] : running_) remove_staging(t.staging.path());
}

}  // namespace downloads

std::shared_ptr<downloads::Downloads> watch_downloads(GApplication* app,
                                                      WebKitWebContext* web_context,
                                                      const Identity& identity,
                                                      launcher::LauncherEntry& launcher) {
  auto downloads = std::make_shared<downloads::Downloads>(app, identity, launcher);
  downloads::Downloads* raw = downloads.get();
  connect<void(WebKitWebContext*, WebKitDownload*)>(
      web_context, "download-started",
      [raw](WebKitWebContext*, WebKitDownload* download) { raw->started(download); });
  connect<void(GApplication*)>(app, "shutdown", [raw](GApplication*) { raw->shutdown(); });
  // What earlier runs left behind goes once the window is up, off the UI
  // thread: the sweep reads and removes on disk.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) noexcept -> gboolean {
        downloads::sweep_in_background(download_folder_path());
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  return downloads;
}

namespace {

// A web view's response decision: a response that asks to be saved is
// downloaded; the other decisions are the windows' own (window.cpp), whose
// handler runs first.
gboolean on_response_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitURIResponse* response =
      webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  SoupMessageHeaders* headers =
      response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (disposition == nullptr || !downloads::is_attachment(disposition)) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

}  // namespace

void download_attachments(WindowsRoom& windows) {
  windows.on_window_built([](WindowState& window) {
    g_signal_connect(window.web_view, "decide-policy", G_CALLBACK(on_response_policy), nullptr);
  });
}

std::string download_folder_path() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return special != nullptr && *special != '\0'
             ? std::string(special)
             : GChars(g_build_filename(g_get_home_dir(), "Downloads", nullptr)).get();
}

}  // namespace taverix::shell
