#include "shell/app_folders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace taverix::shell {
namespace {

namespace fs = std::filesystem;

TEST(AppFolders, AreTheBaseFoldersWithTheIdentifierNormalized) {
  const AppFolders folders("com.example.app",
                           XdgBases{"/home/u/.local/share/", "/home/u/./.config", "/c//cache",
                                    "/home/u/.local/state", std::nullopt});
  EXPECT_EQ(folders.data(), "/home/u/.local/share/com.example.app");
  EXPECT_EQ(folders.config(), "/home/u/.config/com.example.app");
  EXPECT_EQ(folders.cache(), "/c/cache/com.example.app");
  EXPECT_EQ(folders.logs(), "/home/u/.local/state/com.example.app/logs");
  EXPECT_EQ(folders.own(), (std::vector<std::string>{folders.data(), folders.config(),
                                                     folders.cache(), folders.logs()}));
  EXPECT_EQ(folders.temporary(), std::vector<std::string>{folders.cache()});

  const AppFolders with_runtime("com.example.app",
                                XdgBases{"/d", "/c", "/k", "/s", std::string("/run/user/1")});
  EXPECT_EQ(with_runtime.runtime(), "/run/user/1/com.example.app");
  EXPECT_EQ(with_runtime.temporary(),
            (std::vector<std::string>{"/k/com.example.app", "/run/user/1/com.example.app"}));
}

TEST(PathInside, ComparesWholeComponents) {
  EXPECT_TRUE(path_inside("/data/app/x", "/data/app", FolderItself::excluded));
  EXPECT_FALSE(path_inside("/data/app-evil/x", "/data/app", FolderItself::included));
  EXPECT_FALSE(path_inside("/data/appx", "/data/app", FolderItself::included));
  EXPECT_FALSE(path_inside("/data/app", "/data/app", FolderItself::excluded));
  EXPECT_TRUE(path_inside("/data/app", "/data/app", FolderItself::included));
  EXPECT_FALSE(path_inside("/data", "/data/app", FolderItself::included));
  EXPECT_FALSE(path_inside("/etc/passwd", "/", FolderItself::included)) << "/ holds nothing";
}

// Real files in a temporary folder:
//   <root>/data/app/            the app's folder
//     image.png  sub/b.png
//     out -> <root>/outside     a link to a folder outside
//     passwd -> <root>/outside/secret
//     self -> .                 a link that stays inside
//   <root>/data/app-evil/x.png  a look-alike
//   <root>/outside/secret
//   <root>/link-to-app -> data/app  the app's folder reached through a link
class ContainedPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "app-folders-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern).string();
    app_ = root_ + "/data/app";
    fs::create_directories(app_ + "/sub");
    fs::create_directories(root_ + "/data/app-evil");
    fs::create_directories(root_ + "/outside");
    for (const std::string& file : {app_ + "/image.png", app_ + "/sub/b.png",
                                    root_ + "/data/app-evil/x.png", root_ + "/outside/secret"})
      std::ofstream(file) << "x";
    fs::create_directory_symlink(root_ + "/outside", app_ + "/out");
    fs::create_symlink(root_ + "/outside/secret", app_ + "/passwd");
    fs::create_directory_symlink(".", app_ + "/self");
    fs::create_directory_symlink("data/app", root_ + "/link-to-app");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string root_;
  std::string app_;
};

TEST_F(ContainedPath, DecidesByWhereThePathReallyLeads) {
  using Result = std::expected<std::string, PathRefusal>;
  const Result outside = std::unexpected(PathRefusal::outside);
  const Result missing = std::unexpected(PathRefusal::missing);
  struct Case {
    std::string path;
    PathNeed need;
    FolderItself itself;
    Result expected;
  };
  const auto e = PathNeed::existing;
  const auto any = PathNeed::any;
  const auto in = FolderItself::included;
  const auto ex = FolderItself::excluded;
  const std::vector<Case> cases{
      // Inside, by any spelling that leads there.
      {app_ + "/image.png", e, ex, app_ + "/image.png"},
      {app_ + "/sub/../image.png", e, ex, app_ + "/image.png"},
      {app_ + "//sub/./b.png", e, ex, app_ + "/sub/b.png"},
      {app_ + "/self/self/image.png", e, ex, app_ + "/image.png"},
      {root_ + "/link-to-app/image.png", e, ex, app_ + "/image.png"},
      // Links out of the folder and `..` that climbs out of it.
      {app_ + "/passwd", e, ex, outside},
      {app_ + "/out/secret", e, ex, outside},
      {app_ + "/out/no-such-file", any, in, outside},
      {app_ + "/../../outside/secret", e, ex, outside},
      {app_ + "/../../../../../../../etc/passwd", e, ex, outside},
      {app_ + "/sub/../../app-evil/x.png", e, ex, outside},
      // A look-alike prefix is another folder.
      {root_ + "/data/app-evil/x.png", e, ex, outside},
      {root_ + "/data/app-evil", any, in, outside},
      {root_ + "/data", any, in, outside},
      // The folder itself, when the command takes it.
      {app_, e, ex, outside},
      {app_ + "/", any, in, app_},
      {app_ + "/self", any, in, app_},
      // Missing files: refused as missing where they must exist, taken as
      // written where they may not exist yet.
      {app_ + "/missing.png", e, ex, missing},
      {app_ + "/missing.png", any, ex, app_ + "/missing.png"},
      {app_ + "/new/deeper/file", any, ex, app_ + "/new/deeper/file"},
      {app_ + "/sub/b.png/under-a-file", any, ex, app_ + "/sub/b.png/under-a-file"},
      // `..` after a missing part cannot be resolved, so it is never inside.
      {app_ + "/missing/../image.png", e, ex, outside},
      {app_ + "/missing/../../outside/secret", any, ex, outside},
      // Missing files outside are outside, not missing.
      {root_ + "/outside/missing.png", e, ex, outside},
      {"/nonexistent/secret.png", e, ex, outside},
      // Not absolute, or with a NUL: never inside.
      {"data/app/image.png", e, ex, outside},
      {"", any, in, outside},
      {app_ + std::string("/image.png\0/../../outside/secret", 32), e, ex, outside},
  };
  const std::vector<std::string> folders{root_ + "/elsewhere/missing-folder", app_};
  for (const Case& c : cases)
    EXPECT_EQ(contained_path(c.path, folders, c.need, c.itself), c.expected) << c.path;
}

TEST_F(ContainedPath, FoldersAreResolvedToo) {
  // The app's folder given through a link, with a trailing slash, or not
  // made yet.
  EXPECT_EQ(contained_path(app_ + "/image.png", std::vector<std::string>{root_ + "/link-to-app/"},
                           PathNeed::existing, FolderItself::excluded),
            app_ + "/image.png");
  EXPECT_EQ(contained_path(root_ + "/not-yet/x", std::vector<std::string>{root_ + "/not-yet"},
                           PathNeed::any, FolderItself::excluded),
            root_ + "/not-yet/x");
  EXPECT_EQ(contained_path(root_ + "/not-yet/x", std::vector<std::string>{root_ + "/not-yet"},
                           PathNeed::existing, FolderItself::excluded),
            std::unexpected(PathRefusal::missing));
  EXPECT_EQ(contained_path(app_ + "/image.png", std::vector<std::string>{}, PathNeed::existing,
                           FolderItself::excluded),
            std::unexpected(PathRefusal::outside));
}

}  // namespace
}  // namespace taverix::shell
