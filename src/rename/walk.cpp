#include "walk.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kirlat::rename {

namespace {

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

bool has_ascii_letter(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// A PATH as the folder that holds it and its last component; "a/b/" is "b"
// in "a". The last component is empty for "/".
struct SplitPath {
  std::string parent;  // "" for the current folder
  std::string last;
};

SplitPath split_path(std::string path, bool windows) {
  auto is_separator = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  while (path.size() > 1 && is_separator(path.back()))
    path.pop_back();
  std::size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1]))
    --cut;
  // "C:name" on Windows: the drive's current folder.
  if (cut == 0 && windows && path.size() >= 2 && path[1] == ':')
    cut = 2;
  SplitPath split{path.substr(0, cut), path.substr(cut)};
  // Keep "/" (and "C:\"), but not the separator after a folder's name.
  if (split.parent.size() > 1 && is_separator(split.parent.back()) &&
      !(windows && split.parent.size() == 3 && split.parent[1] == ':')) {
    split.parent.pop_back();
  }
  return split;
}

}  // namespace

Renamer::Renamer(Platform& platform, Options options, Sinks sinks)
    : platform_(platform), options_(std::move(options)), sinks_(std::move(sinks)),
      windows_(platform.windows_paths()) {}

std::string Renamer::join(const std::string& folder, const std::string& name) const {
  if (folder.empty())
    return name;
  if (folder.back() == '/' || (windows_ && folder.back() == '\\'))
    return folder + name;
  return folder + (windows_ ? "\\" : "/") + name;
}

void Renamer::refuse(const std::string& path, std::string_view why) {
  failed_ = true;
  std::string message = escape(path);
  message += ": ";
  message += why;
  sinks_.err(message);
}

void Renamer::print(const std::string& from_path, const std::string& to_path) {
  if (options_.quiet)
    return;
  std::string line = escape(from_path);
  line += '\t';
  line += escape(to_path);
  line += '\n';
  sinks_.out(line);
}

bool Renamer::log(const Place& place, const std::string& from, const std::string& to, bool failed) {
  if (!logging_)
    return true;
  const int error = platform_.append_log(log_line({place.absolute, from, to, failed}));
  if (error == 0)
    return true;
  failed_ = true;
  stopped_ = true;
  std::string message = escape(options_.undo_log);
  message += ": cannot write the undo log: ";
  message += platform_.error_text(error);
  message += failed ? "; stopped" : "; stopped before renaming " + escape(join(place.shown, from));
  sinks_.err(message);
  return false;
}

// One rename, logged before it is made. False when it did not happen.
bool Renamer::rename_one(const Place& place, const std::string& from, const std::string& to,
                         const std::string& shown) {
  if (!log(place, from, to, false))
    return false;
  const int error = platform_.rename(place.folder, from, to);
  if (error == 0)
    return true;
  log(place, from, to, true);
  std::string why = "not renamed to " + escape(to) + ": ";
  if (error == EEXIST)
    why += "the new name is taken";
  else if (error == ENOENT)
    why += "it is no longer there";
  else if (error == ENOTSUP)
    why += "the file system cannot rename a folder without the risk of replacing another";
  else
    why += platform_.error_text(error);
  refuse(shown, why);
  return false;
}

bool Renamer::list_names(const Place& place, std::vector<std::string>& names) {
  names.clear();
  const int error =
      platform_.list(place.folder, [&](const Entry& entry) { names.emplace_back(entry.name); });
  if (error == 0)
    return true;
  refuse(place.shown.empty() ? std::string(".") : place.shown,
         "cannot read the folder: " + platform_.error_text(error));
  return false;
}

FolderRules Renamer::folder_rules(Folder folder, std::span<const std::string> names) {
  const auto sample = std::find_if(names.begin(), names.end(),
                                   [](const std::string& name) { return has_ascii_letter(name); });
  return platform_.rules(folder, sample == names.end() ? std::string() : *sample);
}

void Renamer::rename_in(const Place& place, std::span<const std::string> names,
                        std::span<const std::string> candidates) {
  const NameRules rules{options_.all, options_.spaces, folder_rules(place.folder, names)};
  for (const Step& step : plan_folder(names, candidates, rules)) {
    if (stopped_)
      return;
    const std::string path = join(place.shown, step.old_name);
    if (step.refused) {
      std::string why;
      if (!step.new_name.empty())
        why = "not renamed to " + escape(step.new_name) + ": ";
      why += reason_text(step.reason);
      if (!step.other.empty())
        why += ": " + escape(step.other);
      refuse(path, why);
      continue;
    }
    if (options_.dry_run) {
      print(path, join(place.shown, step.new_name));
      continue;
    }
    if (step.through_temporary) {
      // The new name is the old one to this file system: go through a name
      // that is not there, never replacing one that is.
      std::string temporary;
      int error = EEXIST;
      for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        temporary = "kirlat-rename-" + std::to_string(++temporary_counter_) + ".tmp";
        if (!log(place, step.old_name, temporary, false))
          return;
        error = platform_.rename(place.folder, step.old_name, temporary);
        if (error != 0 && !log(place, step.old_name, temporary, true))
          return;
      }
      if (error != 0) {
        refuse(path, "not renamed to " + escape(step.new_name) +
                         ": cannot rename it to a temporary name: " + platform_.error_text(error));
        continue;
      }
      if (!rename_one(place, temporary, step.new_name, path)) {
        // Back to the old name: no file is left under a name it never had.
        if (stopped_ || !log(place, temporary, step.old_name, false))
          continue;
        const int back = platform_.rename(place.folder, temporary, step.old_name);
        if (back != 0 && log(place, temporary, step.old_name, true)) {
          refuse(path, "it is left as " + escape(temporary) + ": " + platform_.error_text(back));
        }
        continue;
      }
    } else if (!rename_one(place, step.old_name, step.new_name, path)) {
      continue;
    }
    print(path, join(place.shown, step.new_name));
  }
}

