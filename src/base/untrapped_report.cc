#include "base/untrapped_report.h"

namespace kelpod {

namespace {

struct MessageRow {
  int number;
  const char* message;
};

// The messages of the failures that the elementary operations raise. They
// are the untrapped report's own; the screen report keeps another table.
constexpr MessageRow kMessages[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kTypeMismatch, "Type mismatch"},
    {kOutOfStringSpace, "Out of string space"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

// Where the failure happened, as segment and offset. The program keeps no
// such place, so the report always names the same one.
constexpr const char* kFailurePlace = "0000:0000";

}  // namespace

const char* UntrappedMessage(int number) {
  for (const MessageRow& row : kMessages) {
    if (row.number == number) return row.message;
  }
  return "Unprintable error";
}

Text UntrappedReportText(int number) {
  Text report = "\r\n";
  report += UntrappedMessage(number);
  // Both "line " and "No line number in " stand: there are no line numbers.
  report += " in ";
  report += "line ";
  report += "No line number in ";
  report += "module ";
  report += "KELPOD  ";  // the module name, padded to eight characters
  report += " at address ";
  report += kFailurePlace;
  report += "\r\n";
  return report;
}

}  // namespace kelpod
