#include "shell/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace taverix::shell {
namespace {

std::string describe(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// mkdir -p with mode 0700 for every folder it makes; folders that exist keep
// their mode.
std::expected<void, std::string> make_folders(const std::string& folder) {
  if (folder.empty()) return std::unexpected(std::string("no folder given"));
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 &&
        errno != EEXIST)
      return std::unexpected(describe("cannot create " + prefix, errno));
    if (end == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::unexpected(describe(folder, errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder + ": not a folder");
  return {};
}

}  // namespace

std::expected<FolderLock, FolderLock::Error> FolderLock::take(const std::string& folder) {
  if (auto made = make_folders(folder); !made)
    return std::unexpected(Error{Failure::unavailable, made.error()});
  const std::string path = folder + "/.lock";
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Error{Failure::unavailable, describe(path, errno)});
  FolderLock lock(fd);  // closes the file on the way out if the lock is not ours
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    return std::unexpected(
        Error{error == EWOULDBLOCK ? Failure::held : Failure::unavailable, describe(path, error)});
  }
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() noexcept {
  // Closing the only descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace taverix::shell
