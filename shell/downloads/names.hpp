#pragma once
// Names of downloaded files: what the server or the link suggests, made safe
// for the download folder, and the unused name a finished download is moved
// to; the hidden staging folder each download is written into, and the sweep
// of those a process that is gone left behind. Toolkit-free: POSIX only.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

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

// ---------------------------------------------------------------- staging

// A download is written into a hidden folder of its own in the download
// folder, ".taverix-download-" and six letters or digits, made 0700. The
// process holds a lock (flock) on the file `staging_lock_name` in it for as
// long as it lives; the file gets that name only once it is locked.
inline constexpr std::string_view staging_prefix = ".taverix-download-";
inline constexpr std::string_view staging_lock_name = ".lock";

// A staging folder without its lock file is left alone for this long after
// it last changed: its process may be between making it and locking it.
inline constexpr std::int64_t staging_grace_seconds = 600;

// Whether `name` is a staging folder's name: the prefix and exactly six
// ASCII letters or digits.
bool is_staging_name(std::string_view name);

// What the sweep learnt of one entry of the download folder.
struct StagingEntry {
  std::string_view name;
  bool is_directory = false;  // itself, not through a link
  uid_t owner = 0;
  enum class Lock : std::uint8_t {
    held,     // a living process holds it
    free,     // a plain file nobody holds: its process is gone
    missing,  // no lock file (yet)
    strange,  // a lock file that is not a plain file of the owner's
  } lock = Lock::missing;
  std::int64_t age_seconds = 0;  // since the folder last changed
};

// Whether `entry` is a staging folder that a process of `user`'s left
// behind: the name, a real folder, owned by `user`, and its lock free (or
// missing past the grace period).
bool is_left_behind(const StagingEntry& entry, uid_t user);

// A staging folder made for one download; the lock is held until this is
// destroyed. Removing the folder is up to the owner.
class Staging {
 public:
  Staging() = default;
  Staging(std::string path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}
  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&& other) noexcept;
  ~Staging();

  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }

 private:
  std::string path_;
  int lock_fd_ = -1;
};

// Makes a staging folder in `folder` and locks it.
std::expected<Staging, std::string> make_staging(const std::string& folder);

// Removes from `folder` every staging folder `is_left_behind` says a gone
// process of `user`'s left, never following a link; returns how many.
std::size_t sweep_staging(const std::string& folder, uid_t user);

}  // namespace taverix::shell::downloads
