// Raw input and output for kirlat-cli: whole-buffer reads and writes on file
// descriptors, no stdio or iostreams. Everything that differs between POSIX
// and Windows lives in io.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kirlat::cli {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// Outcome of a read or write: bytes moved, or the system's error number.
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;  // 0: no error
};

// Sets up the standard streams for raw bytes (binary mode on Windows; a UTF-8
// console there). A standard stream that was closed (">&-" in a shell) gets
// /dev/null opened the wrong way round in its place: using it then fails with
// "Bad file descriptor", as it would have, and no file that the program opens
// takes its number. Call once, before any other function here.
void prepare_standard_streams();

// The console's input code page (Windows' GetConsoleCP: what `chcp` set, the
// encoding in which cmd writes text into a pipe), or 0 where there is none.
unsigned console_input_code_page();

// Where standard input is the console (Windows): how to end the input there,
// for a line on standard error when that is the console too. Empty otherwise,
// and on other systems.
std::string_view console_end_of_input_hint();

// Standard input is the console (Windows), whose text comes as UTF-16 and is
// handed on as UTF-8, whatever the code page.
bool input_is_console(int fd);

// Hands on the console's text in Windows-1251 instead, for a program that
// reads its input as Windows-1251 (a character that the code page lacks
// becomes "?").
void console_input_as_windows1251();

// The arguments after the program's name, in UTF-8 (on Windows, taken from
// the UTF-16 command line rather than from the code page's argv).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Opens a file for reading (its name in UTF-8 on Windows); returns its descriptor, or -1 with
// `error` set.
int open_for_reading(const char* path, int& error);
void close_input(int fd);

// The input is the very file that standard output appends to, and it still
// has bytes to read: reading it would never end ("kirlat-cli f >> f").
bool reads_own_output(int fd);

// The input may have to wait for its bytes: a pipe, a terminal, a socket; not
// a file on disk.
bool input_may_wait(int fd);

// A read of the input would wait now: nothing has arrived since the last read,
// and the input has not ended. (When this cannot be told, true.)
bool read_would_wait(int fd);

// Reads up to `size` bytes (bytes == 0 at the end of the input). Retries when
// a signal interrupts the call.
IoResult read_some(int fd, char* buffer, std::size_t size);

// Writes all of `size` bytes, in as few calls as the system allows; on an
// error, `bytes` tells how much was written before it.
IoResult write_all(int fd, const char* data, std::size_t size);

// Closes standard output and returns the error that closing reports (a file
// system may report a failed write only here), or 0.
int close_standard_output();

// The reader of the output went away (a closed pipe).
bool is_broken_pipe(int error);

// The system's description of an error number, e.g. "No such file or directory".
std::string error_text(int error);

}  // namespace kirlat::cli
