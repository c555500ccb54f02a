#pragma once

// A working directory as kelpod sees it: its name rules, its existence test,
// its reading of lines and of KELPOD.CFG, and the classes of a regulation
// text's lines. This is the one place where the checker (and the importer,
// which checks its own output) use kelpod's own code; everything else in
// the tools works on what this gives.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpod::check {

// The text of a failure number as kelpod reports it ("Path not found").
std::string FailureText(int number);

// The limit of every text kelpod gathers: a longer one fails with
// "Illegal function call".
inline constexpr std::size_t kTextLimit = 32767;

// The two lines a section or appendix reply begins with, and the headers of
// the two lists built from the text, each with its line end.
std::size_t EntryNoticeBytes();
std::size_t SectionListHeaderBytes();
std::size_t AppendixListHeaderBytes();

enum class LineClass {
  kBody,
  kSectionStart,    // begins with "97." after spaces: ends an entry
  kSectionListOnly, // begins with "97" but not "97.": listed by "S" only
  kSubpart,         // begins with "SUBPART" in any case
  kAppendix,        // begins with "APPENDIX" in any case: ends an entry
};
LineClass Classify(std::string_view line);
// The line without its leading spaces.
std::string_view Trimmed(std::string_view line);
// The text with a to z upper-cased, as kelpod upper-cases.
std::string Upper(std::string_view text);
// The appendix number kelpod reads from a heading: the first run of digits.
std::string AppendixNumberOf(std::string_view line);
// Whether a section list's first line lets "S" send the list: it must
// compare greater than one space.
bool UsableFirstLine(std::string_view line);

struct NameRules {
  std::optional<int> failure;  // the failure number when the rules refuse
  std::string rewritten;       // the name as the rules wrote it
  std::string name_part;       // what the existence test yields
  std::string base;            // host directory the parts stand in
  std::vector<std::string> parts;
  bool has_wildcard = false;
};

struct ReadFile {
  std::vector<std::string> lines;  // as ReadLine gives them, in order
  std::string bytes;               // the file as it is on disk
  // A failure while reading, and the line it came at (counted from 1).
  std::optional<int> failure;
  std::size_t failed_line = 0;
};

struct Configuration {
  std::optional<int> failure;  // 62 when the file ends before the second value
  std::string directory;       // DatabaseDirectory
  std::string file_name;       // DatabaseFileName
  std::size_t directory_line = 0, file_name_line = 0;  // counted from 1
};

// The process's working directory, read as kelpod reads it.
class KelpodView {
 public:
  KelpodView();
  ~KelpodView();

  NameRules Rules(std::string_view name);
  // The existence test: the name part of the ordinary file, or empty (also
  // when the rules refuse the name).
  std::string FindFile(std::string_view name);
  // Reads a file line by line as kelpod does, and its bytes. A failure to
  // open it is in `failure` with no lines.
  ReadFile Read(std::string_view name);
  // The two values of KELPOD.CFG, which must exist.
  Configuration ReadConfiguration();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kelpod::check
