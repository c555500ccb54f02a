#pragma once

// The layout of kelpod's replies, written and read in one place: the look-up
// writes its notice, the sysop's trailer and the identification line with
// the functions here, and the adapters that cut a section out of such a
// reply, or decide whether a reply is whole, read it with the functions
// beside them. A reply file holds lines, each ended by CR LF:
//
//   a section or an appendix:  notice (two lines and an empty line), the
//                              entry's lines, an empty line, the trailer's
//                              lines, the identification line
//   a help reply:              the help text, the trailer, an empty line,
//                              the identification line
//   the information notice and the "What?" reply: their fixed lines
//
// A run that is stopped while it writes (a full disk, a size limit) leaves
// the first part of its reply, so a reply is whole exactly when it ends with
// the line that kelpod writes last.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_state.h"

namespace kelpod {

// The two lines of notice in front of a section or an appendix.
inline constexpr std::string_view kNoticeFirstLine =
    "The following information may have been updated recently, to be sure";
inline constexpr std::string_view kNoticeSecondLine = "You may wish to check official FCC records";

// The writer's side.

// Appends the notice to a gathered text: its two lines and an empty line,
// each ended by `line_break`.
void AppendNotice(Text& text, std::string_view line_break);

// Writes the end of a look-up reply into file `reply_number`: every line of
// KELPOD.TRL in DatabaseDirectory, when the directory search finds it by
// that name (read as file 2, LastFileOpened naming it), then BannerLine.
void WriteLookupEnd(RunState& run, int reply_number);

// The reader's side.

// The identification line, as the last line of the look-up and help
// replies has it.
std::string IdentificationLine();

// The lines of a reply, each without its CR LF; a last line without one is
// taken as it stands.
std::vector<std::string_view> ReplyLines(std::string_view reply);

// Lines joined, each with CR LF, as a reply file holds them.
std::string JoinLines(const std::vector<std::string_view>& lines);

// Whether `reply` is one of kelpod's replies whole: it ends with the line
// and CR LF that kelpod writes last in one of its replies.
bool IsWholeReply(std::string_view reply);

// Whether `reply` shows a section or an appendix: it begins with the notice.
bool IsEntryReply(std::string_view reply);

// The lines that the look-up copies from the sysop's trailer in the
// directory `directory` (as KELPOD.CFG names it) of the working directory
// that `files` shows: none when there is no trailer. Raises as reading it
// raises.
std::vector<Text> TrailerLines(FileTable& files, const Text& directory);

// A section or appendix reply in its parts, pointing into the reply.
struct EntryReply {
  std::vector<std::string_view> notice;  // its lines, the empty line last
  std::vector<std::string_view> text;    // the entry, its heading first
  std::vector<std::string_view> tail;    // the empty line, trailer, identification
};

// Cuts a whole entry reply, knowing the trailer's lines. Nothing when
// `reply` is not an entry reply or its end is not an empty line, `trailer`
// and the identification line (the trailer was changed since the run).
std::optional<EntryReply> CutEntryReply(std::string_view reply, const std::vector<Text>& trailer);

}  // namespace kelpod
