#include "driver/startup.h"

#include "driver/endings.h"
#include "driver/replies.h"
#include "driver/request.h"

namespace kelpod {

namespace {

// One value of KELPOD.CFG: the next line that is not empty, upper case,
// without spaces at either end. A line of spaces only is not empty: it gives
// the empty value. Raises 62 when the file ends first.
Text NextSetting(FileTable& files) {
  Text line;
  do {
    files.ReadLine(1, line);
  } while (line.empty());
  return TrimLeadingSpaces(TrimTrailingSpaces(UpperCase(line)));
}

}  // namespace

Text MakeBannerLine() { return JoinText(kServerName, " by the Kelpod project"); }

std::optional<int> StartUp(RunState& run, int argc, const char* const* argv) {
  // A cursor read on row 24 is put back on row 25.
  int column = run.console.CursorColumn();
  int row = run.console.CursorRow();
  if (row == 24) row = 25;
  run.SavedCursor = CursorPlace{row, column};

  run.LineBreak = JoinText(CharText(13), CharText(10));

  run.RequestLine = ReadCommandTail(HostCommandTail(argc, argv));
  RequestScan scan(run.RequestLine);
  run.ReplyFileName = scan.NamePhase();
  DeleteStaleReply(run);
  if (!scan.CommandPhase(run.CommandWord, run.CommandArgument)) {
    return SilentExit(run);
  }

  run.BannerLine = MakeBannerLine();
  run.LastFileOpened = "KELPOD.CFG";

  if (run.files.FindFile("KELPOD.CFG").empty()) {
    run.console.Beep();
    run.console.ShowLine(kSetupMessage);
    return 0;
  }
  run.files.OpenFile("KELPOD.CFG", 1, FileMode::ForInput);
  run.DatabaseDirectory = NextSetting(run.files);
  run.DatabaseFileName = NextSetting(run.files);
  run.files.CloseFiles({1});
  return std::nullopt;
}

}  // namespace kelpod
