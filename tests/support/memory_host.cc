/*
 * Keeps a whole file tree in one flat map from full path to node, so a directory's contents are
 * found by comparing parents, not by links. Set-up calls change nodes by exact path, while the
 * HostFiles calls that take a HostPath go through Find first. Opening stores the found path under
 * a new handle; reads, writes and truncation go from handle to path to node. Refusals are raised
 * as RunError.
 */
#include "support/memory_host.h"

#include <algorithm>

#include "base/run_error.h"

namespace kelpod {

namespace {

// The root is the one directory whose path already ends in a slash; without its own case an entry
// there would become "//NAME" and match no key.
std::string Join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// "/BBS/ABC.OUT" gives "/BBS", and "/BBS" gives "/". The root is its own parent, so code that
// climbs must stop there by itself.
std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Last(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Folds only a to z ('a' is 97, 97 - 32 = 65 is 'A'); other bytes must be equal. The size test
// comes first because std::equal would otherwise read past a shorter `b`.
bool SameWithoutCase(const std::string& a, const std::string& b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return upper(x) == upper(y); });
}

// "/BBS/" and "/BBS" are one directory.
std::string Tidy(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

MemoryHost::MemoryHost(std::string working_directory)
    : working_directory_(std::move(working_directory)) {
  nodes_["/"].directory = true;
  AddDirectory(working_directory_);
}

// Climbs to the root before marking this level, so a directory never stands in the map without
// those above it.
void MemoryHost::AddDirectory(const std::string& path) {
  std::string tidy = Tidy(path);
  if (tidy != "/") AddDirectory(Parent(tidy));
  nodes_[tidy].directory = true;
}

void MemoryHost::AddFile(const std::string& path, std::string bytes) {
  AddDirectory(Parent(path));
  // A file added again keeps its read-only mark, lock and cap; only its bytes are replaced.
  Node& node = nodes_[path];
  node.directory = false;
  node.bytes = std::move(bytes);
}

// These three setters use at(), which throws std::out_of_range for a path not yet added, so add
// the file first.
void MemoryHost::SetReadOnly(const std::string& path) { nodes_.at(path).read_only = true; }
void MemoryHost::SetLocked(const std::string& path) { nodes_.at(path).locked = true; }
void MemoryHost::CapSize(const std::string& path, std::int64_t bytes) {
  nodes_.at(path).cap = bytes;
}

void MemoryHost::FailWrite(int nth, int number, std::size_t taken) {
  writes_until_failure_ = nth;
  failure_number_ = number;
  failure_taken_ = taken;
}

bool MemoryHost::Exists(const std::string& path) const { return nodes_.count(path) != 0; }

std::map<std::string, std::string> MemoryHost::Nodes() const {
  std::map<std::string, std::string> nodes;
  for (const auto& [path, node] : nodes_) {
    if (node.directory) {
      nodes[path == "/" ? path : path + "/"] = "";
    } else {
      nodes[path] = node.bytes;
    }
  }
  return nodes;
}

std::string MemoryHost::Bytes(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? std::string() : it->second.bytes;
}

// Has three outcomes: `missing_directory` set, `full` empty (the directory is there, the entry is
// not), or `full` naming the entry. With "/BBS/MAIL/ABC.OUT" stored, base "/BBS" and parts "mail",
// "abc.out" first move `directory` to "/BBS/MAIL", then set `full` to the stored path. The base
// itself is matched with its case.
MemoryHost::Lookup MemoryHost::Find(const HostPath& path) const {
  Lookup lookup;
  lookup.directory = Tidy(path.base);
  auto base = nodes_.find(lookup.directory);
  if (base == nodes_.end() || !base->second.directory) {
    lookup.missing_directory = true;
    return lookup;
  }
  if (path.parts.empty()) {
    lookup.full = lookup.directory;
    return lookup;
  }
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    const std::string& part = path.parts[i];
    std::string found;
    std::string exact = Join(lookup.directory, part);
    if (nodes_.count(exact)) {
      found = exact;
    } else {
      // The map is sorted, so of several names that differ only in case the first in byte order is
      // taken.
      for (const auto& [full, node] : nodes_) {
        if (full != "/" && Parent(full) == lookup.directory && SameWithoutCase(Last(full), part)) {
          found = full;
          break;
        }
      }
    }
    bool last = i + 1 == path.parts.size();
    if (last) {
      // May stay empty; `directory` then still tells OpenForWriting where to create the file.
      lookup.full = found;
    } else if (found.empty() || !nodes_.at(found).directory) {
      lookup.missing_directory = true;
      return lookup;
    } else {
      lookup.directory = found;
    }
  }
  return lookup;
}

MemoryHost::Node& MemoryHost::Opened(int handle) { return nodes_.at(handles_.at(handle)); }

bool MemoryHost::IsOrdinaryFile(const HostPath& path) {
  Lookup lookup = Find(path);
  return !lookup.missing_directory && !lookup.full.empty() && !nodes_.at(lookup.full).directory;
}

int MemoryHost::OpenForReading(const HostPath& path) {
  Lookup lookup = Find(path);
  if (lookup.missing_directory) throw RunError(kPathNotFound);
  if (lookup.full.empty()) throw RunError(kFileNotFound);
  const Node& node = nodes_.at(lookup.full);
  if (node.directory) throw RunError(kPathFileAccessError);
  if (node.locked) throw RunError(kPermissionDenied);
  handles_[next_handle_] = lookup.full;
  return next_handle_++;
}

int MemoryHost::OpenForWriting(const HostPath& path, WriteStart start, bool wait_for_lock) {
  Lookup lookup = Find(path);
  if (lookup.missing_directory) throw RunError(kPathNotFound);
  if (lookup.full.empty()) {
    if (path.parts.empty()) throw RunError(kPathFileAccessError);
    lookup.full = Join(lookup.directory, path.parts.back());
    // Indexing alone creates the node, whose defaults make it an empty, writable, uncapped file.
    nodes_[lookup.full];
    created_.push_back(lookup.full);
  }
  Node& node = nodes_.at(lookup.full);
  if (node.directory || node.read_only) throw RunError(kPathFileAccessError);
  if (node.locked) {
    if (!wait_for_lock) throw RunError(kPermissionDenied);
    ++lock_waits_;  // the other program lets go at once
  }
  // Emptied only after the refusals above, so a refused open leaves the old bytes alone.
  if (start == WriteStart::kEmptied) node.bytes.clear();
  handles_[next_handle_] = lookup.full;
  return next_handle_++;
}

std::int64_t MemoryHost::Size(int handle) {
  return static_cast<std::int64_t>(Opened(handle).bytes.size());
}

std::size_t MemoryHost::ReadAt(int handle, std::int64_t offset, char* into, std::size_t count) {
  ++reads_;
  const std::string& bytes = Opened(handle).bytes;
  // Needed before copy(), which throws when the offset lies past the end. A read that runs over
  // the end returns just the bytes there are.
  if (offset >= static_cast<std::int64_t>(bytes.size())) return 0;
  return bytes.copy(into, count, static_cast<std::size_t>(offset));
}

void MemoryHost::WriteAt(int handle, std::int64_t offset, const char* bytes, std::size_t count) {
  Node& node = Opened(handle);
  std::size_t take = count;
  int failure = 0;
  // The count reaches 0 on the chosen write and then stays there, so an ordered failure strikes
  // once.
  if (writes_until_failure_ > 0 && --writes_until_failure_ == 0) {
    take = std::min(count, failure_taken_);
    failure = failure_number_;
  }
  // With a cap of 10, five bytes at offset 8 would reach 13, so 2 are taken and kDiskFull is
  // raised. An ordered failure has already shortened `take`, and its number wins over the disk's.
  if (node.cap >= 0 && offset + static_cast<std::int64_t>(take) > node.cap) {
    take = static_cast<std::size_t>(std::max<std::int64_t>(0, node.cap - offset));
    if (failure == 0) failure = kDiskFull;
  }
  std::size_t at = static_cast<std::size_t>(offset);
  if (node.bytes.size() < at + take) node.bytes.resize(at + take);
  node.bytes.replace(at, take, bytes, take);
  // Thrown last, so that the bytes taken before the failure are already in the file.
  if (failure != 0) throw RunError(failure);
}

void MemoryHost::Truncate(int handle, std::int64_t size) {
  std::string& bytes = Opened(handle).bytes;
  // Only shrinks; a size at or past the end changes nothing.
  if (static_cast<std::int64_t>(bytes.size()) > size) bytes.resize(static_cast<std::size_t>(size));
}

void MemoryHost::Close(int handle) { handles_.erase(handle); }

void MemoryHost::Remove(const HostPath& path) {
  Lookup lookup = Find(path);
  if (lookup.missing_directory || lookup.full.empty() || nodes_.at(lookup.full).directory) {
    throw RunError(kFileNotFound);
  }
  if (nodes_.at(lookup.full).read_only) throw RunError(kPathFileAccessError);
  nodes_.erase(lookup.full);
  removed_.push_back(lookup.full);
}

}  // namespace kelpod
