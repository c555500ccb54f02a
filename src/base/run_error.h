#pragma once

// A numbered failure of an elementary operation. It interrupts the operation
// that raised it: nothing of that operation's result is delivered. It is
// caught only at the top of a run, so it deliberately does not derive from
// std::exception and no generic handler can swallow it.

#include <new>
#include <utility>

namespace kelpod {

// The failure numbers that the operations raise.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

class RunError {
 public:
  explicit constexpr RunError(int number) : number_(number) {}
  constexpr int number() const { return number_; }

 private:
  int number_;
};

// Runs `f`; the number of the failure it raised, 14 ("Out of string
// space") when memory ran out, or 0 when it ended normally.
template <typename F>
int FailureOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const RunError& failure) {
    return failure.number();
  } catch (const std::bad_alloc&) {
    return kOutOfStringSpace;
  }
  return 0;
}

}  // namespace kelpod
