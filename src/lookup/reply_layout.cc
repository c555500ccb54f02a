/*
 * Writes the fixed parts around a look-up's body and takes finished replies apart again by the
 * same layout. The reading side builds the notice with AppendNotice, the writer's own function, so
 * both change together. CutEntryReply rests on the other readers: it tests the start and the end,
 * splits the reply into lines, then counts back from the last line to find where the entry stops.
 */
#include "lookup/reply_layout.h"

#include "driver/replies.h"
#include "driver/startup.h"

namespace kelpod {

namespace {

constexpr std::string_view kReplyLineEnd = "\r\n";

// Whether the trailer is there: the directory search must name it exactly.
bool HasTrailer(FileTable& files, const Text& path) {
  return files.FindFile(path) == "KELPOD.TRL";
}

// Whether `reply` ends with the line `last` and its line end, as a line of
// its own.
bool EndsWithLine(std::string_view reply, std::string_view last) {
  std::size_t whole = last.size() + kReplyLineEnd.size();
  if (reply.size() < whole || !reply.ends_with(kReplyLineEnd)) return false;
  if (reply.substr(reply.size() - whole, last.size()) != last) return false;
  // What stands before must be nothing or a finished line, so a longer line that merely ends in
  // the same words does not count.
  return reply.size() == whole || reply.substr(0, reply.size() - whole).ends_with(kReplyLineEnd);
}

}  // namespace

void AppendNotice(Text& text, std::string_view line_break) {
  AppendText(text, kNoticeFirstLine);
  AppendText(text, line_break);
  AppendText(text, kNoticeSecondLine);
  AppendText(text, line_break);
  AppendText(text, line_break);
}

void WriteLookupEnd(RunState& run, int reply_number) {
  FileTable& files = run.files;
  run.LastFileOpened = JoinText(run.DatabaseDirectory, "KELPOD.TRL");
  if (HasTrailer(files, run.LastFileOpened)) {
    // File 2 is left open here; WriteLookupReply closes it with CloseAllFiles.
    files.OpenFile(run.LastFileOpened, 2, FileMode::ForInput);
    Text line;
    while (!files.AtEndOfFile(2)) {
      files.ReadLine(2, line);
      files.WriteLine(reply_number, line);
    }
  }
  // Must stay the last line written, as IsWholeReply takes it for the sign that the reply was not
  // cut short.
  files.WriteLine(reply_number, run.BannerLine);
}

std::string IdentificationLine() { return MakeBannerLine(); }

// The views point into `reply`, whose bytes must outlive them. "a\r\n\r\nb" gives "a", "" and "b";
// a CR LF at the very end adds no empty line.
std::vector<std::string_view> ReplyLines(std::string_view reply) {
  std::vector<std::string_view> lines;
  while (!reply.empty()) {
    std::size_t end = reply.find(kReplyLineEnd);
    if (end == std::string_view::npos) {
      lines.push_back(reply);
      break;
    }
    lines.push_back(reply.substr(0, end));
    reply.remove_prefix(end + kReplyLineEnd.size());
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::string_view line : lines) {
    joined += line;
    joined += kReplyLineEnd;
  }
  return joined;
}

bool IsWholeReply(std::string_view reply) {
  return EndsWithLine(reply, IdentificationLine()) ||
         EndsWithLine(reply, std::end(kInformationNotice)[-1]) ||
         EndsWithLine(reply, std::end(kWhatReply)[-1]);
}

bool IsEntryReply(std::string_view reply) {
  std::string notice;
  AppendNotice(notice, kReplyLineEnd);
  return reply.starts_with(notice);
}

std::vector<Text> TrailerLines(FileTable& files, const Text& directory) {
  std::vector<Text> lines;
  Text path = JoinText(directory, "KELPOD.TRL");
  if (!HasTrailer(files, path)) return lines;
  constexpr int kNumber = 2;
  files.OpenFile(path, kNumber, FileMode::ForInput);
  Text line;
  while (!files.AtEndOfFile(kNumber)) {
    files.ReadLine(kNumber, line);
    lines.push_back(line);
  }
  files.CloseFiles({kNumber});
  return lines;
}

std::optional<EntryReply> CutEntryReply(std::string_view reply, const std::vector<Text>& trailer) {
  if (!IsEntryReply(reply) || !IsWholeReply(reply)) return std::nullopt;
  std::vector<std::string_view> lines = ReplyLines(reply);
  std::string notice;
  AppendNotice(notice, kReplyLineEnd);
  // Counted from the notice itself, now 3 lines, rather than written as a number.
  const std::size_t notice_lines = ReplyLines(notice).size();
  // the heading, then the empty line, the trailer and the identification
  // line at the end
  std::size_t tail_lines = 1 + trailer.size() + 1;
  // Checked before the subtraction, which would wrap around on a short reply. With 2 trailer lines
  // the tail has 4, so at least 3 + 1 + 4 = 8 lines are needed; of 10 lines, 3 to 5 are the entry
  // and 6 to 9 the tail.
  if (lines.size() < notice_lines + 1 + tail_lines) return std::nullopt;
  std::size_t tail = lines.size() - tail_lines;
  // IsWholeReply also accepts the endings of other replies, so the identification line is asked
  // for by itself.
  if (!lines[tail].empty() || lines.back() != IdentificationLine()) return std::nullopt;
  for (std::size_t i = 0; i < trailer.size(); ++i) {
    if (lines[tail + 1 + i] != trailer[i]) return std::nullopt;
  }
  EntryReply cut;
  auto at = [&lines](std::size_t i) { return lines.begin() + static_cast<std::ptrdiff_t>(i); };
  cut.notice.assign(lines.begin(), at(notice_lines));
  cut.text.assign(at(notice_lines), at(tail));
  cut.tail.assign(at(tail), lines.end());
  return cut;
}

}  // namespace kelpod
