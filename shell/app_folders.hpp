#pragma once
// The app's own folders under the user's XDG base folders, named after its
// identifier, and the one rule that decides whether a path a page gives lies
// inside some of them. Toolkit-free: POSIX only.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace taverix::shell {

// The user's base folders, as the desktop defines them (the GTK layer reads
// them from GLib, which applies the XDG defaults).
struct XdgBases {
  std::string data;
  std::string config;
  std::string cache;
  std::string state;
  std::optional<std::string> runtime;  // none when XDG_RUNTIME_DIR is unset or relative
};

// What a command needs of the path it is given.
enum class PathNeed {
  existing,  // the file must exist (a missing one is refused as missing)
  any,       // it may not exist yet
};

// Whether the folder itself counts as inside, or only what lies beneath it.
enum class FolderItself { included, excluded };

enum class PathRefusal {
  outside,  // resolves outside every folder given, or cannot be resolved
  missing,  // inside, but does not exist where PathNeed::existing asks it to
};

// `path` with its symbolic links, `.` and `..` resolved by realpath as far as
// it exists; the part that does not exist is appended as written. `exists`
// is false when only a leading part exists. nullopt for a path that is not
// absolute, holds a NUL, climbs with `..` in its missing part (the system
// cannot resolve that) or crosses a folder that cannot be looked into.
struct ResolvedPath {
  std::string path;
  bool exists = false;
};
std::optional<ResolvedPath> resolve_path(std::string_view path);

// Whether the resolved `path` lies in `folder` (also resolved), by whole path
// components: "/data/app-evil" is not in "/data/app". A folder that resolves
// to "/" holds nothing.
bool path_inside(std::string_view path, std::string_view folder, FolderItself itself);

// Where `path` really leads, if that is inside one of `folders` (each
// resolved the same way when checked): the resolved path, or why not.
std::expected<std::string, PathRefusal> contained_path(std::string_view path,
                                                       std::span<const std::string> folders,
                                                       PathNeed need, FolderItself itself);

class AppFolders {
 public:
  // Each folder is `<base>/<identifier>`, the logs `<state>/<identifier>/logs`;
  // the paths are normalized (no `.`, `..` or repeated slashes).
  AppFolders(std::string_view identifier, const XdgBases& bases);

  const std::string& data() const { return data_; }  // also the local data
  const std::string& config() const { return config_; }
  const std::string& cache() const { return cache_; }
  const std::string& logs() const { return logs_; }
  const std::optional<std::string>& runtime() const { return runtime_; }

  // The folders a page may read its own files from: data, config, cache, logs.
  std::vector<std::string> own() const { return {data_, config_, cache_, logs_}; }
  // The folders for temporary files: the cache, and the runtime folder's when
  // the desktop has one.
  std::vector<std::string> temporary() const;

 private:
  std::string data_;
  std::string config_;
  std::string cache_;
  std::string logs_;
  std::optional<std::string> runtime_;
};

}  // namespace taverix::shell
