// Pipes a generated text of a given size through kirlat-cli and checks the
// output against a checksum of the expected output, computed piece by piece,
// and the filter's peak resident memory.
//
//   huge_input KIRLAT_CLI BYTES [--lines] [--no-breaks] [--max-rss-kib N]
//
// The text is made of blocks drawn at random from a small pool. Each block
// starts and ends with an ASCII letter, so that no space is trimmed and no
// character composes across the edge between two blocks: the conversion of
// the whole text is then the conversion of each block, one after the other,
// and the expected output needs only the pool's conversions, made once with
// the simple reference. BYTES may end in K, M or G (powers of 1024).
// Without --lines, kirlat-cli converts the whole input as one text (--whole).
#include "reference.h"

#include <kirlat/kirlat.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace kirlat;

// An order-sensitive 64-bit checksum of a byte stream, the same whatever
// pieces the stream comes in. Not cryptographic: it tells outputs apart.
class Checksum {
public:
  void add(std::string_view bytes) {
    length_ += bytes.size();
    while (!bytes.empty() && filled_ != 0) {
      tail_[filled_++] = bytes.front();
      bytes.remove_prefix(1);
      if (filled_ == 8) {
        word(tail_);
        filled_ = 0;
      }
    }
    for (; bytes.size() >= 8; bytes.remove_prefix(8))
      word(bytes.data());
    for (char c : bytes)
      tail_[filled_++] = c;
  }
  std::uint64_t value() const {
    Checksum last = *this;
    std::fill(last.tail_ + last.filled_, last.tail_ + 8, '\0');
    last.word(last.tail_);
    return last.state_ ^ std::rotl(length_, 17);
  }
  std::uint64_t length() const { return length_; }

private:
  void word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    state_ = std::rotl((state_ ^ w) * 0x9E3779B97F4A7C15u, 29);
  }
  std::uint64_t state_ = 0x243F6A8885A308D3u;
  std::uint64_t length_ = 0;
  char tail_[8] = {};
  std::size_t filled_ = 0;
};

// Words of every kind: Russian in both cases, ASCII, two-, three- and
// four-byte UTF-8, decomposed letters (short runs of marks only), characters
// that are dropped or become "?".
const std::vector<std::u16string> kWords = {u"Съешь",      u"же",
                                            u"ещё",        u"этих",
                                            u"мягких",     u"французских",
                                            u"булок",      u"да",
                                            u"выпей",      u"чаю",
                                            u"ВЕЛИКИЙ",    u"Ёлка",
                                            u"Щи",         u"подъезд",
                                            u"Юла",        u"Эхо",
                                            u"Цирк",       u"хорошо",
                                            u"объявление", u"hello",
                                            u"World",      u"C++20",
                                            u"x=1;",       u"README",
                                            u"0x7F",       u"«цитата»",
                                            u"naïve",      u"Љубав",
                                            u"ђак",        u"café",
                                            u"§5",         u"°C",
                                            u"Ω",          u"—",
                                            u"№12",        u"€",
                                            u"中文",       u"…",
                                            u"™",          u"😀",
                                            u"𝔸𝔹",         u"🇷🇺",
                                            u"𐍈",          u"и\u0306од",
                                            u"е\u0308ж",   u"a\u0301\u0316",
                                            u"Е\u0308",    u"\u1100\u1161\u11A8"};
const std::vector<std::u16string> kSeparators = {u" ", u" ", u" ", u"  ", u", ", u"\t", u" - "};
const std::vector<std::u16string> kBreaks = {u"\n", u"\r\n", u" \n  ", u"\n\n", u"   \r\n"};

std::string utf8(std::u16string_view text) {
  return reference::to_utf8(text);
}

struct Block {
  std::string input;
  std::string output;  // the block converted alone
};

std::vector<Block> make_pool(bool breaks, bool lines, Spaces spaces) {
  std::mt19937_64 random(20261213);
  auto pick = [&](const std::vector<std::u16string>& list) -> const std::u16string& {
    return list[random() % list.size()];
  };
  std::vector<Block> pool;
  for (int i = 0; i < 32; ++i) {
    std::u16string text = u"x";
    const std::size_t target = 8192 + random() % 32768;  // code units
    while (text.size() < target) {
      text += pick(kWords);
      text += breaks && random() % 12 == 0 ? pick(kBreaks) : pick(kSeparators);
    }
    text += u"z";
    const std::u16string out =
        lines ? reference::convert_lines(text, spaces) : reference::convert(text, spaces);
    pool.push_back({utf8(text), utf8(out)});
  }
  return pool;
}

std::uint64_t parse_size(const char* text) {
  char* end = nullptr;
  std::uint64_t n = std::strtoull(text, &end, 10);
  switch (*end) {
  case 'G':
    n <<= 10;
    [[fallthrough]];
  case 'M':
    n <<= 10;
    [[fallthrough]];
  case 'K':
    n <<= 10;
  }
  return n;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: huge_input KIRLAT_CLI BYTES [--lines] [--no-breaks] [--max-rss-kib N]\n");
    return 2;
  }
  const char* program = argv[1];
  const std::uint64_t size = parse_size(argv[2]);
  bool lines = false, breaks = true;
  long max_rss_kib = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--lines")
      lines = true;
    else if (arg == "--no-breaks")
      breaks = false;
    else if (arg == "--max-rss-kib" && i + 1 < argc)
      max_rss_kib = std::atol(argv[++i]);
  }
  const Spaces spaces = lines ? Spaces::underscore : Spaces::keep;
  const std::vector<Block> pool = make_pool(breaks, lines, spaces);

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    return 2;
#ifdef F_SETPIPE_SZ
  // Larger pipes, fewer switches between the three processes (Linux).
  for (int fd : {in[1], out[1]})
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  for (int fd : {in[0], in[1], out[0], out[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> args = {const_cast<char*>(program)};
  if (lines) {
    args.push_back(const_cast<char*>("--lines"));
    args.push_back(const_cast<char*>("--underscore"));
  } else {
    args.push_back(const_cast<char*>("--whole"));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, args.data(), environ) != 0) {
    std::perror(program);
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);

  const auto start = std::chrono::steady_clock::now();
  Checksum expected;
  std::uint64_t written = 0;
  bool write_failed = false;
  std::thread writer([&] {
    std::mt19937_64 random(7);
    while (written < size) {
      const Block& block = pool[random() % pool.size()];
      if (!write_all(in[1], block.input)) {
        write_failed = true;
        break;
      }
      written += block.input.size();
      expected.add(block.output);
    }
    close(in[1]);
  });

  Checksum actual;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = read(out[0], buffer.data(), buffer.size());
    if (got <= 0)
      break;
    actual.add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  close(out[0]);
  writer.join();
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf(
      "input %llu bytes, output %llu bytes (expected %llu), %.1f s, %.0f MB/s, peak RSS %ld KiB\n",
      static_cast<unsigned long long>(written), static_cast<unsigned long long>(actual.length()),
      static_cast<unsigned long long>(expected.length()), seconds,
      static_cast<double>(written) / seconds / 1e6, usage.ru_maxrss);
  bool ok = true;
  if (write_failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("FAIL: kirlat-cli did not take the whole input and exit 0 (status %d)\n", status);
    ok = false;
  }
  if (actual.length() != expected.length() || actual.value() != expected.value()) {
    std::printf("FAIL: the output differs from the expected output\n");
    ok = false;
  }
  if (max_rss_kib != 0 && usage.ru_maxrss > max_rss_kib) {
    std::printf("FAIL: peak RSS above %ld KiB\n", max_rss_kib);
    ok = false;
  }
  return ok ? 0 : 1;
}
