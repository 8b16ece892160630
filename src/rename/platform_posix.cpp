// The platform layer on POSIX systems: folders are open descriptors, and
// renames are made relative to them, so that a folder renamed above does not
// change what a run is working in.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2 and RENAME_NOREPLACE (glibc 2.28)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log_format.h"
#include "platform.h"

namespace kirlat::rename {

namespace detail {

// Renames without replacing where the system has no renameat2 or the file
// system does not take RENAME_NOREPLACE: a second link, then the old one
// removed. link() never replaces, but folders cannot have one.
int rename_by_link(int folder, const char* from, const char* to) {
  struct stat status;
  if (fstatat(folder, from, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (S_ISDIR(status.st_mode))
    return ENOTSUP;
  if (linkat(folder, from, folder, to, 0) != 0)
    return errno;
  if (unlinkat(folder, from, 0) != 0)
    return errno;
  return 0;
}

}  // namespace detail

namespace {

Kind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode))
    return Kind::folder;
  if (S_ISLNK(mode))
    return Kind::link;
  if (S_ISREG(mode))
    return Kind::file;
  return Kind::other;
}

class PosixPlatform final : public Platform {
public:
  ~PosixPlatform() override {
    if (log_ >= 0)
      ::close(log_);
    close_input();
  }

  Folder open_path(const std::string& path, int& error) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
  }

  Folder open_inside(Folder folder, const std::string& name, int& error) override {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
  }

  void close(Folder folder) override { ::close(folder); }

  int list(Folder folder, const std::function<void(const Entry&)>& each) override {
    // A descriptor of its own, so that the listing has its own position.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    int error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      Kind kind = Kind::other;
      switch (entry->d_type) {
      case DT_DIR:
        kind = Kind::folder;
        break;
      case DT_LNK:
        kind = Kind::link;
        break;
      case DT_REG:
        kind = Kind::file;
        break;
      case DT_UNKNOWN: {
        struct stat status;
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
          kind = kind_of_mode(status.st_mode);
        break;
      }
      default:
        break;
      }
      each({name, kind});
    }
    ::closedir(dir);
    return error;
  }

  int kind_of(Folder folder, const std::string& name, Kind& kind) override {
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    kind = kind_of_mode(status.st_mode);
    return 0;
  }

  FolderRules rules(Folder folder, const std::string& sample) override {
    FolderRules rules;
    const long name_max = ::fpathconf(folder, _PC_NAME_MAX);
    if (name_max > 0)
      rules.name_max = static_cast<std::size_t>(name_max);
    // vfat, exFAT, NTFS and case-folding ext4 folders find a name in any
    // case: the sample with its ASCII letters swapped is the same entry.
    if (!sample.empty()) {
      std::string swapped = sample;
      for (char& c : swapped) {
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
          c = static_cast<char>(c - 'A' + 'a');
      }
      struct stat a, b;
      rules.case_insensitive = ::fstatat(folder, sample.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
                               ::fstatat(folder, swapped.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
                               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    return rules;
  }

  int rename(Folder folder, const std::string& from, const std::string& to) override {
#ifdef RENAME_NOREPLACE
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
      return 0;
    const int error = errno;
    // EINVAL: the file system does not take the flag; ENOSYS: the kernel has
    // no renameat2.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
      return error;
#endif
    return detail::rename_by_link(folder, from.c_str(), to.c_str());
  }

  bool windows_paths() override {
    return false;
  }

  std::string current_folder() override {
    std::string path(256, '\0');
    for (;;) {
      if (::getcwd(path.data(), path.size()) != nullptr) {
        path.resize(std::strlen(path.c_str()));
        return path;
      }
      if (errno != ERANGE)
        return ".";
      path.resize(path.size() * 2);
    }
  }

  bool is_absolute(std::string_view path) override {
    return !path.empty() && path[0] == '/';
  }

  int open_log(const std::string& path) override {
    log_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (log_ < 0)
      return errno;
    // A file with something in it already is not written over or added to.
    struct stat status;
    if (::fstat(log_, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      ::close(log_);
      log_ = -1;
      return EEXIST;
    }
    // The log's own name on the disk too.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return append_log(std::string(kLogHeader) + "\n");
  }

  int append_log(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(log_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR)
          continue;
        return errno;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // EINVAL: a pipe or a device, which has no disk to sync.
    if (::fdatasync(log_) != 0 && errno != EINVAL)
      return errno;
    return 0;
  }

  int close_log() override {
    const int fd = log_;
    log_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

  int open_input(const std::string& path, std::uint64_t& size) override {
    input_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (input_ < 0 || ::fstat(input_, &status) != 0)
      return errno;
    size = static_cast<std::uint64_t>(status.st_size);
    return 0;
  }

  int read_input(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) override {
    for (;;) {
      const ssize_t n = ::pread(input_, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR)
        return errno;
    }
  }

  void close_input() override {
    if (input_ >= 0)
      ::close(input_);
    input_ = -1;
  }

  std::string error_text(int error) override {
    return std::strerror(error);
  }

private:
  int log_ = -1;
  int input_ = -1;
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() {
  return std::make_unique<PosixPlatform>();
}

}  // namespace kirlat::rename
