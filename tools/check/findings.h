#pragma once

// What a check found: a fault (kelpod fails or answers wrongly) or a
// warning (users may see something wrong), at a file and line, with its
// code and its words, "what is wrong, and what to do". Programs that act
// on a finding test its code; its words are for the sysop.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpod::check {

enum class Severity { kFault, kWarning };

// One code for each kind of finding.
enum class Code {
  // KELPOD.CFG and the names it gives.
  kConfigurationMissing,
  kConfigurationOneValue,
  kConfigurationUnreadable,
  kDirectoryWithoutSeparator,
  kDirectoryPartName,
  kDirectoryName,
  kDirectoryMissing,
  kDirectoryClosed,
  kRulesNameWithDirectory,
  kRulesName,
  kRulesMissing,
  // Any file kelpod reads.
  kNotAFile,
  kUnreadable,
  kReadFails,
  kCtrlZ,
  kLoneLineFeed,
  kLoneCarriageReturn,
  kNul,
  kNotAscii,
  kFbbVariables,
  // The regulation text.
  kTextEmpty,
  kXml,
  kWideLines,
  kTabbedHeading,
  kNotAHeading,
  kSecondHeading,
  kOutOfOrder,
  kSmallLetterTitle,
  kListedBodyLine,
  kSubpartBodyLine,
  kMisspeltSubpart,
  kAppendixNotAHeading,
  kSecondAppendix,
  kEntryTooLong,
  kSectionListTooLong,
  kAppendixListTooLong,
  kNoSectionHeading,
  // The section list file.
  kListFirstLine,
  kListTooLong,
  kListedNotInText,
  kNotListed,
  // The help text and the trailer.
  kHelpMissing,
  kTrailerMissing,
  kTrailerNotWritable,
  kTrailerNotCreatable,
  kDatesDiffer,
  // The working directory and what kelpod writes there.
  kRepliesNotCreatable,
  kLogNotWritable,
  kLogNotAFile,
  kReplyNotRemovable,
  kOthersMayWrite,
  kManyFiles,
};

struct Finding {
  std::string file;      // as the sysop names it from the working directory
  std::size_t line = 0;  // counted from 1; 0 for the file as a whole
  Severity severity = Severity::kFault;
  Code code = Code::kNotAFile;
  std::string text;
};

class Findings {
 public:
  void Fault(Code code, std::string_view file, std::size_t line, std::string text);
  void Warn(Code code, std::string_view file, std::size_t line, std::string text);
  void Add(Severity severity, Code code, std::string_view file, std::size_t line, std::string text);
  const std::vector<Finding>& all() const { return all_; }
  std::size_t faults() const;
  std::size_t warnings() const;

 private:
  std::vector<Finding> all_;
};

// "FILE:LINE: TEXT", "FILE: TEXT" for a whole file; warnings say so.
std::string Format(const Finding& finding);

// The words of findings: a text in double quotes, a count with commas.
std::string Quoted(std::string_view text);
std::string Thousands(std::size_t n);

// Reports the first few findings of a kind one by one and the rest as a
// count ("12 more lines over 79 columns").
class Alike {
 public:
  Alike(Findings& findings, Severity severity, Code code, std::string_view file)
      : findings_(findings), severity_(severity), code_(code), file_(file) {}
  void Add(std::size_t line, std::string text);
  void Finish(std::string_view what);

 private:
  Findings& findings_;
  Severity severity_;
  Code code_;
  std::string file_;
  std::size_t count_ = 0;
};

}  // namespace kelpod::check
