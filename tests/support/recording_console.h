#pragma once

// A HostConsole that keeps what it is asked to do, for tests that check what
// a run shows.
//
// `events` holds one line per call, in order:
//   "Show ABC"                 characters at the cursor
//   "Break 5" / "Wrap 5"       the cursor went to column 1 of row 5 by a line
//                              break / by a wrap past column 80; " scrolled"
//                              is added when rows 1 to 24 went up first
//   "ScrollUp", "Clear", "Place 3,4", "Bell", "Raw <bytes>"
// `output` holds the bytes that standard output would get when it is not a
// screen: the characters, CR LF for each line break, the bell, raw bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"

namespace kelpod {

class RecordingConsole : public HostConsole {
 public:
  RecordingConsole() = default;
  explicit RecordingConsole(std::optional<CursorPlace> start) : start(start) {}

  std::optional<CursorPlace> StartingCursor() override;
  void Show(std::string_view characters) override;
  void NextRow(int row, bool line_break, bool scrolled) override;
  void ScrollUp() override;
  void Clear() override;
  void Place(CursorPlace place) override;
  void Bell() override;
  void WriteRaw(std::string_view bytes) override;

  // What StartingCursor answers.
  std::optional<CursorPlace> start;
  std::vector<std::string> events;
  std::string output;
};

}  // namespace kelpod
