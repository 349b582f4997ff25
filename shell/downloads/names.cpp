#include "shell/downloads/names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace taverix::shell::downloads {
namespace {

// The longest extension kept through truncation and numbering, dot included.
constexpr std::size_t max_extension_bytes = 16;

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Invisible marks that change the order text is shown in: they can make
// "report\u202Etxt.exe" look like "reportexe.txt".
bool is_direction_mark(char32_t cp) {
  return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Where the extension starts ("report.csv" -> 6, "a.tar.gz" -> 1), or npos:
// none, a name that is only an extension, or one too long to be one.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot < 2 ||
      name.size() - dot > max_extension_bytes)
    return std::string_view::npos;
  // "archive.tar.gz" numbers as "archive (1).tar.gz".
  constexpr std::string_view tar = ".tar";
  if (dot > tar.size() && name.substr(dot - tar.size(), tar.size()) == tar) return dot - tar.size();
  return dot;
}

void trim_dots_and_spaces(std::string& s, bool leading) {
  const auto trimmed = [](char c) { return c == '.' || c == ' '; };
  if (leading) {
    std::size_t n = 0;
    while (n < s.size() && trimmed(s[n])) ++n;
    s.erase(0, n);
  } else {
    while (!s.empty() && trimmed(s.back())) s.pop_back();
  }
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  // Whitespace and control characters at either end go first, so a trailing
  // newline does not become part of the extension.
  const auto edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  while (!suggested.empty() && edge(suggested.front())) suggested.remove_prefix(1);
  while (!suggested.empty() && edge(suggested.back())) suggested.remove_suffix(1);

  std::string name;
  name.reserve(suggested.size());
  for (std::size_t i = 0; i < suggested.size();) {
    const std::optional<char32_t> cp = utf8::next(suggested, i);
    if (!cp || is_control(*cp) || *cp == '/' || *cp == '\\') {
      name += '_';
    } else if (!is_direction_mark(*cp)) {
      utf8::append(name, *cp);
    }
  }
  trim_dots_and_spaces(name, true);
  trim_dots_and_spaces(name, false);

  if (name.size() > max_name_bytes) {
    const std::size_t ext_at = extension_start(name);
    const std::string ext = ext_at == std::string::npos ? std::string() : name.substr(ext_at);
    std::string stem(utf8::prefix(
        std::string_view(name).substr(0, ext_at == std::string::npos ? name.size() : ext_at),
        max_name_bytes - ext.size()));
    trim_dots_and_spaces(stem, false);
    name = stem.empty() ? std::string(default_name) + ext : stem + ext;
  }
  if (name.empty()) name = default_name;
  return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t ext_at = extension_start(name);
  const std::string_view stem = name.substr(0, ext_at);
  const std::string_view ext = ext_at == std::string_view::npos ? "" : name.substr(ext_at);
  std::string out(stem);
  out += " (" + std::to_string(n) + ")";
  out += ext;
  return out;
}

std::expected<std::string, std::string> move_into_place(const std::string& from,
                                                        const std::string& folder,
                                                        std::string_view name) {
  constexpr unsigned max_tries = 10000;
  bool can_rename = true;
  for (unsigned n = 0; n < max_tries; ++n) {
    const std::string to = folder + "/" + numbered_name(name, n);
    if (can_rename) {
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return to;
      if (errno == EEXIST) continue;
      if (errno != EINVAL && errno != ENOSYS)
        return std::unexpected("cannot move " + from + " to " + to + ": " + std::strerror(errno));
      // A file system without no-replace renames: a hard link is just as
      // atomic and fails when the name is taken.
      can_rename = false;
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return to;
    }
    if (errno == EEXIST) continue;
    return std::unexpected("cannot link " + from + " to " + to + ": " + std::strerror(errno));
  }
  return std::unexpected("no free name for " + std::string(name) + " in " + folder);
}

