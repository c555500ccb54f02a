#pragma once

// The marks of a read window: where passing over lines needs a closer
// look.
//
// Between two marks, every carriage return ends a line and no line that
// begins there begins, after its spaces, with a pattern, so all of it is
// passed over at once. A mark is a place that needs a closer look:
//  - a NUL or a Ctrl-Z (the line read is not what the window holds);
//  - a line feed that does not stand right behind a carriage return: it
//    belongs to its line, so a carriage return behind it may be data;
//  - the first byte of a pattern right behind a space, a line end or
//    another control byte (where a line may begin, after its spaces), when
//    the pattern's checked byte stands where it belongs too (or the bytes
//    end before it).
// The bytes of a pattern are compared with bit 0x20 set, which makes a
// letter of either case one byte; it also lets a few other bytes pass,
// which only costs a closer look.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kelpod {

// The bytes that make lines of a text file.
inline constexpr char kCtrlZ = 26;  // the end of the data
inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;

// One pattern as marks see it: its first byte and one more, bit 0x20 set.
struct MarkPattern {
  char first = 0;
  char checked = 0;
  std::uint8_t offset = 0;  // where the checked byte stands behind the first
};

struct MarkBytes {
  MarkPattern one;
  MarkPattern two;  // another pattern, or the first again
  bool two_patterns = false;
};

// The marks of one or two patterns, none of them empty.
MarkBytes MarksOf(std::initializer_list<std::string_view> patterns);

// Whether the byte at `p` is a mark, the bytes ending at `to`; the byte in
// front of `p` is there to be looked at.
bool IsMark(const char* p, const char* to, const MarkBytes& marks);

// The first mark in [from, to), or `to`, found in the fastest way the
// processor has; the byte in front of `from` is there to be looked at.
const char* NextMark(const char* from, const char* to, const MarkBytes& marks);

// A way of finding the first mark in [from, to).
using NextMarkFunction = const char* (*)(const char*, const char*, const MarkBytes&);
struct NextMarkWay {
  const char* name;
  NextMarkFunction find;
};

// Whether this processor has AVX2 and the system keeps its registers, as
// the C library found when the program started.
bool HasAvx2();
// The same of AVX-512BW (and AVX-512F, which it builds on).
bool HasAvx512bw();

// Every way this processor has, byte by byte first, for marks of one
// pattern (`two` false) or of two.
std::vector<NextMarkWay> NextMarkWays(bool two);

}  // namespace kelpod
