#pragma once
// Names of downloaded files: what the server or the link suggests, made safe
// for the download folder, and the unused name a finished download is moved
// to. Toolkit-free: POSIX only.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace taverix::shell::downloads {

// The name used when nothing usable is suggested.
inline constexpr std::string_view default_name = "download";

// The longest safe name, in bytes: room is left under the file system's 255
// for " (9999)" and for the engine's own ".wkdownload" side file.
inline constexpr std::size_t max_name_bytes = 200;

// `suggested` made into a plain file name: valid UTF-8 (a stray byte becomes
// "_"), no "/" or "\", no control characters ("_"), no invisible direction
// marks, no leading dots or spaces, no trailing dots or spaces, at most
// `max_name_bytes` bytes with the extension kept, and never empty
// (`default_name`).
std::string safe_file_name(std::string_view suggested);

// The n-th name to try for `name`: the name itself for 0, else
// "stem (n).ext" ("report (2).csv", "notes (1)").
std::string numbered_name(std::string_view name, unsigned n);

// Moves the finished file `from` into `folder` under the first of
// numbered_name(name, 0), (name, 1), ... that nothing in the folder holds.
// Each try is one atomic rename that never replaces an entry (a file, a
// folder, a dangling link), so two downloads of one name finishing together
// always end in two files. `from` must be on the folder's file system.
// Returns the path it now has.
std::expected<std::string, std::string> move_into_place(const std::string& from,
                                                        const std::string& folder,
                                                        std::string_view name);

// Whether a Content-Disposition header asks for a download ("attachment",
// any case, with or without parameters).
bool is_attachment(std::string_view content_disposition);

}  // namespace taverix::shell::downloads
