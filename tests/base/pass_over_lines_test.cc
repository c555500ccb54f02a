#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/memory_host.h"
#include "support/raised.h"

namespace kelpod {
namespace {

using namespace std::string_literals;
using Lines = std::vector<Text>;
using Patterns = std::vector<std::string_view>;

struct Reading {
  Lines lines;
  int raised = 0;  // what ended the reading
};

// Every line of `bytes`, read by ReadLine alone; or with PassOverLines in
// front of each ReadLine, as the scan reads.
Reading Read(const std::string& bytes, const Patterns* passing_over = nullptr) {
  MemoryHost host("/BBS");
  host.AddFile("/BBS/IN.TXT", bytes);
  FileTable files(host);
  files.OpenFile("IN.TXT", 2, FileMode::ForInput);
  Reading reading;
  reading.raised = RaisedNumber([&] {
    while (!files.AtEndOfFile(2)) {
      if (passing_over != nullptr) {
        const Patterns& p = *passing_over;
        if (p.size() == 1) files.PassOverLines(2, {p[0]});
        if (p.size() == 2) files.PassOverLines(2, {p[0], p[1]});
        if (files.AtEndOfFile(2)) break;
      }
      reading.lines.push_back(files.ReadLine(2));
    }
  });
  return reading;
}

bool BeginsSo(const Text& line, const Patterns& patterns) {
  std::size_t from = std::min(line.find_first_not_of(' '), line.size());
  for (std::string_view pattern : patterns) {
    Text start = line.substr(from, pattern.size());
    for (char& c : start) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (start == pattern) return true;
  }
  return false;
}

Lines BeginningSo(const Lines& lines, const Patterns& patterns) {
  Lines wanted;
  for (const Text& line : lines) {
    if (BeginsSo(line, patterns)) wanted.push_back(line);
  }
  return wanted;
}

// Passing over may leave out lines that do not begin with a pattern, and
// nothing else: what it reads is the whole reading with some of those left
// out, in order, and it ends the same way.
void ExpectOnlyBodyLinesLeftOut(const std::string& bytes, const Patterns& patterns) {
  Reading all = Read(bytes);
  Reading passing = Read(bytes, &patterns);
  std::size_t at = 0;
  for (const Text& line : passing.lines) {
    while (at < all.lines.size() && all.lines[at] != line) ++at;
    ASSERT_LT(at, all.lines.size()) << "a line ReadLine does not read: "
                                    << testing::PrintToString(line);
    ++at;
  }
  EXPECT_EQ(BeginningSo(passing.lines, patterns), BeginningSo(all.lines, patterns));
  EXPECT_EQ(passing.raised, all.raised);
}

// The lines of stretches handed over by PassOverLines: each carriage return
// ends a line, and a line feed right behind it goes with it. A stretch
// holds whole lines and no NUL or Ctrl-Z.
void AddHandedLines(std::string_view stretch, Lines& lines) {
  ASSERT_FALSE(stretch.empty());
  ASSERT_EQ(stretch.find_first_of("\0\x1a"s), std::string_view::npos) << testing::PrintToString(stretch);
  ASSERT_TRUE(stretch.back() == '\r' || stretch.ends_with("\r\n")) << testing::PrintToString(stretch);
  while (!stretch.empty()) {
    std::size_t cr = stretch.find('\r');
    lines.emplace_back(stretch.substr(0, cr));
    stretch.remove_prefix(cr + 1);
    if (stretch.starts_with('\n')) stretch.remove_prefix(1);
  }
}

// Passing over with the lines passed over handed back, and taking plain
// lines in stretches whose first line may begin with a pattern: the lines
// handed back and those read are every line ReadLine reads, in order, none
// handed back begins with a pattern (but the first of a stretch taken), and
// the reading ends the same way.
void ExpectHandedLinesAreThoseLeftOut(const std::string& bytes, const Patterns& patterns) {
  Reading all = Read(bytes);
  for (bool taking : {false, true}) {
    SCOPED_TRACE(taking ? "taking plain lines" : "passing over");
    MemoryHost host("/BBS");
    host.AddFile("/BBS/IN.TXT", bytes);
    FileTable files(host);
    files.OpenFile("IN.TXT", 2, FileMode::ForInput);
    Lines lines;
    Lines handed;
    auto hand = [&](std::string_view stretch) {
      std::size_t before = lines.size() + (taking ? 1 : 0);
      AddHandedLines(stretch, lines);
      handed.insert(handed.end(), lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    };
    // whether a line is left for ReadLine
    auto hand_over = [&] {
      if (taking) {
        bool left = patterns.size() == 1 ? files.TakePlainLines(2, {patterns[0]}, hand)
                                         : files.TakePlainLines(2, {patterns[0], patterns[1]}, hand);
        EXPECT_EQ(left, !files.AtEndOfFile(2));
        return left;
      }
      if (patterns.size() == 1) files.PassOverLines(2, {patterns[0]}, hand);
      if (patterns.size() == 2) files.PassOverLines(2, {patterns[0], patterns[1]}, hand);
      return !files.AtEndOfFile(2);
    };
    int raised = RaisedNumber([&] {
      while (!files.AtEndOfFile(2) && hand_over()) lines.push_back(files.ReadLine(2));
    });
    EXPECT_EQ(raised, all.raised);
    EXPECT_EQ(lines, all.lines);
    EXPECT_EQ(BeginningSo(handed, patterns), Lines());
  }
}

struct Case {
  std::string bytes;
  Patterns patterns;
  Lines beginning_so;  // what must be read, as the rules read the lines
};

const Case kCases[] = {
    {"97.1 A\r\n(a) body\r\n97.11 B\r\n  97.1 C\r\n97.1\r\n", {"97.1 "}, {"97.1 A", "  97.1 C"}},
    {"appendix 1\r\nx\r\nAPPENDIX 2\r\n Appendix\r\nAPPENDI\r\n", {"APPENDIX"},
     {"appendix 1", "APPENDIX 2", " Appendix"}},
    {"Subpart A\r\n97.1 x\r\nbody\r\n970\r\nSUBPAR\r\n", {"97", "SUBPART"},
     {"Subpart A", "97.1 x", "970"}},
    // What a line is, as ReadLine reads it.
    {"x\r\n9\0" "7.1 A\r\n \0 97.1 B\r\n\0" "97.1 C\r\n"s, {"97.1 "},
     {"97.1 A", "  97.1 B", "97.1 C"}},                            // a NUL is dropped
    {"x\n97.1 A\r\nx\n\r97.1 B\r\nx\n\r\n97.1 C\r\n", {"97.1 "}, {}},  // inside a line
    {"x\r\n\r97.1 A\r\n\r\n\r\n97.1 B\r\n", {"97.1 "}, {"97.1 A", "97.1 B"}},
    {"x\r97.1 A\r\r\n97.1 B\r\n\n97.1 C\r\n", {"97.1 "}, {"97.1 A", "97.1 B"}},
    {"x\r\n97.1 A\x1a" "97.1 B\r\n", {"97.1 "}, {"97.1 A"}},      // a Ctrl-Z ends the data
    {"x\r\ny\x1a\r\n97.1 B\r\n", {"97.1 "}, {}},
    {"x\r\n97.1 A", {"97.1 "}, {"97.1 A"}},                        // no line end
    {"   \r\n\r\n", {"97.1 "}, {}},
    {"", {"97.1 "}, {}},
};

TEST(PassOverLines, LeavesOutOnlyLinesThatDoNotBeginWithAPattern) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(BeginningSo(Read(c.bytes).lines, c.patterns), c.beginning_so);
    ExpectOnlyBodyLinesLeftOut(c.bytes, c.patterns);
    ExpectHandedLinesAreThoseLeftOut(c.bytes, c.patterns);
  }
}

// Lines of 'F' ending in CR LF, `size` bytes in all.
std::string Filler(std::size_t size) {
  std::string bytes;
  while (bytes.size() + 102 <= size) bytes += std::string(100, 'F') + "\r\n";
  if (size - bytes.size() >= 2) bytes += std::string(size - bytes.size() - 2, 'F') + "\r\n";
  if (bytes.size() < size) bytes.insert(0, 1, ' ');
  return bytes;
}

TEST(PassOverLines, LeavesOutOnlyLinesThatDoNotBeginWithAPatternAcrossTheWindows) {
  // Every case again, with the end of the first window at each of its bytes.
  for (const Case& c : kCases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.bytes) << " split " << split);
      std::string bytes = Filler(kFirstWindowSize - split) + c.bytes;
      EXPECT_EQ(BeginningSo(Read(bytes, &c.patterns).lines, c.patterns), c.beginning_so);
      ExpectOnlyBodyLinesLeftOut(bytes, c.patterns);
      ExpectHandedLinesAreThoseLeftOut(bytes, c.patterns);
    }
  }
}

