// Tests of kirlat-cli as a user runs it: through /bin/sh, with its input
// through a pipe and through a redirect, and its output, standard error and
// exit status checked. Every case also runs on kirlat-cli-tiny, the same
// program with 7-byte buffers, so that every buffer edge is crossed.
//
// Where a result can be computed, it is computed by the core
// (kirlat::romanize_utf8, kirlat::romanize) rather than written down.

#include "reference.h"
#include "text_operations.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const char* const kPrograms[] = {KIRLAT_CLI, KIRLAT_CLI_TINY};

std::string quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

using kirlat::reference::to_utf8;

// What --lines must give: each line converted as a text of its own, its break
// ("\n" or "\r\n") kept.
std::string romanize_lines(std::string_view text, kirlat::Spaces spaces) {
  std::string out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string_view line_break;
    if (end != std::string_view::npos) {
      line_break = "\n";
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        line_break = "\r\n";
      }
      ++end;
    }
    out += kirlat::romanize_utf8(line, spaces);
    out += line_break;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  return out;
}

struct Result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// A scratch directory with the input files that the cases name.
class Workspace {
public:
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "kirlat-cli-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    dir_ = pattern;
    // Other users may need to enter it (the unreadable-file test drops root).
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    write_file(dir_ / "a.txt", "  Привет, ");
    write_file(dir_ / "b.txt", "МИР!  ");
    write_file(dir_ / "bad.txt", "ab\xFF"
                                 "cd\xC0");
    write_file(dir_ / "cp1251.txt", "\xCF\xF0\xE8\xE2\xE5\xF2 \x98");
    write_file(dir_ / "-u", "дефис");
    write_file(dir_ / "empty.txt", "");
    write_file(dir_ / "i.txt", "и");
    write_file(dir_ / "breve.txt", "\xCC\x86");  // U+0306 COMBINING BREVE
    write_file(dir_ / "bom.txt", "\xEF\xBB\xBFа");
    write_file(dir_ / "bom-bad.txt", "\xEF\xBB\xBFа\xFF");
    write_file(dir_ / "bad name.txt", "\xFF");
    fs::create_directory(dir_ / "dir");
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const fs::path& dir() const { return dir_; }

  // Runs `command` through /bin/sh in the workspace, with `input` on its
  // standard input (from a file, so the command can redirect or pipe it).
  Result shell(const std::string& command, std::string_view input = {}) const {
    write_file(dir_ / "stdin", input);
    const std::string line =
        "cd " + quote(dir_.string()) + " && { " + command + "\n} >stdout 2>stderr";
    const int raw = std::system(line.c_str());
    Result result;
    result.out = read_file(dir_ / "stdout");
    result.err = read_file(dir_ / "stderr");
    if (raw != -1 && WIFEXITED(raw))
      result.status = WEXITSTATUS(raw);
    return result;
  }

private:
  fs::path dir_;
};

Workspace& workspace() {
  static Workspace instance;
  return instance;
}

enum class Feed { pipe, redirect };

Result run(const char* program, std::string_view args, std::string_view input, Feed feed) {
  const std::string invocation = quote(program) + " " + std::string(args);
  return workspace().shell(
      feed == Feed::pipe ? "cat stdin | " + invocation : invocation + " <stdin", input);
}

// ---------------------------------------------------------------------------
// The table: arguments, standard input, standard output, exit status, standard error.

struct Case {
  const char* name;
  const char* args;
  std::string_view input;
  std::string_view output;
  int status;
  std::string_view error;
};

#define TRY_HELP "Try 'kirlat-cli --help' for more information.\n"

