// The platform layer on Windows: the wide-character API throughout, folders
// kept as absolute paths with the "\\?\" prefix (no MAX_PATH limit, and no
// reinterpretation of names such as "CON"), and renames that never replace:
// MoveFileExW without MOVEFILE_REPLACE_EXISTING.
//
// Names cross into UTF-8 as WTF-8: an unpaired surrogate, which NTFS allows,
// becomes its own three bytes, so that it comes back unchanged, and the plan
// sees a name that is not UTF-8 and leaves it alone.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "log_format.h"
#include "platform.h"

namespace kirlat::rename {

namespace {

// Converts between the WTF-8 names the planner sees and the UTF-16 paths the wide-character API
// takes, and maps Windows error codes onto errno numbers. Each Folder is an index into folders_,
// holding the absolute "\\?\" path of a folder that open() found to be a directory. Closing one
// clears its path but keeps its slot, so the numbers are never reused. Every other call rebuilds a
// full path from that entry plus a name through inside(), and the log and the --undo input each
// keep a single handle between their open, use and close calls.
std::string to_utf8(const wchar_t* text, std::size_t length) {
  std::string out;
  out.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A lone surrogate stays as its own value and falls into the three-byte branch: 0xD800 becomes
    // ED A0 80, which to_wide turns back into 0xD800.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string to_utf8(const std::wstring& text) {
  return to_utf8(text.data(), text.size());
}

// UTF-8 (and WTF-8) to UTF-16; a byte that starts no sequence becomes U+FFFD.
std::wstring to_wide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte alone, and continuation bytes are not checked.
    // For example, 0xE2 means three bytes, and a stray continuation byte (0x80 to 0xBF) gives
    // length 0 and becomes U+FFFD.
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
      out += static_cast<wchar_t>(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits: for length 3 it is 0xFF >> 4 = 0x0F.
    char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

// Windows' error codes as errno numbers where the renamer tells them apart;
// others are kept, above kWindowsError, for FormatMessageW.
constexpr int kWindowsError = 100000;

int error_of(DWORD code) {
  switch (code) {
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_WRITE_PROTECT:
    return EACCES;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  default:
    // Unmapped codes are offset so that they cannot clash with errno values: code 123 becomes
    // 100123, and error_text subtracts the offset again before FormatMessageW.
    return kWindowsError + static_cast<int>(code);
  }
}

int last_error() {
  return error_of(GetLastError());
}

Kind kind_of_attributes(DWORD attributes) {
  // The reparse bit is tested before the directory bit, so a linked or junctioned folder counts as
  // a link and not as a folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return Kind::link;  // symbolic links and junctions alike: not entered
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return Kind::folder;
  return Kind::file;
}

// An absolute path with the prefix that lifts the length limit.
std::wstring long_path(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\"))
    return path;
  // The first call returns the buffer size including the terminator; the second returns the length
  // without it, which the resize trims to.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(length);
  // A UNC path "\\server\share" becomes "\\?\UNC\server\share", because the long-path prefix needs
  // the UNC form for network paths.
  if (full.starts_with(L"\\\\"))
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring inside(const std::wstring& folder, const std::string& name) {
  std::wstring path = folder;
  if (!path.ends_with(L'\\'))
    path += L'\\';
  return path + to_wide(name);
}

class WindowsPlatform final : public Platform {
public:
  ~WindowsPlatform() override {
    if (log_ != INVALID_HANDLE_VALUE)
      CloseHandle(log_);
    close_input();
  }

  Folder open_path(const std::string& path, int& error) override {
    return open(long_path(to_wide(path)), error, true);
  }

  Folder open_inside(Folder folder, const std::string& name, int& error) override {
    // at() throws for a number that open() never returned; a closed folder holds an empty path
    // instead.
    return open(inside(folders_.at(folder), name), error, false);
  }

  void close(Folder folder) override { folders_.at(folder).clear(); }

  int list(Folder folder, const std::function<void(const Entry&)>& each) override {
    const std::wstring pattern = inside(folders_.at(folder), "*");
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A folder with no match at all is reported as an empty listing, not as an error.
      return code == ERROR_FILE_NOT_FOUND ? 0 : error_of(code);
    }
    int error = 0;
    do {
      const std::wstring_view name = data.cFileName;
      // In a do-while, continue jumps to the FindNextFileW condition, so the dot entries are
      // skipped without ending the loop.
      if (name == L"." || name == L"..")
        continue;
      const std::string utf8 = to_utf8(name.data(), name.size());
      // The Entry's name views the local utf8 string, so it is only valid during this call of
      // each.
      each({utf8, kind_of_attributes(data.dwFileAttributes)});
    } while (FindNextFileW(find, &data));
    // FindNextFileW ends the loop with ERROR_NO_MORE_FILES at a normal end; any other code is a
    // failed listing.
    if (GetLastError() != ERROR_NO_MORE_FILES)
      error = last_error();
    FindClose(find);
    return error;
  }

  int kind_of(Folder folder, const std::string& name, Kind& kind) override {
    const DWORD attributes = GetFileAttributesW(inside(folders_.at(folder), name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return last_error();
    kind = kind_of_attributes(attributes);
    return 0;
  }

  FolderRules rules(Folder, const std::string&) override {
    // Windows finds names in any case, and counts a name's length in UTF-16
    // units (NTFS, FAT and exFAT all allow 255).
    return {255, true, true, true};
  }

  int rename(Folder folder, const std::string& from, const std::string& to) override {
    const std::wstring& path = folders_.at(folder);
    // Flags 0 leave out MOVEFILE_REPLACE_EXISTING, so an existing target fails with
    // ERROR_ALREADY_EXISTS, which maps to EEXIST.
    if (!MoveFileExW(inside(path, from).c_str(), inside(path, to).c_str(), 0))
      return last_error();
    return 0;
  }

  bool windows_paths() override { return true; }

  std::string current_folder() override {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(size, L'\0');
    path.resize(GetCurrentDirectoryW(size, path.data()));
    return to_utf8(path);
  }

  bool is_absolute(std::string_view path) override {
    // "C:\x", "C:/x" and UNC paths count as absolute; "C:x", which is relative to the drive's
    // current folder, does not.
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.starts_with("\\\\") || path.starts_with("//");
  }

  int open_log(const std::string& path) override {
    // OPEN_ALWAYS creates the log or opens an existing one, and FILE_APPEND_DATA makes every write
    // land at its end.
    log_ = CreateFileW(to_wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log_ == INVALID_HANDLE_VALUE)
      return last_error();
    // A file with something in it already is not added to.
    LARGE_INTEGER size;
    if (GetFileType(log_) == FILE_TYPE_DISK && GetFileSizeEx(log_, &size) && size.QuadPart > 0) {
      CloseHandle(log_);
      log_ = INVALID_HANDLE_VALUE;
      return EEXIST;
    }
    return append_log(std::string(kLogHeader) + "\n");
  }

  int append_log(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      // WriteFile takes a DWORD count, so large buffers go in 1 GiB pieces, and a short write
      // loops on the rest.
      const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      if (!WriteFile(log_, bytes.data(), piece, &written, nullptr))
        return last_error();
      bytes.remove_prefix(written);
    }
    // Only disk files are flushed; a pipe or console handle has nothing to flush.
    if (GetFileType(log_) == FILE_TYPE_DISK && !FlushFileBuffers(log_))
      return last_error();
    return 0;
  }

  int close_log() override {
    const HANDLE log = log_;
    log_ = INVALID_HANDLE_VALUE;
    return log != INVALID_HANDLE_VALUE && !CloseHandle(log) ? last_error() : 0;
  }

  int open_input(const std::string& path, std::uint64_t& size) override {
    input_ = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER length;
    if (input_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(input_, &length))
      return last_error();
    size = static_cast<std::uint64_t>(length.QuadPart);
    return 0;
  }

  int read_input(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) override {
    // The OVERLAPPED only carries the 64-bit offset, split into its low and high halves, so that
    // each read is positional and does not depend on a file pointer.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    // Reading at or past the end may fail with ERROR_HANDLE_EOF; that is returned as success with
    // got 0, which callers take as the end. A read covers at most 1 GiB, so got can be less than
    // size.
    if (!ReadFile(input_, buffer, piece, &read, &at) && GetLastError() != ERROR_HANDLE_EOF)
      return last_error();
    got = read;
    return 0;
  }

  void close_input() override {
    if (input_ != INVALID_HANDLE_VALUE)
      CloseHandle(input_);
    input_ = INVALID_HANDLE_VALUE;
  }

  std::string error_text(int error) override {
    if (error < kWindowsError)
      return std::strerror(error);
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error - kWindowsError), 0, reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    std::string message = length > 0 ? to_utf8(text, length)
                                     : "Windows error " + std::to_string(error - kWindowsError);
    LocalFree(text);
    // FormatMessageW text ends in a period and a line break, which are trimmed so that the text
    // can be printed after the file's name.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
      message.pop_back();
    }
    return message;
  }

private:
  Folder open(std::wstring path, int& error, bool follow) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error = last_error();
      return -1;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      error = ENOTDIR;
      return -1;
    }
    // open_path passes follow true and may open a linked folder; open_inside refuses one with
    // ELOOP, as O_NOFOLLOW does on POSIX.
    if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      error = ELOOP;
      return -1;
    }
    error = 0;
    folders_.push_back(std::move(path));
    // The handle is the new slot's index, and folders_ only grows, so earlier handles stay valid.
    return static_cast<Folder>(folders_.size() - 1);
  }

  std::vector<std::wstring> folders_;  // Folder -> path; empty when closed
  HANDLE log_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() {
  return std::make_unique<WindowsPlatform>();
}

}  // namespace kirlat::rename
