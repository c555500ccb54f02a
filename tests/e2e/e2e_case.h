#pragma once

// One end-to-end case: the files of a fresh working directory, the request
// line's words, and what the run must leave behind. Every file that a case
// does not name must be left exactly as it was put, and no file may appear.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_binary.h"

namespace kelpod::e2e {

inline const std::string kBanner =
    "Kelpod V2.13A, Real time server by the Kelpod project";

// The usual configuration: the sysop's files in P97/, the rules in PART97.TXT.
inline const std::string kConfig = "P97/\r\nPART97.TXT\r\n";

// Stands for the failure's place (XXXX:XXXX) in an expected output.
inline const std::string kPlace = "\x01PLACE\x01";
// Stands for the information notice as a reply file's expected content.
inline const std::string kNotice = "\x01NOTICE\x01";

// Each line followed by CR LF.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The screen report of a trapped failure, then the error log's bell.
inline std::string TrapOut(int number, std::string_view message) {
  return "Execution Error # " + std::to_string(number) + "  " +
         std::string(message) + "\r\n\a";
}

// The report of a failure that no trap takes.
inline std::string UntrappedOut(std::string_view message) {
  return "\r\n" + std::string(message) +
         " in line No line number in module KELPOD   at address " + kPlace +
         "\r\n";
}

inline std::string LogRecord(int number, std::string_view last_file) {
  std::string record = "*** Kelpod *** Execution error # " +
                       std::to_string(number) + "\r\n\r\n\r\n";
  if (!last_file.empty()) record += "Last file opened " + std::string(last_file) + "\r\n";
  return record + std::string(66, '-') + "\r\n";
}

// The files, with some added or replaced.
inline std::map<std::string, std::string> With(
    std::map<std::string, std::string> files,
    const std::map<std::string, std::string>& more) {
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

// The files, one left out.
inline std::map<std::string, std::string> Without(
    std::map<std::string, std::string> files, const std::string& name) {
  files.erase(name);
  return files;
}

struct Case {
  std::string name = {};
  std::map<std::string, std::string> files = {};  // put before the run
  std::vector<std::string> read_only = {};        // of those, made read-only
  std::vector<std::string> args = {};             // the request line's words
  std::string out = {};                           // standard output
  int status = 0;
  // Files the run leaves other than as put: bytes, or nothing when the file
  // must be gone. Every file not named here must be as before.
  std::map<std::string, std::optional<std::string>> after = {};
  RunLimits limits{};
  int runs = 1;
};

inline void ExpectOut(const std::string& want, const std::string& got) {
  std::size_t place = want.find(kPlace);
  if (place == std::string::npos) {
    EXPECT_EQ(want, got) << "standard output";
    return;
  }
  std::string before = want.substr(0, place);
  std::string after = want.substr(place + kPlace.size());
  bool fits = got.size() >= before.size() + after.size() &&
              got.compare(0, before.size(), before) == 0 &&
              got.compare(got.size() - after.size(), after.size(), after) == 0 &&
              std::regex_match(got.substr(before.size(),
                                          got.size() - before.size() - after.size()),
                               std::regex("[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}"));
  EXPECT_TRUE(fits) << "standard output: got\n"
                    << ::testing::PrintToString(got) << "\nwant\n"
                    << ::testing::PrintToString(want);
}

// Thirteen lines; those of fixed wording exactly, the tenth empty, the
// server's own lines (4, 5, 6, 8, 9) present and plain.
inline void ExpectNotice(const std::string& got) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = got.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(got.substr(at, end - at));
  }
  EXPECT_EQ(at, got.size()) << "text after the last line end";
  ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(got);
  const std::map<int, std::string> fixed = {
      {1, "Your sysop  has provided this Real Time text Server for the FCC"},
      {2, "regulations Part 97 for your enjoyment and use, please direct any "},
      {3, "suggestions to him or her, Or contact:"},
      {7, "Provided at no cost to the Amateur Radio Community"},
      {10, ""},
      {11, "The contents of this database are provided by the local sysop"},
      {12, "and no claim is made for it's accuracy at this time "},
      {13, "For operating instructions use the command 97 ?"},
  };
  for (int number = 1; number <= 13; ++number) {
    const std::string& line = lines[static_cast<std::size_t>(number - 1)];
    auto it = fixed.find(number);
    if (it != fixed.end()) {
      EXPECT_EQ(line, it->second) << "notice line " << number;
    } else {
      EXPECT_FALSE(line.empty()) << "notice line " << number;
      EXPECT_EQ(line.find_first_of("\r\n\x1a"), std::string::npos);
    }
  }
}

inline void ExpectFile(const std::string& name, const std::string& want,
                       const std::optional<std::string>& got) {
  if (!got) {
    ADD_FAILURE() << name << " is missing";
  } else if (want == kNotice) {
    SCOPED_TRACE(name);
    ExpectNotice(*got);
  } else {
    EXPECT_EQ(want, *got) << name;
  }
}

inline void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  ScratchTree tree;
  for (const auto& [name, bytes] : c.files) tree.Put(name, bytes);
  for (const std::string& name : c.read_only) tree.MakeReadOnly(name);
  std::map<std::string, std::string> want_tree = tree.Snapshot();

  RunResult result;
  for (int run = 0; run < c.runs; ++run) {
    result = RunIn(KELPOD_BINARY, tree.path(), c.args, c.limits);
  }
  ExpectOut(c.out, result.out);
  EXPECT_EQ(c.status, result.status) << "exit status";

  std::map<std::string, std::string> got_tree = tree.Snapshot();
  for (const auto& [name, want] : c.after) {
    auto got = got_tree.find(name);
    if (!want) {
      EXPECT_EQ(got, got_tree.end()) << name << " should be gone";
    } else {
      ExpectFile(name, *want,
                 got == got_tree.end() ? std::nullopt
                                       : std::optional<std::string>(got->second));
    }
    want_tree.erase(name);
    if (got != got_tree.end()) got_tree.erase(got);
  }
  // Everything else as it was put.
  for (const auto& [name, bytes] : want_tree) {
    auto got = got_tree.find(name);
    if (got == got_tree.end()) {
      ADD_FAILURE() << name << " disappeared";
    } else if (got->second != bytes) {
      ADD_FAILURE() << name << " changed";
    }
  }
  for (const auto& entry : got_tree) {
    if (!want_tree.count(entry.first)) ADD_FAILURE() << entry.first << " appeared";
  }
}

}  // namespace kelpod::e2e
