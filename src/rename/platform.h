// Every file system call of kirlat-rename, behind one small interface:
// platform_posix.cpp (Linux and other POSIX systems), platform_win32.cpp
// (Windows, wide-character API), and a fake in the tests. Names and paths
// are UTF-8 bytes; errors are errno numbers (Windows' codes are mapped to
// the nearest one, e.g. ERROR_ALREADY_EXISTS to EEXIST).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "plan.h"

namespace kirlat::rename {

enum class Kind { file, folder, link, other };

struct Entry {
  std::string_view name;
  Kind kind;
};

// An open folder, from open_path() or open_inside(); -1 for none.
using Folder = int;

class Platform {
public:
  virtual ~Platform() = default;

  // The folder at `path`, following symbolic links on the way.
  virtual Folder open_path(const std::string& path, int& error) = 0;
  // The folder `name` inside `folder`; fails when `name` is a symbolic link.
  virtual Folder open_inside(Folder folder, const std::string& name, int& error) = 0;
  virtual void close(Folder folder) = 0;

  // Calls `each` for every entry but "." and "..", in no particular order;
  // `each` may open and list other folders meanwhile. Returns an error or 0.
  virtual int list(Folder folder, const std::function<void(const Entry&)>& each) = 0;
  // The kind of the entry `name` itself (a link is not followed); ENOENT
  // when there is none.
  virtual int kind_of(Folder folder, const std::string& name, Kind& kind) = 0;

  // What the folder's file system allows. `sample` is a name in the folder
  // with an ASCII letter, or empty: a system that cannot tell otherwise
  // looks whether the name in the other case is the same entry.
  virtual FolderRules rules(Folder folder, const std::string& sample) = 0;

  // Renames `from` to `to` in `folder`, never replacing what is at `to`:
  // EEXIST when something is. A folder on a file system that cannot rename
  // without the risk of replacing is not renamed (ENOTSUP).
  virtual int rename(Folder folder, const std::string& from, const std::string& to) = 0;

  // Paths are Windows paths ("\\" separates folders too, "C:" starts one).
  virtual bool windows_paths() = 0;
  // The current folder as an absolute path, for the undo log.
  virtual std::string current_folder() = 0;
  virtual bool is_absolute(std::string_view path) = 0;

  // The undo log: created (or appended to), one entry at a time, each on the
  // disk when append_log returns 0.
  virtual int open_log(const std::string& path) = 0;
  virtual int append_log(std::string_view bytes) = 0;
  virtual int close_log() = 0;
  // A file read in pieces, for --undo: opened with its size, read at
  // offsets (`got` 0 at its end), closed.
  virtual int open_input(const std::string& path, std::uint64_t& size) = 0;
  virtual int read_input(std::uint64_t offset, char* buffer, std::size_t size,
                         std::size_t& got) = 0;
  virtual void close_input() = 0;

  // The system's words for an error number.
  virtual std::string error_text(int error) = 0;
};

}  // namespace kirlat::rename

namespace kirlat::rename {

// The platform of the system the program was built for.
std::unique_ptr<Platform> make_system_platform();

#ifndef _WIN32
namespace detail {
// The POSIX layer's rename where RENAME_NOREPLACE cannot be used: link() and
// then unlink(), for anything but a folder (ENOTSUP). Exposed for its test.
int rename_by_link(int folder, const char* from, const char* to);
}  // namespace detail
#endif

}  // namespace kirlat::rename
