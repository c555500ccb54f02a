/*
 * Removes an old reply and writes the two fixed ones, closing the files after the last line so
 * that a write failure shows up before the run's ending.
 */
#include "driver/replies.h"

namespace kelpod {

namespace {

bool HoldsDirectoryPart(std::string_view name) {
  return name.find_first_of(":\\/") != std::string_view::npos;
}

}  // namespace

void DeleteStaleReply(RunState& run) {
  // The name comes from the request line, so "A/B.OUT" raises 64 before any file is looked for.
  if (HoldsDirectoryPart(run.ReplyFileName)) throw RunError(kBadFileName);
  if (!run.files.FindFile(run.ReplyFileName).empty()) {
    run.files.DeleteFile(run.ReplyFileName);
  }
}

void WriteInformationNotice(RunState& run) {
  run.files.OpenFile(run.ReplyFileName, 2, FileMode::ForOutput);
  for (std::string_view line : kInformationNotice) run.files.WriteLine(2, line);
  run.files.CloseAllFiles();
}

void WriteWhatReply(RunState& run) {
  run.files.CloseAllFiles();
  run.files.OpenFile(run.ReplyFileName, 1, FileMode::ForOutput);
  for (std::string_view line : kWhatReply) run.files.WriteLine(1, line);
  run.files.CloseAllFiles();
}

}  // namespace kelpod
