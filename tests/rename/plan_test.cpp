// The renamer's decisions without a file system: names on their own, the
// plan of a folder, the text form of names and the undo log, the arguments.

#include "args.h"
#include "log_format.h"
#include "plan.h"

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace kirlat::rename {
namespace {

using Kind = NameDecision::Kind;

// One row for decide(). new_name is compared on rename and refuse rows, and reason only on refuse
// rows. rules defaults to a value-initialized NameRules.
struct NameCase {
  const char* name;
  Kind kind;
  std::string new_name;  // rename: the new name
  Reason reason{};       // refuse: the reason
  NameRules rules{};
};

// Sets only all and spaces. The folder fields keep NameRules' defaults.
NameRules rules(bool all, Spaces spaces = Spaces::keep) {
  NameRules r;
  r.all = all;
  r.spaces = spaces;
  return r;
}
NameRules all_names() {
  return rules(true);
}
NameRules underscores() {
  return rules(false, Spaces::underscore);
}
// Adds Windows checks on top of --all: lengths are counted in UTF-16 units and Windows name rules
// apply. This is what makes the reserved, forbidden-character and trailing-dot rows refuse.
NameRules windows() {
  NameRules r = all_names();
  r.folder.length_in_utf16 = true;
  r.folder.windows_names = true;
  return r;
}
// Limits names to name_max, counted in bytes or, with utf16, in UTF-16 code units. For example,
// "zh€" is 5 bytes but 3 units, so it passes a limit of 3 units and fails a limit of 4 bytes.
NameRules short_names(std::size_t name_max, bool utf16) {
  NameRules r;
  r.folder.name_max = name_max;
  r.folder.length_in_utf16 = utf16;
  return r;
}

// On refuse rows new_name is still the converted name that decide() reports with its reason. For
// example, "Ъ.txt" loses its "Ъ" and would become ".txt", a hidden name.
const NameCase kNames[] = {
    {"Война и мир.txt", Kind::rename, "vojna i mir.txt"},
    {"Война и мир.txt", Kind::rename, "vojna_i_mir.txt", {}, underscores()},
    {"Привет, МИР!.mp3", Kind::rename, "privet, mir!.mp3"},
    {"  Щука  .ogg", Kind::rename, "schuka  .ogg"},  // spaces trimmed at the ends only
    {"Отчёт", Kind::rename, "otcht"},                // "ё" has no letters in the table
    // ASCII names stay unless --all, and a name that is its own conversion stays.
    {"README.md", Kind::keep, ""},
    {"README.md", Kind::rename, "readme.md", {}, all_names()},
    {"readme.md", Kind::keep, "", {}, all_names()},
    {" x", Kind::rename, "x", {}, all_names()},
    {"a b", Kind::keep, "", {}, underscores()},  // ASCII: --underscore alone does not touch it
    {"a b", Kind::rename, "a_b", {}, rules(true, Spaces::underscore)},
    // Refusals.
    {"\xff\xfe.txt", Kind::refuse, "", Reason::not_utf8},
    {"a\xc0\xaf", Kind::refuse, "", Reason::not_utf8},         // overlong "/"
    {"\xed\xa0\x80.txt", Kind::refuse, "", Reason::not_utf8},  // a surrogate (Windows' WTF-8)
    {"ЪЬ", Kind::refuse, "", Reason::empty},
    {"«»", Kind::refuse, "", Reason::empty},
    {"Ъ.", Kind::refuse, ".", Reason::dot},
    {"Ь..", Kind::refuse, "..", Reason::dot},
    {"Ъ.txt", Kind::refuse, ".txt", Reason::hidden},
    {".Скрытый", Kind::rename, ".skrytyj"},  // hidden already: stays hidden
    {"😀 улыбка.png", Kind::refuse, "?? ulybka.png", Reason::unknown_characters},
    {"中文.txt", Kind::refuse, "??.txt", Reason::unknown_characters},
    {"Что?.txt", Kind::rename, "chto?.txt"},  // the name's own "?" is no unknown character
    {"Что?.txt", Kind::refuse, "chto?.txt", Reason::forbidden_character, windows()},
    {"Файл", Kind::rename, "fajl", {}, short_names(4, false)},
    {"Файлы", Kind::refuse, "fajly", Reason::too_long, short_names(4, false)},
    {"Ж€",
     Kind::rename,
     "zh\xe2\x82\xac",
     {},
     short_names(3, true)},  // the euro sign: 3 bytes, 1 unit
    {"Ж€", Kind::refuse, "zh\xe2\x82\xac", Reason::too_long, short_names(4, false)},
    {"Кон.txt", Kind::rename, "kon.txt", {}, windows()},
    {"CON", Kind::refuse, "con", Reason::reserved, windows()},
    {"Nul.tar.gz", Kind::refuse, "nul.tar.gz", Reason::reserved, windows()},
    {"COM1 .txt", Kind::refuse, "com1 .txt", Reason::reserved, windows()},
    {"LPT9", Kind::refuse, "lpt9", Reason::reserved, windows()},
    {"COM10", Kind::rename, "com10", {}, windows()},
    {"CONOUT$", Kind::refuse, "conout$", Reason::reserved, windows()},
    {"CON", Kind::rename, "con", {}, all_names()},  // only Windows reserves it
    {"Точка.", Kind::refuse, "tochka.", Reason::trailing_dot_or_space, windows()},
    {"Точка.", Kind::rename, "tochka."},
    {"Ab\tЯ", Kind::refuse, "ab\tya", Reason::forbidden_character, windows()},
    {"Строка\nдва", Kind::rename, "stroka\ndva"},
};

// Keep rows hold "" because their new_name is never compared.
TEST(Decide, Table) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    const NameDecision decision = decide(c.name, c.rules);
    EXPECT_EQ(decision.kind, c.kind);
    if (c.kind != Kind::keep) {
      EXPECT_EQ(decision.new_name, c.new_name);
    }
    if (c.kind == Kind::refuse) {
      EXPECT_EQ(decision.reason, c.reason);
    }
  }
}

