#pragma once

// The console: a screen of 25 rows of 80 columns with one cursor, on top of a
// HostConsole. Rows 1 to 24 scroll; row 25 never does.

#include <string_view>

#include "base/host.h"
#include "base/texts.h"

namespace kelpod {

class Console {
 public:
  // Asks the host where the cursor stands (row 1, column 1 when it cannot
  // tell), clamped to the screen. A cursor on row 25 then reads as row 24,
  // and the first operation that writes, clears or moves the cursor scrolls
  // rows 1 to 24 up by one row first.
  explicit Console(HostConsole& host);

  int CursorRow() const;
  int CursorColumn() const;

  // Row 1 to 25, column 1 to 80; raises 5 for anything else.
  void PlaceCursor(int row, int column);

  // Blanks the screen; the cursor goes to row 1, column 1.
  void ClearScreen();

  // The bell, on standard output.
  void Beep();

  // Show an item at the cursor. An item longer than the rest of the row
  // starts on the next row unless the cursor is at column 1; past column 80
  // the next character goes to column 1 of the next row. A line break on
  // row 24 or 25 scrolls rows 1 to 24 and leaves the cursor at row 24.
  void ShowText(std::string_view text);
  void ShowLine(std::string_view text);  // the text, then a line break
  void ShowNumber(int n);                // NumberText(n) and one space

  HostConsole& host() { return host_; }

 private:
  void FirstUse();
  void Break(bool line_break);

  HostConsole& host_;
  int row_ = 1;
  int column_ = 1;
  bool scroll_pending_ = false;
};

}  // namespace kelpod
