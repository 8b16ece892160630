// The renamer's walk and undo on an in-memory file system: fixture trees,
// random trees against a simple model, and faults at exact moments.

#include "fake_platform.h"
#include "walk.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kirlat::rename {
namespace {

using fake::FakePlatform;
using fake::Killed;
using Snapshot = std::map<std::string, std::string>;

struct Result {
  int status = -1;
  std::string out;
  std::vector<std::string> errors;
};

// Runs `action` on a renamer whose output and messages are kept.
template <typename Action> Result with_renamer(FakePlatform& fs, Options options, Action action) {
  Result result;
  Renamer renamer(fs, std::move(options),
                  {[&](std::string_view line) { result.out += line; },
                   [&](std::string_view message) { result.errors.emplace_back(message); }});
  result.status = action(renamer);
  return result;
}

Result rename(FakePlatform& fs, std::vector<std::string> paths, Options options = {}) {
  return with_renamer(fs, std::move(options), [&](Renamer& r) { return r.run(paths); });
}

Result undo(FakePlatform& fs, const std::string& log, Options options = {}) {
  return with_renamer(fs, std::move(options), [&](Renamer& r) { return r.undo(log); });
}

bool mentions(const std::vector<std::string>& errors, std::string_view path,
              std::string_view words) {
  return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
    return e.starts_with(path) && e.find(words) != std::string::npos;
  });
}

// The tree of the issue: collisions, a hidden folder, names that would
// become empty or hidden, emoji, a line break, a symbolic link, a name that
// is not UTF-8.
void add_fixture(FakePlatform& fs) {
  fs.add("Фото", Kind::folder);
  fs.add("Фото/Лето 2024", Kind::folder);
  fs.add("Фото/Лето 2024/Море.jpg", Kind::file, "sea");
  fs.add("Фото/Лето 2024/README", Kind::file, "readme");
  fs.add("Фото/Ёж.txt", Kind::file, "hedgehog 1");
  fs.add("Фото/ж.txt", Kind::file, "hedgehog 2");
  fs.add("Фото/.git", Kind::folder);
  fs.add("Фото/.git/Объекты", Kind::file, "hidden");
  fs.add("Фото/.Скрытый", Kind::file, "hidden file");
  fs.add("Фото/Ссылка", Kind::link, "link");
  fs.add("Фото/ЪЬ", Kind::file, "empty");
  fs.add("Фото/Ъ.txt", Kind::file, "hidden would be");
  fs.add("Фото/😀 Улыбка.png", Kind::file, "smile");
  fs.add("Фото/Строка\nдва", Kind::file, "line break");
  fs.add("Фото/\xff\xfe.bin", Kind::file, "not utf-8");
  fs.add("Фото/Яма", Kind::file, "pit");
  fs.add("Фото/yama", Kind::file, "ascii pit");
}

