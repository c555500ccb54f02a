#pragma once

// The seam between the program's rules and the machine it runs on.
//
// Above this line everything is the program's own model: the file table, the
// file name rules, the 25-by-80 console. Below it, a host does only what a
// host must: find, open, read, write and remove files, and put characters on
// the console. Names reach the host already rewritten by the file name rules
// (upper case, 8.3 parts, no "." or ".."), as a HostPath. Every failure is a
// RunError with the program's own failure number; the host maps its own
// errors onto those numbers.
//
// Two narrow interfaces, so that a test fakes only what it needs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpod {

// A name after the file name rules, in the terms of the host.
struct HostPath {
  // A directory of the host, taken as it is: "/" for a name from the root,
  // else the working directory (or one of its parents after "..").
  std::string base;
  // The parts below base, upper case; each is looked up in its directory
  // without regard to case, an exact match winning. The last is the file.
  std::vector<std::string> parts;

  bool operator==(const HostPath&) const = default;
};

// What an existing file opened for writing keeps.
enum class WriteStart { kEmptied, kKept };

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // The working directory, an absolute host path. Never fails.
  virtual std::string WorkingDirectory() = 0;

  // Whether the path designates an ordinary file (a regular file, a link to
  // one followed; never a directory). Never fails: a missing directory on
  // the way, or a look that is refused, is simply no file.
  virtual bool IsOrdinaryFile(const HostPath& path) = 0;

  // Opens an existing file for reading and returns its handle.
  // Raises 53 for a missing file (a link to nothing included), 76 for a
  // missing directory on the path, 75 for anything but a regular file or a
  // refusal, 67 when no handle is left, 70 when another program holds a
  // conflicting lock.
  virtual int OpenForReading(const HostPath& path) = 0;

  // Opens a file for writing, creating it (its last part as the name) when it
  // is missing, emptying it or keeping its bytes as `start` says. With
  // `wait_for_lock` the call waits (a few seconds at most) for an exclusive
  // lock on the file and holds it until the handle is closed; without it, a
  // conflicting lock held by another program raises 70 at once.
  // Raises 75 for a read-only file (owner-write bit clear), anything but a
  // regular file, a link to nothing (no file is created through a link) or
  // a refusal, 76 for a missing directory, 67 when no handle is left or the
  // directory is full, 70 for a lock not released in time.
  virtual int OpenForWriting(const HostPath& path, WriteStart start,
                             bool wait_for_lock) = 0;

  // The size of an open file in bytes.
  virtual std::int64_t Size(int handle) = 0;

  // Reads up to `count` bytes at `offset`; returns how many were read, 0 at
  // the end. Raises 75 when the read is refused.
  virtual std::size_t ReadAt(int handle, std::int64_t offset, char* into,
                             std::size_t count) = 0;

  // Writes all `count` bytes at `offset`. What the disk took before a
  // failure stays there. Raises 61 when the disk is full or the file too
  // large, 75 when the write is refused.
  virtual void WriteAt(int handle, std::int64_t offset, const char* bytes,
                       std::size_t count) = 0;

  // Cuts an open file back to `size` bytes (never longer than it is).
  // Raises 75 when the host refuses.
  virtual void Truncate(int handle, std::int64_t size) = 0;

  // Gives the handle back (and any lock it holds), whatever happens.
  // Raises 61 or 75 when the host reports at closing that writes to the
  // file failed after all.
  virtual void Close(int handle) = 0;

  // Removes the ordinary file. Raises 53 when there is none, 75 when it is
  // read-only or may not be removed.
  virtual void Remove(const HostPath& path) = 0;
};

// A place on the 25-by-80 screen, counted from 1.
struct CursorPlace {
  int row = 1;
  int column = 1;

  bool operator==(const CursorPlace&) const = default;
};

class HostConsole {
 public:
  virtual ~HostConsole() = default;

  // Where the cursor stands at the start of the run, when the host can tell
  // (a screen that answers); nothing otherwise.
  virtual std::optional<CursorPlace> StartingCursor() = 0;

  // Characters at the cursor; the model never lets them pass column 80.
  virtual void Show(std::string_view characters) = 0;

  // The cursor has gone to column 1 of `row`. `line_break` tells a line break
  // (written as CR LF when output is not a screen) from a wrap past column
  // 80 (nothing is written then); `scrolled` says that rows 1 to 24 went up
  // by one row first (the host scrolls them; no ScrollUp comes with it).
  virtual void NextRow(int row, bool line_break, bool scrolled) = 0;

  // Rows 1 to 24 go up by one row; the cursor stays. Nothing off a screen.
  virtual void ScrollUp() = 0;

  // The screen is blanked, cursor at row 1, column 1. Nothing off a screen.
  virtual void Clear() = 0;

  // The cursor goes to `place`. Nothing off a screen.
  virtual void Place(CursorPlace place) = 0;

  // The bell character (code 7), on a screen or not.
  virtual void Bell() = 0;

  // Bytes straight to standard output, as they are (the untrapped report).
  virtual void WriteRaw(std::string_view bytes) = 0;
};

// The real host of this machine.
std::unique_ptr<HostFiles> NewPosixFiles();
std::unique_ptr<HostConsole> NewPosixConsole();

}  // namespace kelpod
