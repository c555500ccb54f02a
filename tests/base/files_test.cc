#include "base/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_host.h"
#include "support/raised.h"

namespace kelpod {
namespace {

using namespace std::string_literals;
using Lines = std::vector<Text>;

const std::string kIn = "/BBS/IN.TXT";

// A file table on an in-memory disk whose working directory is /BBS.
struct Disk {
  MemoryHost host{"/BBS"};
  FileTable files{host};

  // Every line of IN.TXT, read while AtEndOfFile says there is more; then
  // ReadLine must raise 62.
  Lines ReadAll(const std::string& bytes) {
    host.AddFile(kIn, bytes);
    files.OpenFile("in.txt", 2, FileMode::ForInput);
    Lines lines;
    while (!files.AtEndOfFile(2) && lines.size() <= bytes.size()) {
      lines.push_back(files.ReadLine(2));
    }
    EXPECT_EQ(RaisedNumber([&] { (void)files.ReadLine(2); }), kInputPastEndOfFile);
    EXPECT_TRUE(files.AtEndOfFile(2)) << "it stays at its end";
    return lines;
  }
};

struct LineCase {
  std::string bytes;
  Lines want;
};

const LineCase kLineCases[] = {
    {"A\r\nB", {"A", "B"}},
    {"A\nB\r\n", {"A\nB"}},               // a lone line feed never ends a line
    {"A\n\rB\r\n", {"A\n\rB"}},           // a CR right behind a LF is data
    {"A\n\n\rB\r", {"A\n\n\rB"}},         // also behind a run of them
    {"A\n\r\rB", {"A\n\r", "B"}},         // but not behind that CR
    {"A\r\rB", {"A", "", "B"}},
    {"A\r\n\rB", {"A", "", "B"}},         // the LF taken with the CR is not this line's
    {"A\r\n\r\n", {"A", ""}},
    {"\r\n\r\n", {"", ""}},
    {"A\r\n\nB\r", {"A", "\nB"}},
    {"A\rB\nC", {"A", "B\nC"}},           // only a LF right behind the CR goes with it
    {"A\0B\r\n"s, {"AB"}},                // a NUL is dropped
    {"\0"s, {""}},
    {"A\x1a" "B\r\n", {"A"}},             // a Ctrl-Z ends the data
    {"A\r\n\x1a" "B", {"A"}},
    {"A\n\x1a" "B", {"A\n"}},
    {"A\r\x1a", {"A"}},
    {"\x1a" "A\r\n", {}},
    {"A\r\nB", {"A", "B"}},               // a last line without a line end, whole
    {"A\n", {"A\n"}},
    {"", {}},                             // at its end at once; ReadLine raises 62
    // The same rules inside long runs of text.
    {"The quick brown fox\x1a" "jumps over the lazy dog\r\n", {"The quick brown fox"}},
    {"The quick brown fox\0jumps over\rthe lazy dog"s,
     {"The quick brown foxjumps over", "the lazy dog"}},
    {"\xe9\xe8\xff\x80\xe9\xe8\xff\x80\x1f\x1b \x1a" "A",
     {"\xe9\xe8\xff\x80\xe9\xe8\xff\x80\x1f\x1b "}},
    {"  A \t\xff \r\n", {"  A \t\xff "}},  // every other byte is kept
};

TEST(ReadLine, FollowsTheLineRules) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Disk disk;
    EXPECT_EQ(disk.ReadAll(c.bytes), c.want);
  }
}

// Lines of 'F' ending in CR LF, `size` bytes in all (at least 2).
std::string Filler(std::size_t size, Lines& lines) {
  std::string bytes;
  while (bytes.size() < size) {
    std::size_t left = size - bytes.size();
    std::size_t length = left <= 100 ? left : left == 101 ? 99 : 100;
    lines.push_back(Text(length - 2, 'F'));
    bytes += lines.back() + "\r\n";
  }
  return bytes;
}