const Case kCases[] = {
    // The conversion, spaces kept and spaces as "_".
    {"sentence", "", "  Привет, МИР!  ", "privet, mir!", 0, ""},
    {"sentence_u", "-u", "  Привет, МИР!  ", "privet,_mir!", 0, ""},
    {"sentence_underscore", "--underscore", "  Привет, МИР!  ", "privet,_mir!", 0, ""},
    {"long_option_prefix", "--under", "a b", "a_b", 0, ""},
    {"signs_vanish", "", "Съешь", "sesh", 0, ""},
    {"io_vanishes", "-u", "Ёлка Щи", "lka_schi", 0, ""},
    {"io_inside", "", "Жёлтый", "zhltyj", 0, ""},
    {"letters", "", "Хорошо Цирк Йод Эхо Юла Яма Мышь", "khorosho tsirk jod ekho yula yama mysh", 0,
     ""},
    {"latin", "-u", "ABC xyz", "abc_xyz", 0, ""},
    {"inner_spaces", "-u", "a  b", "a__b", 0, ""},
    {"tabs_and_breaks_at_ends", "", "\tЯ\n\r\n", "\tya\n\r\n", 0, ""},
    {"dropped", "", "«цитата» — №5", "tsitata  5", 0, ""},
    {"dropped_u", "-u", "«цитата» — №5", "tsitata__5", 0, ""},
    {"space_at_start_of_result", "-u", "ь б", "_b", 0, ""},
    {"serbian", "", "Љубав ђак", "ubav ђak", 0, ""},
    {"chinese", "", "中", "?", 0, ""},
    {"astral", "", "a😀b", "a??b", 0, ""},
    {"empty", "", "", "", 0, ""},
    {"only_spaces", "-u", "     ", "", 0, ""},
    {"nul_bytes", "", "\0а\0 "sv, "\0a\0"sv, 0, ""},
    {"decomposed", "", "И\xCC\x86од е\xCC\x88ж", "jod zh", 0, ""},
    // A line at a time by default; the whole input as one text with --whole.
    {"lines_by_default", "", "  а  \n  б  \r\n   \nв ", "a\nb\r\n\nv", 0, ""},
    {"title_with_trailing_space", "-u", "Война и мир. Том 1 \n", "vojna_i_mir._tom_1\n", 0, ""},
    {"names_with_spaces_at_ends", "-u", "Иван Петров \n Анна-Мария Щукина \n",
     "ivan_petrov\nanna-mariya_schukina\n", 0, ""},
    {"whole", "-w", "  а  \n  б  ", "a  \n  b", 0, ""},
    {"whole_long", "--whole", " а \n", "a \n", 0, ""},
    {"whole_then_lines", "-w -l", " а \n", "a\n", 0, ""},
    {"lines_then_whole", "-lw", " а \n", "a \n", 0, ""},
    {"lines", "-l", "  а  \n  б  \r\n   \nв ", "a\nb\r\n\nv", 0, ""},
    {"lines_long", "--lines", " а \n", "a\n", 0, ""},
    {"lines_u", "-lu", " a b \n c  d ", "a_b\nc__d", 0, ""},
    {"lines_ul", "-ul", " a b \n c  d ", "a_b\nc__d", 0, ""},
    {"lone_cr_is_no_break", "-l", " а \r б ", "a \r b", 0, ""},
    {"cr_before_spaces", "-l", "а\r  \nб", "a\r\nb", 0, ""},
    // Encodings and the byte order mark.
    {"utf8_named", "-f utf-8", "Да", "da", 0, ""},
    {"utf8_alias", "--from=UTF8", "Да", "da", 0, ""},
    {"cp1251", "-f cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "privet", 0, ""},
    {"cp1251_attached", "-fcp1251", "\xC4\xE0", "da", 0, ""},
    {"windows1251_long", "--from windows-1251", "\xC4\xE0", "da", 0, ""},
    {"windows1251_equals", "--from=Windows-1251", "\xC4\xE0", "da", 0, ""},
    {"cp1251_clustered", "-lf cp1251", " \xC4\xE0 \n", "da\n", 0, ""},
    {"cp1251_lines", "-f cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \r\n \xC4\xE0 \r\n", "privet\r\nda\r\n",
     0, ""},
    {"cp1251_passes_below_150", "-f cp1251", "\x85\x88\x90\x96\xB8\xFF", "…€ђya", 0, ""},
    {"cp1251_undefined_byte", "-f cp1251", "\xC0\x98\x98", "a??", 1,
     "kirlat-cli: standard input: invalid windows-1251 at byte offset 1 (2 undefined bytes, "
     "each written as \"?\")\n"},
    {"cp866", "-f cp866", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!", "privet, mir!", 0, ""},
    {"cp866_lines", "--from=IBM866 -u", " \x84\xA0 \x8D\xA5\xE2 \r\n\xF0\xAB\xAA\xA0\n",
     "da_net\r\nlka\n", 0, ""},
    {"cp866_bom_is_text", "--from cp866", "\xEF\xBB\xBF", "ya??", 0, ""},
    {"bom_skipped", "", "\xEF\xBB\xBF  Да", "da", 0, ""},
    {"bom_inside", "", "Д\xEF\xBB\xBFа", "d?a", 0, ""},
    {"two_boms", "", "\xEF\xBB\xBF\xEF\xBB\xBF", "?", 0, ""},
    // Invalid UTF-8: each maximal invalid sequence is one "?".
    {"truncated_at_end", "", "Я\xD0", "ya?", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 2 (1 invalid sequence, written as "
     "\"?\")\n"},
    {"truncated_inside", "", "\xE4\xB8x\xF0\x9F\x98y", "?x?y", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (2 invalid sequences, each "
     "written as \"?\")\n"},
    {"overlong_2", "", "a\xC0\xAF", "a??", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 1 (2 invalid sequences, each "
     "written as \"?\")\n"},
    {"overlong_3", "", "\xE0\x80\xAF", "???", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (3 invalid sequences, each "
     "written as \"?\")\n"},
    {"surrogate", "", "\xED\xA0\x80z", "???z", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (3 invalid sequences, each "
     "written as \"?\")\n"},
    {"above_10FFFF", "", "\xF4\x90\x80\x80\xF5", "?????", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (5 invalid sequences, each "
     "written as \"?\")\n"},
    {"stray_continuation", "", "Ю\x80\xBF", "yu??", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 2 (2 invalid sequences, each "
     "written as \"?\")\n"},
    {"never_valid_bytes", "", "\xFE\xFF", "??", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (2 invalid sequences, each "
     "written as \"?\")\n"},
    {"invalid_as_space_neighbour", "-u", "\x80 ", "?", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (1 invalid sequence, written as "
     "\"?\")\n"},
    // FILE arguments: one stream, like cat.
    {"files_are_one_text", "a.txt b.txt", "", "privet, mir!", 0, ""},
    {"dash_is_stdin", "a.txt - b.txt", "мой ", "privet, moj mir!", 0, ""},
    {"stdin_twice", "- -", "да", "da", 0, ""},
    {"empty_file", "empty.txt", "", "", 0, ""},
    {"combining_across_files", "i.txt breve.txt", "", "j", 0, ""},
    {"bom_at_start_of_later_file", "a.txt bom.txt", "", "privet, a", 0, ""},
    {"bom_in_every_file", "bom.txt bom.txt - bom.txt", "\xEF\xBB\xBF\xEF\xBB\xBF", "aa?a", 0, ""},
    {"bom_offset_counted", "a.txt bom-bad.txt", "", "privet, a?", 1,
     "kirlat-cli: bom-bad.txt: invalid UTF-8 at byte offset 5 (1 invalid sequence, written as "
     "\"?\")\n"},
    {"bom_at_start_of_first_file", "bom.txt a.txt", "", "a  privet,", 0, ""},
    {"double_dash", "-- -u", "", "defis", 0, ""},
    {"double_dash_alone", "--", "Ёж", "zh", 0, ""},
    {"options_after_files", "a.txt -u b.txt", "", "privet,_mir!", 0, ""},
    {"missing_file", "missing.txt a.txt", "", "privet,", 1,
     "kirlat-cli: missing.txt: No such file or directory\n"},
    // Names in messages, quoted as the GNU tools quote them.
    {"names_quoted", "'no such' \"$(printf 'x\\ny')\" \"$(printf '\\377')\" \"it's\"", "", "", 1,
     "kirlat-cli: 'no such': No such file or directory\n"
     "kirlat-cli: 'x'$'\\n''y': No such file or directory\n"
     "kirlat-cli: ''$'\\377': No such file or directory\n"
     "kirlat-cli: \"it's\": No such file or directory\n"},
    {"invalid_in_file_with_space", "'bad name.txt'", "", "?", 1,
     "kirlat-cli: 'bad name.txt': invalid UTF-8 at byte offset 0 (1 invalid sequence, written as "
     "\"?\")\n"},
    {"directory", "a.txt dir b.txt", "", "privet, mir!", 1, "kirlat-cli: dir: Is a directory\n"},
    {"invalid_in_file", "bad.txt", "", "ab?cd?", 1,
     "kirlat-cli: bad.txt: invalid UTF-8 at byte offset 2 (2 invalid sequences, each written as "
     "\"?\")\n"},
    {"invalid_offset_within_file", "a.txt bad.txt -", "\xFF", "privet, ab?cd??", 1,
     "kirlat-cli: bad.txt: invalid UTF-8 at byte offset 2 (2 invalid sequences, each written as "
     "\"?\")\n"
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (1 invalid sequence, written as "
     "\"?\")\n"},
    {"cp1251_file", "--from cp1251 cp1251.txt", "", "privet ?", 1,
     "kirlat-cli: cp1251.txt: invalid windows-1251 at byte offset 7 (1 undefined byte, written "
     "as \"?\")\n"},
    // TEXT arguments: each converted as standard input holding only it would
    // be, and ended with a line break; standard input is not read.
    {"text", "-t 'Война и мир'", "не читается", "vojna i mir\n", 0, ""},
    {"text_trailing_space", "-u -t 'Война и мир. Том 1 '", "", "vojna_i_mir._tom_1\n", 0, ""},
    {"text_equals", "--text=' Я '", "", "ya\n", 0, ""},
    {"text_separate", "--text ' Я ' -u", "", "ya\n", 0, ""},
    {"text_attached", "-ut'а б'", "", "a_b\n", 0, ""},
    {"text_prefix", "--te=Я", "", "ya\n", 0, ""},
    {"texts_in_order", "-t 'Иван Петров ' -u --text ' Анна' -t Щ", "", "ivan_petrov\nanna\nsch\n",
     0, ""},
    {"text_empty", "-t ''", "", "\n", 0, ""},
    {"text_only_spaces", "--text='   '", "", "\n", 0, ""},
    {"text_looks_like_option", "-t -u", "", "-u\n", 0, ""},
    {"text_after_double_dash", "-t a --", "", "a\n", 0, ""},
    {"text_with_line_breaks", "-t ' а \n б \r\n в '", "", "a\nb\r\nv\n", 0, ""},
    {"text_with_line_breaks_whole", "-w -t ' а \n б '", "", "a \n b\n", 0, ""},
    {"text_from_utf8", "--from utf-8 -t Да", "", "da\n", 0, ""},
    {"text_bom", "-t \"$(printf '\\357\\273\\277Да')\"", "", "da\n", 0, ""},
    {"text_invalid", "-t \"$(printf 'Я\\377')\"", "", "ya?\n", 1,
     "kirlat-cli: text 1: invalid UTF-8 at byte offset 2 (1 invalid sequence, written as "
     "\"?\")\n"},
    {"second_text_invalid", "-t a -t \"$(printf '\\377 \\376')\"", "", "a\n? ?\n", 1,
     "kirlat-cli: text 2: invalid UTF-8 at byte offset 0 (2 invalid sequences, each written as "
     "\"?\")\n"},
    {"text_report", "--report -t 'a—b' -t '中—'", "", "ab\n?\n", 0,
     "kirlat-cli: characters that did not come through as themselves:\n"
     "  count  code point  outcome  name\n"
     "      2  U+2014      dropped  EM DASH\n"
     "      1  U+4E2D      \"?\"      CJK UNIFIED IDEOGRAPH-4E2D\n"},
    {"text_report_invalid", "-t \"$(printf '\\377')\" --report", "", "?\n", 1,
     "kirlat-cli: text 1: invalid UTF-8 at byte offset 0 (1 invalid sequence, written as "
     "\"?\")\n"
     "kirlat-cli: characters that did not come through as themselves:\n"
     "  count  code point  outcome  name\n"
     "      1  -           \"?\"      invalid input\n"},
    {"text_report_clean", "-t Да --report", "", "da\n", 0,
     "kirlat-cli: no character became \"?\" or was dropped\n"},
    // Usage errors.
    {"text_and_file", "-t Да a.txt", "a", "", 2,
     "kirlat-cli: --text and FILE arguments ('a.txt') cannot be used together\n" TRY_HELP},
    {"file_and_text", "- --text=Да", "a", "", 2,
     "kirlat-cli: --text and FILE arguments ('-') cannot be used together\n" TRY_HELP},
    {"text_and_file_after_double_dash", "-t Да -- -u", "a", "", 2,
     "kirlat-cli: --text and FILE arguments ('-u') cannot be used together\n" TRY_HELP},
    {"text_from_cp1251", "-t Да -f cp1251", "a", "", 2,
     "kirlat-cli: --text and --from windows-1251 cannot be used together (a TEXT is "
     "UTF-8)\n" TRY_HELP},
    {"text_from_cp866", "--from ibm866 -t Да", "a", "", 2,
     "kirlat-cli: --text and --from cp866 cannot be used together (a TEXT is UTF-8)\n" TRY_HELP},
    {"text_missing_short_value", "-t", "a", "", 2,
     "kirlat-cli: option requires an argument -- 't'\n" TRY_HELP},
    {"text_missing_long_value", "-u --text", "a", "", 2,
     "kirlat-cli: option '--text' requires an argument\n" TRY_HELP},
    {"whole_value", "--whole=yes", "a", "", 2,
     "kirlat-cli: option '--whole' doesn't allow an argument\n" TRY_HELP},
    {"unknown_short", "-x", "a", "", 2, "kirlat-cli: invalid option -- 'x'\n" TRY_HELP},
    {"unknown_in_cluster", "-ux", "a", "", 2, "kirlat-cli: invalid option -- 'x'\n" TRY_HELP},
    {"unknown_long", "--nope", "a", "", 2, "kirlat-cli: unrecognized option '--nope'\n" TRY_HELP},
    {"unknown_long_value", "--nope=1", "a", "", 2,
     "kirlat-cli: unrecognized option '--nope=1'\n" TRY_HELP},
    {"value_not_allowed", "--lines=yes", "a", "", 2,
     "kirlat-cli: option '--lines' doesn't allow an argument\n" TRY_HELP},
    {"missing_short_value", "-f", "a", "", 2,
     "kirlat-cli: option requires an argument -- 'f'\n" TRY_HELP},
    {"missing_long_value", "-u --from", "a", "", 2,
     "kirlat-cli: option '--from' requires an argument\n" TRY_HELP},
    {"unknown_encoding", "--from=koi8-r", "a", "", 2,
     "kirlat-cli: unknown encoding 'koi8-r' (known: utf-8, windows-1251, cp1251, "
     "cp866)\n" TRY_HELP},
    {"empty_encoding", "-f ''", "a", "", 2,
     "kirlat-cli: unknown encoding '' (known: utf-8, windows-1251, cp1251, cp866)\n" TRY_HELP},
    {"usage_error_before_help", "-x --help", "a", "", 2,
     "kirlat-cli: invalid option -- 'x'\n" TRY_HELP},
    {"usage_error_reads_nothing", "missing.txt -x", "a", "", 2,
     "kirlat-cli: invalid option -- 'x'\n" TRY_HELP},
    // The report.
    {"report", "--report", "a——b中中中–", "ab???", 0,
     "kirlat-cli: characters that did not come through as themselves:\n"
     "  count  code point  outcome  name\n"
     "      3  U+4E2D      \"?\"      CJK UNIFIED IDEOGRAPH-4E2D\n"
     "      2  U+2014      dropped  EM DASH\n"
     "      1  U+2013      dropped  EN DASH\n"},
    {"report_io", "--report", "Всё", "vs", 0,
     "kirlat-cli: characters that did not come through as themselves:\n"
     "  count  code point  outcome  name\n"
     "      1  U+0451      dropped  CYRILLIC SMALL LETTER IO\n"},
    {"report_clean", "--report -u", "Да нет", "da_net", 0,
     "kirlat-cli: no character became \"?\" or was dropped\n"},
    {"report_invalid", "--report", "\xFF\xFF\xFF", "???", 1,
     "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (3 invalid sequences, each "
     "written as \"?\")\n"
     "kirlat-cli: characters that did not come through as themselves:\n"
     "  count  code point  outcome  name\n"
     "      3  -           \"?\"      invalid input\n"},
    {"report_cp1251_invalid", "--report -f cp1251", "\x98", "?", 1,
     "kirlat-cli: standard input: invalid windows-1251 at byte offset 0 (1 undefined byte, "
     "written as \"?\")\n"
     "kirlat-cli: characters that did not come through as themselves:\n"
     "  count  code point  outcome  name\n"
     "      1  -           \"?\"      invalid input\n"},
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Table : public testing::TestWithParam<Case> {};

TEST_P(Table, PipeAndRedirectOnBothBuffers) {
  const Case& c = GetParam();
#if !KIRLAT_CLI_NAMES
  if (c.error.find("U+") != std::string_view::npos)
    GTEST_SKIP() << "a build without ICU names no characters in the report";
#endif
  for (const char* program : kPrograms) {
    for (const Feed feed : {Feed::pipe, Feed::redirect}) {
      SCOPED_TRACE(std::string(program) + (feed == Feed::pipe ? " (pipe) " : " (redirect) ") +
                   c.args);
      const Result result = run(program, c.args, c.input, feed);
      EXPECT_EQ(result.out, c.output);
      EXPECT_EQ(result.err, c.error);
      EXPECT_EQ(result.status, c.status);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, Table, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

// ---------------------------------------------------------------------------
// Help and version

TEST(Cli, HelpNamesEveryOption) {
  for (const char* args : {"--help", "-h", "-u --help a.txt", "--he"}) {
    const Result result = run(KIRLAT_CLI, args, "", Feed::redirect);
    EXPECT_EQ(result.status, 0) << args;
    EXPECT_EQ(result.err, "") << args;
    EXPECT_EQ(result.out.rfind("Usage: kirlat-cli [OPTION]... [FILE]...\n", 0), 0u) << args;
    for (const char* option : {"-u, --underscore", "-t, --text=TEXT", "-w, --whole", "-l, --lines",
                               "-f, --from=ENCODING", "--report", "-h, --help", "-V, --version",
                               "windows-1251", "cp1251", "cp866", "Exit status"}) {
      EXPECT_NE(result.out.find(option), std::string::npos) << args << ": " << option;
    }
  }
}

// An example as a user types it: a shell command line that calls kirlat-cli,
// and what it prints.
struct Example {
  std::string command;
  std::string output;
};

// The command with a space added at the end of each text in it: before each
// "\n" and before the quote that closes the first quoted word ("echo 'Да'",
// "-t \"Да\""). A line at a time, the output stays the same.
std::string with_trailing_spaces(const std::string& command) {
  std::string spaced;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command.compare(i, 2, "\\n") == 0)
      spaced += ' ';
    spaced += command[i];
  }
  const std::size_t open = spaced.find_first_of("'\"");
  const std::size_t close = open == std::string::npos ? open : spaced.find(spaced[open], open + 1);
  if (close != std::string::npos)
    spaced.insert(close, " ");
  return spaced;
}

// Runs an example's command with "kirlat-cli" in it standing for `program`.
Result run_example(const char* program, const std::string& command) {
  const fs::path bin = workspace().dir() / "bin";
  fs::create_directories(bin);
  std::error_code ignored;
  fs::remove(bin / "kirlat-cli", ignored);
  fs::create_symlink(program, bin / "kirlat-cli");
  return workspace().shell("PATH=" + quote(bin.string()) + ":\"$PATH\"; " + command);
}

void expect_examples_true(const std::vector<Example>& examples) {
  for (const Example& example : examples) {
    for (const std::string& command : {example.command, with_trailing_spaces(example.command)}) {
      for (const char* program : kPrograms) {
        SCOPED_TRACE(std::string(program) + ": " + command);
        const Result result = run_example(program, command);
        EXPECT_EQ(result.out, example.output);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
      }
    }
  }
}

// The help's examples that say what they print:
//   "  COMMAND\n      prints OUTPUT\n".
TEST(Cli, HelpExamplesAreTrue) {
  const std::string help = run(KIRLAT_CLI, "--help", "", Feed::redirect).out;
  std::vector<Example> examples;
  std::istringstream lines(help);
  std::string line, previous;
  while (std::getline(lines, line)) {
    if (line.starts_with("      prints "))
      examples.push_back({previous.substr(2), line.substr(13) + "\n"});
    previous = line;
  }
  ASSERT_EQ(examples.size(), 2u) << help;
  expect_examples_true(examples);
}

// The README's examples of kirlat-cli with their output: "    $ COMMAND" and
// the lines under it up to an empty line or the next command.
TEST(Cli, ReadmeExamplesAreTrue) {
  std::istringstream lines(read_file(KIRLAT_SOURCE_DIR "/README.md"));
  std::vector<Example> examples;
  std::string line;
  bool in_example = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("    $ ") && line.find("kirlat-cli") != std::string::npos) {
      examples.push_back({line.substr(6), ""});
      in_example = true;
    } else if (in_example && line.starts_with("    ") && !line.starts_with("    $ ")) {
      examples.back().output += line.substr(4) + "\n";
    } else {
      in_example = false;
    }
  }
  // Those that print nothing name files that are not here.
  std::erase_if(examples, [](const Example& example) { return example.output.empty(); });
  ASSERT_GE(examples.size(), 3u);
  expect_examples_true(examples);
}

TEST(Cli, VersionNamesTheLicenseAndSaysTheTableIsFixed) {
  for (const char* args : {"--version", "-V", "-V -x"}) {
    const Result result = run(KIRLAT_CLI, args, "", Feed::redirect);
    EXPECT_EQ(result.status, 0) << args;
    EXPECT_EQ(result.err, "") << args;
    EXPECT_EQ(result.out.rfind("kirlat-cli (KIRLAT) " KIRLAT_VERSION "\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("letter table is fixed"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nLicense: MIT "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nKernel: " + std::string(kirlat::stream_kernel()) + " "),
              std::string::npos)
        << result.out;
  }
}

// KIRLAT_KERNEL forces a kernel the processor has; for another name the
// library gives a note, which kirlat-cli says in one line on standard error
// (and --version in its text too), and the fastest kernel runs.
TEST(Cli, KernelAskedForByTheEnvironment) {
  const std::string fastest(kirlat::stream_kernel());
  const struct {
    std::string asked, used, err;
  } cases[] = {
      {"portable", "portable", ""},
      {"", fastest, ""},
      {"quantum", fastest, "no such kernel"},
  };
  for (const auto& c : cases) {
    const Result result = workspace().shell(
        "KIRLAT_KERNEL=" + quote(c.asked) + " " + quote(KIRLAT_CLI) + " --version", "");
    EXPECT_EQ(result.status, 0) << c.asked;
    EXPECT_NE(result.out.find("\nKernel: " + c.used + " "), std::string::npos) << result.out;
    const std::string note = "KIRLAT_KERNEL=" + c.asked + ": " + c.err;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "") << c.asked;
      EXPECT_EQ(result.out.find("\nNote: "), std::string::npos) << result.out;
    } else {
      const std::string end = "; using " + fastest + "\n";
      EXPECT_EQ(result.err.rfind("kirlat-cli: " + note, 0), 0u) << result.err;
      EXPECT_TRUE(result.err.ends_with(end)) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      const std::string said = result.err.substr(std::string_view("kirlat-cli: ").size());
      EXPECT_TRUE(result.out.ends_with("\nNote: " + said)) << result.out;
    }
    const Result text = workspace().shell("KIRLAT_KERNEL=" + quote(c.asked) + " " +
                                              quote(KIRLAT_CLI) + " -u <stdin",
                                          "Съешь же ещё этих мягких булок\n");
    EXPECT_EQ(text.out, "sesh_zhe_esch_etikh_myagkikh_bulok\n") << c.asked;
    EXPECT_EQ(text.err, result.err) << c.asked;
  }
}

// On a terminal, standard output and standard error are one stream: the
// messages about the last file and the report follow the whole text.
TEST(Cli, MessagesFollowTheText) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const Result result =
        workspace().shell(quote(program) + " --report <stdin 2>&1", "Ёлка \xFF\xFF");
    EXPECT_EQ(result.out,
              "lka ??"
              "kirlat-cli: standard input: invalid UTF-8 at byte offset 9 (2 invalid sequences, "
              "each written as \"?\")\n"
              "kirlat-cli: characters that did not come through as themselves:\n"
              "  count  code point  outcome  name\n"
              "      2  -           \"?\"      invalid input\n"
              "      1  U+0401      dropped" +
                  std::string(KIRLAT_CLI_NAMES ? "  CYRILLIC CAPITAL LETTER IO" : "") + "\n");
    EXPECT_EQ(result.status, 1);
  }
}

// ---------------------------------------------------------------------------
// Output identical to the core's

// Every BMP character (surrogates excepted: UTF-8 has no place for them), in
// runs separated by spaces, line breaks and "\r\n", so that trimming and
// --lines have work to do everywhere.
std::string every_bmp_character() {
  std::u16string text = u"   ";
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    text += static_cast<char16_t>(c);
    if (c % 61 == 0)
      text += u"  ";
    if (c % 997 == 0)
      text += u" \r\n ";
  }
  text += u"  ";
  return to_utf8(text);
}

TEST(Cli, EveryBmpCharacterAsTheCoreConvertsIt) {
  const std::string input = every_bmp_character();
  std::u16string utf16;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF)
      utf16 += static_cast<char16_t>(c);
  }
  ASSERT_EQ(kirlat::romanize_utf8(to_utf8(utf16)), to_utf8(kirlat::romanize(utf16)));

  for (const char* program : kPrograms) {
    for (const kirlat::Spaces spaces : {kirlat::Spaces::keep, kirlat::Spaces::underscore}) {
      const std::string u = spaces == kirlat::Spaces::underscore ? " -u" : "";
      SCOPED_TRACE(program + u);
      const Result whole = run(program, "--whole" + u, input, Feed::redirect);
      EXPECT_EQ(whole.status, 0);
      EXPECT_EQ(whole.err, "");
      EXPECT_TRUE(whole.out == kirlat::romanize_utf8(input, spaces)) << "differs from the core";
      const Result lines = run(program, u, input, Feed::pipe);
      EXPECT_EQ(lines.status, 0);
      EXPECT_TRUE(lines.out == romanize_lines(input, spaces)) << "a line at a time differs";
    }
  }
}

// With --whole, the filter gives what the window gives (romanize() on the
// text as UTF-16) for every text of the table that the window could hold: valid
// UTF-8, its byte order mark, which only marks a file's encoding, left out.
TEST(Cli, WholeIsTheWindowOnEveryTableText) {
  int compared = 0;
  for (const Case& c : kCases) {
    const std::string_view input = c.input;
    if (kirlat::reference::to_utf8(kirlat::reference::to_utf16(input)) != input)
      continue;  // not UTF-8: no text of the window's
    const std::string_view unmarked = input.starts_with("\xEF\xBB\xBF") ? input.substr(3) : input;
    const std::u16string text = kirlat::reference::to_utf16(unmarked);
    for (const kirlat::Spaces spaces : {kirlat::Spaces::keep, kirlat::Spaces::underscore}) {
      const std::string window = to_utf8(kirlat::romanize(text, spaces));
      for (const char* program : kPrograms) {
        const char* args = spaces == kirlat::Spaces::underscore ? "--whole -u" : "--whole";
        SCOPED_TRACE(std::string(program) + " " + args + ": " + c.name);
        const Result result = run(program, args, input, Feed::pipe);
        EXPECT_EQ(result.out, window);
        EXPECT_EQ(result.status, 0);
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

// Each TEXT's message about invalid input follows its own line.
TEST(Cli, TextMessagesFollowTheirLines) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const Result result = workspace().shell(
        quote(program) + " -t \"$(printf 'Я\\377')\" -t б -t \"$(printf '\\376')\" 2>&1");
    EXPECT_EQ(result.out,
              "ya?\n"
              "kirlat-cli: text 1: invalid UTF-8 at byte offset 2 (1 invalid sequence, written as "
              "\"?\")\n"
              "b\n"
              "?\n"
              "kirlat-cli: text 3: invalid UTF-8 at byte offset 0 (1 invalid sequence, written as "
              "\"?\")\n");
    EXPECT_EQ(result.status, 1);
  }
}

// Every byte value of Windows-1251, each as the character the code page gives
// it; 0x98 has none and becomes "?".
TEST(Cli, EveryWindows1251ByteAsTheCoreConvertsIt) {
  std::string bytes = "  ";
  std::u16string text = u"  ";
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < 256; ++b) {
      bytes += static_cast<char>(b);
      text += b == 0x98 ? std::u16string(u"?") : kirlat::AnsiCharOf(static_cast<kirlat::Code>(b));
    }
  }
  bytes += "  ";
  text += u"  ";
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const Result result = run(program, "-f cp1251 -u", bytes, Feed::redirect);
    EXPECT_EQ(result.out, to_utf8(kirlat::romanize(text, kirlat::Spaces::underscore)));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kirlat-cli: standard input: invalid windows-1251 at byte offset 154 "
                          "(2 undefined bytes, each written as \"?\")\n");
  }
}

// ---------------------------------------------------------------------------
// Buffer edges: the tiny build reads 7 bytes at a time. Each text is shifted
// by 0 to 7 leading letters so that every one of its bytes meets an edge.

TEST(Cli, BufferEdges) {
  const std::string texts[] = {
      "Щука😀ёж   ",         // 2-, 3- and 4-byte sequences, trailing spaces
      "ф\r\nх \r\n  \r\n",  // "\r\n" with spaces before it
      "И\xCC\x86 е\xCC\x88 a\xCC\x81\xCC\x81x      ",  // decomposed letters
      "я     \n     я",                                // a run of spaces longer than a buffer
      "\xEF\xBB\xBFЖ\xEF\xBB\xBF",                     // byte order marks
      "щ\xF0\x9F\x98 \xE2\x82\xAC\xE2\x82 \xC3",       // cut sequences next to whole ones
  };
  for (const std::string& text : texts) {
    for (std::size_t shift = 0; shift <= 7; ++shift) {
      const std::string input = std::string(shift, 'x') + text;
      // The filter skips a byte order mark at the very start; the core's
      // romanize_utf8 takes it as a character.
      const std::string_view unmarked =
          input.starts_with("\xEF\xBB\xBF") ? std::string_view(input).substr(3) : input;
      const std::string reference = kirlat::romanize_utf8(unmarked);
      const std::string reference_lines = romanize_lines(unmarked, kirlat::Spaces::keep);
      for (const char* program : kPrograms) {
        SCOPED_TRACE(std::string(program) + " shift " + std::to_string(shift) + ": " + text);
        EXPECT_EQ(run(program, "-w", input, Feed::redirect).out, reference);
        EXPECT_EQ(run(program, "", input, Feed::redirect).out, reference_lines);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Write errors and closed pipes

TEST(Cli, FullDiskIsAnError) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full here";
  const std::string big(3 << 20, 'z');
  for (const char* program : kPrograms) {
    for (const char* args : {"", "--report", "-t Да", "--help", "--version"}) {
      for (const std::string* input : {&big, static_cast<const std::string*>(nullptr)}) {
        SCOPED_TRACE(std::string(program) + " " + args);
        const Result result = workspace().shell(quote(program) + " " + args + " <stdin >/dev/full",
                                                input ? *input : "Да");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "kirlat-cli: write error: No space left on device\n");
      }
    }
  }
}

TEST(Cli, ClosedStandardOutput) {
  // With no output to write, a closed standard output is no error.
  Result result = workspace().shell(quote(KIRLAT_CLI) + " <stdin >&-", "   ");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  result = workspace().shell(quote(KIRLAT_CLI) + " <stdin >&-", "Да");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "kirlat-cli: write error: Bad file descriptor\n");
}

TEST(Cli, ClosedPipeEndsQuietly) {
  const std::string big = [] {
    std::string text;
    while (text.size() < (8u << 20))
      text += "Ещё одна строка текста.\n";
    return text;
  }();
  // As usual, SIGPIPE ends the program; where the parent ignores SIGPIPE, the
  // failed write does, with status 1 and no message either.
  for (const char* program : kPrograms) {
    for (const auto& [trap, status] : {std::pair{"", "141"}, std::pair{"trap '' PIPE; ", "1"}}) {
      SCOPED_TRACE(std::string(program) + " " + trap);
      const Result result = workspace().shell(
          trap + "{ "s + quote(program) + " <stdin 2>err; echo $? >status; } | head -c 12", big);
      EXPECT_EQ(result.out, "esch odna st");
      EXPECT_EQ(read_file(workspace().dir() / "err"), "");
      EXPECT_EQ(read_file(workspace().dir() / "status"), status + "\n"s);
    }
  }
}

// ---------------------------------------------------------------------------
// Inputs that are not plain files

TEST(Cli, Fifo) {
  const fs::path fifo = workspace().dir() / "fifo";
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* program : kPrograms) {
    const Result result =
        workspace().shell("printf ' Привет ' >fifo & " + quote(program) + " fifo");
    EXPECT_EQ(result.out, "privet");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
}

// A copy of program `i` of kPrograms that another user can run: the build may
// be in a folder that only its owner can enter (a clone in /root, as root).
// Under an emulator, a script beside it starts it through the emulator.
fs::path copy_for_others(std::size_t i) {
  const char* const binaries[] = {KIRLAT_CLI_BINARY, KIRLAT_CLI_TINY_BINARY};
  const fs::path dir = workspace().dir() / "for-others";
  fs::create_directories(dir);
  constexpr auto kRunnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir, kRunnable);
  const fs::path binary = dir / fs::path(binaries[i]).filename();
  fs::copy_file(binaries[i], binary, fs::copy_options::overwrite_existing);
  fs::permissions(binary, kRunnable);
  if (std::string_view(KIRLAT_EMULATOR).empty())
    return binary;
  const fs::path script = dir / (binary.filename().string() + ".sh");
  write_file(script, "#!/bin/sh\nexec " KIRLAT_EMULATOR " " + quote(binary.string()) + " \"$@\"\n");
  fs::permissions(script, kRunnable);
  return script;
}

TEST(Cli, UnreadableFile) {
  write_file(workspace().dir() / "secret.txt", "тайна");
  fs::permissions(workspace().dir() / "secret.txt", fs::perms::none);
  for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
    // Root reads any file: run as nobody then, a copy that nobody can reach.
    std::string program = quote(kPrograms[i]);
    if (geteuid() == 0) {
      if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no setpriv";
      program = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                quote(copy_for_others(i).string());
    }
    const Result result = workspace().shell("cat a.txt | " + program + " - secret.txt -u -", "");
    EXPECT_EQ(result.out, "privet,");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kirlat-cli: secret.txt: Permission denied\n");
  }
}

// Appending a file's conversion to the file itself would never end.
TEST(Cli, InputFileIsOutputFile) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string cli = quote(program);
    Result result = workspace().shell("cp a.txt self.txt && " + cli +
                                      " b.txt self.txt >>self.txt; echo $?; cat self.txt");
    EXPECT_EQ(result.out, "1\n  Привет, mir!");
    EXPECT_EQ(result.err, "kirlat-cli: self.txt: input file is output file\n");
    result = workspace().shell("cp a.txt self.txt && " + cli +
                               " <self.txt >>self.txt; echo $?; cat self.txt");
    EXPECT_EQ(result.out, "1\n  Привет, ");
    EXPECT_EQ(result.err, "kirlat-cli: standard input: input file is output file\n");
    // Truncated by the shell first: nothing left to read, no error.
    result = workspace().shell("cp a.txt self.txt && " + cli +
                               " self.txt >self.txt; echo $?; cat self.txt");
    EXPECT_EQ(result.out, "0\n");
    EXPECT_EQ(result.err, "");
  }
}

// ---------------------------------------------------------------------------
// Memory stays bounded: a long stream with one very long line, through a pipe,
// and the peak resident size of the process measured by the kernel.

struct Measured {
  std::string out;
  long max_rss_kib = 0;
  int status = -1;
};

// The peak resident size of a running process so far ("VmHWM"), or 0. The
// exit status's rusage would not do: the kernel counts the spawning process's
// own peak into it.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:"))
      return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Runs the normal build with `args`, feeds it what `make_input` makes, and
// watches its peak resident size while its output comes.
Measured run_streaming(const std::vector<std::string>& args,
                       const std::function<std::string()>& make_input) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (const int fd : {in[0], in[1], out[0], out[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KIRLAT_CLI));
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, KIRLAT_CLI, &actions, nullptr, argv.data(), environ) != 0)
    std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  const std::string input = make_input();
  std::thread writer([fd = in[1], &input] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t put =
          write(fd, input.data() + done, std::min<std::size_t>(input.size() - done, 1 << 20));
      if (put <= 0)
        break;
      done += static_cast<std::size_t>(put);
    }
    close(fd);
  });
  Measured measured;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = read(out[0], buffer.data(), buffer.size());
    if (got <= 0)
      break;
    measured.out.append(buffer.data(), static_cast<std::size_t>(got));
    measured.max_rss_kib = std::max(measured.max_rss_kib, peak_resident_kib(pid));
  }
  close(out[0]);
  writer.join();
  int raw = 0;
  if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw))
    measured.status = WEXITSTATUS(raw);
  return measured;
}

