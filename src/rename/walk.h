// The renamer's run over the command line's PATHs, and the undo of a log:
// lists folders, plans each with plan_folder(), and makes the renames,
// through a Platform. It prints nothing itself: lines for standard output
// and standard error go to the two callbacks.
#pragma once

#include <kirlat/kirlat.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log_format.h"
#include "plan.h"
#include "platform.h"

namespace kirlat::rename {

struct Options {
  bool all = false;
  bool recursive = false;
  bool dry_run = false;
  bool quiet = false;
  Spaces spaces = Spaces::keep;
  std::string undo_log;  // empty: none
};

struct Sinks {
  std::function<void(std::string_view)> out;  // a line of a rename, with its "\n"
  std::function<void(std::string_view)> err;  // a message, without the program's name and "\n"
};

class Renamer {
public:
  Renamer(Platform& platform, Options options, Sinks sinks);

  // Renames each PATH's last component (and, with `recursive`, what is in
  // it first). Returns the exit status: 0 when all were renamed or left
  // alone, 1 when any could not be.
  int run(std::span<const std::string> paths);

  // Reverses the renames of a log, newest first. Returns 0 or 1 likewise.
  int undo(const std::string& log_path);

private:
  struct Place {
    Folder folder;
    std::string shown;     // the folder as the user named it ("" for the current one)
    std::string absolute;  // for the log
  };

  struct OpenFolder {
    Folder folder = -1;
    std::string path;
  };

  int depth(std::string_view path) const;  // of folders below the current one
  bool open_log();
  void close_log();
  std::string absolute(const std::string& path, const std::string& current) const;
  void visit_named_folder(const std::string& path, const std::string& current);
  void rename_named(const std::string& parent, std::span<const std::string> lasts,
                    const std::string& current);
  void undo_entry(const LogEntry& entry, OpenFolder& open);
  void visit_inside(const Place& place);
  void rename_in(const Place& place, std::span<const std::string> names,
                 std::span<const std::string> candidates);
  bool rename_one(const Place& place, const std::string& from, const std::string& to,
                  const std::string& shown);
  bool log(const Place& place, const std::string& from, const std::string& to, bool failed);
  bool list_names(const Place& place, std::vector<std::string>& names);
  FolderRules folder_rules(Folder folder, std::span<const std::string> names);
  void refuse(const std::string& path, std::string_view why);
  void print(const std::string& from_path, const std::string& to_path);
  std::string join(const std::string& folder, const std::string& name) const;

  Platform& platform_;
  Options options_;
  Sinks sinks_;
  bool windows_ = false;  // "\\" between folders
  bool failed_ = false;
  bool stopped_ = false;  // the log could not be written: no more renames
  bool logging_ = false;
  unsigned temporary_counter_ = 0;
};

}  // namespace kirlat::rename
