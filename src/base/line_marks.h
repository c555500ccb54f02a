#pragma once

// The marks of a read window: where passing over lines needs a closer
// look.
//
// Between two marks, every carriage return ends a line and every line that
// begins there cannot begin with a pattern, so all of it is passed over at
// once. A mark is a place that needs a closer look:
//  - a NUL or a Ctrl-Z (the line read is not what the window holds);
//  - a carriage return right behind a line feed that is not the one taken
//    with a carriage return (it may be data);
//  - right behind a carriage return or a line feed (where a line may
//    begin), a space or the first byte of a pattern.
// The bytes are compared with bit 0x20 set, which makes a letter of either
// case one byte; it also makes a NUL a space and a control byte a digit or
// a sign, which only costs a closer look.

#include <vector>

namespace kelpod {

// The bytes that make lines of a text file.
inline constexpr char kCtrlZ = 26;  // the end of the data
inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;

struct MarkBytes {
  char first = 0;   // the first byte of a pattern, bit 0x20 set
  char second = 0;  // the same of another pattern (or the first again)
};

// Whether the byte at `p` is a mark. `two_back` says whether the byte two
// in front of it belongs to its line (or to the line end in front of it),
// so that a line feed there may be one taken with a carriage return.
bool IsMark(const char* p, MarkBytes marks, bool two_back = true);

// The first mark in [from, to), or `to`, on the line that begins at `line`
// (from > line), found in the fastest way the processor has.
const char* NextMark(const char* line, const char* from, const char* to, MarkBytes marks);

// A way of finding the first mark in [from, to), where `from` is at least
// two bytes into its line.
using NextMarkFunction = const char* (*)(const char*, const char*, MarkBytes);
struct NextMarkWay {
  const char* name;
  NextMarkFunction find;
};

// Whether this processor has AVX2 and the system keeps its registers.
bool HasAvx2();

// Every way this processor has, byte by byte first, for marks of one
// first byte (`two` false: marks.second is marks.first) or of two.
std::vector<NextMarkWay> NextMarkWays(bool two);

}  // namespace kelpod