TEST(Cli, MemoryStaysBoundedOnALongLine) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers' own memory would be measured";
  if (!fs::exists("/proc/self/status"))
    GTEST_SKIP() << "no /proc to measure memory with";
  if (KIRLAT_CLI_EMULATED)
    GTEST_SKIP() << "the emulator's own memory would be measured";
  // 64 MB in one line of words and runs of spaces, converted with --lines and
  // --report: no line break tells where a text ends, and every run of spaces
  // might turn out to be trailing.
  const auto make_input = [] {
    const std::string unit = "  Съешь же ещё этих мягких булок, да выпей чаю.     ";
    std::string input;
    while (input.size() < (64u << 20))
      input += unit;
    return input;
  };
  const Measured measured = run_streaming({"--lines", "-u", "--report"}, make_input);
  EXPECT_EQ(measured.status, 0);
  EXPECT_GT(measured.max_rss_kib, 0);
  EXPECT_LT(measured.max_rss_kib, 16 * 1024);
  RecordProperty("max_rss_kib", std::to_string(measured.max_rss_kib));
  EXPECT_TRUE(measured.out == kirlat::romanize_utf8(make_input(), kirlat::Spaces::underscore))
      << "output differs from the core's";
}

// ---------------------------------------------------------------------------
// Closed standard streams, as a shell leaves them after ">&-", "<&-", "2>&-"

