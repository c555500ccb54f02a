// The one table from the host's error codes to failure numbers, and the
// reading of a terminal's cursor report.

#include "host/failure_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/run_error.h"
#include "host/posix_host.h"

namespace kelpod {
namespace {

TEST(FailureNumber, ByKindOfCall) {
  constexpr HostCall kIn = HostCall::kOpenForInput;
  constexpr HostCall kOut = HostCall::kOpenForOutput;
  constexpr HostCall kAppend = HostCall::kOpenForAppend;
  struct Row {
    HostCall call;
    int error;
    int number;
  } rows[] = {
      {kIn, EMFILE, kTooManyFiles},       {kOut, ENFILE, kTooManyFiles},
      {kIn, ENOENT, kFileNotFound},       {kOut, ENOENT, kPathFileAccessError},
      {kAppend, ENOENT, kPathFileAccessError},  // a link to nothing: never created through
      {kIn, ENOTDIR, kPathNotFound},      {kAppend, ENOTDIR, kPathNotFound},
      {kIn, EACCES, kPathFileAccessError}, {kOut, EROFS, kPathFileAccessError},
      {kOut, EISDIR, kPathFileAccessError}, {kOut, ENOSPC, kTooManyFiles},  // no room for the entry
      {kAppend, EDQUOT, kTooManyFiles},   {kIn, EAGAIN, kPermissionDenied},
      {HostCall::kLock, EAGAIN, kPermissionDenied}, {HostCall::kLock, EACCES, kPermissionDenied},
      {HostCall::kLock, ENOLCK, kTooManyFiles},
      {HostCall::kRead, EIO, kPathFileAccessError}, {HostCall::kRead, ENOSPC, kPathFileAccessError},
      {HostCall::kWrite, ENOSPC, kDiskFull}, {HostCall::kWrite, EDQUOT, kDiskFull},
      {HostCall::kWrite, EFBIG, kDiskFull}, {HostCall::kWrite, EIO, kPathFileAccessError},
      {HostCall::kClose, ENOSPC, kDiskFull}, {HostCall::kClose, EIO, kPathFileAccessError},
      {HostCall::kRemove, ENOENT, kFileNotFound}, {HostCall::kRemove, EISDIR, kFileNotFound},
      {HostCall::kRemove, EACCES, kPathFileAccessError}, {HostCall::kRemove, EBUSY, kPathFileAccessError},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FailureNumber(row.call, row.error), row.number)
        << "call " << static_cast<int>(row.call) << ", errno " << row.error;
  }
}

TEST(CursorReport, ReadsTheLastAnswerAndNothingElse) {
  struct Row {
    std::string answer;
    std::optional<CursorPlace> place;
  } rows[] = {
      {"\033[12;40R", CursorPlace{12, 40}},
      {"typed\033[1;1R", CursorPlace{1, 1}},
      {"\033[3;3R\033[5;7R", CursorPlace{5, 7}},
      {"\033[99999999999999999999;1R", std::nullopt},  // never overflows
      {"\033[12;R", std::nullopt},
      {"\033[;4R", std::nullopt},
      {"\033[12;40", std::nullopt},
      {"12;40R", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(CursorReportPlace(row.answer), row.place) << row.answer.substr(1);
}

}  // namespace
}  // namespace kelpod
