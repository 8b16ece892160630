/*
 * Converts names to and from the log's escaped text, builds log lines, and reads a log either
 * whole with parse_log or in pieces with LogReader. escape() writes names and unescape() reads
 * them back, while LineChecker::take() splits and unescapes a line and checks that each "failed"
 * line repeats the rename just before it. parse_log and LogReader::check apply the same rules to
 * the header, to each line and to an unfinished last line. LogReader then replays the checked
 * range backwards, dropping each rename that a "failed" line cancels.
 */
#include "log_format.h"

#include "plan.h"

#include <algorithm>
#include <cerrno>

namespace kirlat::rename {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Each byte becomes two lowercase hex digits: byte 0xFF is written as "\xff".
void append_hex(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// The length of the valid UTF-8 sequence at `text`'s start, or 0.
std::size_t valid_sequence(std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
  // The length comes from the lead byte alone. A continuation byte (0x80 to 0xBF) gives 0, and
  // is_valid_utf8 rejects other bad leads and bad following bytes.
  const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() < length)
    return 0;
  return is_valid_utf8(text.substr(0, length)) ? length : 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string escape(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0x80) {
      // A valid sequence is copied whole. Otherwise only its first byte is escaped and the next
      // byte is judged afresh, so a lone 0xD0 followed by "A" becomes "\xd0A".
      const std::size_t length = valid_sequence(name.substr(i));
      if (length == 0) {
        append_hex(out, b);
        ++i;
      } else {
        out.append(name.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (b) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      // The remaining control characters and DEL become \xHH (byte 1 becomes "\x01"); the rest of
      // printable ASCII, including space, stays as it is.
      if (b < 0x20 || b == 0x7F)
        append_hex(out, b);
      else
        out += static_cast<char>(b);
    }
    ++i;
  }
  return out;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash as the last character escapes nothing, which makes the whole text malformed.
    if (++i == text.size())
      return std::nullopt;
    switch (text[i]) {
    case '\\':
      out += '\\';
      break;
    case 't':
      out += '\t';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 'x': {
      // i points at the "x", so the two digits need positions i+1 and i+2. For the text "\x4", the
      // size is 3 and i is 2, so 3-2 is below 3 and the text is rejected.
      if (text.size() - i < 3)
        return std::nullopt;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0)
        return std::nullopt;
      // Upper- and lowercase digits are both accepted, although escape writes only lowercase.
      out += static_cast<char>(high * 16 + low);
      i += 2;
      break;
    }
    default:
      return std::nullopt;
    }
  }
  return out;
}

std::string log_line(const LogEntry& entry) {
  std::string line = entry.failed ? "failed\t" : "rename\t";
  line += escape(entry.folder);
  line += '\t';
  line += escape(entry.old_name);
  line += '\t';
  line += escape(entry.new_name);
  line += '\n';
  return line;
}

namespace {

// The header together with its line break; a text must start with all of it before it can hold
// entries.
std::string header_line() {
  return std::string(kLogHeader) + "\n";
}

// Reads the lines of a log in order, each after the one before.
class LineChecker {
public:
  // The line's entry, or an error.
  std::string take(std::string_view line, LogEntry& entry) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      // Adjacent tabs give empty fields, and field 0 always exists, even for an empty line.
      fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos)
        break;
      start = tab + 1;
    }
    entry.failed = fields[0] == "failed";
    std::optional<std::string> folder, old_name, new_name;
    if (fields.size() == 4) {
      folder = unescape(fields[1]);
      old_name = unescape(fields[2]);
      new_name = unescape(fields[3]);
    }
    // A line needs exactly four fields, each of which must unescape and be non-empty, and the
    // first must be "rename" or "failed". A fifth field or a stray tab fails here.
    if (fields.size() != 4 || (!entry.failed && fields[0] != "rename") || !folder || !old_name ||
        !new_name || folder->empty() || old_name->empty() || new_name->empty()) {
      return "a line that is not an entry of the log";
    }
    entry.folder = std::move(*folder);
    entry.old_name = std::move(*old_name);
    entry.new_name = std::move(*new_name);
    // A failed rename follows the entry of the rename that failed.
    if (entry.failed && !(last_is_rename_ && last_.folder == entry.folder &&
                          last_.old_name == entry.old_name && last_.new_name == entry.new_name)) {
      return "a failed rename that the log does not hold";
    }
    // Only a rename can be repeated by the next line, so a second "failed" in a row is refused, as
    // is a "failed" on the first entry line.
    last_is_rename_ = !entry.failed;
    if (last_is_rename_)
      last_ = entry;
    return {};
  }

private:
  LogEntry last_;
  bool last_is_rename_ = false;
};

}  // namespace