TEST(Cli, ClosedStandardStreams) {
  const struct {
    const char* command;
    const char* out;
    int status;
    const char* err;
  } cases[] = {
      // Not "input file is output file": the file opened first must not take
      // standard output's number.
      {"a.txt >&-", "", 1, "kirlat-cli: write error: Bad file descriptor\n"},
      {"a.txt - <stdin >&-", "", 1, "kirlat-cli: write error: Bad file descriptor\n"},
      {"<&-", "", 1, "kirlat-cli: standard input: Bad file descriptor\n"},
      {"a.txt - b.txt <&-", "privet, mir!", 1, "kirlat-cli: standard input: Bad file descriptor\n"},
      {"<&- >&-", "", 1, "kirlat-cli: standard input: Bad file descriptor\n"},
      // No message can be written; the exit status still tells.
      {"a.txt 2>&-", "privet,", 0, ""},
      {"missing.txt a.txt 2>&-", "privet,", 1, ""},
      {"a.txt 2>&- >&-", "", 1, ""},
      {"-t Да >&-", "", 1, "kirlat-cli: write error: Bad file descriptor\n"},
      {"--help >&-", "", 1, "kirlat-cli: write error: Bad file descriptor\n"},
  };
  for (const char* program : kPrograms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.command);
      const Result result = workspace().shell(quote(program) + " " + c.command, "Да");
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.err, c.err);
    }
  }
}

