// kirlat-rename as a user runs it, on real folders: a fixture tree renamed
// and undone, the exit statuses, a log that cannot be written, a folder that
// cannot be changed, files removed by another process during the run, and the
// program killed at random moments and then undone.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;

struct Result {
  int status = -1;
  std::string out, err;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RenameProgram : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = fs::path(KIRLAT_RENAME_WORK) / info->name();
    fs::remove_all(work_);
    fs::create_directories(work_ / "tree");
  }

  fs::path tree() const { return work_ / "tree"; }

  // Starts the program in the tree's folder; returns its process id.
  pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KIRLAT_RENAME};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (work_ / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (work_ / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, tree().c_str());
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0);
    return pid;
  }

  Result finish(pid_t pid) {
    Result result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_all(work_ / "out");
    result.err = read_all(work_ / "err");
    return result;
  }

  Result run(const std::vector<std::string>& args) { return finish(start(args)); }

  void write(const std::string& relative, const std::string& content) {
    std::ofstream(tree() / relative, std::ios::binary) << content;
  }

  // Every entry under the tree: folders end in "/", links in "@" (with their
  // target), files have their content.
  Snapshot snapshot() const {
    Snapshot all;
    for (auto it = fs::recursive_directory_iterator(tree());
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string path = fs::relative(it->path(), tree()).native();
      if (it->is_symlink())
        all[path + "@"] = fs::read_symlink(it->path()).native();
      else if (it->is_directory())
        all[path + "/"] = "";
      else
        all[path] = read_all(it->path());
    }
    return all;
  }

  fs::path work_;
};

std::multiset<std::string> contents(const Snapshot& snapshot) {
  std::multiset<std::string> all;
  for (const auto& [path, content] : snapshot) {
    if (path.back() != '/')
      all.insert(content);
  }
  return all;
}

