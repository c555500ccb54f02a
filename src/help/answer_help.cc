#include "help/answer_help.h"

namespace kelpod {

namespace {

// Copies every line of file 3 into the reply (file 2), then closes file 3.
void CopyIntoReply(FileTable& files) {
  Text line;
  while (!files.AtEndOfFile(3)) {
    files.ReadLine(3, line);
    files.WriteLine(2, line);
  }
  files.CloseFiles({3});
}

// What was written before stays in the reply file.
void ReopenReply(RunState& run) {
  run.files.CloseFiles({2});
  run.LastFileOpened = run.ReplyFileName;
  run.files.OpenFile(run.ReplyFileName, 2, FileMode::ForAppend);
}

// An appending open creates a missing trailer, empty; an existing one is
// left as it is.
void MakeSureTrailerExists(FileTable& files, const Text& path) {
  files.OpenFile(path, 3, FileMode::ForAppend);
  files.CloseFiles({3});
}

}  // namespace

void AnswerHelp(RunState& run) {
  FileTable& files = run.files;
  run.LastFileOpened = run.ReplyFileName;
  files.OpenFile(run.ReplyFileName, 2, FileMode::ForAppend);

  Text path = JoinText(run.DatabaseDirectory, "KELPOD.TRL");
  run.LastFileOpened = path;
  MakeSureTrailerExists(files, path);

  path = JoinText(run.DatabaseDirectory, "KELPOD.REP");
  run.LastFileOpened = path;
  if (files.FindFile(path).empty()) {
    ReopenReply(run);
    files.WriteLine(2, kHelpMissing);
    files.WriteLine(2, "");
    files.WriteLine(2, run.BannerLine);
    return;  // file 2 stays open; the caller closes it
  }
  files.OpenFile(run.LastFileOpened, 3, FileMode::ForInput);
  CopyIntoReply(files);

  ReopenReply(run);

  path = JoinText(run.DatabaseDirectory, "KELPOD.TRL");
  run.LastFileOpened = path;
  MakeSureTrailerExists(files, path);
  files.OpenFile(path, 3, FileMode::ForInput);
  CopyIntoReply(files);

  files.WriteLine(2, "");
  files.WriteLine(2, run.BannerLine);
  files.CloseFiles({2});
}

}  // namespace kelpod
