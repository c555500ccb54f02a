// The checks of a file's bytes, for what its lines no longer show: line
// ends, Ctrl-Z, NUL, characters outside ASCII, FBB's variables; and the date
// a file gives for its text.

#include <cstdio>

#include "checker.h"

namespace kelpod::check {

namespace {

// Whether anything but line ends, spaces and more Ctrl-Zs stands there.
bool HoldsText(std::string_view bytes) {
  // Length 5 takes in the literal's closing NUL, so NUL padding after a Ctrl-Z counts as no text
  // either.
  return bytes.find_first_not_of(std::string_view("\r\n \x1a", 5)) != std::string_view::npos;
}

// Counts the bytes of one kind and keeps the line of the first.
struct Tally {
  std::size_t count = 0, first = 0;
  // The line is stored only while the count is still 0, so later calls raise the count and leave
  // first alone.
  void Note(std::size_t line) {
    if (count++ == 0) first = line;
  }
};

}  // namespace

// Makes one pass over the bytes before the first Ctrl-Z, tallying each kind, and reports a kind
// once, at its first line. The findings therefore come out by kind, not by line.
void CheckBytes(std::string_view file, std::string_view bytes, Findings& findings) {
  std::size_t end = bytes.find('\x1a');
  // A Ctrl-Z as the very last byte is an ordinary end mark and passes; text after it makes a
  // fault, mere filler a warning.
  if (end != std::string_view::npos && end + 1 < bytes.size()) {
    std::size_t at_line = 1;
    for (std::size_t i = 0; i < end; ++i) at_line += bytes[i] == '\n';
    std::string_view rest = bytes.substr(end + 1);
    if (HoldsText(rest)) {
      findings.Fault(Code::kCtrlZ, file, at_line,
                     "a Ctrl-Z: kelpod reads nothing after it, so whatever it sends from here on "
                     "stops short and the " + Thousands(rest.size()) + " bytes after it are lost; "
                     "remove it");
    } else {
      findings.Warn(Code::kCtrlZ, file, at_line,
                    "a Ctrl-Z: kelpod reads nothing after it (" + Thousands(rest.size()) +
                        " bytes of line ends); remove it");
    }
  }
  // Has to come after the test above, which needs npos to tell a missing Ctrl-Z from one found.
  if (end == std::string_view::npos) end = bytes.size();
  std::size_t line = 1;
  Tally lone_lf, lone_cr, nul, high, variables;
  unsigned first_high_byte = 0;
  for (std::size_t i = 0; i < end; ++i) {
    char c = bytes[i];
    if (c == '\n') {
      if (i == 0 || bytes[i - 1] != '\r') lone_lf.Note(line);
      ++line;
    } else if (c == '\r') {
      // A carriage return right before the Ctrl-Z has no line feed within the bytes read, so it
      // counts as lone.
      if (i + 1 >= end || bytes[i + 1] != '\n') lone_cr.Note(line);
    } else if (c == '\0') {
      nul.Note(line);
    } else if (static_cast<unsigned char>(c) >= 128) {
      // Must run before Note, which ends the count of 0 that marks the first such byte.
      if (high.count == 0) first_high_byte = static_cast<unsigned char>(c);
      high.Note(line);
    } else if (c == '$' || c == '%') {
      variables.Note(line);
    }
  }
  if (lone_lf.count > 0) {
    findings.Fault(Code::kLoneLineFeed, file, lone_lf.first,
                   "the line ends with a line feed alone (" + Thousands(lone_lf.count) +
                       " lines do): kelpod ends a line only at a carriage return, so it "
                       "reads them as one; convert the file with sed -i 's/\\r*$/\\r/' " + std::string(file));
  }
  if (lone_cr.count > 0) {
    findings.Warn(Code::kLoneCarriageReturn, file, lone_cr.first,
                  "a carriage return without a line feed (" + Thousands(lone_cr.count) +
                      "): kelpod ends a line there, an editor may not; end every line with "
                      "CR LF");
  }
  if (nul.count > 0) {
    findings.Warn(Code::kNul, file, nul.first, Thousands(nul.count) + " NUL bytes: kelpod drops them; remove them");
  }
  if (high.count > 0) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", first_high_byte);
    findings.Warn(Code::kNotAscii, file, high.first,
                  Thousands(high.count) + " bytes outside plain ASCII (the first, " + hex +
                      ", here): users' terminals may show them wrongly; write plain ASCII");
  }
  if (variables.count > 0) {
    findings.Warn(Code::kFbbVariables, file, variables.first,
                  "a \"$\" or \"%\" (" + Thousands(variables.count) +
                      " in the file): FBB reads $x and %x in a program's output as its own "
                      "variables; kelpod-fbb doubles them, any other way through FBB must too");
  }
}

std::optional<std::string> TextDate(const std::vector<std::string>& lines) {
  // "Part 97 as of 2026-11-05"
  constexpr std::string_view kMark = " as of ";
  for (const std::string& line : lines) {
    // Tries each mark in the line, since an earlier one may lack "Part " before it or a date after
    // it.
    for (std::size_t at = line.find(kMark); at != std::string::npos; at = line.find(kMark, at + 1)) {
      std::size_t part = line.rfind("Part ", at);
      if (part == std::string::npos) continue;
      std::string date = line.substr(at + kMark.size(), 10);
      // Only length and dashes are tested: "2026-11-05" has them at 4 and 7.
      if (date.size() == 10 && date[4] == '-' && date[7] == '-') return date;
    }
  }
  return std::nullopt;
}

}  // namespace kelpod::check