// ---------------------------------------------------------------------------
// File names in messages, against GNU cat's own

// Runs `program` with `args` and returns what it writes to standard error,
// with `environment` added to this process's environment.
std::string standard_error_of(const char* program, const std::vector<std::string>& args,
                              const char* environment = nullptr) {
  const fs::path err = workspace().dir() / "spawned.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.push_back(*e);
  if (environment != nullptr)
    env.push_back(const_cast<char*>(environment));
  env.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return "cannot start " + std::string(program);
  int status = 0;
  waitpid(pid, &status, 0);
  return read_file(err);
}

// The names of missing files, of bytes that need quoting and of those that do
// not, against what GNU cat says of the same names in a UTF-8 locale: every
// byte but NUL and "/" alone and between letters, and random names.
TEST(Cli, NamesQuotedAsGnuCatQuotesThem) {
  const std::string probe = standard_error_of("cat", {"--", "Привет"}, "LC_ALL=C.UTF-8");
  if (probe != "cat: Привет: No such file or directory\n")
    GTEST_SKIP() << "no GNU cat with a UTF-8 locale: " << probe;
  std::vector<std::string> names;
  for (int byte = 1; byte < 256; ++byte) {
    const std::string b(1, static_cast<char>(byte));
    if (b != "/" && b != "-" && b != ".")
      names.push_back(b);
    if (b != "/")
      names.insert(names.end(), {"a" + b + "b", b + "a", "a" + b});
  }
  // GNU cat 9.1 writes names with a single quote before an escape wrongly
  // (see the quoting's own tests): none of those here.
  const std::string pieces[] = {"a",
                                "'",
                                "\"",
                                " ",
                                "я",
                                "~",
                                "#",
                                ":",
                                "\\",
                                "$",
                                "{",
                                "}",
                                "!",
                                "\n",
                                "\t",
                                "\xFF",
                                "\xD0",
                                "\x7F",
                                "\xC2\x85",
                                "\xE2\x80\xA8",
                                "\xF0\x9F\x98\x80",
                                "\xED\xA0\x80",
                                "\xC2\xA0",
                                "?",
                                "%",
                                "@"};
  const std::string kEscaped[] = {"\n",   "\t",       "\xFF",         "\xD0",
                                  "\x7F", "\xC2\x85", "\xE2\x80\xA8", "\xED\xA0\x80"};
  std::mt19937 random(17);
  while (names.size() < 4000) {
    std::string name;
    bool quote = false;
    bool escape_after_quote = false;
    for (int j = 0, length = static_cast<int>(random() % 6) + 1; j < length; ++j) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      const bool escaped =
          std::find(std::begin(kEscaped), std::end(kEscaped), piece) != std::end(kEscaped);
      escape_after_quote |= quote && escaped;
      quote |= piece == "'";
      name += piece;
    }
    if (!escape_after_quote && name.find('/') == std::string::npos)
      names.push_back(name);
  }
  std::vector<std::string> args{"--"};
  args.insert(args.end(), names.begin(), names.end());
  std::string expected = standard_error_of("cat", args, "LC_ALL=C.UTF-8");
  for (std::size_t at = 0; (at = expected.find("cat: ", at)) != std::string::npos;)
    expected.replace(at, 5, "kirlat-cli: ");
  const std::string got = standard_error_of(KIRLAT_CLI, args);
  ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), static_cast<long>(names.size()));
  std::istringstream expected_lines(expected);
  std::istringstream got_lines(got);
  std::string expected_line, got_line;
  int differ = 0;
  while (std::getline(expected_lines, expected_line) && std::getline(got_lines, got_line)) {
    if (expected_line != got_line && ++differ <= 10)
      ADD_FAILURE() << "cat: " << expected_line << "\nkirlat-cli: " << got_line;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_TRUE(got == expected) << "the messages differ";
}

