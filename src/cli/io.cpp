#include "io.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <string_view>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kirlat::cli {

#ifdef _WIN32

// A console does not take bytes: it takes UTF-16 through ReadConsoleW and
// WriteConsoleW, whatever its code page. Files and pipes take bytes as they are.
namespace {

bool is_console(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool console_in = false;
bool console_out[3] = {false, false, false};
// The bytes of a UTF-8 sequence that a write to the console cut in two, kept
// for the next write.
std::string console_pending[3];
// The code page in which console input is handed on.
unsigned console_in_code_page = CP_UTF8;
// A high surrogate read from the console that waits for its low half.
wchar_t console_surrogate = 0;

std::size_t utf8_incomplete_tail(std::string_view bytes) {
  // Looks back over at most three bytes for a lead byte whose sequence is cut.
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[n - back]);
    if ((byte & 0xC0) == 0x80)
      continue;  // continuation byte
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

IoResult write_console(int fd, const char* data, std::size_t size) {
  std::string& pending = console_pending[fd];
  pending.append(data, size);
  const std::size_t tail = utf8_incomplete_tail(pending);
  const std::size_t whole = pending.size() - tail;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  std::size_t done = 0;
  while (done < whole) {
    const int piece = static_cast<int>(whole - done < (1u << 20) ? whole - done : (1u << 20));
    std::wstring wide(static_cast<std::size_t>(piece), L'\0');
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, pending.data() + done, piece, wide.data(), piece);
    DWORD written = 0;
    if (units > 0 &&
        !WriteConsoleW(handle, wide.data(), static_cast<DWORD>(units), &written, nullptr)) {
      pending.clear();
      return {size, EIO};
    }
    done += static_cast<std::size_t>(piece);
  }
  pending.erase(0, whole);
  return {size, 0};
}

IoResult read_console(char* buffer, std::size_t size) {
  // At most size / 3 UTF-16 units, so that their UTF-8 fits into the buffer.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(kStdin));
  const std::size_t room = size / 3 > 2 ? size / 3 : 2;
  std::wstring wide(room, L'\0');
  for (;;) {
    std::size_t units = 0;
    if (console_surrogate != 0)
      wide[units++] = console_surrogate;
    console_surrogate = 0;
    DWORD got = 0;
    if (!ReadConsoleW(handle, wide.data() + units, static_cast<DWORD>(room - units), &got,
                      nullptr)) {
      return {0, EIO};
    }
    // Nothing read, or Ctrl+Z at the start of a line: the end of console input.
    if (got == 0 || wide[units] == 0x1A)
      return {0, 0};
    units += got;
    const wchar_t last = wide[units - 1];
    if (last >= 0xD800 && last <= 0xDBFF) {
      console_surrogate = last;
      --units;
    }
    if (units == 0)
      continue;
    const int bytes =
        WideCharToMultiByte(console_in_code_page, 0, wide.data(), static_cast<int>(units), buffer,
                            static_cast<int>(size), nullptr, nullptr);
    if (bytes <= 0)
      return {0, EIO};
    return {static_cast<std::size_t>(bytes), 0};
  }
}

}  // namespace

void prepare_standard_streams() {
  _setmode(kStdin, _O_BINARY);
  _setmode(kStdout, _O_BINARY);
  _setmode(kStderr, _O_BINARY);
  console_in = is_console(kStdin);
  console_out[kStdout] = is_console(kStdout);
  console_out[kStderr] = is_console(kStderr);
}

unsigned console_input_code_page() {
  return GetConsoleCP();  // 0 without a console
}

std::string_view console_end_of_input_hint() {
  if (!console_in || !console_out[kStderr])
    return {};
  return "reading the console: type the text, then Ctrl+Z and Enter to end it";
}

bool input_is_console(int fd) {
  return fd == kStdin && console_in;
}

void console_input_as_windows1251() {
  console_in_code_page = 1251;
}

bool input_may_wait(int fd) {
  return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK;
}

bool read_would_wait(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  switch (GetFileType(handle)) {
  case FILE_TYPE_PIPE: {
    DWORD waiting = 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr))
      return waiting == 0;
    // A pipe whose writer has gone: the read ends at once. Other failures
    // (Wine does not peek into the POSIX pipes it hands a program) tell
    // nothing.
    return GetLastError() != ERROR_BROKEN_PIPE;
  }
  case FILE_TYPE_DISK:
    return false;
  default:
    return true;  // the console: ReadConsoleW waits for a line
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i)
      args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), length, nullptr, nullptr);
    arg.resize(arg.size() - 1);  // the terminating NUL
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
}