// Every name decide() lets through is its own conversion: a second run
// leaves it alone.
TEST(Decide, NewNamesAreLeftAloneNextTime) {
  // Each new name is checked both under the row's own rules and under all_names. This shows that a
  // name once renamed is left alone even when --all asks for ASCII names to be renamed.
  for (const NameCase& c : kNames) {
    const NameDecision decision = decide(c.name, c.rules);
    if (decision.kind == Kind::rename) {
      EXPECT_EQ(decide(decision.new_name, c.rules).kind, Kind::keep) << c.name;
      EXPECT_EQ(decide(decision.new_name, all_names()).kind, Kind::keep) << c.name;
    }
  }
}

// The strict UTF-8 check against the standard library's decoder, over all
// sequences of up to three bytes from a set that covers every boundary.
TEST(Utf8, AgainstCodePointDecoding) {
  // These bytes sit on every boundary of the lead-byte table (C1/C2, DF/E0, ED/EE, F4/F5) and of
  // the continuation ranges (7F/80, 8F/90, 9F/A0, BF/C0).
  const unsigned char bytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                 0xC2, 0xDF, 0xE0, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // A plain decoder: one code point at a time, checked by re-encoding.
  auto reference = [](const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const auto b = static_cast<unsigned char>(s[i]);
      // The length comes from the lead's bit pattern alone, so C0, C1 and F5 to F7 still get a
      // length here. The range checks after decoding are what reject them.
      std::size_t n = b < 0x80         ? 1
                      : (b >> 5) == 6  ? 2
                      : (b >> 4) == 14 ? 3
                      : (b >> 3) == 30 ? 4
                                       : 0;
      if (n == 0 || i + n > s.size())
        return false;
      // 0x7F >> n keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
      // four.
      char32_t cp = n == 1 ? b : b & (0x7F >> n);
      for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
          return false;
        cp = (cp << 6) | (c & 0x3F);
      }
      // For example, C0 AF decodes to 0x2F, whose shortest form is one byte, so it fails as
      // overlong. ED A0 80 decodes to 0xD800, a surrogate.
      const std::size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
      if (shortest != n || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return false;
      i += n;
    }
    return true;
  };
  int checked = 0;
  for (const auto a : bytes) {
    for (const auto b : bytes) {
      for (const auto c : bytes) {
        // The fourth string adds a continuation byte so that four-byte leads can complete. The
        // fifth forces the lead to F0 or F4 (by bit 2 of a), so four-byte sequences see every
        // second and third byte in the set.
        for (const std::string& s : {std::string{char(a)}, std::string{char(a), char(b)},
                                     std::string{char(a), char(b), char(c)},
                                     std::string{char(a), char(b), char(c), '\x80'},
                                     std::string{char(0xF0 | (a & 4)), char(b), char(c), '\x80'}}) {
          ASSERT_EQ(is_valid_utf8(s), reference(s)) << testing::PrintToString(s);
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// Each row is checked both ways. Valid UTF-8 stays as it is and a backslash doubles. Line breaks
// and tabs get letters. Other control bytes, and every byte of an ill-formed sequence, get \x with
// two lowercase hex digits.
TEST(Escape, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.txt", "plain.txt"},
      {"Война и мир", "Война и мир"},
      {"a\\b", "a\\\\b"},
      {"line\nbreak\r", "line\\nbreak\\r"},
      {"tab\there", "tab\\there"},
      {std::string("\x01\x7f", 2), "\\x01\\x7f"},
      {"\xff\xd0", "\\xff\\xd0"},           // a lead byte with no continuation
      {"\xd0\x96\xd0", "Ж\\xd0"},           // a cut sequence at the end
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\\x41", "\\\\x41"},                 // an escape-like text stays text
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(escape(name), text);
    EXPECT_EQ(unescape(text), name);
  }
  // A lone backslash, an unknown escape letter, \x with a single digit, and a non-hex digit each
  // make unescape return no value.
  for (const char* bad : {"\\", "a\\q", "\\x4", "\\xg0"})
    EXPECT_FALSE(unescape(bad).has_value()) << bad;
}

// Any bytes come back, and the text has no line break or tab to break a line.
TEST(Escape, RandomBytesRoundTrip) {
  // The fixed seed keeps the run repeatable. One byte in four is D0 or D1, the UTF-8 lead bytes of
  // many Cyrillic letters, so whole letters and cut sequences show up often.
  std::mt19937 random(19);
  for (int i = 0; i < 20000; ++i) {
    std::string name(random() % 12, '\0');
    for (char& c : name)
      c = static_cast<char>(random() % 4 == 0 ? 0xD0 + random() % 2 : random() % 256);
    const std::string text = escape(name);
    // The escaped text must hold no tab or line break and must be valid UTF-8, so it can stand as
    // one field of a tab-separated log line.
    ASSERT_EQ(text.find_first_of("\n\t\r"), std::string::npos);
    ASSERT_TRUE(is_valid_utf8(text));
    ASSERT_EQ(unescape(text), name);
  }
}

TEST(Log, LinesRoundTripAndFailedRenamesCancel) {
  const std::vector<LogEntry> entries = {
      {"/home/u/Фото", "Лето\n2024.jpg", "leto\n2024.jpg"},
      {"/home/u/\xff", "Я\t.txt", "ya\t.txt"},
      {"/", "Б", "b"},
  };
  std::string text = std::string(kLogHeader) + "\n";
  for (const LogEntry& entry : entries)
    text += log_line(entry);
  // A failed line right after its rename cancels that rename, so only the first two entries
  // remain.
  LogEntry failed = entries[2];
  failed.failed = true;
  text += log_line(failed);
  const ParsedLog parsed = parse_log(text);
  ASSERT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.cut);
  ASSERT_EQ(parsed.entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(parsed.entries[i].folder, entries[i].folder);
    EXPECT_EQ(parsed.entries[i].old_name, entries[i].old_name);
    EXPECT_EQ(parsed.entries[i].new_name, entries[i].new_name);
  }
  // Cut anywhere inside the last line: the earlier entries, and a note.
  const std::string whole =
      std::string(kLogHeader) + "\n" + log_line(entries[0]) + log_line(entries[1]);
  // Every cut from one byte into the last line up to one byte short of the whole text drops that
  // line and sets cut. The first entry still comes back.
  const std::size_t last_start = whole.size() - log_line(entries[1]).size();
  for (std::size_t cut = last_start + 1; cut < whole.size(); ++cut) {
    const ParsedLog partial = parse_log(whole.substr(0, cut));
    ASSERT_EQ(partial.error, "");
    EXPECT_TRUE(partial.cut);
    EXPECT_EQ(partial.entries.size(), 1u);
  }
}

TEST(Log, MalformedLogsAreRefusedWhole) {
  const std::string header = std::string(kLogHeader) + "\n";
  const std::pair<std::string, std::size_t> cases[] = {
      {"something else\n", 1},
      {"kirlat-rename undo log 2\n", 1},
      {header + "rename\t/\ta\n", 2},
      {header + "rename\t/\ta\tb\tc\n", 2},
      {header + "move\t/\ta\tb\n", 2},
      {header + "rename\t/\ta\tb\nrename\t/\t\\q\tb\n", 3},
      {header + "rename\t/\t\tb\n", 2},
      {header + "failed\t/\ta\tb\n", 2},
      {header + "rename\t/\ta\tb\nfailed\t/\ta\tc\n", 3},
  };
  // A run killed before its header was whole: nothing to undo.
  for (std::size_t cut = 0; cut <= header.size(); ++cut) {
    // Every prefix of the header, including the empty one, gives no error and no entries.
    const ParsedLog parsed = parse_log(header.substr(0, cut));
    EXPECT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.entries.empty());
  }
  for (const auto& [text, line] : cases) {
    const ParsedLog parsed = parse_log(text);
    EXPECT_NE(parsed.error, "") << testing::PrintToString(text);
    EXPECT_EQ(parsed.error_line, line) << testing::PrintToString(text);
  }
}

// The log read in pieces of every size against parse_log() on the whole
// text: the same fault, and the same entries, newest first.
TEST(Log, ReadInPiecesAsWhole) {
  // Random logs, some cut short, some with junk or a stray failed line, are read through LogReader
  // in buffers of several sizes. The read callback hands out at most five bytes per call, so short
  // reads are exercised as well.
  std::mt19937 random(5);
  const std::string header = std::string(kLogHeader) + "\n";
  const char* const names[] = {"Лето\n2024", "a\tb", "\xff", "x", "Ёж", "dir\\x"};
  auto pick = [&] { return std::string(names[random() % std::size(names)]); };
  for (int round = 0; round < 400; ++round) {
    std::string text = header;
    std::vector<LogEntry> written;
    const int lines = static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
      LogEntry entry{"/f/" + pick(), pick(), pick()};
      text += log_line(entry);
      if (random() % 4 == 0) {
        entry.failed = true;
        text += log_line(entry);
      }
    }
    switch (random() % 6) {
    case 0:  // cut short
      // Drops up to 29 bytes, never more than the text holds, so the header itself can be cut.
      text.resize(text.size() - random() % std::min<std::size_t>(text.size(), 30));
      break;
    case 1:  // a fault
      // The junk can land at any byte after the header, including inside a line.
      text.insert(header.size() + random() % (text.size() - header.size() + 1), "junk\n");
      break;
    case 2:  // a failed line that does not follow its rename
      text += "failed\t/\ta\tb\n";
      break;
    default:
      break;
    }
    const ParsedLog whole = parse_log(text);
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) {
      SCOPED_TRACE(testing::PrintToString(text) + " in pieces of " + std::to_string(piece));
      LogReader reader(
          [&](std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
            got = offset >= text.size() ? 0
                                        : text.copy(buffer, std::min<std::size_t>(size, 5), offset);
            return 0;
          },
          text.size(), piece);
      // Starts at -1 so that the test sees check() store its result.
      int read_error = -1;
      const ParsedLog checked = reader.check(read_error);
      ASSERT_EQ(read_error, 0);
      ASSERT_EQ(checked.error, whole.error);
      ASSERT_EQ(checked.error_line, whole.error_line);
      ASSERT_EQ(checked.cut, whole.cut);
      if (!whole.error.empty())
        continue;
      // Entries must come back in reverse file order. Each one is compared as a single joined
      // string so a failure shows all three fields.
      std::vector<LogEntry> newest_first;
      ASSERT_EQ(reader.each_newest_first([&](const LogEntry& e) { newest_first.push_back(e); }), 0);
      ASSERT_EQ(newest_first.size(), whole.entries.size());
      for (std::size_t i = 0; i < newest_first.size(); ++i) {
        const LogEntry& a = newest_first[i];
        const LogEntry& b = whole.entries[whole.entries.size() - 1 - i];
        ASSERT_EQ(a.folder + "|" + a.old_name + "|" + a.new_name,
                  b.folder + "|" + b.old_name + "|" + b.new_name);
      }
    }
  }
}