TEST_F(RenameProgram, FixtureTreeRenamedAndUndone) {
  fs::create_directories(tree() / "Фото/Лето 2024");
  fs::create_directories(tree() / "Фото/.git/Объекты");
  write("Фото/Лето 2024/Море.jpg", "sea");
  write("Фото/Лето 2024/README", "readme");
  write("Фото/.git/Объекты/Пакет", "hidden");
  write("Фото/Ёж.txt", "hedgehog 1");
  write("Фото/ж.txt", "hedgehog 2");
  write("Фото/ЪЬ", "empty");
  write("Фото/Ъ.txt", "would hide");
  write("Фото/😀 Улыбка.png", "smile");
  write("Фото/Строка\nдва", "line break");
  write("Фото/\xff\xfe.bin", "not utf-8");
  write("Фото/Яма", "pit");
  write("Фото/yama", "ascii pit");
  fs::create_directory_symlink("Лето 2024", tree() / "Фото/Ссылка");
  const Snapshot before = snapshot();

  // The dry run prints what the real run does, and changes nothing.
  const Result dry = run({"-n", "-r", "Фото"});
  EXPECT_EQ(snapshot(), before);
  const Result real = run({"-r", "--undo-log=../undo.log", "Фото"});
  EXPECT_EQ(real.status, 1);
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out, real.out);
  EXPECT_EQ(dry.err, real.err);
  EXPECT_EQ(real.out, "Фото/Лето 2024/Море.jpg\tФото/Лето 2024/more.jpg\n"
                      "Фото/Лето 2024\tФото/leto 2024\n"
                      "Фото/Ссылка\tФото/ssylka\n"
                      "Фото/Строка\\nдва\tФото/stroka\\ndva\n"
                      "Фото\tfoto\n");
  const Snapshot expected = {
      {"foto/", ""},
      {"foto/leto 2024/", ""},
      {"foto/leto 2024/more.jpg", "sea"},
      {"foto/leto 2024/README", "readme"},
      {"foto/.git/", ""},
      {"foto/.git/Объекты/", ""},
      {"foto/.git/Объекты/Пакет", "hidden"},
      {"foto/Ёж.txt", "hedgehog 1"},
      {"foto/ж.txt", "hedgehog 2"},
      {"foto/ЪЬ", "empty"},
      {"foto/Ъ.txt", "would hide"},
      {"foto/😀 Улыбка.png", "smile"},
      {"foto/stroka\ndva", "line break"},
      {"foto/\xff\xfe.bin", "not utf-8"},
      {"foto/Яма", "pit"},
      {"foto/yama", "ascii pit"},
      {"foto/ssylka@", "Лето 2024"},  // the link itself, not followed
  };
  EXPECT_EQ(snapshot(), expected);
  for (const char* refused :
       {"kirlat-rename: Фото/Ёж.txt: ", "kirlat-rename: Фото/ж.txt: ", "kirlat-rename: Фото/ЪЬ: ",
        "kirlat-rename: Фото/Ъ.txt: ", "kirlat-rename: Фото/😀 Улыбка.png: ",
        "kirlat-rename: Фото/\\xff\\xfe.bin: ", "kirlat-rename: Фото/Яма: "}) {
    EXPECT_NE(real.err.find(refused), std::string::npos) << refused << "\n" << real.err;
  }

  const Result undone = run({"--undo", "../undo.log"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(std::count(undone.out.begin(), undone.out.end(), '\n'), 5);
  // A second run on the renamed tree finds nothing more to do.
  run({"-r", "-q", "Фото"});
  const Result again = run({"-r", "-n", "foto"});
  EXPECT_EQ(again.out, "");
}

TEST_F(RenameProgram, ExitStatusesAndMessages) {
  write("Война и мир.txt", "w");
  write("README", "r");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {{}, 2, "kirlat-rename: missing PATH\nTry 'kirlat-rename --help'"},
      {{"--bogus", "x"}, 2, "kirlat-rename: unrecognized option '--bogus'"},
      {{"--undo=u.log", "x"}, 2, "kirlat-rename: --undo takes no PATH"},
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"-q", "Нет такого"}, 1, "kirlat-rename: Нет такого: No such file or directory"},
      {{"--undo=нет.log"}, 1, "kirlat-rename: нет.log: No such file or directory"},
      {{"README"}, 0, ""},
      {{"-u", "Война и мир.txt"}, 0, ""},
  };
  for (const Case& c : cases) {
    const Result result = run(c.args);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args) << result.err;
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
  }
  EXPECT_TRUE(fs::exists(tree() / "vojna_i_mir.txt"));
  EXPECT_TRUE(fs::exists(tree() / "README"));
  EXPECT_NE(run({"--help"}).out.find("Usage: kirlat-rename"), std::string::npos);
}