// ---------------------------------------------------------------------------
// Streaming: each line as soon as it has ended

// A running kirlat-cli with its standard input and output at hand.
class Running {
public:
  // `terminal`: standard input is a pseudo-terminal, as when a user types.
  Running(const char* program, const std::vector<std::string>& args, bool terminal) {
    int in[2] = {-1, -1};
    int out[2];
    if (pipe(out) != 0)
      std::abort();
    int child_in = -1;
    if (terminal) {
      in_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (in_ < 0 || grantpt(in_) != 0 || unlockpt(in_) != 0)
        std::abort();
      child_in = open(ptsname(in_), O_RDWR | O_NOCTTY);
      termios settings{};
      tcgetattr(child_in, &settings);
      settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // typed text is not echoed back
      tcsetattr(child_in, TCSANOW, &settings);
    } else {
      if (pipe(in) != 0)
        std::abort();
      in_ = in[1];
      child_in = in[0];
    }
    out_ = out[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_in, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (const int fd : {child_in, in_, out[0], out[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(child_in);
    close(out[1]);
  }
  ~Running() {
    if (in_ >= 0)
      close(in_);
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  void write_input(std::string_view text) {
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads the output until it holds `expected`, or until a minute has passed
  // without it (a generous bound for a loaded machine: the test is about
  // whether the line comes before more input, not how fast).
  std::string read_until(std::string_view expected) {
    std::string got;
    while (got.size() < expected.size()) {
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 60000) <= 0)
        break;
      char buffer[256];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// A line written into the pipe comes out converted before the next is
// written, as with `tail -f log | kirlat-cli`, whatever the options.
TEST(Cli, EachLineComesOutBeforeTheNextGoesIn) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> steps;  // written, then read
  } cases[] = {
      {{}, {{"Привет\n", "privet\n"}, {"  мир  \r\n", "mir\r\n"}, {"Ёж ", ""}, {"\n", "zh\n"}}},
      {{"-u", "--report"}, {{"Съешь же\n", "sesh_zhe\n"}, {"\xEF\xBB\xBF\n", "?\n"}}},
      {{"-f", "cp1251"}, {{"\xC4\xE0\n", "da\n"}, {"\xCD\xE5\xF2\n", "net\n"}}},
      {{"-f", "cp866"}, {{"\x84\xA0\n", "da\n"}, {"\x8D\xA5\xE2\n", "net\n"}}},
      // Spaces wait: they are dropped if the text ends there.
      {{"--whole"}, {{"Привет \n", "privet \n"}, {"мир  ", "mir"}, {"\n", "  \n"}}},
  };
  for (const char* program : kPrograms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + (c.args.empty() ? "" : " " + c.args.front()));
      Running running(program, c.args, false);
      for (const auto& [written, expected] : c.steps) {
        running.write_input(written);
        EXPECT_EQ(running.read_until(expected), expected) << "after " << written;
      }
    }
  }
}

// Typed at a terminal, each line comes back as Enter ends it.
TEST(Cli, EachTypedLineComesBackAsItEnds) {
  if (KIRLAT_CLI_EMULATED)
    GTEST_SKIP() << "the emulator's terminal handling is not what is tested here";
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    Running running(program, {"-u"}, true);
    running.write_input("Иван Петров\n");
    EXPECT_EQ(running.read_until("ivan_petrov\n"), "ivan_petrov\n");
    running.write_input("Анна\n");
    EXPECT_EQ(running.read_until("anna\n"), "anna\n");
  }
}

}  // namespace