// Every name present is also a candidate.
std::vector<Step> plan(std::vector<std::string> names, NameRules rules = {}) {
  return plan_folder(names, names, rules);
}

TEST(PlanFolder, CollisionsAndTakenNames) {
  // Two names to one: neither; a name held now: not taken, even though its
  // holder moves away in the same run; the others go ahead, sorted.
  const auto steps =
      plan({"Ёж.txt", "ж.txt", "zh.txt", "Щи", "Ёлка", "Яма", "yama", "Мир"}, all_names());
  std::vector<std::tuple<std::string, std::string, bool, Reason, std::string>> got;
  for (const Step& s : steps)
    got.emplace_back(s.old_name, s.new_name, s.refused, s.reason, s.other);
  // Steps come in byte order of the old names. "zh.txt" and "yama" convert to themselves and make
  // no step. Both names that give zh.txt are refused as a collision, each naming the other, even
  // though zh.txt already exists.
  const decltype(got) expected = {
      {"Ёж.txt", "zh.txt", true, Reason::collision, "ж.txt"},
      {"Ёлка", "lka", false, {}, ""},
      {"Мир", "mir", false, {}, ""},
      {"Щи", "schi", false, {}, ""},
      {"Яма", "yama", true, Reason::exists, "yama"},
      {"ж.txt", "zh.txt", true, Reason::collision, "Ёж.txt"},
  };
  EXPECT_EQ(got, expected);
}

