/*
 * Fills the run state that dispatch reads: cursor, request, banner and the two settings. The
 * optional it returns steers RunProgram, where a value ends the run and none lets dispatch follow.
 */
#include "driver/startup.h"

#include "driver/endings.h"
#include "driver/replies.h"
#include "driver/request.h"

namespace kelpod {

Text NextSetting(FileTable& files, int number, std::size_t* lines_read) {
  Text line;
  do {
    // A file that runs out makes ReadLine raise 62, which is what ends the loop when no setting is
    // left.
    files.ReadLine(number, line);
    if (lines_read) ++*lines_read;
  } while (line.empty());
  return TrimLeadingSpaces(TrimTrailingSpaces(UpperCase(line)));
}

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
  // Needs the name from NamePhase, and comes before CommandPhase so that a request dropped there
  // leaves no earlier reply behind.
  DeleteStaleReply(run);
  if (!scan.CommandPhase(run.CommandWord, run.CommandArgument)) {
    return SilentExit(run);
  }

  run.BannerLine = MakeBannerLine();
  run.LastFileOpened = "KELPOD.CFG";

  if (run.files.FindFile("KELPOD.CFG").empty()) {
    run.console.Beep();
    run.console.ShowLine(kSetupMessage);
    // This 0 is an exit status and fills the optional, so dispatch does not follow.
    return 0;
  }
  run.files.OpenFile("KELPOD.CFG", 1, FileMode::ForInput);
  run.DatabaseDirectory = NextSetting(run.files, 1);
  run.DatabaseFileName = NextSetting(run.files, 1);
  run.files.CloseFiles({1});
  return std::nullopt;
}

}  // namespace kelpod