TEST(PassOverLines, NeverPassesOverALineThatReadLineRefuses) {
  // Long lines in full windows, where a window holds many of them.
  std::string start = Filler(kFullWindowsFrom + kReadBlockSize / 2);
  const std::string longest(32767, 'x');
  struct LongCase {
    std::string bytes;
    int raised;
  };
  const LongCase cases[] = {
      {start + longest + "\r\n97.1 A\r\n" + longest + "x\r\n97.1 B\r\n", kIllegalFunctionCall},
      {start + longest + "\r\n" + longest.substr(10) + "\r\n97.1 A\r\n", 0},
      {start + Filler(kReadBlockSize) + std::string(33000, 'y') + "\r\n", kIllegalFunctionCall},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    Patterns patterns = {"97.1 "};
    EXPECT_EQ(Read(c.bytes, &patterns).raised, c.raised);
    ExpectOnlyBodyLinesLeftOut(c.bytes, patterns);
    ExpectHandedLinesAreThoseLeftOut(c.bytes, patterns);
  }
}

TEST(PassOverLines, FindsEveryHeadingOfALongText) {
  // Headings at every distance from where the windows, and the stretches
  // passed over at once, end.
  std::string bytes;
  Lines headings;
  for (int n = 1; bytes.size() < kFullWindowsFrom + 3 * kReadBlockSize; ++n) {
    headings.push_back("97." + std::to_string(n) + " Heading");
    bytes += headings.back() + "\r\n" + std::string(static_cast<std::size_t>(n % 97), 'b') + "\r\n";
    if (n % 7 == 0) bytes += "\r\n";
  }
  Patterns patterns = {"97."};
  EXPECT_EQ(BeginningSo(Read(bytes, &patterns).lines, patterns), headings);
  ExpectOnlyBodyLinesLeftOut(bytes, patterns);
  ExpectHandedLinesAreThoseLeftOut(bytes, patterns);
}