ParsedLog parse_log(std::string_view text) {
  ParsedLog parsed;
  // A run stopped before its log's first line was written renamed nothing.
  if (header_line().starts_with(text))
    return parsed;
  if (!text.starts_with(header_line())) {
    parsed.error = "not an undo log of kirlat-rename";
    parsed.error_line = 1;
    return parsed;
  }
  LineChecker checker;
  std::size_t line_number = 1;
  for (std::size_t at = header_line().size(); at < text.size();) {
    ++line_number;
    const std::size_t end = text.find('\n', at);
    // Text after the last line break is an unfinished line: it is not checked, and cut is set
    // instead.
    if (end == std::string_view::npos) {
      parsed.cut = true;
      break;
    }
    LogEntry entry;
    parsed.error = checker.take(text.substr(at, end - at), entry);
    at = end + 1;
    if (!parsed.error.empty()) {
      parsed.error_line = line_number;
      return parsed;
    }
    // The checker has ensured that the rename this line repeats was the last entry pushed, so
    // pop_back removes exactly that one.
    if (entry.failed)
      parsed.entries.pop_back();
    else
      parsed.entries.push_back(std::move(entry));
  }
  return parsed;
}

LogReader::LogReader(ReadAt read_at, std::uint64_t size, std::size_t piece)
    : read_at_(std::move(read_at)), size_(size), piece_(piece) {}

int LogReader::read(std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    // read_at_ may return fewer bytes than asked for, so the loop keeps asking at the advanced
    // offset until size bytes are in.
    const int error = read_at_(offset + done, out.data() + done, size - done, got);
    if (error != 0)
      return error;
    if (got == 0)
      return EIO;  // the file became shorter
    done += got;
  }
  return 0;
}

ParsedLog LogReader::check(int& read_error) {
  ParsedLog parsed;
  read_error = 0;
  const std::string header = header_line();
  std::string piece;
  // The header, or the start of one: nothing was renamed.
  if ((read_error = read(0, static_cast<std::size_t>(std::min<std::uint64_t>(size_, header.size())),
                         piece)) != 0) {
    return parsed;
  }
  // The file holds at most the header. Setting start_ and end_ to the end leaves nothing for
  // each_newest_first to read.
  if (size_ <= header.size() && header.starts_with(piece)) {
    start_ = end_ = size_;
    return parsed;
  }
  if (piece != header) {
    parsed.error = "not an undo log of kirlat-rename";
    parsed.error_line = 1;
    return parsed;
  }
  start_ = end_ = header.size();
  LineChecker checker;
  std::size_t line_number = 1;
  // Memory stays at one piece plus the longest line, because only a line's unfinished start is
  // carried across pieces.
  std::string line;  // the start of a line that the next piece ends
  for (std::uint64_t at = start_; at < size_;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_, size_ - at));
    if ((read_error = read(at, n, piece)) != 0)
      return parsed;
    at += n;
    for (std::size_t from = 0; from < piece.size();) {
      const std::size_t end = piece.find('\n', from);
      if (end == std::string::npos) {
        line.append(piece, from);
        break;
      }
      line.append(piece, from, end - from);
      from = end + 1;
      ++line_number;
      LogEntry entry;
      parsed.error = checker.take(line, entry);
      if (!parsed.error.empty()) {
        parsed.error_line = line_number;
        return parsed;
      }
      // end_ advances only past whole lines, so bytes after the last line break lie beyond it and
      // set cut below.
      end_ += line.size() + 1;
      line.clear();
    }
  }
  parsed.cut = end_ < size_;
  return parsed;
}

int LogReader::each_newest_first(const std::function<void(const LogEntry&)>& each) {
  std::string buffer, piece;  // buffer: whole lines after a line's start not read yet
  bool skip_next = false;
  // Reading runs from end_ back to start_, so an unfinished last line is never replayed. buffer
  // holds the bytes from at up to the end of the oldest line not yet handed out, and so ends in a
  // line break.
  for (std::uint64_t at = end_; at > start_;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_, at - start_));
    at -= n;
    if (const int error = read(at, n, piece); error != 0)
      return error;
    buffer.insert(0, piece);
    // The lines that end in the buffer and start in it, or at the log's first entry.
    std::size_t end = buffer.size();
    while (end > 0) {
      // end-1 is the line break that ends the current line, and the break before it marks where
      // the line begins. With no earlier break, the line starts at start_ only once nothing is
      // left to read.
      const std::size_t before = end >= 2 ? buffer.rfind('\n', end - 2) : std::string::npos;
      if (before == std::string::npos && at > start_)
        break;  // the line starts in a piece not read yet
      const std::size_t begin = before == std::string::npos ? 0 : before + 1;
      LogEntry entry;
      // check() has already accepted every line, so the result is not examined. A fresh checker is
      // used because lines arrive in reverse, where the failed-after-rename order would not hold.
      LineChecker().take(std::string_view(buffer).substr(begin, end - 1 - begin), entry);
      // An entry followed by its "failed" line did not happen.
      if (entry.failed)
        skip_next = true;
      else if (skip_next)
        skip_next = false;
      else
        each(entry);
      // The line just handled is dropped from the range; the next one back ends where this one
      // began.
      end = begin;
    }
    // What remains is the end of a line whose start lies in the piece before this one.
    buffer.resize(end);
  }
  return 0;
}

}  // namespace kirlat::rename
