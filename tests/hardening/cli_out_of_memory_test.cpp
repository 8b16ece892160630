// kirlat-cli when memory runs out: run under a limit on its address space
// (setrlimit, as `ulimit -v` does), from limits too small to start the program
// up to limits it does not reach. Wherever memory runs out, it must say so in
// one line and exit 1, having written only a beginning of the full output;
// wherever it does not, the output must be the full one.
#include <kirlat/kirlat.h>

#include "reference.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef KIRLAT_CLI
#error "KIRLAT_CLI: path of kirlat-cli"
#endif

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status, or 128 + the signal
  std::string out, err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path scratch() {
  const fs::path dir = fs::temp_directory_path() / ("kirlat-oom-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

class CliOutOfMemory : public testing::Test {
protected:
  void TearDown() override { fs::remove_all(scratch()); }
};

// Runs kirlat-cli with `args`, standard input from `input`, its address space
// limited to `limit` bytes (0: no limit).
Result run(std::size_t limit, const std::vector<std::string>& args, const fs::path& input) {
  const fs::path out = scratch() / "out", err = scratch() / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (limit != 0) {
      const rlimit r{limit, limit};
      setrlimit(RLIMIT_AS, &r);
    }
    const int in_fd = open(input.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0)
      _exit(125);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv = {const_cast<char*>(KIRLAT_CLI)};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(KIRLAT_CLI, argv.data());
    _exit(126);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  Result result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

fs::path write_input(const std::string& name, const std::string& bytes) {
  const fs::path path = scratch() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Every Unicode scalar value once, in UTF-8: with --report, the filter counts
// more than a million distinct characters, which takes memory.
std::string every_code_point() {
  std::u16string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    if (c < 0x10000) {
      text += static_cast<char16_t>(c);
    } else {
      text += static_cast<char16_t>(0xD7C0 + (c >> 10));
      text += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
  }
  return kirlat::reference::to_utf8(text);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The limits at which the program starts at all (the dynamic loader maps its
// libraries first; a limit below that is no test of the program).
std::vector<std::size_t> limits_that_start(const fs::path& input) {
  std::vector<std::size_t> limits;
  for (std::size_t limit = 16 * kMiB; limit <= 320 * kMiB; limit += 12 * kMiB)
    if (run(limit, {"--version"}, input).status == 0)
      limits.push_back(limit);
  return limits;
}

TEST_F(CliOutOfMemory, ReportOfMillionsOfCharacters) {
  const fs::path input = write_input("every", every_code_point());
  const Result full = run(0, {"--report"}, input);
  ASSERT_EQ(full.status, 0) << full.err.substr(0, 500);

  std::size_t out_of_memory = 0, midway = 0, complete = 0;
  for (std::size_t limit : limits_that_start(input)) {
    const Result r = run(limit, {"--report"}, input);
    const std::string at = "limit " + std::to_string(limit / kMiB) + " MiB";
    if (r.status == 0) {
      EXPECT_TRUE(r.out == full.out) << at << ": exit 0 with other output";
      EXPECT_EQ(r.err, full.err) << at;
      ++complete;
      continue;
    }
    ++out_of_memory;
    EXPECT_EQ(r.status, 1) << at;
    EXPECT_TRUE(r.err.ends_with("kirlat-cli: out of memory\n"))
        << at << ": " << r.err.substr(0, 300);
    EXPECT_TRUE(full.out.starts_with(r.out))
        << at << ": output that is not a beginning of the full one";
    if (!r.out.empty() && r.out.size() < full.out.size())
      ++midway;
  }
  std::printf("%zu limits ran out of memory (%zu of them midway through the output), %zu did not\n",
              out_of_memory, midway, complete);
  EXPECT_GT(midway, 0u) << "no limit ran out of memory in the middle of the conversion";
}

TEST_F(CliOutOfMemory, ConversionTakesNoMoreMemoryThanStarting) {
  // 64 MiB through the filter under the smallest limit it starts with, plus
  // 16 MiB: streaming needs no memory that grows with the input.
  std::string text;
  while (text.size() < 64 * kMiB)
    text += "Съешь же ещё этих мягких французских булок, да выпей чаю. 😀 中 e\xCC\x81\n";
  const fs::path input = write_input("long", text);
  const std::vector<std::size_t> limits = limits_that_start(input);
  ASSERT_FALSE(limits.empty());
  const Result r = run(limits.front() + 16 * kMiB, {"-u"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == kirlat::romanize_utf8(text, kirlat::Spaces::underscore));
}

}  // namespace