TEST(PassOverLines, FindsEveryHeadingBetweenLongLines) {
  // Lines about as long as a line passed over may be, set in by spaces as
  // some texts set their paragraphs, so that the ends of the full windows
  // fall inside them and what is left of a line is carried into the next.
  std::string bytes = Filler(kFullWindowsFrom);
  Lines headings;
  const std::size_t lengths[] = {31990, 32000, 32001, 20000, 31000, 32767, 2000, 31999};
  for (int round = 0; round < 3; ++round) {
    for (std::size_t length : lengths) {
      headings.push_back("  97." + std::to_string(headings.size()) + " Heading");
      bytes += headings.back() + "\r\n   " + std::string(length - 3, 'b') + "\r\n";
    }
  }
  Patterns patterns = {"97."};
  EXPECT_EQ(BeginningSo(Read(bytes, &patterns).lines, patterns), headings);
  ExpectOnlyBodyLinesLeftOut(bytes, patterns);
  ExpectHandedLinesAreThoseLeftOut(bytes, patterns);
}

TEST(PassOverLines, PassesOverALineThatGoesOnInTheNextReads) {
  // Lines longer than what a read leaves of a window, in the early windows
  // and in full ones, with what stops passing over (or makes a line too
  // long) in the part that a later read holds; the last line has no line
  // end, so the file ends in it.
  Patterns patterns = {"97.1 "};
  const std::string inside[] = {"", "\0"s, "\x1a", "\n", "\n\r", "\r\n97.1 C"};
  for (std::size_t start : {std::size_t{100}, std::size_t{kFullWindowsFrom + kReadBlockSize - 5000}}) {
    for (std::size_t length : {20000, 32000, 32001, 32767, 32768}) {
      for (const std::string& odd : inside) {
        SCOPED_TRACE(testing::Message() << start << " " << length << " " << testing::PrintToString(odd));
        std::string line(length, 'w');
        line[0] = ' ';
        line.replace(length - 2000, odd.size(), odd);
        std::string bytes = Filler(start) + "97.1 A\r\n" + line + "\r\n97.1 B\r\n" + line;
        ExpectOnlyBodyLinesLeftOut(bytes, patterns);
        ExpectHandedLinesAreThoseLeftOut(bytes, patterns);
      }
    }
  }
  // Its carriage return at every place around the end of a read.
  for (std::size_t window_end : {std::size_t{3 * kEarlyWindowSize}, std::size_t{kFullWindowsFrom + kReadBlockSize}}) {
    for (std::size_t last : {window_end - 2, window_end - 1, window_end, window_end + 1}) {
      SCOPED_TRACE(testing::Message() << window_end << " " << last);
      std::string bytes = Filler(last - 20000 - 8) + "97.1 A\r\n" + std::string(20000, 'w');
      bytes += "\r\n\n97.1 B\r\n97.1 C\r\n";
      EXPECT_EQ(BeginningSo(Read(bytes, &patterns).lines, patterns), Lines({"97.1 A", "97.1 C"}));
      ExpectOnlyBodyLinesLeftOut(bytes, patterns);
    }
  }
}

TEST(PassOverLines, OnTheWrongModeOrNumber) {
  MemoryHost host("/BBS");
  FileTable files(host);
  files.OpenFile("OUT.TXT", 3, FileMode::ForOutput);
  EXPECT_EQ(RaisedNumber([&] { files.PassOverLines(3, {"97"}); }), kBadFileMode);
  EXPECT_EQ(RaisedNumber([&] { files.PassOverLines(2, {"97"}); }), kBadFileNameOrNumber);
  auto take = [](std::string_view) {};
  EXPECT_EQ(RaisedNumber([&] { files.TakePlainLines(3, {"97"}, take); }), kBadFileMode);
  EXPECT_EQ(RaisedNumber([&] { files.TakePlainLines(2, {"97"}, take); }), kBadFileNameOrNumber);
}

}  // namespace
}  // namespace kelpod
