#pragma once

// The start of every run, up to the moment the request is dispatched.

#include <cstddef>
#include <optional>

#include "base/run_state.h"

namespace kelpod {

// The first part of the identification line; a credit follows it.
inline constexpr char kServerName[] = "Kelpod V2.13A, Real time server";

// The console line shown when KELPOD.CFG is missing (it ends with a space).
inline constexpr char kSetupMessage[] =
    "*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ? ";

// The identification line that ends the help and look-up replies.
Text MakeBannerLine();

// One value of KELPOD.CFG, open as file `number`: the next line that is not
// empty, upper case, without spaces at either end. A line of spaces only is
// not empty: it gives the empty value. Counts the lines read into
// `lines_read` when given. Raises 62 when the file ends first.
Text NextSetting(FileTable& files, int number, std::size_t* lines_read = nullptr);

// Saves the cursor, sets LineBreak, parses the request (with the stale
// reply step between its two phases), builds BannerLine, sets
// LastFileOpened and reads KELPOD.CFG.
// Returns the exit status when the run ends here: the silent exit for a
// request without its markers, the missing-configuration end. Returns
// nothing when the request is ready for dispatch, with no file open.
// Raises, untrapped: 5 for a command tail past 32,767 bytes, 6 or 13 from
// the command word's value, the stale reply step's failures (64, 68, 75),
// 62 when KELPOD.CFG ends before its second value, and the failures of
// opening KELPOD.CFG.
std::optional<int> StartUp(RunState& run, int argc, const char* const* argv);

}  // namespace kelpod
