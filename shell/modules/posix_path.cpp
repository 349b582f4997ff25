#include "shell/modules/posix_path.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace taverix::shell::posix_path {
namespace {

constexpr char kSep = '/';

// The segments of `path` with ".", ".." and empty segments folded away, joined with '/', with no
// leading or trailing slash. A ".." with nothing left to remove is kept only when
// `keep_leading_parents` is set (relative paths); at the root it is dropped.
std::string fold_segments(std::string_view path, bool keep_leading_parents) {
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find(kSep, pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view segment = path.substr(pos, next - pos);
    pos = next + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (keep_leading_parents) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }

  std::string out;
  for (const auto segment : kept) {
    if (!out.empty()) out += kSep;
    out += segment;
  }
  return out;
}

// Where the last segment lies, trailing slashes ignored; none when the path is only slashes.
struct Segment {
  std::size_t begin;
  std::size_t end;
  std::string_view text(std::string_view path) const { return path.substr(begin, end - begin); }
};

std::optional<Segment> last_segment(std::string_view path) {
  const std::size_t last = path.find_last_not_of(kSep);
  if (last == std::string_view::npos) return std::nullopt;
  const std::size_t slash = path.find_last_of(kSep, last);
  return Segment{slash == std::string_view::npos ? 0 : slash + 1, last + 1};
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == kSep; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing_slash = path.back() == kSep;

  std::string folded = fold_segments(path, !absolute);
  if (folded.empty()) {
    if (absolute) return "/";
    return trailing_slash ? "./" : ".";
  }
  if (trailing_slash) folded += kSep;
  return absolute ? kSep + folded : folded;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  bool any = false;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (any) joined += kSep;
    joined += part;
    any = true;
  }
  if (!any) return ".";
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Prepend parts right to left, falling back to the working directory, until one is absolute.
  auto prepend = [&](std::string_view part) {
    if (part.empty()) return;
    resolved = std::string(part) + kSep + resolved;
    absolute = is_absolute(part);
  };
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) prepend(*it);
  if (!absolute) prepend(cwd);

  std::string folded = fold_segments(resolved, !absolute);
  if (absolute) return kSep + folded;
  return folded.empty() ? "." : folded;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool has_root = path.front() == kSep;

  // Find the slash that ends the parent: the last one before the last segment, looking past
  // trailing slashes. The first character never counts (it is either the root or a name).
  std::size_t end = 0;
  bool in_trailing_slashes = true;
  for (std::size_t i = path.size() - 1; i >= 1; --i) {
    if (path[i] == kSep) {
      if (!in_trailing_slashes) {
        end = i;
        break;
      }
    } else {
      in_trailing_slashes = false;
    }
  }
  if (end == 0) return has_root ? "/" : ".";
  if (has_root && end == 1) return "//";
  return std::string(path.substr(0, end));
}

std::string basename(std::string_view path, std::string_view ext) {
  const auto segment = last_segment(path);
  if (ext.empty() || ext.size() > path.size()) {
    return segment ? std::string(segment->text(path)) : std::string();
  }

  if (ext == path) return "";
  // With an extension given, Node hands back a path of only slashes whole.
  if (!segment) return std::string(path);
  const std::string_view name = segment->text(path);
  // A name that is a shorter tail of `ext` comes back with its trailing slashes, as in Node.
  if (name.size() < ext.size() && ext.ends_with(name)) {
    return std::string(path.substr(segment->begin));
  }
  if (name.size() > ext.size() && name.ends_with(ext)) {
    return std::string(name.substr(0, name.size() - ext.size()));
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  const auto segment = last_segment(path);
  if (!segment) return "";
  const std::string_view name = segment->text(path);
  const std::size_t dot = name.rfind('.');
  // No dot, a dot file (".bashrc", and so "." itself), or "..": no extension.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return "";
  return std::string(name.substr(dot));
}

}  // namespace taverix::shell::posix_path
