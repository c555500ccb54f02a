#pragma once

// What the fault, load and hostile-name tests share: a small working
// directory, and the exact bytes of the screen report, the untrapped report
// and a log record.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kelpod::proof {

inline const std::string kProgram = KELPOD_BINARY;

inline const std::string kBanner = "Kelpod V2.13A, Real time server by the Kelpod project";
inline const std::string kRecordEnd(66, '-');

// Each line followed by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The screen report of a trapped failure, then the bell of the error log;
// standard output is no screen here, so clearing and placing show nothing.
inline std::string ScreenReport(int number, const std::string& message) {
  return "Execution Error # " + std::to_string(number) + "  " + message + "\r\n\a";
}

// The report of a failure that no trap takes.
inline std::string UntrappedReport(const std::string& message) {
  return "\r\n" + message +
         " in line No line number in module KELPOD   at address 0000:0000\r\n";
}

// One record of ERROR.LOG.
inline std::string LogRecord(int number, const std::string& last_file) {
  return Lines({"*** Kelpod *** Execution error # " + std::to_string(number), "", "",
                "Last file opened " + last_file, kRecordEnd});
}

// The small regulation text, help and trailer of the working directory that
// the tests set up.
inline const std::string kConfig = "P97/\r\nPART97.TXT\r\n";
inline const std::string kRules = Lines({
    "SUBPART A--GENERAL PROVISIONS",
    "97.1 Basis and purpose.",
    "The rules and regulations in this part are designed",
    "97.3 Definitions.",
    "(a) The definitions of terms used in part 97 are:",
    "APPENDIX 1 TO PART 97--PLACES WHERE THE AMATEUR SERVICE IS REGULATED BY THE FCC",
    "Body of appendix 1.",
});
inline const std::string kHelp = Lines({"Send 97 ? for this text.", "Send 97 *97.119 for a section."});
inline const std::string kTrailer = Lines({"73 de the sysop"});
inline const std::string kSections = Lines({"97.1 Basis and purpose.", "97.3 Definitions."});

// The working directory: KELPOD.CFG and P97/ with the regulation text, the
// section list, the help text and the trailer.
inline void PutWorkingDirectory(const ScratchTree& tree, const std::string& at = "") {
  tree.Put(at + "KELPOD.CFG", kConfig);
  tree.Put(at + "P97/PART97.TXT", kRules);
  tree.Put(at + "P97/KELPOD.SEC", kSections);
  tree.Put(at + "P97/KELPOD.REP", kHelp);
  tree.Put(at + "P97/KELPOD.TRL", kTrailer);
}

// The reply to "*97.1" from that directory.
inline std::string SectionOneReply() {
  return Lines({"The following information may have been updated recently, to be sure",
                "You may wish to check official FCC records", "", "97.1 Basis and purpose.",
                "The rules and regulations in this part are designed", ""}) +
         kTrailer + Lines({kBanner});
}

// Bytes compared in a way that keeps a failure short: long texts are shown
// only around the first difference.
inline std::string Shown(const std::optional<std::string>& bytes, std::size_t at) {
  if (!bytes) return "(none)";
  std::size_t from = at > 40 ? at - 40 : 0;
  std::string part = bytes->substr(from, 120);
  std::string shown;
  for (char c : part) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (static_cast<unsigned char>(c) < 32) shown += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else shown += c;
  }
  return std::to_string(bytes->size()) + " bytes, from byte " + std::to_string(from) + ": \"" + shown + "\"";
}

inline testing::AssertionResult SameBytes(const std::optional<std::string>& got,
                                          const std::optional<std::string>& want) {
  if (got == want) return testing::AssertionSuccess();
  std::size_t at = 0;
  if (got && want) {
    while (at < got->size() && at < want->size() && (*got)[at] == (*want)[at]) ++at;
  }
  return testing::AssertionFailure() << "\n  got  " << Shown(got, at) << "\n  want " << Shown(want, at);
}

// The files of a snapshot whose bytes differ between `before` and `after`,
// or that only one of them holds.
inline std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : after) {
    if (!before.count(name)) changed.push_back(name);
  }
  return changed;
}

}  // namespace kelpod::proof
