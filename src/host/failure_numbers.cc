#include "host/failure_numbers.h"

#include <cerrno>

#include "base/run_error.h"

namespace kelpod {

int FailureNumber(HostCall call, int error) {
  switch (call) {
    case HostCall::kOpenForInput:
    case HostCall::kOpenForOutput:
    case HostCall::kOpenForAppend:
      switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOSPC:  // no room for the directory entry
        case EDQUOT:
          return kTooManyFiles;
        case ENOENT:
          // Found, then gone, or a link to nothing: never created through.
          return call == HostCall::kOpenForInput ? kFileNotFound : kPathFileAccessError;
        case ENOTDIR:
          return kPathNotFound;
        case EWOULDBLOCK:  // a lock the system enforces
          return kPermissionDenied;
        default:
          return kPathFileAccessError;
      }
    case HostCall::kLock:
      if (error == ENOLCK) return kTooManyFiles;
      return kPermissionDenied;
    case HostCall::kRead:
      return kPathFileAccessError;
    case HostCall::kWrite:
    case HostCall::kClose:
      // A close reports what a deferred write met.
      if (error == ENOSPC || error == EDQUOT || error == EFBIG) return kDiskFull;
      return kPathFileAccessError;
    case HostCall::kRemove:
      if (error == ENOENT || error == ENOTDIR || error == EISDIR) return kFileNotFound;
      return kPathFileAccessError;
  }
  return kPathFileAccessError;
}

}  // namespace kelpod