TEST(ReadLine, FollowsTheLineRulesAcrossTheReadBlocks) {
  // Every case again, with the end of the first window at each of its bytes.
  for (const LineCase& c : kLineCases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.bytes) << " split " << split);
      Lines want;
      std::string bytes = Filler(kFirstWindowSize - split, want) + c.bytes;
      want.insert(want.end(), c.want.begin(), c.want.end());
      Disk disk;
      EXPECT_EQ(disk.ReadAll(bytes), want);
      EXPECT_LE(disk.host.reads(), 3) << "read in blocks";
    }
  }
}

TEST(ReadLine, RaisesFiveForALinePast32767Bytes) {
  Text longest(32767, 'x');
  struct Case {
    std::string bytes;
    int failure;
  };
  const Case cases[] = {
      {longest + "\r\nB", 0},
      {longest + "\0"s, 0},  // a dropped NUL does not count
      {longest + "x\r\n", kIllegalFunctionCall},
      {longest.substr(1) + "\n\r", kIllegalFunctionCall},  // the CR kept as data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    Disk disk;
    disk.host.AddFile(kIn, c.bytes);
    disk.files.OpenFile("IN.TXT", 2, FileMode::ForInput);
    Text line;
    EXPECT_EQ(RaisedNumber([&] { line = disk.files.ReadLine(2); }), c.failure);
    if (c.failure == 0) {
      EXPECT_EQ(line, longest);
    }
  }
}

TEST(OpenFile, NumbersNamesAndTheSameFileTwice) {
  struct Case {
    const char* first;  // opened as file 1 (nothing when null)
    FileMode first_mode;
    Text name;
    int number;
    FileMode mode;
    int failure;
  };
  const auto in = FileMode::ForInput;
  const auto out = FileMode::ForOutput;
  const auto app = FileMode::ForAppend;
  const Case cases[] = {
      {nullptr, in, "IN.TXT", 0, in, kBadFileNameOrNumber},
      {nullptr, in, "IN.TXT", 256, in, kBadFileNameOrNumber},
      {nullptr, in, "IN.TXT", -1, out, kBadFileNameOrNumber},
      {nullptr, in, "", 2, out, kBadFileNameOrNumber},
      {nullptr, in, "IN.TXT", 255, in, 0},
      {"OTHER.TXT", out, "IN.TXT", 1, in, kFileAlreadyOpen},  // the number is in use
      {"OTHER.TXT", out, "", 1, in, kFileAlreadyOpen},
      // The same file twice only when both openings read it; names are
      // compared after the rules, so every spelling of it counts.
      {"IN.TXT", in, "in.txt", 2, in, 0},
      {"IN.TXT", in, "IN.TXT", 2, out, kFileAlreadyOpen},
      {"IN.TXT", in, "C:IN.TXT", 2, app, kFileAlreadyOpen},
      {"IN.TXT", out, "\\bbs\\in.txt", 2, in, kFileAlreadyOpen},
      {"IN.TXT", app, "P97\\..\\.\\IN.TXT", 2, out, kFileAlreadyOpen},
      {"IN.TXT", out, "IN.TXTX", 2, app, kFileAlreadyOpen},
      {"IN.TXT", out, "OTHER.TXT", 2, out, 0},
      // Bad names and what the host refuses.
      {nullptr, in, "*.TXT", 2, in, kBadFileName},
      {nullptr, in, "IN.TX?", 2, out, kBadFileName},
      {nullptr, in, "NEW?.TXT", 2, app, kBadFileName},
      {nullptr, in, "A+B", 2, out, kBadFileName},
      {nullptr, in, "E:IN.TXT", 2, in, kDeviceUnavailable},
      {nullptr, in, "MISSING.TXT", 2, in, kFileNotFound},
      {nullptr, in, "NODIR\\IN.TXT", 2, out, kPathNotFound},
      {nullptr, in, "P97", 2, in, kPathFileAccessError},
      {nullptr, in, "C:", 2, out, kPathFileAccessError},
      {nullptr, in, "\\", 2, in, kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.name << "\" as " << c.number);
    Disk disk;
    disk.host.AddFile(kIn, "X\r\n");
    disk.host.AddFile("/BBS/P97/KELPOD.SEC", "");
    if (c.first) disk.files.OpenFile(c.first, 1, c.first_mode);
    std::size_t handles = disk.host.open_handles();
    EXPECT_EQ(RaisedNumber([&] { disk.files.OpenFile(c.name, c.number, c.mode); }), c.failure);
    EXPECT_EQ(disk.host.open_handles(), handles + (c.failure == 0 ? 1 : 0));
  }
}

