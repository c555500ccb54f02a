// ReadLine over arbitrary bytes, against a reader written byte by byte from
// the rules: a carriage return ends a line unless it comes right after a
// line feed of that line, a line feed behind the ending carriage return is
// consumed, a NUL is dropped, a Ctrl-Z ends the data, and a line past 32,767
// bytes fails with 5. The input may put filler in front of its bytes, so
// that they fall where the file table's read windows end, or where a line
// reaches the longest text; and the host may hand the file over in pieces
// of a size the input chooses, as a host may.
//
// The same bytes are then read again with PassOverLines in front of every
// ReadLine, as the scan of the regulation text reads: the lines read must be
// the lines of the rules with none but lines that do not begin with a
// pattern left out, and the reading must end the same way. Read once more
// with the lines passed over handed back, as the search reads, those and
// the lines read must be the lines of the rules; and so must they be when
// TakePlainLines takes them, ReadLine reading each line it leaves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "fuzz_check.h"
#include "support/memory_host.h"

namespace {

using kelpod::Text;
using kelpod::fuzz::Require;

constexpr char kCtrlZ = 26;

// A MemoryHost that hands over at most `piece` bytes a read.
class PiecemealHost : public kelpod::MemoryHost {
 public:
  explicit PiecemealHost(std::size_t piece) : piece_(piece) {}
  std::size_t ReadAt(int handle, std::int64_t offset, char* into, std::size_t count) override {
    return MemoryHost::ReadAt(handle, offset, into, std::min(count, piece_));
  }