TEST(PlanFolder, CaseOnFileSystemsThatIgnoreIt) {
  NameRules sensitive = all_names();
  NameRules insensitive = all_names();
  insensitive.folder.case_insensitive = true;
  // "FAJL" is there but not a candidate (as a hidden name in a tree is not).
  const std::vector<std::string> names = {"README.MD", "Makefile", "makefile2x", "Файл", "FAJL"};
  const std::vector<std::string> candidates = {"README.MD", "Makefile", "makefile2x", "Файл"};
  auto summary = [&](const NameRules& rules) {
    std::map<std::string, std::string> got;
    for (const Step& s : plan_folder(names, candidates, rules)) {
      got[s.old_name] = s.new_name + (s.refused ? " refused " + std::string(reason_text(s.reason))
                                      : s.through_temporary ? " through a temporary name"
                                                            : "");
    }
    return got;
  };
  // With case respected, "makefile2x" is already its own conversion, and "fajl" differs from
  // "FAJL".
  const std::map<std::string, std::string> plain = {
      {"Makefile", "makefile"}, {"README.MD", "readme.md"}, {"Файл", "fajl"}};
  EXPECT_EQ(summary(sensitive), plain);
  // When case is ignored, "makefile" is the same entry as "Makefile", so the rename goes through a
  // temporary name. "fajl" matches the non-candidate "FAJL", so that rename is refused.
  const std::map<std::string, std::string> folded = {
      {"Makefile", "makefile through a temporary name"},
      {"README.MD", "readme.md through a temporary name"},
      {"Файл", "fajl refused " + std::string(reason_text(Reason::exists))}};
  EXPECT_EQ(summary(insensitive), folded);
}

