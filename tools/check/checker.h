#pragma once

// The checks of a working directory: each fault is reported as
// "file:line: what, and what to do" before a user meets it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings.h"

namespace kelpod::check {

// What a regulation text holds, for the summary.
struct TextFacts {
  std::size_t sections = 0, subparts = 0, appendixes = 0;
  std::size_t largest_answer = 0;  // bytes kelpod gathers for it
  std::string largest_entry;       // "97.3", "Appendix 1"
};

// The regulation text's lines, as kelpod reads them: headings, their order,
// the size of every answer, the width of the lines. `listed` says whether a
// section list file answers "S" instead of the text.
TextFacts CheckRegulationText(std::string_view file, const std::vector<std::string>& lines,
                              bool listed, Findings& findings);

// A section list file against the text it lists.
void CheckSectionList(std::string_view file, const std::vector<std::string>& list,
                      std::string_view text_file, const std::vector<std::string>& text,
                      Findings& findings);

// The bytes of a text file: line ends, Ctrl-Z, NUL, characters outside
// ASCII, and the "$" and "%" that FBB reads as its variables.
void CheckBytes(std::string_view file, std::string_view bytes, Findings& findings);

// The date a section list or trailer gives for its text ("Part 97 as of
// 2026-11-05"), or nothing.
std::optional<std::string> TextDate(const std::vector<std::string>& lines);

struct DirectoryReport {
  bool checked = false;    // false: it could not be checked (`why`)
  std::string why;
  std::optional<TextFacts> facts;
};

// Checks the working directory `dir` for the account `user` (the running
// one when empty). Changes the process's working directory to `dir`.
DirectoryReport CheckWorkingDirectory(const std::string& dir, const std::string& user,
                                      Findings& findings);

}  // namespace kelpod::check
