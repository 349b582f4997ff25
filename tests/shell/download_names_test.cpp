/*
 * Checks the way of a download from the name a server suggests to a file in the user's folder, and
 * the clearing of staging folders that ended runs left behind. The name tests work on strings
 * alone: a suggestion is cleaned and cut, then numbered if the name is taken. The file tests each
 * get a fresh temporary folder with a staging folder inside, and the sweep tests build on that
 * same fixture. Sweeping depends on a lock held for as long as a download runs, so those tests
 * control who holds the lock and how old a folder looks.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/downloads/names.hpp"

namespace taverix::shell::downloads {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The lead byte gives the length of the sequence, and each byte after it must have the form
// 10xxxxxx. A euro sign cut to E2 82 announces three bytes with only two left, so the length check
// fails before anything past the end is read.
bool valid_utf8(const std::string& s) {
  // Every name is re-encoded from code points; a multi-byte sequence cut in
  // two would show up as a lead byte with too few continuation bytes.
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

struct NameCase {
  const char* label;
  // A std::string, not a char pointer, so that the "nul inside" row can carry its zero byte; a
  // pointer would end the name there.
  std::string suggested;
  std::string expected;
};

TEST(SafeFileName, Table) {
  // Separators turn into underscores and leading dots are dropped, so "../../etc/passwd" becomes
  // "_.._etc_passwd". Bytes that are not valid UTF-8 give one underscore each, hence three for the
  // surrogate half. Control characters are replaced inside a name but trimmed at its end. Some
  // literals are split after a hex escape because the escape would otherwise swallow a following b
  // or f as another digit.
  const std::vector<NameCase> cases = {
      {"plain", "report.csv", "report.csv"},
      {"unicode kept", "Übersicht 2026 – März.xlsx", "Übersicht 2026 – März.xlsx"},
      {"path climbs out", "../../etc/passwd", "_.._etc_passwd"},
      {"absolute path", "/etc/passwd", "_etc_passwd"},
      {"separator", "a/b", "a_b"},
      {"backslash", "a\\b.txt", "a_b.txt"},
      {"hidden file", ".bashrc", "bashrc"},
      {"dots only", "..", std::string(default_name)},
      {"empty", "", std::string(default_name)},
      {"spaces only", "   ", std::string(default_name)},
      {"trailing dot and space", "report.csv. ", "report.csv"},
      {"control inside", std::string("rep\x01ort\x7f.csv"), "rep_ort_.csv"},
      {"nul inside", std::string("a\0b.txt", 7), "a_b.txt"},
      {"newline at the end", "report.csv\r\n", "report.csv"},
      {"C1 control",
       "a\xC2\x85"
       "b",
       "a_b"},
      // "invoice\u202Efdp.exe" shows as "invoiceexe.pdf".
      {"direction override dropped",
       "invoice\xE2\x80\xAE"
       "fdp.exe",
       "invoicefdp.exe"},
      {"invalid UTF-8 byte",
       "\xFF"
       "report.csv",
       "_report.csv"},
      {"overlong slash is no slash",
       "a\xC0\xAF"
       "b",
       "a__b"},
      {"surrogate half",
       "a\xED\xA0\x80"
       "b",
       "a___b"},
      {"cut sequence at the end", "report\xE2\x82", "report__"},
  };
  for (const auto& c : cases) {
    const std::string got = safe_file_name(c.suggested);
    EXPECT_EQ(got, c.expected) << c.label;
    EXPECT_TRUE(valid_utf8(got)) << c.label;
  }
}

// Long names lose bytes from the stem, not the extension, and .tar.gz counts as one extension. An
// extension too long to keep is treated as part of the name, so "x." with 300 letters y is simply
// cut at the end.
TEST(SafeFileName, LongNamesAreCutOnCharactersAndKeepTheExtension) {
  struct LongCase {
    const char* label;
    std::string suggested;
    std::string ends_with;
  };
  const std::vector<LongCase> cases = {
      {"ASCII", repeat("a", 300) + ".csv", ".csv"},
      {"two-byte characters", repeat("é", 150) + ".csv", "é.csv"},
      {"four-byte characters", repeat("😀", 80) + ".tar.gz", "😀.tar.gz"},
      {"three-byte, odd budget", repeat("€", 100) + ".json", "€.json"},
      {"no extension", repeat("ü", 150), "ü"},
      {"over-long extension is no extension", "x." + repeat("y", 300), "y"},
  };
  for (const auto& c : cases) {
    const std::string got = safe_file_name(c.suggested);
    EXPECT_LE(got.size(), max_name_bytes) << c.label;
    // The cut may fall inside a character and must then go back to its start. The longest UTF-8
    // character has four bytes, so at most three bytes of the limit stay unused.
    EXPECT_GE(got.size(), max_name_bytes - 3) << c.label << ": cut more than one character";
    EXPECT_TRUE(valid_utf8(got)) << c.label;
    EXPECT_TRUE(got.ends_with(c.ends_with)) << c.label << ": " << got;
  }
  // Spaces left at the end of a cut stem go too.
  EXPECT_EQ(safe_file_name("a" + repeat(" ", 300) + ".csv"), "a.csv");
}

// Number 0 stands for the name as it is. Others go before the extension, which starts at the last
// dot, so "my.report.v2.pdf" splits before .pdf; .tar.gz is the exception and stays whole.
TEST(NumberedName, Table) {
  const std::vector<std::tuple<std::string, unsigned, std::string>> cases = {
      {"report.csv", 0, "report.csv"},
      {"report.csv", 1, "report (1).csv"},
      {"report.csv", 12, "report (12).csv"},
      {"notes", 2, "notes (2)"},
      {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"my.report.v2.pdf", 1, "my.report.v2 (1).pdf"},
      {"download", 3, "download (3)"},
  };
  for (const auto& [name, n, expected] : cases) EXPECT_EQ(numbered_name(name, n), expected);
}

// The type is compared without regard to case, after leading spaces, and as a whole word up to the
// semicolon. That is why "attachments" fails, and the word inside a parameter does not count.
TEST(IsAttachment, Table) {
  EXPECT_TRUE(is_attachment("attachment"));
  EXPECT_TRUE(is_attachment("attachment; filename=\"report.csv\""));
  EXPECT_TRUE(is_attachment("  ATTACHMENT;filename=a"));
  EXPECT_FALSE(is_attachment("inline; filename=report.csv"));
  EXPECT_FALSE(is_attachment("attachments"));
  EXPECT_FALSE(is_attachment(""));
  EXPECT_FALSE(is_attachment("filename=attachment"));
}

class MoveIntoPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in the buffer it is given, so pattern must be writable
    // and holds the real path afterwards.
    std::string pattern = (fs::path(::testing::TempDir()) / "downloads-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "staging");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string staged(const std::string& name, const std::string& content) {
    const fs::path path = root_ / "staging" / name;
    // The stream is a temporary and closes at the end of this statement, so the content is on file
    // before the test moves it.
    std::ofstream(path) << content;
    return path.string();
  }
  // Gives an empty string for a file that cannot be opened, so comparing with non-empty content
  // also proves that the file exists.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(MoveIntoPlace, TakesTheFirstFreeNumberAndNeverReplacesAnything) {
  const std::string folder = root_.string();
  std::ofstream(root_ / "report.csv") << "older";
  // A dangling link is taken too: it is never followed or replaced.
  fs::create_symlink(root_ / "elsewhere", root_ / "report (1).csv");
  fs::create_directory(root_ / "report (2).csv");

  // Numbers 0, 1 and 2 are taken by a file, a dangling link and a folder, so the first move lands
  // on (3), and the second finds that taken and gets (4).
  auto first = move_into_place(staged("a", "new"), folder, "report.csv");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (root_ / "report (3).csv").string());
  auto second = move_into_place(staged("b", "newer"), folder, "report.csv");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, (root_ / "report (4).csv").string());

  EXPECT_EQ(read(root_ / "report.csv"), "older");
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
  EXPECT_TRUE(fs::is_directory(root_ / "report (2).csv"));
  EXPECT_EQ(read(*first), "new");
  EXPECT_EQ(read(*second), "newer");
  // Both sources are gone from staging, so the files were moved and not copied.
  EXPECT_TRUE(fs::is_empty(root_ / "staging"));
}

TEST_F(MoveIntoPlace, MissingFileIsAnError) {
  auto moved = move_into_place((root_ / "staging" / "gone").string(), root_.string(), "x.txt");
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("gone"), std::string::npos) << moved.error();
  EXPECT_FALSE(fs::exists(root_ / "x.txt"));
}

// Downloads of one name that finish together each get a file of their own.
TEST_F(MoveIntoPlace, SimultaneousMovesOfOneNameNeverShareAFile) {
  constexpr int per_thread = 40;
  std::vector<std::string> sources[2];
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < per_thread; ++i) {
      const std::string id = std::to_string(t) + "-" + std::to_string(i);
      sources[t].push_back(staged(id, id));
    }
  // Each thread appends only to its own vector, so no lock is needed. Errors are stored as text
  // and checked after the join.
  std::vector<std::string> results[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (const auto& source : sources[t]) {
        auto moved = move_into_place(source, root_.string(), "same.bin");
        results[t].push_back(moved ? *moved : "error: " + moved.error());
      }
    });
  for (auto& thread : threads) thread.join();

  std::set<std::string> distinct;
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < per_thread; ++i) {
      ASSERT_FALSE(results[t][i].starts_with("error")) << results[t][i];
      distinct.insert(results[t][i]);
      EXPECT_EQ(read(results[t][i]), std::to_string(t) + "-" + std::to_string(i));
    }
  // 2 times 40 moves must give 80 different paths; two moves reporting the same one would shrink
  // the set. The content check above shows that each path holds its own source.
  EXPECT_EQ(distinct.size(), 2u * per_thread);
}

TEST(IsLeftBehind, Table) {
  using Lock = StagingEntry::Lock;
  const uid_t me = 1000;
  // One second past the grace, the smallest age that counts as old; the grace itself is still
  // inside. Age decides only when the lock file is missing: a free lock means left behind even at
  // age 0, and a held one protects a folder of whatever age.
  const std::int64_t old = staging_grace_seconds + 1;
  struct Case {
    const char* label;
    StagingEntry entry;
    bool left_behind;
  };
  // The fields are name, whether it is a real folder, owner, lock state and age in seconds. The
  // name needs exactly six ASCII letters or digits after the prefix. The three é make six bytes,
  // so that row passes on length and fails on the characters.
  const std::vector<Case> cases = {
      {"lock free", {".taverix-download-a1B2c3", true, me, Lock::free, 0}, true},
      {"lock free, old", {".taverix-download-ZZZZZZ", true, me, Lock::free, old}, true},
      {"lock held by a living process",
       {".taverix-download-a1B2c3", true, me, Lock::held, old},
       false},
      {"no lock file yet, young", {".taverix-download-a1B2c3", true, me, Lock::missing, 5}, false},
      {"no lock file, just inside the grace",
       {".taverix-download-a1B2c3", true, me, Lock::missing, staging_grace_seconds},
       false},
      {"no lock file past the grace",
       {".taverix-download-a1B2c3", true, me, Lock::missing, old},
       true},
      {"a lock file that is not a plain file",
       {".taverix-download-a1B2c3", true, me, Lock::strange, old},
       false},
      {"another user's", {".taverix-download-a1B2c3", true, 1001, Lock::free, old}, false},
      {"root's", {".taverix-download-a1B2c3", true, 0, Lock::free, old}, false},
      {"a link or a file of that name",
       {".taverix-download-a1B2c3", false, me, Lock::free, old},
       false},
      {"five characters", {".taverix-download-a1B2c", true, me, Lock::free, old}, false},
      {"seven characters", {".taverix-download-a1B2c3d", true, me, Lock::free, old}, false},
      {"a dash in the random part", {".taverix-download-a1-2c3", true, me, Lock::free, old}, false},
      {"a dot in the random part", {".taverix-download-a1.2c3", true, me, Lock::free, old}, false},
      {"a suffix", {".taverix-download-a1B2c3.bak", true, me, Lock::free, old}, false},
      {"not hidden", {"taverix-download-a1B2c3", true, me, Lock::free, old}, false},
      {"another case", {".Taverix-download-a1B2c3", true, me, Lock::free, old}, false},
      {"the template itself is a name too",
       {".taverix-download-XXXXXX", true, me, Lock::free, 0},
       true},
      {"non-ASCII letters",
       {".taverix-download-\xc3\xa9\xc3\xa9\xc3\xa9", true, me, Lock::free, old},
       false},
      {"a user's folder", {"Photos", true, me, Lock::free, old}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_left_behind(c.entry, me), c.left_behind) << c.label;
}

class Sweep : public MoveIntoPlace {
 protected:
  // A staging folder whose process is gone: made and locked, then let go.
  std::string killed_run() {
    auto staging = make_staging(root_.string());
    // Only EXPECT works here, since ASSERT returns without a value and this function has one to
    // return. The lock ends when staging goes out of scope, while the folder and its half-written
    // file stay.
    EXPECT_TRUE(staging.has_value());
    std::ofstream(fs::path(staging->path()) / "big.iso.wkdownload") << "half";
    return staging->path();
  }
  static void age(const fs::path& path) {
    // Leaves the access time alone and sets the modification time to a minute past the grace.
    // Writing into the folder afterwards would make it young again, so call this last.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {std::time(nullptr) - staging_grace_seconds - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

TEST_F(Sweep, MakeStagingIsPrivateNamedAndLocked) {
  auto staging = make_staging(root_.string());
  ASSERT_TRUE(staging.has_value()) << staging.error();
  const fs::path path = staging->path();
  EXPECT_EQ(path.parent_path(), root_);
  EXPECT_TRUE(is_staging_name(path.filename().string()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(path), {}),
            std::vector<fs::path>{path / staging_lock_name});
  // Another open of the lock file cannot take it while the folder is held.
  const int fd = ::open((path / staging_lock_name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file and not to the process, so a second open conflicts even within
  // this test. LOCK_NB makes it fail at once instead of waiting.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Assigning an empty Staging lets go of the lock, so the same descriptor can now take it.
  staging = Staging();
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(Sweep, RemovesWhatGoneRunsLeftAndNothingElse) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "keep");
  std::ofstream(outside / "keep" / "file") << "keep";

  const fs::path gone1 = killed_run();
  const fs::path gone2 = killed_run();
  fs::create_directories(gone2 / "sub" / "deeper");
  std::ofstream(gone2 / "sub" / "deeper" / "f") << "x";
  fs::create_directory_symlink(outside / "keep", gone2 / "link-out");  // not followed
  fs::create_directory(root_ / ".taverix-download-oldone");            // no lock, old
  age(root_ / ".taverix-download-oldone");

  auto held = make_staging(root_.string());  // a running download
  ASSERT_TRUE(held.has_value());
  std::ofstream(fs::path(held->path()) / "file.bin") << "writing";
  const std::vector<fs::path> kept = {
      held->path(),
      root_ / ".taverix-download-young1",    // no lock yet, young
      root_ / ".taverix-download-abc12",     // a look-alike
      root_ / ".taverix-download-abc123.d",  // a look-alike
      root_ / ".taverix-download-fifo01",    // its lock file a pipe
      root_ / "Photos",
  };
  for (const fs::path& p : kept) fs::create_directories(p);
  for (const fs::path& p : kept) std::ofstream(p / "mine.txt") << "mine";
  for (const char* name :
       {".taverix-download-young1", ".taverix-download-abc12", ".taverix-download-abc123.d"}) {
    // The look-alikes get a free lock file and an old time, so nothing but their names keeps them
    // from being swept.
    std::ofstream(root_ / name / std::string(staging_lock_name)) << "";
    age(root_ / name);
  }
  // Removing an entry sets the folder's modification time to now, which undoes the ageing above:
  // this one ends up young and without a lock file.
  fs::remove(root_ / ".taverix-download-young1" / std::string(staging_lock_name));
  // Opening a pipe for reading normally waits for a writer, so a sweep that opened this lock file
  // in the plain way would hang here.
  ASSERT_EQ(::mkfifo((root_ / ".taverix-download-fifo01" / staging_lock_name).c_str(), 0600), 0);
  age(root_ / ".taverix-download-fifo01");
  std::ofstream(root_ / "notes.txt") << "notes";
  std::ofstream(root_ / ".taverix-download-file01") << "a file of that name";
  // Both links have valid staging names. The first points to a folder the sweep removes, the
  // second to one outside its reach, whose file would be lost if links were followed.
  fs::create_directory_symlink(gone1, root_ / ".taverix-download-link01");
  fs::create_directory_symlink(outside, root_ / ".taverix-download-link02");
  fs::create_directory(root_ / "staging" / "x");  // the fixture's own

  // The three are gone1, gone2 and the old folder without a lock.
  EXPECT_EQ(sweep_staging(root_.string(), ::getuid()), 3u);

  // symlink_status looks at the entry itself, so even a dangling link left in its place would
  // count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone1)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone2)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / ".taverix-download-oldone")));
  for (const fs::path& p : kept) EXPECT_EQ(read(p / "mine.txt"), "mine") << p;
  EXPECT_EQ(read(fs::path(held->path()) / "file.bin"), "writing");
  EXPECT_EQ(read(root_ / "notes.txt"), "notes");
  EXPECT_EQ(read(root_ / ".taverix-download-file01"), "a file of that name");
  EXPECT_TRUE(fs::is_symlink(root_ / ".taverix-download-link01"));
  EXPECT_TRUE(fs::is_symlink(root_ / ".taverix-download-link02"));
  EXPECT_EQ(read(outside / "keep" / "file"), "keep");
  EXPECT_TRUE(fs::is_directory(root_ / "staging" / "x"));

  // Another user's is left alone: seen as such, the sweep removes nothing.
  EXPECT_EQ(sweep_staging(root_.string(), ::getuid() + 1), 0u);
  EXPECT_TRUE(fs::exists(held->path()));
  // Let go, the held one goes on the next sweep.
  const std::string held_path = held->path();
  // Letting go of the lock is the only change, so the count of 1 shows that the lock alone had
  // kept this folder.
  held = Staging();
  EXPECT_EQ(sweep_staging(root_.string(), ::getuid()), 1u);
  EXPECT_FALSE(fs::exists(held_path));
}

TEST_F(Sweep, AMissingFolderIsNothingToDo) {
  EXPECT_EQ(sweep_staging((root_ / "none").string(), ::getuid()), 0u);
}

}  // namespace
}  // namespace taverix::shell::downloads
