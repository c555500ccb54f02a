#pragma once

// FaultyHost: a HostFiles over another one that fails one chosen call, the
// N-th from the start, with a chosen fault, and keeps a record of every
// call, so that a test can fail each call of a run in turn.
//
// A fault is what the machine would answer, as an error code, and becomes
// a failure number by the real host's own table, by the kind of call. An
// existence test never fails: a fault there makes it answer "no file". A
// write refused for a full disk takes half its bytes first, any other
// refused write none; a refused close gives the handle back all the same. The working directory is never refused and is not counted.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/host.h"

namespace kelpod {

enum class Fault { kMissing, kRefused, kNoDescriptor, kDiskFull, kLocked };

inline constexpr Fault kEveryFault[] = {Fault::kMissing, Fault::kRefused, Fault::kNoDescriptor,
                                        Fault::kDiskFull, Fault::kLocked};

const char* FaultName(Fault fault);

struct HostCallRecord {
  std::string call;  // "IsOrdinaryFile", "OpenForReading", ..., "Remove"
  std::string path;  // the parts joined by "/" (of the handle's file for handle calls)
  int failure = 0;   // the number raised when this call was the one failed
};

class FaultyHost : public HostFiles {
 public:
  explicit FaultyHost(HostFiles& inner) : inner_(inner) {}

  // The `nth` call from the start (1 = the first) is refused with `fault`;
  // 0 refuses none.
  void FailCall(int nth, Fault fault) {
    fail_at_ = nth;
    fault_ = fault;
  }
  const std::vector<HostCallRecord>& calls() const { return calls_; }

  std::string WorkingDirectory() override { return inner_.WorkingDirectory(); }
  bool IsOrdinaryFile(const HostPath& path) override;
  int OpenForReading(const HostPath& path) override;
  int OpenForWriting(const HostPath& path, WriteStart start, bool wait_for_lock) override;
  std::int64_t Size(int handle) override;
  std::size_t ReadAt(int handle, std::int64_t offset, char* into, std::size_t count) override;
  void WriteAt(int handle, std::int64_t offset, const char* bytes, std::size_t count) override;
  void Truncate(int handle, std::int64_t size) override;
  void Close(int handle) override;
  void Remove(const HostPath& path) override;

 private:
  // Records the call; true when it is the one to refuse.
  bool Refused(const char* call, const std::string& path);
  [[noreturn]] void Raise(int number);
  int Errno() const;
  std::string PathOf(int handle) const;

  HostFiles& inner_;
  int fail_at_ = 0;
  Fault fault_ = Fault::kMissing;
  std::vector<HostCallRecord> calls_;
  std::map<int, std::string> handles_;
};

}  // namespace kelpod
