#include "base/console.h"

#include <algorithm>

namespace kelpod {

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
// The last row of the scrolling area; row 25 lies below it.
constexpr int kLastScrollingRow = 24;

}  // namespace

Console::Console(HostConsole& host) : host_(host) {
  CursorPlace start = host_.StartingCursor().value_or(CursorPlace{});
  row_ = std::clamp(start.row, 1, kRows);
  column_ = std::clamp(start.column, 1, kColumns);
  // A cursor found on row 25 reads as row 24; the scroll that makes this
  // true waits for the first operation that touches the screen.
  if (row_ == kRows) {
    row_ = kLastScrollingRow;
    scroll_pending_ = true;
  }
}

int Console::CursorRow() const { return row_; }

int Console::CursorColumn() const { return column_; }

void Console::PlaceCursor(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw RunError(kIllegalFunctionCall);
  }
  FirstUse();
  row_ = row;
  column_ = column;
  host_.Place(CursorPlace{row, column});
}

void Console::ClearScreen() {
  FirstUse();
  host_.Clear();
  row_ = 1;
  column_ = 1;
}

// The bell only sounds: it puts nothing on the screen and moves no cursor,
// so it does not count as the first use of the screen.
void Console::Beep() { host_.Bell(); }

void Console::ShowText(std::string_view text) {
  // An item longer than the rest of the row starts on a row of its own,
  // unless it starts at column 1 anyway.
  if (TextLength(text) > kColumns + 1 - column_ && column_ != 1) Break(true);
  while (!text.empty()) {
    FirstUse();
    std::size_t room = static_cast<std::size_t>(kColumns + 1 - column_);
    std::string_view run = text.substr(0, room);
    host_.Show(run);
    text.remove_prefix(run.size());
    column_ += static_cast<int>(run.size());
    // Past column 80 the next character goes to column 1 of the next row.
    if (column_ > kColumns) Break(false);
  }
}

void Console::ShowLine(std::string_view text) {
  ShowText(text);
  Break(true);
}

void Console::ShowNumber(int n) { ShowText(NumberText(n) + ' '); }

void Console::FirstUse() {
  if (!scroll_pending_) return;
  scroll_pending_ = false;
  host_.ScrollUp();
  // The cursor read as row 24; on the screen it still stands on row 25.
  host_.Place(CursorPlace{row_, column_});
}

void Console::Break(bool line_break) {
  FirstUse();
  // On rows 24 and 25 the next row comes from scrolling rows 1 to 24.
  bool scrolled = row_ >= kLastScrollingRow;
  row_ = scrolled ? kLastScrollingRow : row_ + 1;
  column_ = 1;
  host_.NextRow(row_, line_break, scrolled);
}

}  // namespace kelpod