TEST_F(RenameProgram, LogThatCannotBeWrittenStopsBeforeAnyRename) {
  write("Один", "1");
  write("Два", "2");
  const Snapshot before = snapshot();
  Result result = run({"--undo-log=/dev/full", "Один", "Два"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("/dev/full: cannot make the undo log: No space left on device"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(snapshot(), before);
  // A log with something in it already is neither overwritten nor added to.
  std::ofstream(work_ / "old.log") << "precious\n";
  result = run({"--undo-log=../old.log", "Один"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_all(work_ / "old.log"), "precious\n");
  EXPECT_EQ(snapshot(), before);
}

// A folder whose entries cannot change: made read-only, or immutable where
// the tests run as root (who may write into read-only folders).
TEST_F(RenameProgram, FolderThatCannotBeChanged) {
  fs::create_directories(tree() / "Открытая");
  fs::create_directories(tree() / "Закрытая");
  write("Открытая/Файл", "open");
  write("Закрытая/Файл", "closed");
  const fs::path locked = tree() / "Закрытая";
  const bool root = geteuid() == 0;
  const std::string lock = root ? "chattr +i '" + locked.native() + "' 2>/dev/null"
                                : "chmod 555 '" + locked.native() + "'";
  if (std::system(lock.c_str()) != 0)
    GTEST_SKIP() << "cannot make a folder unchangeable here";
  const Snapshot before = snapshot();
  const Result result = run({"-r", "--undo-log=../u.log", "."});
  const std::string unlock =
      root ? "chattr -i '" + locked.native() + "'" : "chmod 755 '" + locked.native() + "'";
  ASSERT_EQ(std::system(unlock.c_str()), 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("./Закрытая/Файл: not renamed to fajl: "), std::string::npos)
      << result.err;
  EXPECT_EQ(contents(snapshot()), contents(before));
  EXPECT_TRUE(fs::exists(tree() / "otkrytaya/fajl"));
  // An immutable folder keeps its own name too; a read-only one does not.
  EXPECT_TRUE(fs::exists(tree() / "zakrytaya/Файл") || fs::exists(tree() / "Закрытая/Файл"));
  EXPECT_EQ(run({"--undo=../u.log"}).status, 0);
  EXPECT_EQ(snapshot(), before);
}

// Another process removes files while the run goes on: every file that it
// did not remove is there afterwards, under its old name or its new one, and
// the undo brings the old names back.
TEST_F(RenameProgram, FilesRemovedByAnotherProcessDuringTheRun) {
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i)
    write("Файл " + std::to_string(i), std::to_string(i));
  std::atomic<bool> done = false;
  std::set<std::string> removed;
  const pid_t pid = start({"-q", "--undo-log=../u.log", "."});
  std::thread remover([&] {
    std::mt19937 random(7);
    while (!done) {
      const int i = static_cast<int>(random() % kFiles);
      for (const std::string& name : {"Файл " + std::to_string(i), "fajl " + std::to_string(i)}) {
        if (::unlink((tree() / name).c_str()) == 0)
          removed.insert(std::to_string(i));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  const Result result = finish(pid);
  done = true;
  remover.join();
  EXPECT_LE(result.status, 1) << result.err;
  for (int i = 0; i < kFiles; ++i) {
    const std::string n = std::to_string(i);
    if (removed.count(n) == 0) {
      EXPECT_TRUE(fs::exists(tree() / ("Файл " + n)) || fs::exists(tree() / ("fajl " + n))) << n;
    }
  }
  const Result undone = run({"--undo=../u.log"});
  for (const auto& [path, content] : snapshot())
    EXPECT_EQ(path, "Файл " + content);
  EXPECT_EQ(snapshot().size() + removed.size(), static_cast<std::size_t>(kFiles));
  EXPECT_FALSE(removed.empty());
  // Only files that went away between the run and the undo are reported.
  if (undone.status != 0) {
    EXPECT_NE(undone.err.find("neither name is there"), std::string::npos) << undone.err;
  }
}

// The program killed at random moments of a run; the undo brings every name
// back, with its content.
TEST_F(RenameProgram, KilledAtRandomMomentsThenUndone) {
  fs::create_directories(tree() / "Верх/Середина/Низ");
  int counter = 0;
  for (const char* folder : {"", "Верх/", "Верх/Середина/", "Верх/Середина/Низ/"}) {
    for (int i = 0; i < 60; ++i)
      write(std::string(folder) + "Документ №" + std::to_string(i), std::to_string(++counter));
  }
  const Snapshot before = snapshot();
  // How long a whole run takes here, to spread the kills over it.
  const auto started = std::chrono::steady_clock::now();
  run({"-r", "-q", "--undo-log=../timing.log", "."});
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(run({"--undo=../timing.log"}).status, 0);
  ASSERT_EQ(snapshot(), before);

  std::mt19937 random(11);
  int killed = 0;
  for (int round = 0; round < 12; ++round) {
    fs::remove(work_ / "u.log");
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                       static_cast<long>(random() % 1000) / 1000;
    const pid_t pid = start({"-r", "-q", "--undo-log=../u.log", "."});
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    killed += finish(pid).status == 128 + SIGKILL ? 1 : 0;
    EXPECT_EQ(contents(snapshot()), contents(before));
    // Killed before it made its log: it renamed nothing either.
    if (!fs::exists(work_ / "u.log")) {
      ASSERT_EQ(snapshot(), before) << "round " << round;
      continue;
    }
    const Result undone = run({"--undo=../u.log"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    ASSERT_EQ(snapshot(), before) << "round " << round;
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
