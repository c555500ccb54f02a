#pragma once

// What a refusal of the host means to the program: one table from the
// host's error codes (errno) to the program's failure numbers, by the kind
// of call that was refused.
//
//   error                       open in   open out/app  lock  read  write/close  remove
//   EMFILE, ENFILE                67          67          .     75      75         75
//   ENOENT (a link to nothing)    53          75          .     75      75         53
//   ENOTDIR (a file on the path)  76          76          .     75      75         53
//   EISDIR                        75          75          .     75      75         53
//   ENOSPC, EDQUOT                67          67          .     75      61         75
//   EFBIG                         75          75          .     75      61         75
//   EAGAIN, EACCES from a lock     .           .         70      .       .          .
//   ENOLCK                         .           .         67      .       .          .
//   EWOULDBLOCK on opening        70          70          .      .       .          .
//   anything else (EACCES, EPERM, EROFS, EIO, ...)  75
//
// A missing directory on the path (76) and a missing file (53) are told
// apart by looking, not by the error code; see the host.

namespace kelpod {

enum class HostCall {
  kOpenForInput,
  kOpenForOutput,
  kOpenForAppend,
  kLock,
  kRead,
  kWrite,
  kClose,
  kRemove,
};

// The failure number for `error` (an errno value) refused to `call`.
int FailureNumber(HostCall call, int error);

}  // namespace kelpod
