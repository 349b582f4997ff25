#include "shell/app_folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "shell/modules/posix_path.hpp"

namespace taverix::shell {
namespace {

struct Free {
  void operator()(char* p) const noexcept { std::free(p); }
};

std::string under(const std::string& base, std::string_view identifier) {
  return posix_path::join(std::vector<std::string>{base, std::string(identifier)});
}

}  // namespace

std::optional<ResolvedPath> resolve_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::string head(path);
  std::string tail;
  for (;;) {
    const std::unique_ptr<char, Free> real(realpath(head.c_str(), nullptr));
    if (real) {
      ResolvedPath out{real.get(), tail.empty()};
      if (!tail.empty()) {
        if (out.path != "/") out.path += '/';
        out.path += tail;
      }
      return out;
    }
    if ((errno != ENOENT && errno != ENOTDIR) || head == "/") return std::nullopt;
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    const std::size_t slash = head.rfind('/');
    const std::string last = head.substr(slash + 1);
    if (last == "..") return std::nullopt;
    if (!last.empty() && last != ".") tail = tail.empty() ? last : last + "/" + tail;
    head.resize(slash == 0 ? 1 : slash);
  }
}

bool path_inside(std::string_view path, std::string_view folder, FolderItself itself) {
  if (folder.empty() || folder == "/" || !path.starts_with(folder)) return false;
  if (path.size() == folder.size()) return itself == FolderItself::included;
  return path[folder.size()] == '/';
}

std::expected<std::string, PathRefusal> contained_path(std::string_view path,
                                                       std::span<const std::string> folders,
                                                       PathNeed need, FolderItself itself) {
  const auto resolved = resolve_path(path);
  if (!resolved) return std::unexpected(PathRefusal::outside);
  for (const std::string& folder : folders) {
    const auto real_folder = resolve_path(folder);
    if (!real_folder || !path_inside(resolved->path, real_folder->path, itself)) continue;
    if (need == PathNeed::existing && !resolved->exists)
      return std::unexpected(PathRefusal::missing);
    return resolved->path;
  }
  return std::unexpected(PathRefusal::outside);
}

AppFolders::AppFolders(std::string_view identifier, const XdgBases& bases)
    : data_(under(bases.data, identifier)),
      config_(under(bases.config, identifier)),
      cache_(under(bases.cache, identifier)),
      logs_(under(bases.state, identifier) + "/logs") {
  if (bases.runtime) runtime_ = under(*bases.runtime, identifier);
}

std::vector<std::string> AppFolders::temporary() const {
  std::vector<std::string> folders{cache_};
  if (runtime_) folders.push_back(*runtime_);
  return folders;
}

}  // namespace taverix::shell
