/*
 * Turns the gathered text, or its lack, into a finished reply file.
 */
#include "lookup/answer_lookup.h"

namespace kelpod {

void WriteLookupReply(RunState& run, const LookupWork& work) {
  FileTable& files = run.files;
  // The scan may leave file 2 open, the number the trailer is read under.
  files.CloseAllFiles();
  files.OpenFile(run.ReplyFileName, 1, FileMode::ForOutput);
  if (CompareText(work.ReplyText, " ") > 0) {
    // The body's own last line break and this line end together make the empty line that
    // CutEntryReply expects.
    files.WriteLine(1, work.ReplyText);
  } else {
    // An appendix retrieval (whose CommandWord became "AR") names no section.
    files.WriteLine(1, work.mode == LookupMode::kAppendixRetrieval
                           ? JoinText("Sorry can't find ", work.SearchKey)
                           : JoinText("Sorry can't find section ", work.SearchKey));
    files.WriteLine(1, "Please try Again");
  }
  WriteLookupEnd(run, 1);
  files.CloseAllFiles();
}

}  // namespace kelpod
