// The AGW application's pieces: the frame reader over bytes cut anywhere
// and over a TNC that lies, the call sign rule, and the command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agw_frame.h"
#include "agw_options.h"

namespace kelpod::agw {
namespace {

// Port 1 and, for 'D', pid 0xF0 put values other than zero into the header, so a field that Encode
// or the reader drops shows up as a difference.
Frame Make(char kind, std::string from, std::string to, std::string data) {
  Frame frame;
  frame.port = 1;
  frame.kind = kind;
  frame.pid = kind == 'D' ? 0xF0 : 0;
  frame.from = std::move(from);
  frame.to = std::move(to);
  frame.data = std::move(data);
  return frame;
}

// Next giving nothing ends the loop both for a frame still incomplete and for a broken reader, so
// a caller that must tell them apart asks broken() afterwards.
std::vector<Frame> ReadAll(FrameReader& reader) {
  std::vector<Frame> frames;
  while (std::optional<Frame> frame = reader.Next()) frames.push_back(*frame);
  return frames;
}

// EXPECT rather than ASSERT lets one run report every field that differs.
void ExpectSame(const Frame& want, const Frame& got) {
  EXPECT_EQ(want.port, got.port);
  EXPECT_EQ(want.kind, got.kind);
  EXPECT_EQ(want.pid, got.pid);
  EXPECT_EQ(want.from, got.from);
  EXPECT_EQ(want.to, got.to);
  EXPECT_EQ(want.data, got.data);
}

TEST(AgwFrames, HeaderAsTheTncWritesIt) {
  std::string bytes = Encode(Make('D', "N0CALL-7", "W1AW-3", "97>\r"));
  // The data starts at offset 36 and is 4 bytes long, so the whole frame is 40 bytes.
  ASSERT_EQ(bytes.size(), kHeaderSize + 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[4], 'D');
  // Where char is signed, the byte 0xF0 reads as -16 and would not equal 240 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 0xF0);
  // The explicit length keeps the padding NULs; built from the bare literal, the string would end
  // at the first one. Eight characters and two NULs fill the ten-byte field.
  EXPECT_EQ(bytes.substr(8, 10), std::string("N0CALL-7\0\0", 10));
  EXPECT_EQ(bytes.substr(18, 10), std::string("W1AW-3\0\0\0\0", 10));
  // The data length, 4, is written low byte first at offset 28, and the four bytes after it stay
  // zero.
  EXPECT_EQ(bytes.substr(28, 8), std::string("\4\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(bytes.substr(36), "97>\r");
}

TEST(AgwFrames, BytesCutAtAnyPlaceGiveTheSameFrames) {
  // The data holds a NUL and a 0xff byte, so treating it as text would lose some of it. The last
  // frame has no data: its header alone completes it, and the reader must not wait for more.
  const std::vector<Frame> sent = {Make('C', "W1AW-3", "N0CALL-7", "*** CONNECTED To Station W1AW-3\r"),
                                   Make('D', "W1AW-3", "N0CALL-7", std::string("97.119(a)\r\0\xff", 12)),
                                   Make('Y', "N0CALL-7", "W1AW-3", std::string("\0\0\0\0", 4)),
                                   Make('d', "W1AW-3", "N0CALL-7", "")};
  std::string stream;
  for (const Frame& frame : sent) stream += Encode(frame);
  // A piece of 35, 36 or 37 bytes ends the first cut just before, at and just after the end of a
  // header; the stream's full size delivers all frames in one Feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{35}, std::size_t{36},
                            std::size_t{37}, stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FrameReader reader;
    std::vector<Frame> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      for (Frame& frame : ReadAll(reader)) got.push_back(frame);
      // After draining, at most an unfinished frame may be held. The longest frame here is 36 + 32
      // = 68 bytes, so a reader that kept frames already given out would soon pass the limit of
      // 100.
      EXPECT_LT(reader.held(), kHeaderSize + 64);
    }
    // ASSERT, because the loop below indexes got by the size of sent.
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) ExpectSame(sent[i], got[i]);
    EXPECT_EQ(reader.held(), 0u);
  }
}

TEST(AgwFrames, UnknownKindsAndCallFieldsWithoutEndPassThrough) {
  std::string stream = Encode(Make('?', "A", "B", "xyz"));
  // a call field filled to its end with no NUL
  std::string full = Encode(Make('m', "", "", "monitor"));
  // Ten bytes replace ten, so the fields behind keep their offsets. The reader must end the call
  // at the field's width, as no NUL marks it.
  full.replace(8, 10, "ABCDEFGHIJ");
  stream += full;
  FrameReader reader;
  reader.Feed(stream);
  std::vector<Frame> got = ReadAll(reader);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, '?');
  EXPECT_EQ(got[1].from, "ABCDEFGHIJ");
  EXPECT_EQ(got[1].data, "monitor");
}

