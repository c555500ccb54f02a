#pragma once

// The sysop's files as kelpod reads them: KELPOD.CFG names the directory and
// the regulation text, and every line is read by kelpod's own file table,
// with its line rules (a carriage return ends a line, a lone line feed never
// does, a NUL is dropped, Ctrl-Z ends the data). This file is the only one
// of the adapters' requests that reads a file.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelpod {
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

  // How many lines of the sysop's trailer kelpod copies into a reply: 0
  // when there is none. Nothing when the files cannot be read.
  std::optional<std::size_t> TrailerLines();

 private:
  HostFiles& host_;
};

// The one line the user gets when the text cannot be read.
inline constexpr char kTextUnavailable[] = "Sorry, the Part 97 text cannot be read just now";

}  // namespace kelpod::requests