 private:
  std::size_t piece_;
};

struct Reading {
  std::vector<Text> lines;
  int raised = 0;  // what the read after the last line raised
};

// Not steered by: the fuzzer looks for paths through the file table, not
// through this.
__attribute__((no_sanitize("coverage"))) Reading ReadByTheRules(const std::string& bytes) {
  Reading reading;
  std::size_t at = 0;
  auto ended = [&] { return at >= bytes.size() || bytes[at] == kCtrlZ; };
  while (!ended()) {
    Text line;
    while (at < bytes.size()) {
      char c = bytes[at];
      if (c == kCtrlZ) break;
      ++at;
      if (c == '\0') continue;
      if (c == '\r' && !(line.size() > 0 && line.back() == '\n')) {
        if (at < bytes.size() && bytes[at] == '\n') ++at;
        break;
      }
      line += c;
    }
    if (line.size() > 32767) {
      reading.raised = kelpod::kIllegalFunctionCall;
      return reading;
    }
    reading.lines.push_back(line);
  }
  reading.raised = kelpod::kInputPastEndOfFile;
  return reading;
}

Reading ReadWithTheFileTable(const std::string& bytes, std::size_t piece) {
  PiecemealHost host(piece);
  host.AddFile("/BBS/INPUT.TXT", bytes);
  kelpod::FileTable files(host);
  files.OpenFile("INPUT.TXT", 2, kelpod::FileMode::ForInput);
  Reading reading;
  for (;;) {
    bool at_end = files.AtEndOfFile(2);
    try {
      Text line = files.ReadLine(2);
      Require(!at_end, "ReadLine gives a line only when the file is not at its end");
      reading.lines.push_back(line);
    } catch (const kelpod::RunError& failure) {
      reading.raised = failure.number();
      Require(at_end || failure.number() != kelpod::kInputPastEndOfFile,
              "Input past end of file only at the end");
      break;
    }
  }
  if (reading.raised == kelpod::kInputPastEndOfFile) {
    Require(files.AtEndOfFile(2), "once at its end, a file stays at its end");
  }
  files.CloseAllFiles();
  Require(host.open_handles() == 0, "closing gives every handle back");
  return reading;
}

// Patterns as the scan passes over with them; the input's length picks one.
const std::vector<std::vector<std::string_view>> kPatternSets = {
    {"97.1 "}, {"APPENDIX"}, {"97", "SUBPART"}, {"A"},
};

// Whether the line begins, after its leading spaces, with one of the
// patterns, its letters a to z taken as upper case.
__attribute__((no_sanitize("coverage"))) bool BeginsSo(
    const Text& line, const std::vector<std::string_view>& patterns) {
  std::size_t from = line.find_first_not_of(' ');
  if (from == std::string::npos) from = line.size();
  for (std::string_view pattern : patterns) {
    if (line.size() - from < pattern.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < pattern.size() && same; ++i) {
      char c = line[from + i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      same = c == pattern[i];
    }
    if (same) return true;
  }
  return false;
}

// The lines of a stretch PassOverLines hands over: whole lines, each ended
// by a carriage return and the line feed right behind it, if any, with no
// NUL and no Ctrl-Z.
__attribute__((no_sanitize("coverage"))) void AddHandedLines(std::string_view stretch,
                                                             std::vector<Text>& lines) {
  Require(!stretch.empty(), "a stretch handed over is never empty");
  Require(stretch.find('\0') == std::string_view::npos &&
              stretch.find(kCtrlZ) == std::string_view::npos,
          "a stretch handed over holds no NUL and no Ctrl-Z");
  Require(stretch.back() == '\r' || stretch.ends_with("\r\n"),
          "a stretch handed over ends with a line end");
  while (!stretch.empty()) {
    std::size_t cr = stretch.find('\r');
    lines.emplace_back(stretch.substr(0, cr));
    stretch.remove_prefix(cr + 1);
    if (!stretch.empty() && stretch.front() == '\n') stretch.remove_prefix(1);
  }
}

// With `every`, the lines passed over are handed back and go there, in
// order with the lines read.
Reading ReadPassingOver(const std::string& bytes, std::size_t piece,
                        const std::vector<std::string_view>& patterns,
                        std::vector<Text>* every = nullptr) {
  PiecemealHost host(piece);
  host.AddFile("/BBS/INPUT.TXT", bytes);
  kelpod::FileTable files(host);
  files.OpenFile("INPUT.TXT", 2, kelpod::FileMode::ForInput);
  Reading reading;
  auto hand = [every](std::string_view stretch) { AddHandedLines(stretch, *every); };
  try {
    while (!files.AtEndOfFile(2)) {
      if (every == nullptr) {
        if (patterns.size() == 1) {
          files.PassOverLines(2, {patterns[0]});
        } else {
          files.PassOverLines(2, {patterns[0], patterns[1]});
        }
      } else if (patterns.size() == 1) {
        files.PassOverLines(2, {patterns[0]}, hand);
      } else {
        files.PassOverLines(2, {patterns[0], patterns[1]}, hand);
      }
      if (files.AtEndOfFile(2)) break;
      reading.lines.push_back(files.ReadLine(2));
      if (every != nullptr) every->push_back(reading.lines.back());
    }
    reading.raised = kelpod::kInputPastEndOfFile;
  } catch (const kelpod::RunError& failure) {
    reading.raised = failure.number();
  }
  files.CloseAllFiles();
  return reading;
}

// Takes the lines with TakePlainLines, and ReadLine where it leaves one,
// as the search reads: every line goes to `every`, in order. Only the first
// line of a stretch may begin with a pattern.
Reading ReadTakingPlainLines(const std::string& bytes, std::size_t piece,
                             const std::vector<std::string_view>& patterns,
                             std::vector<Text>& every) {
  PiecemealHost host(piece);
  host.AddFile("/BBS/INPUT.TXT", bytes);
  kelpod::FileTable files(host);
  files.OpenFile("INPUT.TXT", 2, kelpod::FileMode::ForInput);
  Reading reading;
  auto take = [&](std::string_view stretch) {
    std::size_t first = every.size();
    AddHandedLines(stretch, every);
    for (std::size_t i = first + 1; i < every.size(); ++i) {
      Require(!BeginsSo(every[i], patterns),
              "only the first line of a stretch taken begins with a pattern");
    }
  };
  try {
    for (;;) {
      bool left = patterns.size() == 1 ? files.TakePlainLines(2, {patterns[0]}, take)
                                       : files.TakePlainLines(2, {patterns[0], patterns[1]}, take);
      if (!left) {
        Require(files.AtEndOfFile(2), "TakePlainLines says the end only at the end");
        break;
      }
      reading.lines.push_back(files.ReadLine(2));
      every.push_back(reading.lines.back());
    }
    reading.raised = kelpod::kInputPastEndOfFile;
  } catch (const kelpod::RunError& failure) {
    reading.raised = failure.number();
  }
  files.CloseAllFiles();
  return reading;
}

// Whether `got` is `want` with lines left out that do not begin with a
// pattern: a subsequence of it with as many lines that do.
__attribute__((no_sanitize("coverage"))) bool LeavesOutOnlyBodyLines(
    const std::vector<Text>& got, const std::vector<Text>& want,
    const std::vector<std::string_view>& patterns) {
  std::size_t at = 0;
  for (const Text& line : got) {
    while (at < want.size() && want[at] != line) ++at;
    if (at == want.size()) return false;
    ++at;
  }
  auto beginning_so = [&](const std::vector<Text>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const Text& line) { return BeginsSo(line, patterns); });
  };
  return beginning_so(got) == beginning_so(want);
}

}  // namespace

