#pragma once

// The sysop's files as kelpod reads them: KELPOD.CFG names the directory and
// the regulation text, and every line is read by kelpod's own file table,
// with its line rules (a carriage return ends a line, a lone line feed never
// does, a NUL is dropped, Ctrl-Z ends the data). This file is the only one
// of the adapters' requests that reads a file.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpod {
class FileTable;
class HostFiles;
}

namespace kelpod::requests {

class RegulationText {
 public:
  // The files as the host at the working directory shows them.
  explicit RegulationText(HostFiles& host);

  // Calls `each` with every line of the regulation text, in order, until it
  // returns false. False when the text cannot be read: `why` then says so
  // in one line for the user.
  bool ForEachLine(const std::function<bool(std::string_view)>& each, std::string& why);

  // The same to the end of the text, with the lines that are read as the
  // file holds them handed to `plain` instead, a stretch of them at a time:
  // only the first line of a stretch may begin, after its leading spaces,
  // with one of `beginnings` (one or two, upper case; letters of a line
  // count in either case); every carriage return in a stretch ends a line,
  // a line feed right behind one goes with it, and a stretch holds no NUL
  // and no Ctrl-Z, so its lines are what `each` would have been given.
  // Stretches and lines come in the order of the text.
  bool ForEachLine(std::initializer_list<std::string_view> beginnings,
                   const std::function<void(std::string_view)>& plain,
                   const std::function<void(std::string_view)>& each, std::string& why);

  // The lines of the sysop's trailer that kelpod copies into a reply now:
  // none when there is no trailer. Nothing when the files cannot be read.
  std::optional<std::vector<std::string>> TrailerLines();

 private:
  // Opens the regulation text as KELPOD.CFG names it and has `read` read
  // it; false, with `why`, when it cannot be read.
  bool Read(const std::function<void(FileTable&, const std::string&)>& read, std::string& why);

  HostFiles& host_;
};

// The one line the user gets when the text cannot be read.
inline constexpr char kTextUnavailable[] = "Sorry, the Part 97 text cannot be read just now";

}  // namespace kelpod::requests
