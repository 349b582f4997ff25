/*
 * Checks an exclusive lock on a folder by taking it through real files in a fresh temporary
 * directory. The fixture makes that directory before a test and deletes it afterwards, so lock
 * files do not pass from one test to the next. The tests take locks, move them, drop them by
 * assigning an empty lock, and take the folder again to see whether it was free.
 */
#include "shell/folder_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace taverix::shell {
namespace {

namespace fs = std::filesystem;

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string, and
    // root_ is set from the changed text.
    std::string pattern = (fs::path(::testing::TempDir()) / "folder-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits, leaving the permission bits with setuid, setgid and
    // sticky.
    return info.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(FolderLockTest, OneHolderAtATimeUntilItIsGone) {
  const std::string folder = (root_ / "data").string();
  auto first = FolderLock::take(folder);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->held());

  // The rival is in the same process, so a lock that excludes only other processes would fail
  // here.
  auto second = FolderLock::take(folder);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().failure, FolderLock::Failure::held) << second.error().message;

  // Moving the lock keeps it; only the last owner lets it go.
  FolderLock moved = std::move(*first);
  EXPECT_FALSE(first->held());
  EXPECT_TRUE(moved.held());
  *first = FolderLock();
  EXPECT_FALSE(FolderLock::take(folder)) << "released by a moved-from lock";

  moved = FolderLock();
  auto third = FolderLock::take(folder);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_TRUE(fs::is_regular_file(root_ / "data" / ".lock"));
}

TEST_F(FolderLockTest, MissingFoldersAreMadePrivateAndExistingOnesKeepTheirMode) {
  const fs::path missing = root_ / "share" / "com.taverix.desktop";
  auto made = FolderLock::take(missing.string());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(mode_of(root_ / "share"), 0700u);
  EXPECT_EQ(mode_of(missing), 0700u);
  EXPECT_EQ(mode_of(missing / ".lock") & 0077, 0u) << "the lock file is the user's own";

  const fs::path existing = root_ / "existing";
  fs::create_directory(existing);
  // The mode is set explicitly because the umask can narrow what create_directory gives.
  fs::permissions(existing, fs::perms(0755));
  auto kept = FolderLock::take(existing.string() + "/");
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(mode_of(existing), 0755u);
}

TEST_F(FolderLockTest, FoldersThatCannotBeLockedAreUnavailableNotHeld) {
  std::ofstream(root_ / "file") << "x";
  fs::create_directories(root_ / "lock-is-a-folder" / ".lock");
  const struct {
    const char* name;
    fs::path folder;
  } cases[] = {
      {"a file in the way", root_ / "file" / "com.taverix.desktop"},
      {"the folder is a file", root_ / "file"},
      {"the lock file is a folder", root_ / "lock-is-a-folder"},
      {"no folder at all", fs::path()},
  };
  for (const auto& c : cases) {
    auto lock = FolderLock::take(c.folder.string());
    ASSERT_FALSE(lock) << c.name;
    EXPECT_EQ(lock.error().failure, FolderLock::Failure::unavailable) << c.name;
    EXPECT_FALSE(lock.error().message.empty()) << c.name;
  }
}

// The app's helper processes (the web engine's) outlive it for a moment after
// a crash; they must not keep its folder locked.
TEST_F(FolderLockTest, ChildProcessesDoNotInheritTheLock) {
  const std::string folder = (root_ / "data").string();
  auto lock = FolderLock::take(folder);
  ASSERT_TRUE(lock) << lock.error().message;

  pid_t child = -1;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_path, seconds, nullptr};
  // With null file actions and attributes, the child receives each descriptor not marked
  // close-on-exec.
  ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);

  // The lock is dropped and retaken while the child still sleeps; killing it first would hide an
  // inherited lock.
  lock = FolderLock();
  auto again = FolderLock::take(folder);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(again) << "the child kept the lock: " << again.error().message;
}

}  // namespace
}  // namespace taverix::shell
