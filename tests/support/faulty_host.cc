/*
 * Passes file calls on to an inner host and makes one chosen call fail, so that code above it can
 * be run through its error paths. Each operation first enters itself in a shared call list, whose
 * length decides whether this is the call to fail. If it is, the chosen fault becomes an errno
 * value, then a failure number for that kind of call, thrown as a RunError. Opening a file stores
 * its path under the handle, so that later calls on the handle can be listed by path.
 */
#include "support/faulty_host.h"

#include <cerrno>

#include "base/run_error.h"
#include "host/failure_numbers.h"

namespace kelpod {

namespace {

std::string Spelled(const HostPath& path) {
  std::string spelled;
  for (const std::string& part : path.parts) {
    if (!spelled.empty()) spelled += '/';
    spelled += part;
  }
  return spelled;
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kMissing: return "missing";
    case Fault::kRefused: return "access refused";
    case Fault::kNoDescriptor: return "no descriptor";
    case Fault::kDiskFull: return "disk full";
    case Fault::kLocked: return "locked";
  }
  return "?";
}

// The new record counts itself: with fail_at_ at 3, the third call fails and the fourth goes
// through again. At 0 no call fails, since the list is never empty here.
bool FaultyHost::Refused(const char* call, const std::string& path) {
  calls_.push_back(HostCallRecord{call, path, 0});
  return static_cast<int>(calls_.size()) == fail_at_;
}

// Marks the newest record, so Refused must have run just before.
void FaultyHost::Raise(int number) {
  calls_.back().failure = number;
  throw RunError(number);
}

int FaultyHost::Errno() const {
  switch (fault_) {
    case Fault::kMissing: return ENOENT;
    case Fault::kRefused: return EACCES;
    case Fault::kNoDescriptor: return EMFILE;
    case Fault::kDiskFull: return ENOSPC;
    case Fault::kLocked: return EAGAIN;
  }
  return EIO;
}

std::string FaultyHost::PathOf(int handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? std::string() : it->second;
}

// A refusal here is a plain false with no throw, and its record keeps failure 0.
bool FaultyHost::IsOrdinaryFile(const HostPath& path) {
  if (Refused("IsOrdinaryFile", Spelled(path))) return false;
  return inner_.IsOrdinaryFile(path);
}

int FaultyHost::OpenForReading(const HostPath& path) {
  if (Refused("OpenForReading", Spelled(path))) Raise(FailureNumber(HostCall::kOpenForInput, Errno()));
  int handle = inner_.OpenForReading(path);
  handles_[handle] = Spelled(path);
  return handle;
}

int FaultyHost::OpenForWriting(const HostPath& path, WriteStart start, bool wait_for_lock) {
  if (Refused("OpenForWriting", Spelled(path))) {
    HostCall call = start == WriteStart::kEmptied ? HostCall::kOpenForOutput : HostCall::kOpenForAppend;
    if (fault_ == Fault::kMissing) Raise(FailureNumber(call, ENOTDIR));  // a directory on the way
    // Only a caller that waits gets the lock call's number; otherwise EAGAIN is reported as a
    // failure of the open itself.
    if (fault_ == Fault::kLocked && wait_for_lock) Raise(FailureNumber(HostCall::kLock, Errno()));
    Raise(FailureNumber(call, Errno()));
  }
  int handle = inner_.OpenForWriting(path, start, wait_for_lock);
  handles_[handle] = Spelled(path);
  return handle;
}

std::int64_t FaultyHost::Size(int handle) {
  if (Refused("Size", PathOf(handle))) Raise(FailureNumber(HostCall::kRead, Errno()));
  return inner_.Size(handle);
}

std::size_t FaultyHost::ReadAt(int handle, std::int64_t offset, char* into, std::size_t count) {
  if (Refused("ReadAt", PathOf(handle))) Raise(FailureNumber(HostCall::kRead, Errno()));
  return inner_.ReadAt(handle, offset, into, count);
}

void FaultyHost::WriteAt(int handle, std::int64_t offset, const char* bytes, std::size_t count) {
  if (Refused("WriteAt", PathOf(handle))) {
    // A full disk takes what fits, here half, before it refuses the rest.
    if (fault_ == Fault::kDiskFull) inner_.WriteAt(handle, offset, bytes, count / 2);
    Raise(FailureNumber(HostCall::kWrite, Errno()));
  }
  inner_.WriteAt(handle, offset, bytes, count);
}

void FaultyHost::Truncate(int handle, std::int64_t size) {
  if (Refused("Truncate", PathOf(handle))) Raise(FailureNumber(HostCall::kWrite, Errno()));
  inner_.Truncate(handle, size);
}

void FaultyHost::Close(int handle) {
  // The path is looked up before the handle is erased, and the inner file is closed even when the
  // call is to fail, so no handle stays open behind the error.
  bool refused = Refused("Close", PathOf(handle));
  handles_.erase(handle);
  inner_.Close(handle);
  if (refused) Raise(FailureNumber(HostCall::kClose, Errno()));
}

void FaultyHost::Remove(const HostPath& path) {
  if (Refused("Remove", Spelled(path))) Raise(FailureNumber(HostCall::kRemove, Errno()));
  inner_.Remove(path);
}

}  // namespace kelpod
