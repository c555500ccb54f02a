#pragma once

// The fixed replies, and the step that clears away an earlier run's reply.

#include <string_view>

#include "base/run_state.h"

namespace kelpod {

// The information notice. Lines 4, 5, 6, 8 and 9 are this server's own: the
// maker's addresses for the two halves of the year, the maker, the network
// it was made for, and the BBS program it works with.
inline constexpr std::string_view kInformationNotice[] = {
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

// The "What?" reply.
inline constexpr std::string_view kWhatReply[] = {"*** What?", "97 ? for help"};

// Removes a reply file of an earlier run named ReplyFileName, taken
// literally. Raises 64 for a name with a drive or directory part (a user
// name never reaches a file outside the working directory) or one that
// breaks the file name rules, 68 for a missing drive, 75 when the old reply
// is read-only (it then stays).
void DeleteStaleReply(RunState& run);

// Writes the thirteen lines of kInformationNotice into ReplyFileName,
// as file 2, and closes every file.
void WriteInformationNotice(RunState& run);

// Writes kWhatReply into ReplyFileName, as file 1, and
// closes every file.
void WriteWhatReply(RunState& run);

}  // namespace kelpod
