/*
 * Writes each console action down as an event, and appends to `output` only where bytes would
 * reach a plain standard output.
 */
#include "support/recording_console.h"

namespace kelpod {

std::optional<CursorPlace> RecordingConsole::StartingCursor() { return start; }

void RecordingConsole::Show(std::string_view characters) {
  events.push_back("Show " + std::string(characters));
  output += characters;
}

// NextRow(5, true, true) records "Break 5 scrolled" and puts out CR LF. A wrap puts out nothing,
// so a long line stays whole in `output`.
void RecordingConsole::NextRow(int row, bool line_break, bool scrolled) {
  std::string event = line_break ? "Break " : "Wrap ";
  event += std::to_string(row);
  if (scrolled) event += " scrolled";
  events.push_back(event);
  if (line_break) output += "\r\n";
}

void RecordingConsole::ScrollUp() { events.push_back("ScrollUp"); }

void RecordingConsole::Clear() { events.push_back("Clear"); }

void RecordingConsole::Place(CursorPlace place) {
  events.push_back("Place " + std::to_string(place.row) + "," +
                   std::to_string(place.column));
}

void RecordingConsole::Bell() {
  events.push_back("Bell");
  output += '\a';
}

void RecordingConsole::WriteRaw(std::string_view bytes) {
  events.push_back("Raw " + std::string(bytes));
  output += bytes;
}

}  // namespace kelpod
