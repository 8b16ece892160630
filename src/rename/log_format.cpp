#include "log_format.h"

#include "plan.h"

namespace kirlat::rename {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_hex(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// The length of the valid UTF-8 sequence at `text`'s start, or 0.
std::size_t valid_sequence(std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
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
      if (text.size() - i < 3)
        return std::nullopt;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0)
        return std::nullopt;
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

ParsedLog parse_log(std::string_view text) {
  ParsedLog parsed;
  std::size_t line_number = 1;
  // A run stopped before its log's first line was written renamed nothing.
  if (std::string(kLogHeader).append("\n").starts_with(text))
    return parsed;
  const std::size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos || text.substr(0, header_end) != kLogHeader) {
    parsed.error = "not an undo log of kirlat-rename";
    parsed.error_line = 1;
    return parsed;
  }
  std::size_t at = header_end + 1;
  while (at < text.size()) {
    ++line_number;
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      parsed.cut = true;
      break;
    }
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos)
        break;
      start = tab + 1;
    }
    const bool failed = fields[0] == "failed";
    std::optional<std::string> folder, old_name, new_name;
    if (fields.size() == 4) {
      folder = unescape(fields[1]);
      old_name = unescape(fields[2]);
      new_name = unescape(fields[3]);
    }
    if (fields.size() != 4 || (!failed && fields[0] != "rename") || !folder || !old_name ||
        !new_name || folder->empty() || old_name->empty() || new_name->empty()) {
      parsed.error = "a line that is not an entry of the log";
      parsed.error_line = line_number;
      return parsed;
    }
    if (failed) {
      // It follows the entry of the rename that failed.
      if (parsed.entries.empty() || parsed.entries.back().folder != *folder ||
          parsed.entries.back().old_name != *old_name ||
          parsed.entries.back().new_name != *new_name) {
        parsed.error = "a failed rename that the log does not hold";
        parsed.error_line = line_number;
        return parsed;
      }
      parsed.entries.pop_back();
      continue;
    }
    parsed.entries.push_back({std::move(*folder), std::move(*old_name), std::move(*new_name)});
  }
  return parsed;
}

}  // namespace kirlat::rename
