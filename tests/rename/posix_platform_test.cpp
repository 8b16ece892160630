// The POSIX platform layer on a real folder: renames never replace, with
// renameat2 and with the link() fallback; listing kinds; links not entered;
// the log's refusals.

#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kirlat::rename {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PosixPlatformTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::path(KIRLAT_RENAME_WORK) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "a") << "A";
    std::ofstream(dir_ / "b") << "B";
    fs::create_symlink("a", dir_ / "link");
    fs::create_directory_symlink("folder", dir_ / "folder-link");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    int error = 0;
    folder_ = platform_->open_path(dir_.native(), error);
    ASSERT_GE(folder_, 0) << error;
  }
  void TearDown() override { platform_->close(folder_); }

  std::unique_ptr<Platform> platform_ = make_system_platform();
  fs::path dir_;
  Folder folder_ = -1;
};

TEST_F(PosixPlatformTest, RenamesNeverReplace) {
  // Each kind of entry onto each kind that is there: EEXIST, nothing changed.
  for (const char* from : {"a", "folder", "link", "fifo"}) {
    for (const char* to : {"b", "folder", "link", "folder-link", "fifo"}) {
      if (std::string_view(from) == to)
        continue;
      EXPECT_EQ(platform_->rename(folder_, from, to), EEXIST) << from << " -> " << to;
      EXPECT_EQ(detail::rename_by_link(folder_, from, to),
                std::string_view(from) == "folder" ? ENOTSUP : EEXIST)
          << from << " -> " << to;
    }
  }
  EXPECT_EQ(read_all(dir_ / "a"), "A");
  EXPECT_EQ(read_all(dir_ / "b"), "B");
  EXPECT_EQ(fs::read_symlink(dir_ / "link"), "a");
  // To a free name: done, the old name gone; a link is renamed itself.
  EXPECT_EQ(platform_->rename(folder_, "a", "c"), 0);
  EXPECT_EQ(detail::rename_by_link(folder_, "b", "d"), 0);
  EXPECT_EQ(detail::rename_by_link(folder_, "link", "link2"), 0);
  EXPECT_EQ(platform_->rename(folder_, "folder", "folder2"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  EXPECT_FALSE(fs::exists(dir_ / "b"));
  EXPECT_EQ(read_all(dir_ / "c"), "A");
  EXPECT_EQ(read_all(dir_ / "d"), "B");
  EXPECT_EQ(fs::read_symlink(dir_ / "link2"), "a");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder2"));
  EXPECT_EQ(platform_->rename(folder_, "gone", "e"), ENOENT);
  EXPECT_EQ(detail::rename_by_link(folder_, "gone", "e"), ENOENT);
}

TEST_F(PosixPlatformTest, ListsKindsAndDoesNotEnterLinks) {
  std::map<std::string, Kind> kinds;
  EXPECT_EQ(platform_->list(folder_, [&](const Entry& e) { kinds[std::string(e.name)] = e.kind; }),
            0);
  const std::map<std::string, Kind> expected = {
      {"a", Kind::file},        {"b", Kind::file},           {"fifo", Kind::other},
      {"folder", Kind::folder}, {"folder-link", Kind::link}, {"link", Kind::link}};
  EXPECT_EQ(kinds, expected);
  int error = 0;
  EXPECT_LT(platform_->open_inside(folder_, "folder-link", error), 0);
  EXPECT_NE(error, 0);
  const Folder inside = platform_->open_inside(folder_, "folder", error);
  EXPECT_GE(inside, 0);
  platform_->close(inside);
  Kind kind{};
  EXPECT_EQ(platform_->kind_of(folder_, "folder-link", kind), 0);
  EXPECT_EQ(kind, Kind::link);
  EXPECT_EQ(platform_->kind_of(folder_, "gone", kind), ENOENT);
}

TEST_F(PosixPlatformTest, FolderRulesHere) {
  // The build's file system (ext4, tmpfs...) tells case apart; "a" has no
  // other-case twin, and "A" is not there.
  const FolderRules rules = platform_->rules(folder_, "a");
  EXPECT_FALSE(rules.case_insensitive);
  EXPECT_GE(rules.name_max, 14u);
  EXPECT_FALSE(rules.windows_names);
  // A file that is its own twin in the other case: what a folder that ignores
  // case shows. Made here with a hard link.
  ASSERT_EQ(::link((dir_ / "a").c_str(), (dir_ / "A").c_str()), 0);
  EXPECT_TRUE(platform_->rules(folder_, "a").case_insensitive);
}

TEST_F(PosixPlatformTest, LogIsNewOrEmpty) {
  const std::string log = (dir_ / "u.log").native();
  EXPECT_EQ(platform_->open_log(log), 0);
  EXPECT_EQ(platform_->append_log("rename\t/\tx\ty\n"), 0);
  EXPECT_EQ(platform_->close_log(), 0);
  EXPECT_EQ(read_all(log), "kirlat-rename undo log 1\nrename\t/\tx\ty\n");
  EXPECT_EQ(platform_->open_log(log), EEXIST);
  EXPECT_EQ(read_all(log), "kirlat-rename undo log 1\nrename\t/\tx\ty\n");
  EXPECT_EQ(platform_->open_log("/dev/full"), ENOSPC);
  // Read back in pieces, at offsets.
  std::uint64_t size = 0;
  ASSERT_EQ(platform_->open_input(log, size), 0);
  EXPECT_EQ(size, read_all(log).size());
  char piece[8];
  std::size_t got = 0;
  EXPECT_EQ(platform_->read_input(14, piece, sizeof piece, got), 0);
  EXPECT_EQ(std::string(piece, got), "undo log");
  EXPECT_EQ(platform_->read_input(size - 2, piece, sizeof piece, got), 0);
  EXPECT_EQ(std::string(piece, got), "y\n");
  EXPECT_EQ(platform_->read_input(size, piece, sizeof piece, got), 0);
  EXPECT_EQ(got, 0u);
  platform_->close_input();
  EXPECT_EQ(platform_->open_input((dir_ / "gone").native(), size), ENOENT);
  platform_->close_input();
}

}  // namespace
}  // namespace kirlat::rename