bool is_attachment(std::string_view content_disposition) {
  std::string_view v = content_disposition;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  const std::size_t end = v.find_first_of("; \t");
  const std::string_view type = v.substr(0, end);
  constexpr std::string_view attachment = "attachment";
  if (type.size() != attachment.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    const char c = type[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != attachment[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------- staging

namespace {

// A file descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The names in the folder open at `fd`, "." and ".." left out.
std::vector<std::string> entries_of(int fd) {
  std::vector<std::string> names;
  const int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return names;
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    ::close(dup_fd);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Empties the folder open at `fd`: files and links are unlinked (a link is
// never followed), folders emptied the same way and removed.
void remove_contents(int fd, int depth) {
  constexpr int max_depth = 32;
  for (const std::string& name : entries_of(fd)) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= max_depth) continue;
      const Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub) remove_contents(sub.get(), depth + 1);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
}

}  // namespace

bool is_staging_name(std::string_view name) {
  if (name.size() != staging_prefix.size() + 6 || !name.starts_with(staging_prefix)) return false;
  for (const char c : name.substr(staging_prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool is_left_behind(const StagingEntry& entry, uid_t user) {
  if (!is_staging_name(entry.name) || !entry.is_directory || entry.owner != user) return false;
  switch (entry.lock) {
    case StagingEntry::Lock::free:
      return true;
    case StagingEntry::Lock::missing:
      return entry.age_seconds > staging_grace_seconds;
    case StagingEntry::Lock::held:
    case StagingEntry::Lock::strange:
      return false;
  }
  return false;
}

Staging::Staging(Staging&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_fd_(std::exchange(other.lock_fd_, -1)) {}

Staging& Staging::operator=(Staging&& other) noexcept {
  if (this != &other) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    path_ = std::exchange(other.path_, {});
    lock_fd_ = std::exchange(other.lock_fd_, -1);
  }
  return *this;
}

Staging::~Staging() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<Staging, std::string> make_staging(const std::string& folder) {
  std::string path = folder + "/" + std::string(staging_prefix) + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr)  // mode 0700
    return std::unexpected("cannot make a folder in " + folder + ": " + std::strerror(errno));
  const auto fail = [&](const char* what) -> std::expected<Staging, std::string> {
    const std::string error = std::string(what) + " in " + path + ": " + std::strerror(errno);
    const Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) remove_contents(fd.get(), 0);
    ::rmdir(path.c_str());
    return std::unexpected(error);
  };
  const Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return fail("cannot open the folder");
  // Locked under a passing name and only then named: a lock file anyone can
  // see is locked until this process ends. Not inherited by the engine's
  // processes (close-on-exec), which may outlive us.
  const std::string passing = std::string(staging_lock_name) + ".new";
  Fd lock(::openat(dir.get(), passing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600));
  if (!lock) return fail("cannot make the lock file");
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return fail("cannot lock");
  if (::renameat(dir.get(), passing.c_str(), dir.get(), std::string(staging_lock_name).c_str()) !=
      0)
    return fail("cannot name the lock file");
  return Staging(std::move(path), lock.release());
}

std::size_t sweep_staging(const std::string& folder, uid_t user) {
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return 0;
  std::size_t removed = 0;
  for (const std::string& name : entries_of(dir.get())) {
    if (!is_staging_name(name)) continue;
    StagingEntry entry{.name = name};
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.owner = st.st_uid;
    if (!entry.is_directory || entry.owner != user) continue;
    // The folder as opened must be the one looked at: not a link put there
    // since.
    const Fd staging(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!staging || ::fstat(staging.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev)
      continue;
    entry.age_seconds =
        static_cast<std::int64_t>(std::time(nullptr)) - static_cast<std::int64_t>(opened.st_mtime);
    // Held while removing, so nobody takes it for free meanwhile. Opened
    // without blocking: a pipe put there must not hang the sweep.
    const Fd lock(::openat(staging.get(), std::string(staging_lock_name).c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat lock_st {};
    if (!lock) {
      entry.lock = errno == ENOENT ? StagingEntry::Lock::missing : StagingEntry::Lock::strange;
    } else if (::fstat(lock.get(), &lock_st) != 0 || !S_ISREG(lock_st.st_mode) ||
               lock_st.st_uid != user) {
      entry.lock = StagingEntry::Lock::strange;
    } else if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      entry.lock = StagingEntry::Lock::free;
    } else {
      entry.lock = errno == EWOULDBLOCK ? StagingEntry::Lock::held : StagingEntry::Lock::strange;
    }
    if (!is_left_behind(entry, user)) continue;
    remove_contents(staging.get(), 0);
    if (::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
  }
  return removed;
}

}  // namespace taverix::shell::downloads