// The top two bits of the second byte choose the filler in front of the
// data, the first byte moves the data by up to 255 bytes: 0, nothing; 1 and
// 2, whole lines of filler so that the data begins within 256 bytes before
// the end of the first and of the second read window; 3, one line of
// filler 32,639 to 32,894 bytes long with the data continuing it. Its low
// six bits are the size of the pieces the host reads in (0: as much as is
// asked).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t shift = data[0];
  std::size_t piece = (data[1] & 63) == 0 ? SIZE_MAX : (data[1] & 63);
  std::string bytes;
  switch (data[1] >> 6) {
    case 1:
      bytes.assign(kelpod::kFirstWindowSize - 256 + shift - 2, 'x').append("\r\n");
      break;
    case 2:
      bytes.assign(kelpod::kFirstWindowSize + kelpod::kEarlyWindowSize - 256 + shift - 2, 'x').append("\r\n");
      break;
    case 3:
      bytes.assign(32767 - 128 + shift, 'x');
      break;
  }
  bytes.append(reinterpret_cast<const char*>(data) + 2, size - 2);

  Reading want = ReadByTheRules(bytes);
  Reading got = ReadWithTheFileTable(bytes, piece);
  Require(got.lines == want.lines, "the lines");
  Require(got.raised == want.raised, "the failure that ends the reading");

  const std::vector<std::string_view>& patterns = kPatternSets[size % kPatternSets.size()];
  Reading passing = ReadPassingOver(bytes, piece, patterns);
  Require(LeavesOutOnlyBodyLines(passing.lines, want.lines, patterns),
          "PassOverLines leaves out only lines that do not begin with a pattern");
  Require(passing.raised == want.raised, "the failure that ends the reading, passing over");

  // Passing over again with the lines passed over handed back: those and
  // the lines read are every line, and the same lines are read.
  std::vector<Text> every;
  Reading handing = ReadPassingOver(bytes, piece, patterns, &every);
  Require(every == want.lines, "the lines handed back and read are every line");
  Require(handing.lines == passing.lines, "handing the lines back reads the same lines");
  Require(handing.raised == want.raised, "the failure that ends the reading, handing back");

  // Taking plain lines, with ReadLine between: again every line.
  std::vector<Text> taken;
  Reading taking = ReadTakingPlainLines(bytes, piece, patterns, taken);
  Require(taken == want.lines, "the lines taken and read are every line");
  Require(taking.raised == want.raised, "the failure that ends the reading, taking plain lines");
  return 0;
}
