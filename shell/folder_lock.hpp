#pragma once
// An exclusive lock on a folder, held for as long as the object lives. Two
// copies of the app must never work on one website-data folder together; the
// lock is what keeps them apart when they cannot meet on a session bus.
// Toolkit-free: POSIX only.

#include <expected>
#include <string>

namespace taverix::shell {

class FolderLock {
 public:
  enum class Failure {
    held,         // another process holds it
    unavailable,  // the folder or its lock file cannot be made or locked
  };
  struct Error {
    Failure failure;
    std::string message;
  };

  // Creates `folder` if it is missing (mode 0700, missing parents too), then
  // takes an exclusive lock on its `.lock` file without waiting. The file
  // stays behind; only the lock goes with the process. Child processes do not
  // inherit it.
  static std::expected<FolderLock, Error> take(const std::string& folder);

  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  bool held() const noexcept { return fd_ >= 0; }

 private:
  explicit FolderLock(int fd) noexcept : fd_(fd) {}
  void release() noexcept;

  int fd_ = -1;
};

}  // namespace taverix::shell
