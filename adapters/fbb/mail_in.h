#pragma once

// Messages for FBB to take in: its import file MAIL.IN, which it reads after
// each run of a server (and once a minute), then removes. Each message is
//   SP N0CALL @ W1BBS.#NE.USA.NOAM < P97
//   the title
//   the text, line by line
//   /EX
// While a file MAIL.LCK stands beside MAIL.IN, FBB leaves MAIL.IN alone;
// other programs that write MAIL.IN are to take the same lock.

#include <chrono>
#include <string>
#include <string_view>

namespace kelpod {

// FBB keeps 60 characters of a title; a longer one spills into the text.
inline constexpr std::size_t kTitleCap = 60;
// FBB reads its import file in pieces of 79 bytes, each taken as a line.
inline constexpr std::size_t kImportLineCap = 79;

// One message to `to` (at `route`, "" for this BBS) from `from`. The title
// is cut to what FBB keeps, its bytes other than plain text dropped. The
// text's lines (ended by CR LF, CR or LF, as FBB reads them) go in as they
// stand, except that FBB would take a line that begins with "/EX" for the
// message's end and one that begins with "/AB" for its abort: such a line
// goes in with a space in front. A line longer than kImportLineCap goes in
// as lines of that length, each guarded so (FBB would cut it there, and
// take each piece for a line). NUL and Ctrl-Z, which FBB would take for
// the end of a line or of the text, are dropped.
std::string MailMessage(std::string_view to, std::string_view route, std::string_view from,
                        std::string_view title, std::string_view text);

// The lock file beside the import file `import`: its extension replaced by
// ".lck" (mail.in: mail.lck).
std::string LockFileFor(const std::string& import);

// What every append starts with: an empty line and an abort line, which
// FBB skips between messages and which discards a message cut short before
// them (by a run killed inside its write).
inline constexpr char kAppendGuard[] = "\n/AB\n";

// Appends `messages` to the import file `import` with one write, starting
// with kAppendGuard, under its lock file, waiting at most `limit` for the
// lock. The lock holds the process id of its taker; a lock whose process
// is gone, or one without an id after a few seconds, or one older than an
// hour (FBB's rule) is left over, and taken over. TERM, INT and HUP wait
// while the lock is held.
//
// No answer is dropped for want of the lock, or for a failed write: the
// messages are then spooled beside the import file (each set in a file
// "kelpod-mail.spool.TIME.PID" of its own, written and synced whole, then
// renamed into place), and every append puts what is spooled in first, in
// order, and removes it. kSpooled or kLost, with `why`, when they could
// not be put in now; kPut also when there was nothing to put.
enum class Delivery { kPut, kSpooled, kLost };
Delivery AppendToImport(const std::string& import, std::string_view messages,
                        std::chrono::milliseconds limit, std::string& why);

}  // namespace kelpod
