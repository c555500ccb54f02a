/*
 * Drives a Console over a RecordingConsole and compares the calls that reach the host, logged in
 * order as strings such as "Break 6" or "Wrap 24 scrolled", with the wanted list. The cursor is
 * read back from the Console itself, so a test can catch its idea of the place drifting from what
 * the host was told. Most tests run a table of cases and build a new Screen for each, so no cursor
 * or event carries over. The host's output text is a separate record, compared where the exact
 * bytes matter.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/raised.h"
#include "support/recording_console.h"

namespace kelpod {
namespace {

using Events = std::vector<std::string>;

std::string Letters(int count) { return std::string(count, 'x'); }

// A console whose cursor starts at `start` (nothing: the host cannot tell).
struct Screen {
  explicit Screen(std::optional<CursorPlace> start) : host(start), console(host) {}
  CursorPlace Cursor() const {
    return CursorPlace{console.CursorRow(), console.CursorColumn()};
  }
  // Must stay declared before console: members are built in declaration order, and console is
  // constructed from host.
  RecordingConsole host;
  Console console;
};

TEST(ConsoleStart, TakesTheHostsPlaceClampedAndReadsRow25As24) {
  struct Case { std::optional<CursorPlace> start; CursorPlace want; };
  const Case cases[] = {
      {std::nullopt, {1, 1}},  // a host that cannot tell: row 1, column 1
      {CursorPlace{7, 33}, {7, 33}},
      {CursorPlace{24, 80}, {24, 80}},
      {CursorPlace{25, 10}, {24, 10}},
      {CursorPlace{40, 120}, {24, 80}},  // a larger screen: clamped to 25 by 80
      {CursorPlace{0, -3}, {1, 1}},
  };
  for (const Case& c : cases) {
    // Row and column in one number, so a failure at 24,10 is traced as 2410.
    SCOPED_TRACE(c.want.row * 100 + c.want.column);
    Screen screen(c.start);
    EXPECT_EQ(screen.Cursor(), c.want);
    // Building the console and reading its cursor must send nothing to the host, even from row 25.
    EXPECT_TRUE(screen.host.events.empty());
  }
}

// A start on row 25 leaves one scroll owing, paid by the first call that touches the screen and
// not repeated: in the text case "C" follows "AB" with no second ScrollUp. In the line case the
// later "Break 24 scrolled" is the line break's own scroll.
TEST(ConsoleStart, OnRow25TheFirstUseScrollsOnceFirst) {
  // The use member is a plain function pointer, so the lambdas in the table cannot capture
  // anything and get the console as their argument.
  struct Case { const char* what; void (*use)(Console&); Events want; };
  const Case cases[] = {
      // The cursor that reads as row 24 is put there on the screen too, so
      // that text goes to row 24, not to row 25 where the run found it.
      {"text", [](Console& c) { c.ShowText("AB"); c.ShowText("C"); },
       {"ScrollUp", "Place 24,10", "Show AB", "Show C"}},
      {"line", [](Console& c) { c.ShowLine(""); },
       {"ScrollUp", "Place 24,10", "Break 24 scrolled"}},
      {"clear", [](Console& c) { c.ClearScreen(); },
       {"ScrollUp", "Place 24,10", "Clear"}},
      {"place", [](Console& c) { c.PlaceCursor(3, 4); },
       {"ScrollUp", "Place 24,10", "Place 3,4"}},
      // The bell writes nothing on the screen; the scroll still waits.
      {"bell", [](Console& c) { c.Beep(); c.ShowText("A"); },
       {"Bell", "ScrollUp", "Place 24,10", "Show A"}},
      // A refused placing moves nothing, so it scrolls nothing.
      {"refused", [](Console& c) {
         (void)RaisedNumber([&] { c.PlaceCursor(26, 1); });
         // RaisedNumber has already caught the error of the refused placing, so this text is the
         // first use that reaches the screen.
         c.ShowText("A"); },
       {"ScrollUp", "Place 24,10", "Show A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen(CursorPlace{25, 10});
    c.use(screen.console);
    EXPECT_EQ(screen.host.events, c.want);
  }
  Screen on_row_24(CursorPlace{24, 10});  // row 24 itself scrolls nothing first
  on_row_24.console.ShowText("A");
  EXPECT_EQ(on_row_24.host.events, Events{"Show A"});
}

// From column c, 81 - c columns are left: 31 at column 50. A longer item first breaks to the next
// row, unless it already starts at column 1, and is then cut every 80 characters. Filling column
// 80 wraps at once, so the cursor rests at column 1 of the next row and never at column 81.
TEST(ConsoleShow, ALongItemStartsOnTheNextRowAndWrapsPastColumn80) {
  struct Case {
    const char* what; int column; int length; Events want; CursorPlace after;
  };
  const Case cases[] = {
      {"40 at column 50 starts on the next row", 50, 40,
       {"Break 6", "Show " + Letters(40)}, {6, 41}},
      {"31 at column 50 just fits and fills the row", 50, 31,
       {"Show " + Letters(31), "Wrap 6"}, {6, 1}},
      {"80 at column 1 fills the row exactly", 1, 80,
       {"Show " + Letters(80), "Wrap 6"}, {6, 1}},
      {"100 at column 1 wraps once", 1, 100,
       {"Show " + Letters(80), "Wrap 6", "Show " + Letters(20)}, {6, 21}},
      {"100 at column 50: a break, then a wrap", 50, 100,
       {"Break 6", "Show " + Letters(80), "Wrap 7", "Show " + Letters(20)},
       {7, 21}},
      {"170 at column 1 wraps twice", 1, 170,
       {"Show " + Letters(80), "Wrap 6", "Show " + Letters(80), "Wrap 7",
        "Show " + Letters(10)}, {7, 11}},
      {"empty text shows nothing", 50, 0, {}, {5, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 5 is far enough from the bottom that even two wraps do not scroll.
    Screen screen(CursorPlace{5, c.column});
    screen.console.ShowText(Letters(c.length));
    EXPECT_EQ(screen.host.events, c.want);
    EXPECT_EQ(screen.Cursor(), c.after);
  }
}

TEST(ConsoleShow, ANumberIsItsTextAndOneSpaceAsOneItem) {
  // The number is fitted together with its spaces: two digits make four characters, and the full
  // row then wraps.
  Screen at_77(CursorPlace{5, 77});  // " 53 " fills columns 77 to 80
  at_77.console.ShowNumber(53);
  EXPECT_EQ(at_77.host.events, (Events{"Show  53 ", "Wrap 6"}));

  Screen at_78(CursorPlace{5, 78});  // four characters do not fit in three
  at_78.console.ShowNumber(53);
  EXPECT_EQ(at_78.host.events, (Events{"Break 6", "Show  53 "}));

  // A minus sign takes the place of the leading space; the trailing one stays.
  Screen negative(std::nullopt);
  negative.console.ShowNumber(-7);
  EXPECT_EQ(negative.host.output, "-7 ");
}

TEST(ConsoleShow, ALineBreakOnRow24Or25ScrollsAndStaysOnRow24) {
  struct Case { int row; Events want; };
  const Case cases[] = {
      {23, {"Show A", "Break 24"}},
      {24, {"Show A", "Break 24 scrolled"}},
      {25, {"Show A", "Break 24 scrolled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Screen screen(std::nullopt);
    // The row is reached by placing, not as the start: a start on row 25 would read as 24 and add
    // its own ScrollUp.
    screen.console.PlaceCursor(c.row, 1);
    // Drops the "Place" event of the setup, so that the wanted lists begin with the text.
    screen.host.events.clear();
    screen.console.ShowLine("A");
    EXPECT_EQ(screen.host.events, c.want);
    EXPECT_EQ(screen.Cursor(), (CursorPlace{24, 1}));
  }
  // A wrap on row 24 scrolls the same way.
  Screen wrap(CursorPlace{24, 1});
  // 80 characters fill row 24, the wrap scrolls, and the 81st lands in column 1, leaving the
  // cursor at column 2.
  wrap.console.ShowText(Letters(81));
  EXPECT_EQ(wrap.host.events,
            (Events{"Show " + Letters(80), "Wrap 24 scrolled", "Show x"}));
  EXPECT_EQ(wrap.Cursor(), (CursorPlace{24, 2}));
}

TEST(ConsolePlace, AcceptsTheScreenAndRaises5OutsideIt) {
  Screen screen(CursorPlace{3, 3});
  screen.console.PlaceCursor(25, 1);
  EXPECT_EQ(screen.Cursor(), (CursorPlace{25, 1}));
  screen.console.PlaceCursor(1, 80);
  EXPECT_EQ(screen.Cursor(), (CursorPlace{1, 80}));
  EXPECT_EQ(screen.host.events, (Events{"Place 25,1", "Place 1,80"}));

  // One step past each of the four edges, with the other coordinate valid, so each bound is tested
  // alone.
  const CursorPlace refused[] = {{26, 1}, {1, 81}, {0, 5}, {5, 0}};
  for (CursorPlace place : refused) {
    SCOPED_TRACE(place.row * 100 + place.column);
    EXPECT_EQ(RaisedNumber([&] { screen.console.PlaceCursor(place.row, place.column); }), 5);
    EXPECT_EQ(screen.Cursor(), (CursorPlace{1, 80}));
  }
  // Still the two accepted placings: a refused one is stopped before it reaches the host.
  EXPECT_EQ(screen.host.events.size(), 2u);
}

TEST(ConsoleOutput, ClearingBeepingAndWhatStandardOutputGets) {
  Screen screen(CursorPlace{10, 40});
  screen.console.ClearScreen();
  EXPECT_EQ(screen.Cursor(), (CursorPlace{1, 1}));
  screen.console.Beep();
  screen.console.ShowLine("AB");
  screen.console.ShowText(Letters(80));  // the wrap writes nothing
  screen.console.ShowLine("C");
  EXPECT_EQ(screen.host.output, "\aAB\r\n" + Letters(80) + "C\r\n");
  // From 1,1 after clearing, "AB" ends on row 2, the 80 letters wrap to row 3, and "C" ends on row
  // 4. The bell moves nothing.
  EXPECT_EQ(screen.Cursor(), (CursorPlace{4, 1}));
}

}  // namespace
}  // namespace kelpod
