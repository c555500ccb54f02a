#pragma once

// What the real host does beyond the seam's two interfaces (whose makers,
// NewPosixFiles and NewPosixConsole, the seam declares).

#include <optional>
#include <string_view>

#include "base/host.h"

namespace kelpod {

// The process-wide set-up of a run, once, before anything else: a full
// disk and a reader gone away are failures, not signals that end the
// program; standard input, output and error that the starter left closed
// are taken by /dev/null, so that no file of the run gets their numbers;
// the heap grows in large steps.
void PreparePosixProcess();

// The place in a terminal's cursor position report (ESC [ row ; column R,
// the last one in `answer`), nothing when `answer` holds none.
std::optional<CursorPlace> CursorReportPlace(std::string_view answer);

}  // namespace kelpod