TEST(Arguments, Table) {
  using Action = ParsedArguments::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> paths;
  };
  // Short options combine, and "--" ends options. "-" alone is a path. --help wins over a bad
  // option. --undo takes no paths, accepts only -n and -q beside it, and cannot be mixed with
  // --undo-log. --un is refused because it is a prefix of more than one long option.
  const Case cases[] = {
      {{"a"}, Action::run, {"a"}},
      {{"-rnqua", "a", "b"}, Action::run, {"a", "b"}},
      {{"a", "--recursive", "--", "-n", "--all"}, Action::run, {"a", "-n", "--all"}},
      {{"-"}, Action::run, {"-"}},
      {{"--undo-log", "u.log", "a"}, Action::run, {"a"}},
      {{"--undo=u.log"}, Action::undo, {}},
      {{"--undo", "u.log", "-n"}, Action::undo, {}},
      {{"--help", "--bogus"}, Action::help, {}},
      {{"-V"}, Action::version, {}},
      {{}, Action::usage_error, {}},
      {{"-r"}, Action::usage_error, {}},
      {{"-x", "a"}, Action::usage_error, {}},
      {{"--bogus", "a"}, Action::usage_error, {}},
      {{"--un", "a"}, Action::usage_error, {}},  // --underscore, --undo-log or --undo
      {{"--all=yes", "a"}, Action::usage_error, {}},
      {{"a", "--undo-log"}, Action::usage_error, {}},
      {{"--undo-log="}, Action::usage_error, {}},
      {{"--undo=u.log", "a"}, Action::usage_error, {}},
      {{"--undo=u.log", "--undo-log=v.log"}, Action::usage_error, {}},
      {{"-r", "--undo=u.log"}, Action::usage_error, {}},
      {{"--undo=u.log", "--all"}, Action::usage_error, {}},
      {{"-u", "--undo=u.log"}, Action::usage_error, {}},
      {{"-nq", "--undo=u.log"}, Action::undo, {}},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = parse_arguments(c.args);
    EXPECT_EQ(parsed.action, c.action) << testing::PrintToString(c.args) << " " << parsed.error;
    if (c.action == Action::run) {
      EXPECT_EQ(parsed.paths, c.paths);
    }
    // error is empty exactly when the action is not usage_error.
    EXPECT_EQ(parsed.error.empty(), c.action != Action::usage_error);
  }
  // Unambiguous prefixes are accepted: --rec for --recursive and --under for --underscore.
  // --undo-log also takes its value after "=".
  const ParsedArguments parsed = parse_arguments(
      std::vector<std::string>{"--rec", "-n", "--undo-log=x", "--under", "-q", "--all", "p"});
  EXPECT_TRUE(parsed.options.recursive && parsed.options.dry_run && parsed.options.quiet &&
              parsed.options.all);
  EXPECT_EQ(parsed.options.spaces, Spaces::underscore);
  EXPECT_EQ(parsed.options.undo_log, "x");
}

}  // namespace
}  // namespace kirlat::rename