TEST(Walk, FixtureTreeRenamedAsDocumentedAndUndone) {
  FakePlatform fs;
  add_fixture(fs);
  const Snapshot before = fs.snapshot();
  const Result run = rename(fs, {"Фото"}, {.recursive = true, .undo_log = "/u.log"});
  EXPECT_EQ(run.status, 1);
  const Snapshot expected = {
      {"foto/", ""},
      {"foto/leto 2024/", ""},
      {"foto/leto 2024/more.jpg", "sea"},
      {"foto/leto 2024/README", "readme"},
      {"foto/Ёж.txt", "hedgehog 1"},
      {"foto/ж.txt", "hedgehog 2"},
      {"foto/.git/", ""},
      {"foto/.git/Объекты", "hidden"},
      {"foto/.Скрытый", "hidden file"},
      {"foto/ssylka@", "link"},
      {"foto/ЪЬ", "empty"},
      {"foto/Ъ.txt", "hidden would be"},
      {"foto/😀 Улыбка.png", "smile"},
      {"foto/stroka\ndva", "line break"},
      {"foto/\xff\xfe.bin", "not utf-8"},
      {"foto/Яма", "pit"},
      {"foto/yama", "ascii pit"},
  };
  EXPECT_EQ(fs.snapshot(), expected);
  // Inside first, each folder before its own name; a line per rename.
  EXPECT_EQ(run.out, "Фото/Лето 2024/Море.jpg\tФото/Лето 2024/more.jpg\n"
                     "Фото/Лето 2024\tФото/leto 2024\n"
                     "Фото/Ссылка\tФото/ssylka\n"
                     "Фото/Строка\\nдва\tФото/stroka\\ndva\n"
                     "Фото\tfoto\n");
  for (const auto& [path, words] : std::vector<std::pair<std::string, std::string>>{
           {"Фото/Ёж.txt", "converts to the same name: ж.txt"},
           {"Фото/ж.txt", "converts to the same name: Ёж.txt"},
           {"Фото/ЪЬ", "would be empty"},
           {"Фото/Ъ.txt", "hide the file"},
           {"Фото/😀 Улыбка.png", "no Latin form"},
           {"Фото/\\xff\\xfe.bin", "not UTF-8"},
           {"Фото/Яма", "taken: yama"}}) {
    EXPECT_TRUE(mentions(run.errors, path, words)) << path << " " << words;
  }
  EXPECT_EQ(run.errors.size(), 7u) << testing::PrintToString(run.errors);
  EXPECT_EQ(fs.open_folders(), 0u);

  const Result back = undo(fs, "/u.log");
  EXPECT_EQ(back.status, 0) << testing::PrintToString(back.errors);
  EXPECT_EQ(fs.snapshot(), before);
  EXPECT_EQ(back.out, "/foto\t/Фото\n"
                      "/Фото/stroka\\ndva\t/Фото/Строка\\nдва\n"
                      "/Фото/ssylka\t/Фото/Ссылка\n"
                      "/Фото/leto 2024\t/Фото/Лето 2024\n"
                      "/Фото/Лето 2024/more.jpg\t/Фото/Лето 2024/Море.jpg\n");
  // A second undo finds every name back already: nothing to do.
  const Result again = undo(fs, "/u.log");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(fs.snapshot(), before);
}

TEST(Walk, DryRunChangesNothingAndReportsTheSame) {
  FakePlatform real, dry;
  add_fixture(real);
  add_fixture(dry);
  const Snapshot before = dry.snapshot();
  const Result planned = rename(dry, {"Фото"}, {.recursive = true, .dry_run = true});
  const Result made = rename(real, {"Фото"}, {.recursive = true});
  EXPECT_EQ(dry.snapshot(), before);
  EXPECT_EQ(planned.status, made.status);
  EXPECT_EQ(planned.out, made.out);
  EXPECT_EQ(planned.errors, made.errors);
}

TEST(Walk, CommandLinePaths) {
  FakePlatform fs;
  fs.add("a", Kind::folder);
  fs.add("a/Один", Kind::file, "1");
  fs.add("a/Два", Kind::folder);
  fs.add("a/Два/Три", Kind::file, "3");
  fs.add("a/.Скрыт", Kind::file, "hidden");
  fs.add("a/Ёж", Kind::file, "x");
  fs.add("a/ж", Kind::file, "y");
  fs.add("Корень", Kind::file, "root");
  fs.add("README", Kind::file, "ascii");
  // Without -r the folder itself only; a hidden name on the command line is
  // renamed; two PATHs that convert to one name: neither; a missing PATH is
  // reported and the rest go ahead; ASCII is left alone without --all.
  const Result run = rename(
      fs, {"a/Один", "a/Два/", "a/.Скрыт", "a/Ёж", "a/ж", "a/Нет", "Корень", "README", "a/Один"});
  EXPECT_EQ(run.status, 1);
  const Snapshot expected = {
      {"a/", ""},         {"a/odin", "1"},        {"a/dva/", ""},
      {"a/dva/Три", "3"}, {"a/.skryt", "hidden"}, {"a/Ёж", "x"},
      {"a/ж", "y"},       {"koren", "root"},      {"README", "ascii"},
  };
  EXPECT_EQ(fs.snapshot(), expected);
  EXPECT_TRUE(mentions(run.errors, "a/Нет", "error 2"));
  EXPECT_TRUE(mentions(run.errors, "a/Ёж", "same name"));
  EXPECT_EQ(run.errors.size(), 3u);
  // "." with -r: what is inside, not the folder's own name.
  const Result inside = rename(fs, {"."}, {.all = true, .recursive = true});
  EXPECT_EQ(fs.snapshot().count("readme"), 1u);
  EXPECT_EQ(fs.snapshot().count("a/dva/tri"), 1u);
  EXPECT_EQ(inside.status, 1);  // "Ёж" and "ж" still collide
}