void Renamer::visit_inside(const Place& place) {
  if (options_.recursive) {
    // Depth first: the folders inside are done before this folder's own
    // entries, and each of them before its own name. Hidden folders and
    // symbolic links are not entered. While a folder is listed, only its
    // listing is held, not its names.
    const int error = platform_.list(place.folder, [&](const Entry& entry) {
      if (stopped_ || entry.kind != Kind::folder || is_hidden(entry.name))
        return;
      const std::string name(entry.name);
      int open_error = 0;
      const Folder inside = platform_.open_inside(place.folder, name, open_error);
      if (inside < 0) {
        refuse(join(place.shown, name),
               "cannot open the folder: " + platform_.error_text(open_error));
        return;
      }
      visit_inside({inside, join(place.shown, name), join(place.absolute, name)});
      platform_.close(inside);
    });
    if (error != 0) {
      refuse(place.shown.empty() ? std::string(".") : place.shown,
             "cannot read the folder: " + platform_.error_text(error));
      return;
    }
  }
  if (stopped_)
    return;
  std::vector<std::string> names;
  if (!list_names(place, names))
    return;
  std::vector<std::string> candidates;
  for (const std::string& name : names) {
    if (!is_hidden(name))
      candidates.push_back(name);
  }
  rename_in(place, names, candidates);
}

bool Renamer::open_log() {
  logging_ = !options_.undo_log.empty() && !options_.dry_run;
  if (!logging_)
    return true;
  const int error = platform_.open_log(options_.undo_log);
  if (error == 0)
    return true;
  sinks_.err(escape(options_.undo_log) +
             ": cannot make the undo log: " + platform_.error_text(error));
  return false;
}

void Renamer::close_log() {
  if (!logging_)
    return;
  const int error = platform_.close_log();
  if (error != 0 && !stopped_) {
    failed_ = true;
    sinks_.err(escape(options_.undo_log) +
               ": cannot write the undo log: " + platform_.error_text(error));
  }
}

std::string Renamer::absolute(const std::string& path, const std::string& current) const {
  if (path.empty() || path == ".")
    return current;
  return platform_.is_absolute(path) ? path : join(current, path);
}

// A PATH whose last component is not a name to change ("/", ".", ".."):
// with -r, what is inside it is done.
void Renamer::visit_named_folder(const std::string& path, const std::string& current) {
  if (!options_.recursive || stopped_)
    return;
  int error = 0;
  const Folder folder = platform_.open_path(path, error);
  if (folder < 0) {
    refuse(path, platform_.error_text(error));
    return;
  }
  visit_inside({folder, path, absolute(path, current)});
  platform_.close(folder);
}

// The PATHs named in one folder: what is inside each (with -r) first, then
// their own names, planned together.
void Renamer::rename_named(const std::string& parent, std::span<const std::string> lasts,
                           const std::string& current) {
  int error = 0;
  const Folder folder = platform_.open_path(parent.empty() ? "." : parent, error);
  if (folder < 0) {
    for (const std::string& last : lasts)
      refuse(join(parent, last), platform_.error_text(error));
    return;
  }
  const Place place{folder, parent, absolute(parent, current)};
  std::vector<std::string> candidates;
  for (const std::string& last : lasts) {
    Kind kind{};
    error = platform_.kind_of(folder, last, kind);
    if (error != 0) {
      refuse(join(parent, last), platform_.error_text(error));
      continue;
    }
    if (kind == Kind::folder && options_.recursive && !stopped_) {
      const Folder inside = platform_.open_inside(folder, last, error);
      if (inside < 0) {
        refuse(join(parent, last), "cannot open the folder: " + platform_.error_text(error));
      } else {
        visit_inside({inside, join(parent, last), join(place.absolute, last)});
        platform_.close(inside);
      }
    }
    candidates.push_back(last);
  }
  std::vector<std::string> names;
  if (!stopped_ && list_names(place, names))
    rename_in(place, names, candidates);
  platform_.close(folder);
}

int Renamer::depth(std::string_view path) const {
  int depth = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '/' && !(windows_ && path[end] == '\\'))
      ++end;
    const std::string_view part = path.substr(start, end - start);
    if (part == "..")
      --depth;
    else if (!part.empty() && part != ".")
      ++depth;
    start = end + 1;
  }
  return depth;
}

int Renamer::run(std::span<const std::string> paths) {
  if (!open_log())
    return 1;
  const std::string current = platform_.current_folder();

  // The PATHs by the folder that holds them, so that names in one folder are
  // planned together; a PATH that names a folder itself ("/", ".") is a
  // folder whose inside is done. Deeper folders come first, so that a name
  // given together with a folder above it is renamed before that folder's
  // name changes under it, in the real run as in -n.
  struct Work {
    std::string folder;
    std::vector<std::string> lasts;  // empty: the folder's inside (with -r)
    int depth = 0;
  };
  std::vector<Work> work;
  // A shell's "*" gives every name of a folder: the groups and the names
  // already given are looked up, not searched.
  std::unordered_map<std::string, std::size_t> group_of;
  std::unordered_set<std::string> given;
  for (const std::string& path : paths) {
    if (path.empty()) {
      refuse("''", platform_.error_text(ENOENT));
      continue;
    }
    SplitPath split = split_path(path, windows_);
    if (split.last.empty() || split.last == "." || split.last == "..") {
      work.push_back({path, {}, depth(path)});
      continue;
    }
    if (!given.insert(join(split.parent, split.last)).second)
      continue;
    const auto [group, added] = group_of.try_emplace(split.parent, work.size());
    if (added)
      work.push_back({split.parent, {}, depth(split.parent)});
    work[group->second].lasts.push_back(std::move(split.last));
  }
  std::stable_sort(work.begin(), work.end(),
                   [](const Work& a, const Work& b) { return a.depth > b.depth; });
  for (const Work& w : work) {
    if (stopped_)
      break;
    if (w.lasts.empty())
      visit_named_folder(w.folder, current);
    else
      rename_named(w.folder, w.lasts, current);
  }
  close_log();
  return failed_ ? 1 : 0;
}

// One entry of an undo log: its new name back to its old one, in the folder
// that `open` holds open (opened anew when the entry's folder differs).
void Renamer::undo_entry(const LogEntry& entry, OpenFolder& open) {
  const std::string from = join(entry.folder, entry.new_name);
  const std::string to = join(entry.folder, entry.old_name);
  if (open.folder < 0 || open.path != entry.folder) {
    if (open.folder >= 0)
      platform_.close(open.folder);
    int error = 0;
    open.folder = platform_.open_path(entry.folder, error);
    open.path = entry.folder;
    if (open.folder < 0) {
      refuse(from, "not renamed back to " + escape(entry.old_name) +
                       ": cannot open its folder: " + platform_.error_text(error));
      return;
    }
  }
  Kind kind{};
  const bool new_there = platform_.kind_of(open.folder, entry.new_name, kind) == 0;
  const bool old_there = platform_.kind_of(open.folder, entry.old_name, kind) == 0;
  if (!new_there && old_there)
    return;  // the run was stopped before this rename, or it was undone already
  int error = !new_there ? ENOENT : old_there ? EEXIST : 0;
  if (error == 0 && !options_.dry_run)
    error = platform_.rename(open.folder, entry.new_name, entry.old_name);
  if (error == 0) {
    print(from, to);
    return;
  }
  std::string why = "not renamed back to " + escape(entry.old_name) + ": ";
  if (error == EEXIST)
    why += "that name is taken";
  else if (error == ENOENT)
    why += "neither name is there";
  else
    why += platform_.error_text(error);
  refuse(from, why);
}

int Renamer::undo(const std::string& log_path) {
  std::uint64_t size = 0;
  int read_error = platform_.open_input(log_path, size);
  LogReader reader(
      [this](std::uint64_t offset, char* buffer, std::size_t length, std::size_t& got) {
        return platform_.read_input(offset, buffer, length, got);
      },
      size);
  const ParsedLog checked = read_error == 0 ? reader.check(read_error) : ParsedLog{};
  if (read_error != 0) {
    platform_.close_input();
    sinks_.err(escape(log_path) + ": " + platform_.error_text(read_error));
    return 1;
  }
  if (!checked.error.empty()) {
    platform_.close_input();
    sinks_.err(escape(log_path) + ":" + std::to_string(checked.error_line) + ": " + checked.error +
               "; nothing was renamed");
    return 1;
  }
  if (checked.cut) {
    // Each entry is written before its rename starts: the rename of a cut
    // entry was never made.
    sinks_.err(escape(log_path) +
               ": the last entry was cut short while it was written; its rename was not made");
  }

  OpenFolder open;
  read_error = reader.each_newest_first([&](const LogEntry& entry) { undo_entry(entry, open); });
  platform_.close_input();
  if (read_error != 0) {
    failed_ = true;
    sinks_.err(escape(log_path) + ": " + platform_.error_text(read_error) + "; stopped");
  }
  if (open.folder >= 0)
    platform_.close(open.folder);
  return failed_ ? 1 : 0;
}

}  // namespace kirlat::rename
