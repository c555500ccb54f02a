/*
 * Gives the checker kelpod's own view of names, lines and settings. The free functions pass
 * straight on to kelpod's line and text routines; KelpodView keeps one host and one file table,
 * which its methods share. A RunError thrown by the host or the table is caught here: it becomes a
 * failure number or an empty result. Read and ReadConfiguration close the table's files before
 * they return, so the fixed file numbers are free for the next call.
 */
#include "kelpod_view.h"

#include "base/file_names.h"
#include "base/files.h"
#include "base/host.h"
#include "base/run_error.h"
#include "base/texts.h"
#include "base/untrapped_report.h"
#include "driver/startup.h"
#include "lookup/answer_lookup.h"
#include "lookup/headings.h"

namespace kelpod::check {

std::string FailureText(int number) { return UntrappedMessage(number); }

std::size_t EntryNoticeBytes() { return kNoticeFirstLine.size() + kNoticeSecondLine.size() + 6; }
std::size_t SectionListHeaderBytes() { return kSectionsHeader.size() + 2; }
std::size_t AppendixListHeaderBytes() { return kAppendixesHeader.size() + 2; }

std::string_view Trimmed(std::string_view line) { return TrimmedLine(line); }

std::string Upper(std::string_view text) { return UpperCase(text); }

LineClass Classify(std::string_view line) {
  // Leading spaces go first, so an indented heading gets the same class as one at the margin.
  std::string_view trimmed = TrimmedLine(line);
  // The first test that holds decides: a line is kSectionListOnly only once IsSectionStart has
  // refused it.
  if (IsSectionStart(trimmed)) return LineClass::kSectionStart;
  if (IsSectionListLine(trimmed)) return LineClass::kSectionListOnly;
  if (IsAppendixHeading(trimmed)) return LineClass::kAppendix;
  if (IsSubpartHeading(trimmed)) return LineClass::kSubpart;
  return LineClass::kBody;
}

std::string AppendixNumberOf(std::string_view line) { return AppendixNumber(line); }

bool UsableFirstLine(std::string_view line) { return CompareText(line, " ") > 0; }

struct KelpodView::Parts {
  std::unique_ptr<HostFiles> host = NewPosixFiles();
  // Built from *host, so it must stay declared after it: members are made in this order and
  // destroyed in reverse.
  FileTable files{*host};
};

KelpodView::KelpodView() : parts_(std::make_unique<Parts>()) {}
// Defined here, where Parts is complete; the unique_ptr could not delete it from the header.
KelpodView::~KelpodView() = default;

NameRules KelpodView::Rules(std::string_view name) {
  NameRules result;
  try {
    FileName rules = ApplyFileNameRules(name, parts_->host->WorkingDirectory());
    result.rewritten = rules.rewritten;
    result.name_part = rules.name_part;
    result.base = rules.path.base;
    result.parts = rules.path.parts;
    result.has_wildcard = rules.has_wildcard;
  } catch (const RunError& e) {
    // The rules threw before a field was set, so the rest of the result is still empty.
    result.failure = e.number();
  }
  return result;
}

std::string KelpodView::FindFile(std::string_view name) {
  try {
    return parts_->files.FindFile(name);
  } catch (const RunError&) {
    return {};
  }
}

ReadFile KelpodView::Read(std::string_view name) {
  ReadFile result;
  constexpr int kNumber = 2;
  bool opened = false;
  try {
    parts_->files.OpenFile(name, kNumber, FileMode::ForInput);
    opened = true;
    Text line;
    while (!parts_->files.AtEndOfFile(kNumber)) {
      parts_->files.ReadLine(kNumber, line);
      result.lines.push_back(line);
    }
  } catch (const RunError& e) {
    result.failure = e.number();
    // Lines read before the failure are kept: after three good lines this is 4. When the open
    // itself fails it is 1.
    result.failed_line = result.lines.size() + 1;
  }
  parts_->files.CloseAllFiles();
  if (!opened) return result;
  // The bytes themselves, for what the lines no longer show (line ends).
  HostFiles& host = *parts_->host;
  int handle = -1;
  try {
    FileName rules = ApplyFileNameRules(name, host.WorkingDirectory());
    handle = host.OpenForReading(rules.path);
    result.bytes.resize(static_cast<std::size_t>(host.Size(handle)));
    std::size_t got = 0;
    while (got < result.bytes.size()) {
      std::size_t n = host.ReadAt(handle, static_cast<std::int64_t>(got),
                                  result.bytes.data() + got, result.bytes.size() - got);
      // A read may give fewer bytes than asked, hence the loop; none at all ends it, or a file
      // that shrank since Size would hold it here for good.
      if (n == 0) break;
      got += n;
    }
    result.bytes.resize(got);
  } catch (const RunError&) {
  }
  // Still -1 when the rules or the open threw, and then there is nothing to close.
  if (handle >= 0) host.Close(handle);
  return result;
}

Configuration KelpodView::ReadConfiguration() {
  // As start-up reads it: the first two lines that are not empty, upper
  // case, without spaces at either end.
  Configuration config;
  constexpr int kNumber = 1;
  std::size_t line_number = 0;
  auto next_value = [&](std::size_t& at) {
    // The one counter runs on through both calls, so the second value's line is also counted from
    // the top of the file.
    Text value = NextSetting(parts_->files, kNumber, &line_number);
    at = line_number;
    return value;
  };
  try {
    parts_->files.OpenFile("KELPOD.CFG", kNumber, FileMode::ForInput);
    config.directory = next_value(config.directory_line);
    // If this one fails, the directory and its line are already stored and stay beside the failure
    // number.
    config.file_name = next_value(config.file_name_line);
  } catch (const RunError& e) {
    config.failure = e.number();
  }
  parts_->files.CloseAllFiles();
  return config;
}

}  // namespace kelpod::check
