#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/texts.h"
#include "support/raised.h"

namespace kelpod {
namespace {

using namespace std::string_literals;

// The command tail that HostCommandTail makes of these arguments, with the
// program's own name in front.
Text TailOf(std::vector<std::string> arguments) {
  std::vector<const char*> argv{"kelpod"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  return HostCommandTail(static_cast<int>(argv.size()), argv.data());
}

TEST(HostCommandTail, JoinsTheArgumentsBySingleSpaces) {
  struct Case {
    std::vector<std::string> arguments;
    Text want;
    const char* why;
  };
  const Case cases[] = {
      {{}, "", "no arguments: the empty tail"},
      {{"@ABC"}, "@ABC", "one argument as it is"},
      {{"@ABC", "*97.119"}, "@ABC *97.119", "one space between arguments"},
      {{"@ABC *97.119"}, "@ABC *97.119", "an argument that holds a space"},
      {{"", "*S"}, " *S", "an empty argument still gets its space"},
      {{"  @abc  ", "x"}, "  @abc   x", "the arguments' own spaces stay, case too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(TailOf(c.arguments), c.want);
  }
  const char* const only_name[] = {"kelpod"};
  EXPECT_EQ(HostCommandTail(1, only_name), "") << "the program's name alone";
}

TEST(HostCommandTail, RaisesFiveBeyond32767Bytes) {
  EXPECT_EQ(TailOf({Text(32767, 'A')}).size(), 32767u) << "32,767 bytes is the limit";
  EXPECT_EQ(TailOf({Text(16383, 'A'), Text(16383, 'B')}).size(), 32767u)
      << "the joining space counts";
  EXPECT_EQ(RaisedNumber([] { (void)TailOf({Text(32768, 'A')}); }), kIllegalFunctionCall);
  EXPECT_EQ(RaisedNumber([] { (void)TailOf({Text(16384, 'A'), Text(16383, 'B')}); }),
            kIllegalFunctionCall)
      << "the joining space makes 32,768";
}

TEST(ReadCommandTail, FollowsTheTailRules) {
  struct Case {
    Text raw;
    Text want;
    const char* why;
  };
  const Case cases[] = {
      {"   *s abc", "*S ABC", "leading spaces skipped, letters upper-cased"},
      {"*S ABC  ", "*S ABC  ", "trailing spaces stay"},
      {"\t*s", "\t*S", "a leading tab stays"},
      {"  \t x", "\t X", "only the spaces before the tab go"},
      {"@abc\r*s", "@ABC", "the tail ends at a carriage return"},
      {"@abc\0*s"s, "@ABC", "the tail ends at a NUL"},
      {"\r@abc", "", "a carriage return at once gives the empty line"},
      {"a\nb", "A\nB", "a line feed is an ordinary byte"},
      {"`az{", "`AZ{", "only a to z change: ` and { are their neighbours"},
      {"\xe4\xc4x", "\xe4\xc4X", "bytes above 127 stay"},
      {"", "", "the empty tail"},
      {"    ", "", "spaces only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ReadCommandTail(c.raw), c.want);
  }
}

TEST(ReadCommandTail, ReadsWhatTheHostHandsOver) {
  EXPECT_EQ(ReadCommandTail(TailOf({"", "", "@abc", "*s"})), "@ABC *S")
      << "empty first arguments become leading spaces, which go";
}

int Sign(int n) { return (n > 0) - (n < 0); }

TEST(CompareText, OrdersByUnsignedBytes) {
  struct Case {
    Text a, b;
    int want;  // -1 less, 0 equal, 1 greater
    const char* why;
  };
  const Case cases[] = {
      {"", " ", -1, "the empty text is less than a single space"},
      {" ", "A", -1, "a space is less than A"},
      {"AB", "ABC", -1, "the beginning of a text is the lesser"},
      {"a", "B", 1, "letters compare by code"},
      {"\xc8", "Z", 1, "a byte 200 is greater than Z: bytes are unsigned"},
      {"ABC", "ABC", 0, "the same bytes"},
      {"", "", 0, "two empty texts"},
      {"A\0"s, "A", 1, "a NUL is a byte like any other"},
      {"!", " ", 1, "a text whose first byte is above 32 is greater than a space"},
      {" \x01", " ", 1, "a space with more bytes is greater than a space"},
      {"\t", " ", -1, "a tab is less than a space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.want);
    EXPECT_EQ(Sign(CompareText(c.b, c.a)), -c.want);
  }
}

TEST(UpperCase, ChangesOnlyAToZ) {
  EXPECT_EQ(UpperCase("abc xyz"), "ABC XYZ");
  EXPECT_EQ(UpperCase("`{@[AZ09"), "`{@[AZ09") << "the letters' neighbours stay";
  EXPECT_EQ(UpperCase("\xe4\xfc\xe9"), "\xe4\xfc\xe9") << "no letters above 127";
  EXPECT_EQ(UpperCase("a\0b"s), "A\0B"s) << "a NUL stays and does not end the text";
  EXPECT_EQ(UpperCase(""), "");
}

TEST(Trimming, RemovesSpacesOnly) {
  struct Case {
    Text s, trailing, leading;
    const char* why;
  };
  const Case cases[] = {
      {"A \t ", "A \t", "A \t ", "A, space, tab, space: the tab stays"},
      {"  A  ", "  A", "A  ", "each trims one side"},
      {"\tA\t", "\tA\t", "\tA\t", "tabs are no spaces"},
      {" \r\n\0 "s, " \r\n\0"s, "\r\n\0 "s, "CR, LF and NUL stay"},
      {"   ", "", "", "spaces only"},
      {"", "", "", "the empty text"},
      {"A B", "A B", "A B", "spaces inside stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(TrimTrailingSpaces(c.s), c.trailing);
    EXPECT_EQ(TrimLeadingSpaces(c.s), c.leading);
  }
}

TEST(LeftPart, TakesTheFirstBytes) {
  EXPECT_EQ(LeftPart("ABC", 0), "");
  EXPECT_EQ(LeftPart("ABC", 1), "A");
  EXPECT_EQ(LeftPart("ABC", 3), "ABC");
  EXPECT_EQ(LeftPart("ABC", 9), "ABC") << "a count beyond the end gives all";
  EXPECT_EQ(LeftPart("", 1), "") << "LeftPart of an empty word stays empty";
  EXPECT_EQ(LeftPart("ABC", 32767), "ABC");
  EXPECT_EQ(RaisedNumber([] { (void)LeftPart("ABC", -1); }), kIllegalFunctionCall);
  EXPECT_EQ(RaisedNumber([] { (void)LeftPart("", -1); }), kIllegalFunctionCall)
      << "the count is checked even for the empty text";
}

TEST(MidPart, CountsFromOneAndStopsAtTheEnd) {
  struct Case {
    Text s;
    int p, n;
    Text want;
    const char* why;
  };
  const Case cases[] = {
      {"ABC", 4, 1, "", "a position past the end gives the empty text"},
      {"ABC", 2, 5, "BC", "a count beyond the end stops there"},
      {"ABC", 1, 0, "", "a count of 0"},
      {"ABC", 1, 3, "ABC", "all of it"},
      {"ABC", 3, 1, "C", "the last byte"},
      {"ABC", 99, 0, "", "far past the end"},
      {"", 1, 1, "", "the empty text"},
      {"A\0C"s, 2, 1, "\0"s, "a NUL is one byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MidPart(c.s, c.p, c.n), c.want);
  }
  EXPECT_EQ(RaisedNumber([] { (void)MidPart("ABC", 0, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(RaisedNumber([] { (void)MidPart("ABC", 1, -1); }), kIllegalFunctionCall);
  EXPECT_EQ(RaisedNumber([] { (void)MidPart("ABC", 9, -1); }), kIllegalFunctionCall)
      << "the count is checked before the position past the end";
  EXPECT_EQ(RaisedNumber([] { (void)MidPart("", 0, 0); }), kIllegalFunctionCall);
}

TEST(FindText, FindsTheFirstPlace) {
  struct Case {
    Text s, pattern;
    int want;
    const char* why;
  };
  const Case cases[] = {
      {"", "", 0, "the empty pattern in the empty text gives 0"},
      {"AB", "", 1, "the empty pattern in a text gives 1"},
      {"ABAB", "BA", 2, "the first place"},
      {"ab", "A", 0, "case-sensitive"},
      {"ABAB", "AB", 1, "at the start"},
      {"ABC", "C", 3, "at the end"},
      {"AB", "ABC", 0, "a pattern longer than the text"},
      {"", "A", 0, "nothing in the empty text"},
      {"@ABC *S", "*", 6, "a marker"},
      {"A\0B"s, "\0"s, 2, "a NUL byte is found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FindText(c.s, c.pattern), c.want);
  }
}

TEST(CharText, MakesOneByte) {
  EXPECT_EQ(CharText(65), "A");
  EXPECT_EQ(CharText(0), "\0"s) << "a NUL is a text of one byte";
  EXPECT_EQ(CharText(255), "\xff");
  EXPECT_EQ(CharText(13), "\r");
  EXPECT_EQ(RaisedNumber([] { (void)CharText(256); }), kIllegalFunctionCall);
  EXPECT_EQ(RaisedNumber([] { (void)CharText(-1); }), kIllegalFunctionCall);
}

TEST(TextLength, CountsBytes) {
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength("ABC"), 3);
  EXPECT_EQ(TextLength("\0\0"s), 2) << "NULs count";
  EXPECT_EQ(TextLength(Text(32767, 'x')), 32767);
}

TEST(JoinText, RaisesFiveBeyond32767Bytes) {
  EXPECT_EQ(JoinText("AB", "CD"), "ABCD");
  EXPECT_EQ(JoinText("", ""), "");
  EXPECT_EQ(JoinText("A\0"s, "B"), "A\0B"s);
  EXPECT_EQ(JoinText(Text(32766, 'a'), "b").size(), 32767u) << "exactly the limit";
  EXPECT_EQ(RaisedNumber([] { (void)JoinText(Text(32767, 'a'), "b"); }), kIllegalFunctionCall);
  EXPECT_EQ(RaisedNumber([] { (void)JoinText(Text(20000, 'a'), Text(20000, 'b')); }),
            kIllegalFunctionCall);
}

TEST(AppendText, FollowsJoinTextAndLeavesItsTextAloneOnFailure) {
  Text a = "AB";
  AppendText(a, "CD");
  EXPECT_EQ(a, "ABCD");
  Text full(32767, 'a');
  EXPECT_EQ(RaisedNumber([&] { AppendText(full, "b"); }), kIllegalFunctionCall);
  EXPECT_EQ(full, Text(32767, 'a')) << "unchanged when it raises";
  AppendText(full, "");
  EXPECT_EQ(full.size(), 32767u) << "appending nothing at the limit is fine";
}

TEST(NumberText, IsASignOrSpaceThenDigits) {
  struct Case {
    int n;
    Text want;
  };
  const Case cases[] = {
      {53, " 53"}, {0, " 0"}, {-7, "-7"}, {32767, " 32767"}, {-32768, "-32768"}, {100, " 100"},
      {std::numeric_limits<int>::min(), "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(NumberText(c.n), c.want);
  }
}

TEST(RoundToInteger, GoesToTheEvenNeighbourHalfway) {
  struct Case {
    double value;
    int want;
  };
  const Case cases[] = {
      {2.5, 2},   {3.5, 4},         {-2.5, -2},         {0.5, 0},           {1.5, 2},
      {-0.5, 0},  {2.4, 2},         {2.6, 3},           {-2.6, -3},         {0, 0},
      {25, 25},   {32767, 32767},   {32767.4, 32767},   {-32768, -32768},   {-32768.5, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RoundToInteger(c.value), c.want);
  }
  EXPECT_EQ(RoundToInteger(2.5f), 2) << "a single-precision value rounds the same way";
  const double overflowing[] = {32767.5, 32768, -32768.6, -32769, 1e10,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (double v : overflowing) {
    SCOPED_TRACE(v);
    EXPECT_EQ(RaisedNumber([&] { (void)RoundToInteger(v); }), kOverflow);
  }
}

}  // namespace
}  // namespace kelpod
