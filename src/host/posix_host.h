#pragma once

// The real host: a POSIX file system and a terminal (or whatever standard
// output is).
//
// How the program's DOS-shaped world lies on this machine:
//  - drive C is the root; a name without a leading separator stands in the
//    working directory, whose own path is taken as it is;
//  - each part below that is looked up in its directory without regard to
//    letter case, an entry that matches exactly winning, else the least of
//    those that match in byte order (host/names.h); a created file gets
//    the upper-case name the rules wrote;
//  - a regular file (a link to one followed) is an ordinary file; one whose
//    owner-write bit is clear is read-only, whoever runs the program;
//  - a POSIX record lock that another process holds on a file is the
//    "locked by another program" of the rules (host/locks.h).
//
// A name goes in, a file comes out: the host resolves names to paths and
// holds no descriptor between its calls but those of the open files.
//
// Its parts, one concern to a file: names.cc (where a name lies on disk),
// posix_files.cc (opening, reading, writing, removing), locks.cc,
// posix_console.cc (the console and the cursor query) and process.cc (the
// set-up of a run). What it does beyond the seam's two interfaces (whose
// makers, NewPosixFiles and NewPosixConsole, the seam declares):

#include <optional>
#include <string_view>

#include "base/host.h"

namespace kelpod {

// The process-wide set-up of a run, once, just after the guard of the
// standard descriptors (host/process.h): a full disk and a reader gone away
// are failures, not signals that end the program; the heap grows in large
// steps.
void PreparePosixProcess();

// The place in a terminal's cursor position report (ESC [ row ; column R,
// the last one in `answer`), nothing when `answer` holds none.
std::optional<CursorPlace> CursorReportPlace(std::string_view answer);

}  // namespace kelpod
