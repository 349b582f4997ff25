#pragma once
// Path text functions with POSIX rules ('/' only), matching the page-side `path` API byte for byte.

#include <span>
#include <string>
#include <string_view>

namespace taverix::shell::posix_path {

// Folds ".", ".." and repeated slashes; keeps one trailing slash if there was one.
// "" gives ".", "/a//b/../c/" gives "/a/c/", "../../a" stays as it is.
std::string normalize(std::string_view path);

// Joins the non-empty parts with '/' and normalizes the result; no non-empty part gives ".".
std::string join(std::span<const std::string> parts);

// Works from the last part leftwards until one is absolute; if none is, `cwd` is put in front.
// `cwd` is expected to be absolute (a relative one yields a relative result, "." at the least).
// The result is normalized and has no trailing slash, except for "/".
std::string resolve(std::span<const std::string> parts, std::string_view cwd);

// Everything before the last segment, trailing slashes ignored: "/a/b/" gives "/a", "a" gives ".".
std::string dirname(std::string_view path);

// The last segment, trailing slashes ignored, with `ext` cut off its end when it matches there
// and is shorter than the segment. Node's odd cases are kept: an `ext` equal to the whole path
// gives "", and with an `ext` a path of only slashes comes back unchanged ("/" for "/").
std::string basename(std::string_view path, std::string_view ext = {});

// From the last '.' of the last segment to its end; "" for dot files and names without a '.'.
std::string extname(std::string_view path);

bool is_absolute(std::string_view path);

}  // namespace taverix::shell::posix_path
