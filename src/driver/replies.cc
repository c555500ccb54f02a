#include "driver/replies.h"

namespace kelpod {

namespace {

// Lines 4, 5, 6, 8 and 9 are this server's own: the maker's addresses for
// the two halves of the year, the maker, the network it was made for, and
// the BBS program it works with.
constexpr const char* kInformationNotice[] = {
    "Your sysop  has provided this Real Time text Server for the FCC",
    "regulations Part 97 for your enjoyment and use, please direct any ",
    "suggestions to him or her, Or contact:",
    "  Oct-May: N0CALL @ N0CALL.#NOCAL.CA.USA.NOAM  tel (555) 555-0100",
    "  Jun-Sep: N0CALL @ N1CALL.#NOCAL.CA.USA.NOAM  tel (555) 555-0199",
    "Kelpod Part 97 text server, written by the Kelpod project",
    "Provided at no cost to the Amateur Radio Community",
    "Developed for the Example Valley Packet Radio Network",
    "Works with LinFBB, by the FBB developers, and BBSes like it",
    "",
    "The contents of this database are provided by the local sysop",
    "and no claim is made for it's accuracy at this time ",
    "For operating instructions use the command 97 ?",
};

bool HoldsDirectoryPart(std::string_view name) {
  return name.find_first_of(":\\/") != std::string_view::npos;
}

}  // namespace

void DeleteStaleReply(RunState& run) {
  if (HoldsDirectoryPart(run.ReplyFileName)) throw RunError(kBadFileName);
  if (!run.files.FindFile(run.ReplyFileName).empty()) {
    run.files.DeleteFile(run.ReplyFileName);
  }
}

void WriteInformationNotice(RunState& run) {
  run.files.OpenFile(run.ReplyFileName, 2, FileMode::ForOutput);
  for (const char* line : kInformationNotice) run.files.WriteLine(2, line);
  run.files.CloseAllFiles();
}

void WriteWhatReply(RunState& run) {
  run.files.CloseAllFiles();
  run.files.OpenFile(run.ReplyFileName, 1, FileMode::ForOutput);
  run.files.WriteLine(1, "*** What?");
  run.files.WriteLine(1, "97 ? for help");
  run.files.CloseAllFiles();
}

}  // namespace kelpod
