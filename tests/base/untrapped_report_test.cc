/*
 * Checks the words given for a failure that no trap handles: first the message alone, number by
 * number, then the whole report built around it, compared byte for byte.
 */
#include "base/untrapped_report.h"

#include <gtest/gtest.h>

#include <string>

namespace kelpod {
namespace {

TEST(UntrappedMessage, NamesEveryFailureOfTheOperations) {
  struct Case { int number; std::string want; };
  // The last four numbers have no message of their own. 7 and 63 lie between listed ones, so a
  // lookup that slid to a neighbour would show.
  const Case cases[] = {
      {5, "Illegal function call"}, {6, "Overflow"},
      {13, "Type mismatch"},        {14, "Out of string space"},
      {52, "Bad file name or number"},
      {53, "File not found"},  // lower case "not": the screen report differs
      {54, "Bad file mode"},        {55, "File already open"},
      {61, "Disk full"},            {62, "Input past end of file"},
      {64, "Bad file name"},        {67, "Too many files"},
      {68, "Device unavailable"},   {70, "Permission denied"},
      {75, "Path/File access error"}, {76, "Path not found"},
      {0, "Unprintable error"},     {7, "Unprintable error"},
      {63, "Unprintable error"},    {255, "Unprintable error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(UntrappedMessage(c.number), c.want);
  }
}

TEST(UntrappedReportText, IsOneLineBetweenLineBreaks) {
  EXPECT_EQ(UntrappedReportText(64),
            "\r\nBad file name in line No line number in module KELPOD   "
            "at address 0000:0000\r\n");
  // For an unlisted number only the message changes; the rest of the report stays the same.
  EXPECT_EQ(UntrappedReportText(99),
            "\r\nUnprintable error in line No line number in module KELPOD   "
            "at address 0000:0000\r\n");
}

}  // namespace
}  // namespace kelpod