TEST(OpenFile, TwoReadersOfOneFileReadEachFromTheStart) {
  Disk disk;
  disk.host.AddFile(kIn, "A\r\nB\r\n");
  disk.files.OpenFile("IN.TXT", 2, FileMode::ForInput);
  EXPECT_EQ(disk.files.ReadLine(2), "A");
  disk.files.OpenFile("in.txt", 3, FileMode::ForInput);
  EXPECT_EQ(disk.files.ReadLine(3), "A");
  EXPECT_EQ(disk.files.ReadLine(2), "B");
}

TEST(OpenFile, ForOutputCreatesOrEmpties) {
  Disk disk;
  disk.host.AddFile("/BBS/old.out", "OLD CONTENT");
  disk.files.OpenFile("OLD.OUT", 1, FileMode::ForOutput);
  disk.files.OpenFile("new.out", 2, FileMode::ForOutput);
  disk.files.CloseAllFiles();
  EXPECT_EQ(disk.host.Bytes("/BBS/old.out"), "");
  EXPECT_TRUE(disk.host.Exists("/BBS/NEW.OUT"));
  EXPECT_EQ(disk.host.created(), std::vector<std::string>{"/BBS/NEW.OUT"});
  EXPECT_EQ(disk.host.open_handles(), 0u);
}