// A folder and names inside it on one command line (as `find` lists them,
// the folder first): the names inside are renamed before the folder's own
// name changes, so the real run does what -n shows. An empty PATH is no file.
TEST(Walk, FolderGivenWithNamesInsideIt) {
  struct Case {
    std::vector<std::string> paths;
    Options options;
    bool same_lines = true;  // -n lists a name it would reach twice twice
  };
  const Case cases[] = {
      {{"Папка", "Папка/Файл", "Папка/Вложенная/Лист"}, {}},
      {{"Папка/Вложенная/Лист", "Папка", "Папка/Файл"}, {}},
      {{".", "Папка/Файл"}, {.recursive = true}, false},
      {{"Папка/./Вложенная/", "Папка", "Папка/Файл"}, {}},
  };
  for (const Case& c : cases) {
    FakePlatform real, dry;
    for (FakePlatform* fs : {&real, &dry}) {
      fs->add("Папка", Kind::folder);
      fs->add("Папка/Файл", Kind::file, "1");
      fs->add("Папка/Вложенная", Kind::folder);
      fs->add("Папка/Вложенная/Лист", Kind::file, "2");
    }
    Options dry_options = c.options;
    dry_options.dry_run = true;
    const Result planned = rename(dry, c.paths, dry_options);
    const Result made = rename(real, c.paths, c.options);
    const std::string shown = testing::PrintToString(c.paths);
    EXPECT_EQ(made.status, 0) << shown << " " << testing::PrintToString(made.errors);
    EXPECT_EQ(planned.status, made.status) << shown;
    if (c.same_lines) {
      EXPECT_EQ(planned.out, made.out) << shown;
    }
    EXPECT_EQ(real.snapshot().count("papka/fajl"), 1u) << shown;
  }
  FakePlatform fs;
  fs.add("Файл", Kind::file, "1");
  const Result empty = rename(fs, {"", "Файл"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(mentions(empty.errors, "''", "error 2"));
  EXPECT_EQ(fs.snapshot().count("fajl"), 1u);
}

TEST(Walk, CaseOnlyRenamesGoThroughATemporaryName) {
  FakePlatform fs;
  fs.folder_rules.case_insensitive = true;
  fs.add("README.TXT", Kind::file, "r");
  fs.add("Makefile", Kind::file, "m");
  fs.add("Файл", Kind::file, "f");
  fs.add("FAJL2", Kind::file, "g");
  fs.add("kirlat-rename-1.tmp", Kind::file, "in the way");
  const Snapshot before = fs.snapshot();
  const Result run =
      rename(fs, {"README.TXT", "Makefile", "Файл"}, {.all = true, .undo_log = "/u.log"});
  EXPECT_EQ(run.status, 0) << testing::PrintToString(run.errors);
  const Snapshot expected = {{"readme.txt", "r"},
                             {"makefile", "m"},
                             {"fajl", "f"},
                             {"FAJL2", "g"},
                             {"kirlat-rename-1.tmp", "in the way"}};
  EXPECT_EQ(fs.snapshot(), expected);
  EXPECT_EQ(run.out, "Makefile\tmakefile\nREADME.TXT\treadme.txt\nФайл\tfajl\n");
  EXPECT_EQ(undo(fs, "/u.log").status, 0);
  EXPECT_EQ(fs.snapshot(), before);
  // The second step fails: the file goes back to its old name, not left
  // under the temporary one; and when that fails too, the message says where
  // it is.
  for (const bool back_fails : {false, true}) {
    FakePlatform failing;
    failing.folder_rules.case_insensitive = true;
    failing.add("README", Kind::file, "r");
    failing.before_rename = [&](int, const std::string& from, const std::string& to) {
      const bool second_step = to == "readme", going_back = to == "README";
      return from.starts_with("kirlat-rename-") && (second_step || (back_fails && going_back)) ? EIO
                                                                                               : 0;
    };
    const Result result = rename(failing, {"README"}, {.all = true, .undo_log = "/u.log"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const Snapshot left = {{back_fails ? "kirlat-rename-1.tmp" : "README", "r"}};
    EXPECT_EQ(failing.snapshot(), left);
    EXPECT_TRUE(mentions(result.errors, "README", "not renamed to readme: error 5"));
    EXPECT_EQ(mentions(result.errors, "README", "it is left as kirlat-rename-1.tmp"), back_fails);
    failing.before_rename = nullptr;
    EXPECT_EQ(undo(failing, "/u.log").status, 0);
    const Snapshot original = {{"README", "r"}};
    EXPECT_EQ(failing.snapshot(), original);
  }
  // Without the temporary name the system would say the name is taken.
  FakePlatform plain;
  plain.add("README", Kind::file);
  Kind kind{};
  int error = 0;
  const Folder root = plain.open_path("/", error);
  plain.folder_rules.case_insensitive = true;
  EXPECT_EQ(plain.rename(root, "README", "readme"), EEXIST);
  EXPECT_EQ(plain.kind_of(root, "ReadMe", kind), 0);
}

TEST(Walk, WindowsRulesAndShortNames) {
  FakePlatform fs;
  fs.windows = true;
  fs.folder_rules = {
      .name_max = 8, .length_in_utf16 = true, .windows_names = true, .case_insensitive = true};
  fs.add("Кон", Kind::file);
  fs.add("Нуль.txt", Kind::file);
  fs.add("Точка.", Kind::file);
  fs.add("Длинноеимя", Kind::file);
  fs.add("Лпт1.txt", Kind::file);
  const Result run = rename(fs, {".\\Кон", "Нуль.txt", "Точка.", "Длинноеимя", "Лпт1.txt"});
  EXPECT_EQ(run.status, 1);
  // A backslash is escaped in the output, also between folders.
  EXPECT_EQ(run.out, ".\\\\Кон\t.\\\\kon\n");
  EXPECT_TRUE(mentions(run.errors, "Точка.", "dot or a space"));
  EXPECT_TRUE(mentions(run.errors, "Длинноеимя", "longer"));
  EXPECT_TRUE(mentions(run.errors, "Лпт1.txt", "reserved"));
  EXPECT_TRUE(mentions(run.errors, "Нуль.txt", "reserved")) << testing::PrintToString(run.errors);
}

// --- Random trees against a simple model ------------------------------------

const char* const kPieces[] = {"Я",  "ж",  "Ъ",  "a",  "B",    " ", ".", "😀",
                               "\n", "Ёж", "ya", "Zh", "\xff", "щ", "?"};

std::string random_name(std::mt19937& random) {
  std::string name;
  const int pieces = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < pieces; ++i)
    name += kPieces[random() % std::size(kPieces)];
  return name;
}

// Builds a random tree; returns the paths of its folders.
void build_random(FakePlatform& fs, std::mt19937& random, const std::string& folder, int depth,
                  int& counter) {
  std::set<std::string> used;
  const int entries = static_cast<int>(random() % 6);
  for (int i = 0; i < entries; ++i) {
    const std::string name = random_name(random);
    const std::string key = fs.folder_rules.case_insensitive ? fold_case(name) : name;
    if (name == "." || name == ".." || !used.insert(key).second)
      continue;
    const std::string path = folder.empty() ? name : folder + "/" + name;
    const auto kind = random() % 5;
    if (kind == 0 && depth < 3) {
      fs.add(path, Kind::folder);
      build_random(fs, random, path, depth + 1, counter);
    } else {
      fs.add(path, kind == 1 ? Kind::link : Kind::file, std::to_string(++counter));
    }
  }
}

// What a run with -r over the whole tree should make of it, folder by folder:
// a name that is not hidden gets its conversion when no other name of the
// folder converts to the same one and no name there now is the same one.
Snapshot model(const FakePlatform& fs, int folder, const std::string& prefix,
               const NameRules& rules) {
  const auto& children = const_cast<FakePlatform&>(fs).node(folder).children;
  auto key = [&](const std::string& name) {
    return rules.folder.case_insensitive ? fold_case(name) : name;
  };
  std::map<std::string, std::string> renamed;  // old -> new
  std::map<std::string, int> wanted;
  for (const auto& [name, node] : children) {
    const NameDecision decision = decide(name, rules);
    if (name[0] != '.' && decision.kind == NameDecision::Kind::rename) {
      renamed[name] = decision.new_name;
      ++wanted[key(decision.new_name)];
    }
  }
  for (auto& [old_name, new_name] : renamed) {
    bool taken = wanted[key(new_name)] > 1;
    for (const auto& [name, node] : children)
      taken = taken || (name != old_name && key(name) == key(new_name));
    if (taken)
      new_name = old_name;
  }
  Snapshot out;
  for (const auto& [name, node] : children) {
    const std::string path = prefix + (renamed.count(name) ? renamed[name] : name);
    const FakePlatform::Node& entry = const_cast<FakePlatform&>(fs).node(node);
    if (entry.kind == Kind::folder) {
      out[path + "/"] = "";
      // A hidden folder is not entered: what is in it keeps its names.
      const Snapshot inside =
          name[0] == '.' ? fs.snapshot(node, path + "/") : model(fs, node, path + "/", rules);
      out.insert(inside.begin(), inside.end());
    } else {
      out[path + (entry.kind == Kind::link ? "@" : "")] = entry.content;
    }
  }
  return out;
}

TEST(Walk, RandomTreesAgainstAModelThenUndo) {
  std::mt19937 random(2024);
  std::size_t renames = 0, refusals = 0, case_only = 0;
  for (int round = 0; round < 300; ++round) {
    FakePlatform fs;
    fs.folder_rules.case_insensitive = random() % 3 == 0;
    int counter = 0;
    build_random(fs, random, "", 0, counter);
    const Options options{.all = random() % 2 == 0,
                          .recursive = true,
                          .spaces = random() % 2 == 0 ? Spaces::keep : Spaces::underscore,
                          .undo_log = "/u.log"};
    const Snapshot before = fs.snapshot();
    const Snapshot expected = model(fs, 0, "", {options.all, options.spaces, fs.folder_rules});
    SCOPED_TRACE(testing::PrintToString(before));
    const Result run = rename(fs, {"."}, options);
    ASSERT_EQ(fs.snapshot(), expected) << testing::PrintToString(run.errors);
    renames += static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
    refusals += run.errors.size();
    case_only += fs.files["/u.log"].find("kirlat-rename-") != std::string::npos ? 1 : 0;
    // A line per rename and a message per refusal: the status says which.
    ASSERT_EQ(run.status, run.errors.empty() ? 0 : 1);
    const Result back = undo(fs, "/u.log");
    ASSERT_EQ(back.status, 0) << testing::PrintToString(back.errors);
    ASSERT_EQ(fs.snapshot(), before);
    ASSERT_EQ(fs.open_folders(), 0u);
  }
  // The trees met every path through the walk.
  EXPECT_GT(renames, 300u);
  EXPECT_GT(refusals, 100u);
  EXPECT_GT(case_only, 5u);
}

// --- Faults -------------------------------------------------------------------

// The program killed before or after each write of its log and each rename,
// then --undo: every name comes back.
TEST(Faults, KilledAtEveryStepThenUndone) {
  FakePlatform whole;
  add_fixture(whole);
  rename(whole, {"Фото"}, {.recursive = true, .undo_log = "/u.log"});
  const long steps = whole.steps;
  ASSERT_GT(steps, 10);
  for (long kill_at = 0; kill_at < steps; ++kill_at) {
    SCOPED_TRACE(kill_at);
    FakePlatform fs;
    add_fixture(fs);
    const Snapshot before = fs.snapshot();
    fs.kill_at = kill_at;
    EXPECT_THROW(rename(fs, {"Фото"}, {.recursive = true, .undo_log = "/u.log"}), Killed);
    fs.kill_at = -1;
    // Every file is there, under its old name or its new one.
    std::multiset<std::string> contents_before, contents_now;
    for (const auto& [path, content] : before)
      contents_before.insert(content);
    for (const auto& [path, content] : fs.snapshot())
      contents_now.insert(content);
    EXPECT_EQ(contents_now, contents_before);
    const Result back = undo(fs, "/u.log");
    EXPECT_EQ(back.status, 0) << testing::PrintToString(back.errors);
    EXPECT_EQ(fs.snapshot(), before);
  }
}

TEST(Faults, LogDiskFullStopsBeforeTheNextRename) {
  FakePlatform whole;
  add_fixture(whole);
  rename(whole, {"Фото"}, {.recursive = true, .undo_log = "/u.log"});
  const std::string& full_log = whole.files["/u.log"];
  const long appends = static_cast<long>(std::count(full_log.begin(), full_log.end(), '\n'));
  for (long room = 0; room < appends; ++room) {
    SCOPED_TRACE(room);
    FakePlatform fs;
    add_fixture(fs);
    const Snapshot before = fs.snapshot();
    fs.log_room = room;
    const Result run = rename(fs, {"Фото"}, {.recursive = true, .undo_log = "/u.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(mentions(run.errors, "/u.log",
                         room == 0 ? "cannot make the undo log: error 28"
                                   : "cannot write the undo log: error 28"));
    // Each rename made is in the log: the lines printed are the entries.
    const std::size_t made =
        static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
    EXPECT_EQ(made, room > 0 ? static_cast<std::size_t>(room - 1) : 0u);
    EXPECT_EQ(parse_log(fs.files["/u.log"]).entries.size(), made);
    fs.log_room = -1;
    EXPECT_EQ(undo(fs, "/u.log").status, 0);
    EXPECT_EQ(fs.snapshot(), before);
  }
}

TEST(Faults, FolderMadeReadOnlyHalfway) {
  FakePlatform fs;
  fs.add("Папка", Kind::folder);
  for (const char* name : {"Альфа", "Бета", "Гамма", "Дельта", "Эпсилон"})
    fs.add(std::string("Папка/") + name, Kind::file, name);
  const Snapshot before = fs.snapshot();
  int renames = 0;
  fs.before_rename = [&](int folder, const std::string&, const std::string&) {
    if (++renames == 3)
      fs.node(folder).read_only = true;
    return 0;
  };
  const Result run = rename(fs, {"Папка"}, {.recursive = true, .undo_log = "/u.log"});
  EXPECT_EQ(run.status, 1);
  // Two renamed, three refused by the system, and the folder's own name
  // changed (its parent is writable); everything is there.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3);
  EXPECT_EQ(run.errors.size(), 3u);
  EXPECT_TRUE(mentions(run.errors, "Папка/Гамма", "error 13"));
  const Snapshot now = fs.snapshot();
  EXPECT_EQ(now.size(), before.size());
  EXPECT_EQ(now.count("papka/alfa"), 1u);
  EXPECT_EQ(now.count("papka/Гамма"), 1u);
  fs.node(fs.find("papka")).read_only = false;
  EXPECT_EQ(undo(fs, "/u.log").status, 0);
  EXPECT_EQ(fs.snapshot(), before);
}

TEST(Faults, FilesRemovedOrNamesTakenByOthersDuringTheRun) {
  FakePlatform fs;
  fs.add("Один", Kind::file, "1");
  fs.add("Два", Kind::file, "2");
  fs.add("Три", Kind::file, "3");
  fs.before_rename = [&](int folder, const std::string& from, const std::string&) {
    if (from == "Два")  // someone removes it just before
      fs.node(folder).children.erase("Два");
    if (from == "Три")  // someone makes a file of the new name
      fs.add("tri", Kind::file, "theirs");
    return 0;
  };
  const Result run = rename(fs, {"Один", "Два", "Три"}, {.undo_log = "/u.log"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Один\todin\n");
  EXPECT_TRUE(mentions(run.errors, "Два", "no longer there"));
  EXPECT_TRUE(mentions(run.errors, "Три", "taken"));
  const Snapshot expected = {{"odin", "1"}, {"Три", "3"}, {"tri", "theirs"}};
  EXPECT_EQ(fs.snapshot(), expected);
  // The failed renames are marked in the log: undo does not look for them.
  fs.before_rename = nullptr;
  const Result back = undo(fs, "/u.log");
  EXPECT_EQ(back.status, 0) << testing::PrintToString(back.errors);
  const Snapshot undone = {{"Один", "1"}, {"Три", "3"}, {"tri", "theirs"}};
  EXPECT_EQ(fs.snapshot(), undone);
}

TEST(Faults, UndoNeverReplaces) {
  FakePlatform fs;
  fs.add("Один", Kind::file, "1");
  fs.add("Два", Kind::file, "2");
  rename(fs, {"Один", "Два"}, {.undo_log = "/u.log"});
  fs.add("Один", Kind::file, "new one");  // someone took the old name meanwhile
  const Result back = undo(fs, "/u.log");
  EXPECT_EQ(back.status, 1);
  EXPECT_TRUE(mentions(back.errors, "/odin", "that name is taken"));
  const Snapshot expected = {{"odin", "1"}, {"Один", "new one"}, {"Два", "2"}};
  EXPECT_EQ(fs.snapshot(), expected);
  // A log that cannot be read renames nothing.
  fs.files["/bad.log"] = std::string(kLogHeader) + "\nrename\t/\tДва\tdva\nbroken\n";
  const Result bad = undo(fs, "/bad.log");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(mentions(bad.errors, "/bad.log:3", "nothing was renamed"));
  EXPECT_EQ(fs.snapshot(), expected);
}

}  // namespace
}  // namespace kirlat::rename
