#include "base/line_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpod {
namespace {

// Each way of finding marks finds the same first mark as the byte-by-byte
// one, from every start, over bytes that are mostly the ones marks are
// made of, at every distance from the ends of the vectors.
TEST(NextMark, EveryWayFindsTheSameMark) {
  const char alphabet[] = {'\r', '\n', '\r', '\n', '\0', '\x1a', ' ', ' ', '9', '7', '1', '.',
                           'a', 'A', 'x', 'X', '\x19', '\x01', '\x80', '\xe1', '-', '\t'};
  const std::string_view pieces[] = {" 97.1 ", "\r\n97.1", "\n 97.2", " 9x.1 ", "\rappendix", " APPENDIx"};
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (bool two : {false, true}) {
    MarkBytes marks = two ? MarksOf({"97.1 ", "APPENDIX"}) : MarksOf({"97.1 "});
    std::vector<NextMarkWay> ways = NextMarkWays(two);
    ASSERT_GE(ways.size(), 1u);
    for (int round = 0; round < 300; ++round) {
      std::string bytes(200, 'x');
      // sparse marks, so that the wide steps are taken too; some of them
      // the beginnings of patterns, whole or nearly
      std::size_t odd = 1 + next() % 12;
      for (std::size_t i = 0; i < odd; ++i) {
        std::size_t at = next() % bytes.size();
        if (next() % 3 == 0) {
          std::string_view piece = pieces[next() % std::size(pieces)];
          bytes.replace(at, std::min(piece.size(), bytes.size() - at), piece.substr(0, bytes.size() - at));
        } else {
          bytes[at] = alphabet[next() % sizeof alphabet];
        }
      }
      const char* window = bytes.data();
      for (std::size_t from = 2; from <= bytes.size(); from += 1 + next() % 5) {
        const char* to = window + bytes.size() - next() % 3;
        if (to < window + from) continue;
        const char* want = ways[0].find(window + from, to, marks);
        for (const NextMarkWay& way : ways) {
          ASSERT_EQ(way.find(window + from, to, marks) - window, want - window)
              << way.name << " from " << from << " in " << testing::PrintToString(bytes);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelpod
