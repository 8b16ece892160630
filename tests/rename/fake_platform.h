// An in-memory file system behind kirlat-rename's platform interface, for
// tests that need a case-insensitive file system, a fault at an exact moment
// (a folder made read-only, a file removed by someone else, a full disk under
// the log) or a process killed between two steps.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_format.h"
#include "platform.h"

namespace kirlat::rename::fake {

// Thrown by the fake where a test kills the program.
struct Killed {};

class FakePlatform final : public Platform {
public:
  struct Node {
    Kind kind = Kind::file;
    std::string content;
    std::map<std::string, int> children;  // name as written -> node
    bool read_only = false;
  };

  FolderRules folder_rules;  // what rules() answers (case_insensitive also rules lookups)
  bool windows = false;
  // Called before each rename that the walk asks for, with the folder's node;
  // an error that it returns is the rename's, which is then not made.
  std::function<int(int folder_node, const std::string& from, const std::string& to)> before_rename;
  // The log takes this many appends (the header counts), then fails with ENOSPC.
  long log_room = -1;
  // The program is "killed" (Killed is thrown) at this step: each append to
  // the log and each rename counts two steps, one before the action and one
  // after it.
  long kill_at = -1;
  long steps = 0;
  std::map<std::string, std::string> files;  // logs, by path

  FakePlatform() { nodes_.push_back({Kind::folder, {}, {}, false}); }

  // Tree building, with "/"-separated paths from the root.
  int add(const std::string& path, Kind kind, std::string content = {}) {
    const auto slash = path.rfind('/');
    const int parent = slash == std::string::npos ? 0 : find(path.substr(0, slash));
    if (parent < 0)
      throw std::logic_error("no parent for " + path);
    nodes_.push_back({kind, std::move(content), {}, false});
    const int id = static_cast<int>(nodes_.size()) - 1;
    nodes_[parent].children[slash == std::string::npos ? path : path.substr(slash + 1)] = id;
    return id;
  }
  int find(const std::string& path) const {
    int node = 0;
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos)
        end = path.size();
      const std::string part = path.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".")
        continue;
      const auto found = lookup(node, part);
      if (found == nodes_[node].children.end())
        return -1;
      node = found->second;
    }
    return node;
  }
  Node& node(int id) { return nodes_[static_cast<std::size_t>(id)]; }

  // Every entry as "path" (folders end in "/", links in "@") -> content.
  std::map<std::string, std::string> snapshot(int folder = 0,
                                              const std::string& prefix = {}) const {
    std::map<std::string, std::string> all;
    snapshot_into(folder, prefix, all);
    return all;
  }

  std::size_t open_folders() const {
    std::size_t open = 0;
    for (const int node : handles_)
      open += node >= 0 ? 1 : 0;
    return open;
  }

  // Platform
  Folder open_path(const std::string& path, int& error) override {
    const int node = find(path);
    error = node < 0 ? ENOENT : nodes_[node].kind != Kind::folder ? ENOTDIR : 0;
    return error != 0 ? -1 : handle(node);
  }
  Folder open_inside(Folder folder, const std::string& name, int& error) override {
    const auto found = lookup(handles_.at(folder), name);
    error = found == nodes_[handles_.at(folder)].children.end() ? ENOENT
            : nodes_[found->second].kind == Kind::link          ? ELOOP
            : nodes_[found->second].kind != Kind::folder        ? ENOTDIR
                                                                : 0;
    return error != 0 ? -1 : handle(found->second);
  }
  void close(Folder folder) override { handles_.at(folder) = -1; }
  int list(Folder folder, const std::function<void(const Entry&)>& each) override {
    // A copy, as a directory stream reads on while entries change.
    const auto children = nodes_[handles_.at(folder)].children;
    for (const auto& [name, node] : children)
      each({name, nodes_[node].kind});
    return 0;
  }
  int kind_of(Folder folder, const std::string& name, Kind& kind) override {
    const auto found = lookup(handles_.at(folder), name);
    if (found == nodes_[handles_.at(folder)].children.end())
      return ENOENT;
    kind = nodes_[found->second].kind;
    return 0;
  }
  FolderRules rules(Folder, const std::string&) override { return folder_rules; }
  int rename(Folder folder, const std::string& from, const std::string& to) override {
    const int folder_node = handles_.at(folder);
    if (before_rename) {
      if (const int injected = before_rename(folder_node, from, to); injected != 0)
        return injected;
    }
    step();
    Node& parent = nodes_[folder_node];
    const auto source = lookup(folder_node, from);
    int error = 0;
    if (source == parent.children.end())
      error = ENOENT;
    else if (lookup(folder_node, to) != parent.children.end())
      error = EEXIST;  // also the same entry in other case, as RENAME_NOREPLACE says
    else if (parent.read_only)
      error = EACCES;
    if (error == 0) {
      const int moved = source->second;
      parent.children.erase(source);
      parent.children[to] = moved;
    }
    step();
    return error;
  }
  bool windows_paths() override { return windows; }
  std::string current_folder() override { return "/"; }
  bool is_absolute(std::string_view path) override { return !path.empty() && path[0] == '/'; }
  int open_log(const std::string& path) override {
    if (!files[path].empty())
      return EEXIST;
    log_path_ = path;
    return append_log(std::string(kLogHeader) + "\n");
  }
  int append_log(std::string_view bytes) override {
    step();
    if (log_room == 0)
      return ENOSPC;
    if (log_room > 0)
      --log_room;
    files[log_path_].append(bytes);
    step();
    return 0;
  }
  int close_log() override { return 0; }
  int open_input(const std::string& path, std::uint64_t& size) override {
    const auto found = files.find(path);
    if (found == files.end())
      return ENOENT;
    input_ = found->second;
    size = input_.size();
    return 0;
  }
  int read_input(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) override {
    got = offset >= input_.size() ? 0 : input_.copy(buffer, size, offset);
    return 0;
  }
  void close_input() override { input_.clear(); }
  std::string error_text(int error) override { return "error " + std::to_string(error); }

private:
  std::map<std::string, int>::iterator lookup(int folder, const std::string& name) {
    auto& children = nodes_[folder].children;
    if (!folder_rules.case_insensitive)
      return children.find(name);
    const std::string folded = fold_case(name);
    for (auto it = children.begin(); it != children.end(); ++it) {
      if (fold_case(it->first) == folded)
        return it;
    }
    return children.end();
  }
  std::map<std::string, int>::const_iterator lookup(int folder, const std::string& name) const {
    return const_cast<FakePlatform*>(this)->lookup(folder, name);
  }
  Folder handle(int node) {
    handles_.push_back(node);
    return static_cast<Folder>(handles_.size()) - 1;
  }
  void step() {
    if (kill_at >= 0 && steps == kill_at) {
      ++steps;
      throw Killed{};
    }
    ++steps;
  }
  void snapshot_into(int node, const std::string& prefix,
                     std::map<std::string, std::string>& all) const {
    for (const auto& [name, child] : nodes_[node].children) {
      const Node& entry = nodes_[child];
      const std::string path = prefix + name;
      if (entry.kind == Kind::folder) {
        all[path + "/"] = "";
        snapshot_into(child, path + "/", all);
      } else {
        all[path + (entry.kind == Kind::link ? "@" : "")] = entry.content;
      }
    }
  }

  std::vector<Node> nodes_;
  std::vector<int> handles_;  // Folder -> node, -1 when closed
  std::string log_path_;
  std::string input_;  // a copy of the file being read
};

}  // namespace kirlat::rename::fake