TEST(OpenFile, ForAppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  const std::string a127(127, 'a');
  const std::string a128(128, 'a');
  struct Case {
    const char* why;
    std::string before;  // "-" for no file
    std::string written;
    std::string after;
  };
  const Case cases[] = {
      {"a missing file is created", "-", "Y", "Y\r\n"},
      {"nothing written still leaves a file", "-", "", ""},
      {"no Ctrl-Z: at the end", "X", "Y", "XY\r\n"},
      {"the Ctrl-Z is overwritten", "X\x1a", "Y", "XY\r\n"},
      {"nothing written: the file stays as it was", "X\x1a", "", "X\x1a"},
      {"the first of two", "A\x1a" "B\x1a" "C", "Y", "AY\r\nC"},
      {"bytes behind it stay past the new text", "X\x1a" "ABCDEF", "Y", "XY\r\nCDEF"},
      {"the new text may reach past the end", "X\x1a" "A", "YYYY", "XYYYY\r\n"},
      {"the window's first byte", "b\x1a" + a127, "Y", "bY\r\n" + a127.substr(2)},
      {"a Ctrl-Z 129 bytes from the end is not seen", "\x1a" + a128, "Y",
       "\x1a" + a128 + "Y\r\n"},
      {"only the one in the window", "\x1a" + a128 + "\x1a", "Y", "\x1a" + a128 + "Y\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Disk disk;
    if (c.before != "-") disk.host.AddFile("/BBS/ERROR.LOG", c.before);
    disk.files.OpenFile("error.log", 6, FileMode::ForAppend);
    if (!c.written.empty()) disk.files.WriteLine(6, c.written);
    disk.files.CloseFiles({6});
    EXPECT_EQ(disk.host.Bytes("/BBS/ERROR.LOG"), c.after);
  }
}

TEST(FileModes, EachOperationOnTheWrongModeOrNumber) {
  Disk disk;
  disk.host.AddFile(kIn, "X\r\n");
  disk.files.OpenFile("IN.TXT", 2, FileMode::ForInput);
  disk.files.OpenFile("OUT.TXT", 3, FileMode::ForOutput);
  disk.files.OpenFile("LOG.TXT", 4, FileMode::ForAppend);
  FileTable& files = disk.files;
  EXPECT_EQ(RaisedNumber([&] { files.WriteLine(2, "A"); }), kBadFileMode);
  EXPECT_EQ(RaisedNumber([&] { files.WriteText(2, "A"); }), kBadFileMode);
  for (int number : {3, 4}) {
    EXPECT_EQ(RaisedNumber([&] { (void)files.AtEndOfFile(number); }), kBadFileMode);
    EXPECT_EQ(RaisedNumber([&] { (void)files.ReadLine(number); }), kInputPastEndOfFile);
  }
  for (int number : {0, 1, 5, 256}) {
    EXPECT_EQ(RaisedNumber([&] { (void)files.ReadLine(number); }), kBadFileNameOrNumber);
    EXPECT_EQ(RaisedNumber([&] { (void)files.AtEndOfFile(number); }), kBadFileNameOrNumber);
    EXPECT_EQ(RaisedNumber([&] { files.WriteLine(number, "A"); }), kBadFileNameOrNumber);
    EXPECT_EQ(RaisedNumber([&] { files.WriteText(number, "A"); }), kBadFileNameOrNumber);
  }
  EXPECT_EQ(RaisedNumber([&] { files.CloseFiles({0, 1, 5, 256}); }), 0) << "passed over";
  EXPECT_EQ(files.ReadLine(2), "X") << "the input file is untouched";
}

TEST(Writing, BytesGoOutAsTheyAreWithNoCtrlZAdded) {
  Disk disk;
  disk.files.OpenFile("OUT.TXT", 1, FileMode::ForOutput);
  Text longest(32767, 'L');
  disk.files.WriteText(1, "A\x1a\0B"s);
  disk.files.WriteLine(1, "");
  disk.files.WriteLine(1, longest);
  disk.files.WriteText(1, "Z");
  disk.files.CloseAllFiles();
  EXPECT_EQ(disk.host.Bytes("/BBS/OUT.TXT"), "A\x1a\0B\r\n"s + longest + "\r\nZ");
}

TEST(Writing, WhatTheDiskTookBeforeAFailureStays) {
  // Enough text to fill the write buffer, so that it goes out while writing.
  Text big(200 * 1024, 'b');
  struct Case {
    const char* why;
    int nth;        // which write fails (0: the disk holds 10 bytes)
    int number;
    bool while_writing;  // else on closing
  };
  const Case cases[] = {
      {"disk full while writing", 1, kDiskFull, true},
      {"refused while writing", 1, kPathFileAccessError, true},
      {"disk full on closing", 1, kDiskFull, false},
      {"a file-size cap on closing", 0, kDiskFull, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Disk disk;
    disk.files.OpenFile("OUT.TXT", 1, FileMode::ForOutput);
    disk.files.OpenFile("OTHER.TXT", 2, FileMode::ForOutput);
    disk.files.WriteLine(2, "OTHER");
    if (c.nth == 0) {
      disk.host.CapSize("/BBS/OUT.TXT", 10);
    } else {
      disk.host.FailWrite(c.nth, c.number, 10);
    }
    if (c.while_writing) {
      EXPECT_EQ(RaisedNumber([&] { disk.files.WriteText(1, big); }), c.number);
    } else {
      disk.files.WriteText(1, big.substr(0, 100));  // held in the buffer
      // Both files are closed, the other one written out, the failure raised.
      EXPECT_EQ(RaisedNumber([&] { disk.files.CloseAllFiles(); }), c.number);
      EXPECT_EQ(disk.host.open_handles(), 0u);
    }
    EXPECT_EQ(disk.host.Bytes("/BBS/OUT.TXT"), big.substr(0, 10));
    // The failed text is gone: closing again does not fail again.
    EXPECT_EQ(RaisedNumber([&] { disk.files.CloseAllFiles(); }), 0);
    EXPECT_EQ(disk.host.Bytes("/BBS/OUT.TXT"), big.substr(0, 10));
    EXPECT_EQ(disk.host.Bytes("/BBS/OTHER.TXT"), "OTHER\r\n");
    EXPECT_EQ(disk.host.open_handles(), 0u);
    // And the number is free.
    EXPECT_EQ(RaisedNumber([&] { disk.files.OpenFile("OUT.TXT", 1, FileMode::ForAppend); }), 0);
  }
}

TEST(FindFile, GivesTheNamePartOfAnOrdinaryFile) {
  struct Case {
    Text name;
    Text want;
    int failure = 0;
  };
  const Case cases[] = {
      {"LO.OUT", "LO.OUT"},
      {"lo.out", "LO.OUT"},
      {"lo.outx", "LO.OUT"},
      {"part97.txt", "PART97.TXT"},  // stored in lower case, found as the rules wrote it
      {"p97\\kelpod.sec", "KELPOD.SEC"},
      {"C:\\BBS\\P97\\KELPOD.SEC", "KELPOD.SEC"},
      {"READONLY.TXT", "READONLY.TXT"},  // read-only files count
      {"*.OUT", ""},
      {"LO.OU?", ""},
      {"P97", ""},  // a directory
      {"C:\\", ""},
      {"", ""},
      {"MISSING.TXT", ""},
      {"NODIR\\LO.OUT", ""},  // a missing directory is no failure
      {"LO.OUT\\X", ""},
      {"AB+C", "", kBadFileName},
      {"D:LO.OUT", "", kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk disk;
    disk.host.AddFile("/BBS/LO.OUT", "");
    disk.host.AddFile("/BBS/part97.txt", "");
    disk.host.AddFile("/BBS/READONLY.TXT", "");
    disk.host.SetReadOnly("/BBS/READONLY.TXT");
    disk.host.AddFile("/BBS/P97/KELPOD.SEC", "");
    Text got = "unset";
    EXPECT_EQ(RaisedNumber([&] { got = disk.files.FindFile(c.name); }), c.failure);
    if (c.failure == 0) {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(DeleteFile, RemovesTheOneOrdinaryFileOfThatName) {
  struct Case {
    Text name;
    int failure;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {"old.out", 0, {"/BBS/OLD.OUT"}},
      {"p97\\Stale.Out", 0, {"/BBS/P97/stale.out"}},
      {"MISSING.OUT", kFileNotFound, {}},
      {"NODIR\\OLD.OUT", kFileNotFound, {}},
      {"*.OUT", kFileNotFound, {}},  // never several files
      {"OLD.OU?", kFileNotFound, {}},
      {"P97", kFileNotFound, {}},
      {"OPEN.TXT", kFileAlreadyOpen, {}},
      {"C:\\BBS\\open.txt", kFileAlreadyOpen, {}},
      {"RO.OUT", kPathFileAccessError, {}},
      {"AB+C", kBadFileName, {}},
      {"E:OLD.OUT", kDeviceUnavailable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk disk;
    disk.host.AddFile("/BBS/OLD.OUT", "");
    disk.host.AddFile("/BBS/P97/stale.out", "");
    disk.host.AddFile("/BBS/OPEN.TXT", "");
    disk.host.AddFile("/BBS/RO.OUT", "");
    disk.host.SetReadOnly("/BBS/RO.OUT");
    disk.files.OpenFile("OPEN.TXT", 2, FileMode::ForInput);
    EXPECT_EQ(RaisedNumber([&] { disk.files.DeleteFile(c.name); }), c.failure);
    EXPECT_EQ(disk.host.removed(), c.removed);
  }
}

}  // namespace
}  // namespace kelpod
