#include "errors/error_trap.h"

#include <gtest/gtest.h>

#include <string>

namespace kelpod {
namespace {

// The texts where a slip is easiest: capitals inside, hyphens, the ends of
// the number ranges, and the numbers that have no text at all.
TEST(TrapMessage, ShowsTheTrapsOwnTexts) {
  struct Row {
    int number;
    const char* text;
  } rows[] = {
      {1, "NEXT without FOR"},
      {5, "Illegal function call"},
      {35, "Subprogram NOT defined"},
      {37, "Argument-count mismatch"},
      {38, "Array NOT defined"},
      {53, "File NOT found"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {88, "Database needs repair"},
  };
  for (const Row& row : rows) {
    ASSERT_NE(TrapMessage(row.number), nullptr) << row.number;
    EXPECT_EQ(std::string(TrapMessage(row.number)), row.text) << row.number;
  }
  int rows_in_table = 0;
  for (int number = -1; number <= 256; ++number) rows_in_table += TrapMessage(number) != nullptr;
  EXPECT_EQ(rows_in_table, 63);
  for (int number : {0, 20, 23, 28, 31, 32, 34, 36, 39, 41, 49, 60, 65, 66, 77, 79, 89, 255}) {
    EXPECT_EQ(TrapMessage(number), nullptr) << number;
  }
}

}  // namespace
}  // namespace kelpod
