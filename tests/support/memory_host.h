#pragma once

// MemoryHost: a HostFiles that keeps its files in memory, for unit tests.
//
// Files and directories are kept under their full host path ("/BBS/ABC.OUT",
// the names stored with the case they were given). A HostPath is looked up
// part by part below its base, each part without regard to case, an exact
// match winning, as on the real host. The root "/" and the working directory
// always exist; adding a file adds the directories above it.
//
// Faults to order: a file that is read-only, or locked by another program;
// the N-th write from now failing with a chosen number; a disk that holds at
// most K bytes of a file. It records the files it created and removed, and
// the handles still open.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/host.h"

namespace kelpod {

class MemoryHost : public HostFiles {
 public:
  explicit MemoryHost(std::string working_directory = "/BBS");

  // Setting up. Paths are full host paths, taken exactly.
  void AddFile(const std::string& path, std::string bytes);
  void AddDirectory(const std::string& path);
  void SetReadOnly(const std::string& path);
  void SetLocked(const std::string& path);  // by another program
  // The write that comes `nth` from now (1 = the next) takes `taken` bytes
  // and then raises `number`.
  void FailWrite(int nth, int number, std::size_t taken = 0);
  // The file can grow to `bytes` bytes; a write past that takes what fits
  // and raises 61.
  void CapSize(const std::string& path, std::int64_t bytes);

  // Looking back.
  bool Exists(const std::string& path) const;
  // Every file and directory by its full path (a directory's ends in "/"
  // and maps to "").
  std::map<std::string, std::string> Nodes() const;
  std::string Bytes(const std::string& path) const;  // "" when missing
  const std::vector<std::string>& created() const { return created_; }
  const std::vector<std::string>& removed() const { return removed_; }
  std::size_t open_handles() const { return handles_.size(); }
  int lock_waits() const { return lock_waits_; }
  int reads() const { return reads_; }

  // HostFiles.
  std::string WorkingDirectory() override { return working_directory_; }
  bool IsOrdinaryFile(const HostPath& path) override;
  int OpenForReading(const HostPath& path) override;
  int OpenForWriting(const HostPath& path, WriteStart start,
                     bool wait_for_lock) override;
  std::int64_t Size(int handle) override;
  std::size_t ReadAt(int handle, std::int64_t offset, char* into,
                     std::size_t count) override;
  void WriteAt(int handle, std::int64_t offset, const char* bytes,
               std::size_t count) override;
  void Truncate(int handle, std::int64_t size) override;
  void Close(int handle) override;
  void Remove(const HostPath& path) override;

 private:
  struct Node {
    bool directory = false;
    bool read_only = false;
    bool locked = false;
    std::int64_t cap = -1;  // no cap
    std::string bytes;
  };
  struct Lookup {
    std::string directory;  // the full path of the last directory reached
    std::string full;       // the full path of the entry, when it exists
    bool missing_directory = false;
  };

  Lookup Find(const HostPath& path) const;
  Node& Opened(int handle);

  std::string working_directory_;
  std::map<std::string, Node> nodes_;
  std::map<int, std::string> handles_;
  int next_handle_ = 3;
  std::vector<std::string> created_;
  std::vector<std::string> removed_;
  int writes_until_failure_ = 0;  // 0: no failure ordered
  int failure_number_ = 0;
  std::size_t failure_taken_ = 0;
  int lock_waits_ = 0;
  int reads_ = 0;
};

}  // namespace kelpod
