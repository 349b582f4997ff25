// plugin:path|* -- path text by the POSIX rules (the file system is not
// touched), and the absolute paths of the desktop's well-known folders.

#include <glib.h>

#include <algorithm>
#include <variant>

#include "shell/app_folders.hpp"
#include "shell/downloads/downloads.hpp"
#include "shell/modules/posix_path.hpp"
#include "shell/modules/tables.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<PathModule>;

CommandResult text_of(Call& call, std::string (*f)(std::string_view)) {
  TAVERIX_TRY(path, call.args.required<std::string>("path"));
  return f(path);
}

CommandResult basename(Call& call) {
  TAVERIX_TRY(path, call.args.required<std::string>("path"));
  TAVERIX_TRY(ext, call.args.optional<std::string>("ext"));
  return posix_path::basename(path, ext.value_or(""));
}

CommandResult dirname(Call& call) { return text_of(call, posix_path::dirname); }
CommandResult extname(Call& call) { return text_of(call, posix_path::extname); }
CommandResult normalize(Call& call) { return text_of(call, posix_path::normalize); }

CommandResult is_absolute(Call& call) {
  TAVERIX_TRY(path, call.args.required<std::string>("path"));
  return posix_path::is_absolute(path);
}

CommandResult join(Call& call) {
  TAVERIX_TRY(paths, call.args.required<std::vector<std::string>>("paths"));
  return posix_path::join(paths);
}

CommandResult resolve(Call& call) {
  TAVERIX_TRY(paths, call.args.required<std::vector<std::string>>("paths"));
  return posix_path::resolve(paths, g_get_home_dir());
}

// ------------------------------------------------------- well-known folders

std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return dir;
}

// The folder named `name`, nullopt when the desktop does not define it; an
// unknown name is an error of its own.
std::expected<std::optional<std::string>, std::monostate> folder(std::string_view name,
                                                                 const AppFolders& app) {
  if (name == "home") return std::optional<std::string>(g_get_home_dir());
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  // Where downloads go, whether the desktop names the folder or not.
  if (name == "download") return std::optional<std::string>(download_folder_path());
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "cache") return std::optional<std::string>(g_get_user_cache_dir());
  if (name == "config") return std::optional<std::string>(g_get_user_config_dir());
  if (name == "data" || name == "localData")
    return std::optional<std::string>(g_get_user_data_dir());
  if (name == "runtime") {
    // GLib falls back to the cache folder; a page should know there is none.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') return std::optional<std::string>();
    return std::optional<std::string>(runtime);
  }
  if (name == "temp") return std::optional<std::string>(g_get_tmp_dir());
  if (name == "appCache") return std::optional<std::string>(app.cache());
  if (name == "appConfig") return std::optional<std::string>(app.config());
  if (name == "appData" || name == "appLocalData") return std::optional<std::string>(app.data());
  if (name == "appLog") return std::optional<std::string>(app.logs());
  return std::unexpected(std::monostate{});
}

// A relative path that stays inside the folder: no "..", not absolute.
bool stays_inside(std::string_view path) {
  if (posix_path::is_absolute(path)) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

CommandResult resolve_directory(Call& call) {
  TAVERIX_TRY(name, call.args.required<std::string>("directory"));
  TAVERIX_TRY(relative, call.args.optional<std::string>("path"));
  if (relative && !stays_inside(*relative))
    return std::unexpected(call.args.invalid("path", "must be a relative path without `..`"));
  auto dir = folder(name, call.state.folders);
  if (!dir)
    return std::unexpected(call.args.invalid("directory", "unknown directory `" + name + "`"));
  if (!*dir) return std::unexpected(CommandError{"directory " + name + " is not available"});
  if (!relative || relative->empty()) return posix_path::normalize(**dir);
  return posix_path::join(std::vector<std::string>{**dir, *relative});
}

constexpr CommandOf<PathModule> commands[] = {
    {"basename", basename}, {"dirname", dirname},
    {"extname", extname},   {"is_absolute", is_absolute},
    {"join", join},         {"normalize", normalize},
    {"resolve", resolve},   {"resolve_directory", resolve_directory},
};

}  // namespace

extern const ModuleTable<PathModule> path_module{"path", commands};

}  // namespace taverix::shell