int open_for_reading(const char* path, int& error) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
  const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
  error = fd < 0 ? errno : 0;
  return fd;
}

bool reads_own_output(int fd) {
  const auto in_handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto out_handle = reinterpret_cast<HANDLE>(_get_osfhandle(kStdout));
  BY_HANDLE_FILE_INFORMATION in{};
  BY_HANDLE_FILE_INFORMATION out{};
  if (GetFileType(in_handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(in_handle, &in) ||
      !GetFileInformationByHandle(out_handle, &out)) {
    return false;
  }
  if (in.dwVolumeSerialNumber != out.dwVolumeSerialNumber ||
      in.nFileIndexHigh != out.nFileIndexHigh || in.nFileIndexLow != out.nFileIndexLow) {
    return false;
  }
  const long long size = (static_cast<long long>(in.nFileSizeHigh) << 32) | in.nFileSizeLow;
  const long long position = _telli64(fd);
  return position >= 0 && position < size;
}

void close_input(int fd) {
  _close(fd);
}

IoResult read_some(int fd, char* buffer, std::size_t size) {
  if (fd == kStdin && console_in)
    return read_console(buffer, size);
  const auto count = static_cast<unsigned>(size < INT_MAX ? size : INT_MAX);
  const int got = _read(fd, buffer, count);
  if (got < 0)
    return {0, errno};
  return {static_cast<std::size_t>(got), 0};
}

IoResult write_all(int fd, const char* data, std::size_t size) {
  if ((fd == kStdout || fd == kStderr) && console_out[fd])
    return write_console(fd, data, size);
  std::size_t done = 0;
  while (done < size) {
    const auto count = static_cast<unsigned>(size - done < INT_MAX ? size - done : INT_MAX);
    const int put = _write(fd, data + done, count);
    if (put < 0)
      return {done, errno};
    if (put == 0)
      return {done, EIO};
    done += static_cast<std::size_t>(put);
  }
  return {done, 0};
}

int close_standard_output() {
  return _close(kStdout) == 0 ? 0 : errno;
}

// The C runtime maps ERROR_BROKEN_PIPE to EPIPE, and ERROR_NO_DATA (the pipe
// is being closed) to EINVAL.
bool is_broken_pipe(int error) {
  return error == EPIPE || error == EINVAL;
}

#else  // POSIX

void prepare_standard_streams() {
  // In order, so that open() takes the lowest free number: the stream's own.
  for (const int fd : {kStdin, kStdout, kStderr}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    const int opened = open("/dev/null", (fd == kStdin ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (opened >= 0 && opened != fd)
      close(opened);
  }
}

unsigned console_input_code_page() {
  return 0;
}

std::string_view console_end_of_input_hint() {
  return {};
}

bool input_is_console(int) {
  return false;
}

void console_input_as_windows1251() {}

bool input_may_wait(int fd) {
  struct stat status {};
  return fstat(fd, &status) != 0 || !S_ISREG(status.st_mode);
}

bool read_would_wait(int fd) {
  pollfd input{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&input, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // POLLIN, or POLLHUP at the end of a pipe, or an error that read() will tell.
  return ready <= 0;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int open_for_reading(const char* path, int& error) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  error = fd < 0 ? errno : 0;
  return fd;
}

void close_input(int fd) {
  close(fd);
}

bool reads_own_output(int fd) {
  struct stat in {};
  struct stat out {};
  if (fstat(fd, &in) != 0 || fstat(kStdout, &out) != 0)
    return false;
  if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
    return false;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  return position >= 0 && position < in.st_size;
}

IoResult read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0)
      return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR)
      return {0, errno};
  }
}

IoResult write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR)
        continue;
      return {done, errno};
    }
    if (put == 0)
      return {done, EIO};  // no progress and no reason: do not spin
    done += static_cast<std::size_t>(put);
  }
  return {done, 0};
}

int close_standard_output() {
  // A close interrupted by a signal has still closed the descriptor on Linux;
  // retrying could close another one, so EINTR counts as done.
  if (close(kStdout) == 0 || errno == EINTR)
    return 0;
  return errno;
}

bool is_broken_pipe(int error) {
  return error == EPIPE;
}

#endif

std::string error_text(int error) {
  // strerror is not thread-safe, but this program has one thread.
  const char* text = std::strerror(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace kirlat::cli