TEST(AgwFrames, ALengthBeyondTheBoundStopsTheReaderAndKeepsNothing) {
  // The first lie is one past the bound. The second catches 32-bit arithmetic: 36 + 0xffffffff
  // wraps to 35 and would look like a short frame.
  for (std::uint32_t lie : {static_cast<std::uint32_t>(kMaxFrameData + 1), 0xffffffffu}) {
    std::string header = Encode(Make('D', "W1AW", "N0CALL-7", ""));
    // Overwrites the length field at offset 28, low byte first, leaving the rest of the header
    // valid.
    for (int i = 0; i < 4; ++i) header[28 + i] = static_cast<char>((lie >> (8 * i)) & 0xff);
    FrameReader reader;
    // A good frame ahead of the bad header must still come out; the reader breaks on the next
    // call.
    reader.Feed(Encode(Make('D', "W1AW", "N0CALL-7", "first")));
    reader.Feed(header);
    ASSERT_TRUE(reader.Next().has_value());
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_TRUE(reader.broken());
    // A broken reader drops what it is fed, so a peer that goes on sending cannot make it grow.
    reader.Feed(std::string(100000, 'x'));
    EXPECT_EQ(reader.held(), 0u);
    EXPECT_FALSE(reader.Next().has_value());
  }
  // the largest length taken waits for its data
  Frame big = Make('D', "W1AW", "N0CALL-7", std::string(kMaxFrameData, 'a'));
  std::string bytes = Encode(big);
  FrameReader reader;
  // One byte short of complete: the reader must wait, neither giving a partial frame nor taking
  // the length for a lie.
  reader.Feed(std::string_view(bytes).substr(0, bytes.size() - 1));
  EXPECT_FALSE(reader.Next().has_value());
  reader.Feed(std::string_view(bytes).substr(bytes.size() - 1));
  ASSERT_TRUE(reader.Next().has_value());
  EXPECT_FALSE(reader.broken());
}

TEST(AgwFrames, OutstandingCount) {
  // Low byte first: 5 + 1 * 256 = 261. Data too short for four bytes gives no count at all, which
  // differs from a count of zero.
  EXPECT_EQ(Count(Make('Y', "A", "B", std::string("\x05\x01\0\0", 4))), 261u);
  EXPECT_FALSE(Count(Make('Y', "A", "B", "ab")).has_value());
}

TEST(AgwCalls, SameStation) {
  EXPECT_TRUE(SameStation("n0call-7", "N0CALL-7"));
  // A call without a number after it is the same station as the one with -0.
  EXPECT_TRUE(SameStation("N0CALL", "N0CALL-0"));
  EXPECT_FALSE(SameStation("N0CALL-1", "N0CALL-7"));
  EXPECT_FALSE(SameStation("N0CALL", "N0CAL"));
}

TEST(AgwCalls, OnlyACallSignIsTheStationsName) {
  struct Case { const char* name; bool good; };
  // The number after the dash runs from 0 to 15 without a leading zero, so -0 and -15 pass while
  // -16, -07 and a bare dash fail.
  const Case cases[] = {
      {"N0CALL-7", true}, {"n0call-7", true}, {"W1AW", true}, {"2E0ABC-15", true},
      {"G4ABC-0", true},  {"P97", false},     {"BBS", false}, {"N0CALL-16", false},
      {"N0CALL-", false}, {"N0CALL-07", false}, {"W1", false}, {"N0CALLS1X", false},
      {"W1AW-3x", false}, {"W1A.W", false},  {"", false},    {"-7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCallSign(c.name), c.good) << c.name;
}

TEST(AgwOptions, CommandLines) {
  // The leading slash makes the path absolute, leaving its length, one over the most allowed, as
  // the reason to refuse it.
  std::string too_long(MostSocketPath() + 1, 'x');
  too_long[0] = '/';
  // The arguments are views, so too_long must be complete before the cases are built and must
  // outlive them.
  struct Case { std::vector<std::string_view> args; bool good; };
  const Case cases[] = {
      {{"-c", "N0CALL-7"}, true},
      {{"-cN0CALL-7", "-a", "tnc.local", "-n", "8010", "-p", "128", "-w", "30"}, true},
      {{"-c", "N0CALL-7", "--", "-P", "20", "-x", "search"}, true},
      {{"-c", "N0CALL-7", "-u", "/run/kelpod-agw/tnc"}, true},
      // a socket is a path, whole and absolute, and stands for -a and -n
      {{"-c", "N0CALL-7", "-u", "tnc.sock"}, false},
      {{"-c", "N0CALL-7", "-u", too_long}, false},
      {{"-c", "N0CALL-7", "-a", "tnc.local", "-u", "/run/kelpod-agw/tnc"}, false},
      {{"-c", "N0CALL-7", "-u", "/run/kelpod-agw/tnc", "-n", "8010"}, false},
      {{}, false},
      {{"-c", "P97"}, false},
      {{"-c", "N0CALL-7", "-n", "0"}, false},
      {{"-c", "N0CALL-7", "-p", "4096"}, false},
      {{"-c", "N0CALL-7", "-z"}, false},
      {{"-c", "N0CALL-7", "stray"}, false},
      {{"-c"}, false},
      // what makes a link's session is kelpod-agw's own
      {{"-c", "N0CALL-7", "--", "-f"}, false},
      {{"-c", "N0CALL-7", "--", "-c", "W1AW"}, false},
      {{"-c", "N0CALL-7", "--", "-elf"}, false},
  };
  for (const Case& c : cases) {
    std::string error;
    // The empty command line has no last argument, and back() on an empty vector is undefined,
    // hence the "(none)".
    EXPECT_EQ(ParseAgwOptions(c.args, error).has_value(), c.good)
        << (c.args.empty() ? "(none)" : c.args.back()) << ": " << error;
  }
}

TEST(AgwOptions, TheSessionOfALink) {
  std::string error;
  auto options = ParseAgwOptions({"-c", "N0CALL-7", "-p", "128", "-l", "agw.log", "--", "-P", "20"}, error);
  ASSERT_TRUE(options);
  // The session's -c names the remote station, not our own N0CALL-7. Options taken from our
  // command line come next, and what followed "--" goes last; comparing whole vectors checks this
  // order too.
  std::vector<std::string> want = {"/bin/kelpod-session", "-c", "W1AW-3", "-e", "cr", "-p", "128",
                                   "-l", "agw.log", "-P", "20"};
  EXPECT_EQ(SessionArguments(*options, "/bin/kelpod-session", "W1AW-3"), want);
}

}  // namespace
}  // namespace kelpod::agw
