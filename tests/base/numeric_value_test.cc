#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "base/texts.h"
#include "support/raised.h"

namespace kelpod {
namespace {

using namespace std::string_literals;

struct ValueCase {
  Text text;
  double want;
  const char* why;
};

void ExpectValues(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    SCOPED_TRACE("\"" + c->text + "\": " + c->why);
    double got = 0;
    EXPECT_EQ(RaisedNumber([&] { got = NumericValue(c->text); }), 0);
    EXPECT_DOUBLE_EQ(got, c->want);
  }
}

TEST(NumericValue, DecimalNumbers) {
  const ValueCase cases[] = {
      {"97.119", 97.119, "a section number"},
      {"97", 97, "a whole number"},
      {" 12", 12, "a leading space is skipped"},
      {"\t\n 12", 12, "leading tabs and line feeds are skipped too"},
      {"\r12", 12, "a carriage return is no leading blank but is ignored inside a decimal number"},
      {"1A", 1, "the number ends at the first character that fits nothing"},
      {"9 7", 97, "blanks inside a decimal number are skipped"},
      {"9\t7", 97, "a tab inside a decimal number is skipped"},
      {"9\n7", 97, "a line feed inside a decimal number is skipped"},
      {"9\r7", 97, "a carriage return inside a decimal number is skipped"},
      {"1 . 5", 1.5, "blanks around the point are skipped"},
      {".5", 0.5, "digits may start after the point"},
      {"5.", 5, "a point without digits after it"},
      {"1..2", 1, "a second point ends the number"},
      {"1.2.3", 1.2, "a second point ends the number"},
      {"-1", -1, "a minus sign"},
      {"- 5", -5, "a minus sign, a space and 5 read as -5"},
      {"+5", 5, "a plus sign"},
      {"--5", 0, "only one sign: the second ends the number before any digit"},
      {"+-5", 0, "only one sign"},
      {"1+5", 1, "a sign without a letter does not start an exponent"},
      {"007", 7, "leading zeros"},
      {"0.1", 0.1, "converted to the nearest double"},
      {"123456789012345678901234567890", 1.2345678901234568e29, "more digits than a double holds"},
      {"12\0"s "3", 12, "a NUL ends the number"},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericValue, Exponents) {
  const ValueCase cases[] = {
      {"1E3", 1000, "E starts an exponent"},
      {"1e3", 1000, "e in lower case too"},
      {"1D3", 1000, "D works as E"},
      {"1d3", 1000, "d in lower case too"},
      {"1E+3", 1000, "an exponent sign +"},
      {"1E-3", 0.001, "an exponent sign -"},
      {"1 E - 3", 0.001, "blanks inside the exponent are skipped"},
      {"1E", 1, "a letter without digits means exponent 0"},
      {"1E+", 1, "a letter and sign without digits mean exponent 0"},
      {"1E-", 1, "a letter and sign without digits mean exponent 0"},
      {"1E5.5", 100000, "the exponent has no point: the point ends the number"},
      {"1.5E2", 150, "mantissa with a fraction"},
      {"1E308", 1e308, "near the top of the double range"},
      {"1.7976931348623157E308", DBL_MAX, "the largest double"},
      {"1E-999", 0, "a value too small for a double reads as 0"},
      {"1E-400", 0, "underflow reads as 0"},
      {"1E-310", 1e-310, "a subnormal double is still in range"},
      {"0E400", 0, "a power of ten of exactly 400 is allowed"},
      {"0.0E401", 0, "digits after the point lower the power of ten: 401 - 1"},
      {"0.00000E405", 0, "405 - 5 is 400, not above it"},
      {"1E-" + Text(120, '0') + "5", 1e-5, "leading zeros in the exponent"},
      {"1E-" + Text(100, '9'), 0, "a huge negative exponent underflows without overflowing a counter"},
      {"E5", 0, "an empty mantissa: no number"},
      {".E5", 0, "a point alone is an empty mantissa"},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericValue, NoNumber) {
  const ValueCase cases[] = {
      {"", 0, "the empty text"},
      {"S", 0, "a letter"},
      {"AR", 0, "a word"},
      {"0", 0, "zero"},
      {"-0", 0, "minus zero is zero"},
      {".", 0, "a point without digits"},
      {"-", 0, "a sign without digits"},
      {"   ", 0, "blanks only"},
      {"?", 0, "a question mark"},
      {"%", 0, "a type mark after an empty number fits: 0 is whole and small"},
      {"-%", 0, "a sign alone is an empty whole number"},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericValue, Signs) {
  EXPECT_LT(NumericValue("-3"), 0) << "-3 is negative";
  EXPECT_GT(NumericValue("97.119"), 0);
  EXPECT_FALSE(std::signbit(NumericValue("-0"))) << "no negative zero";
  EXPECT_FALSE(std::signbit(NumericValue("-0E5")));
}

TEST(NumericValue, BaseSixteenAndEight) {
  const ValueCase cases[] = {
      {"&H10", 16, "&H reads base 16"},
      {"&h10", 16, "h in lower case too"},
      {"&Hff", 255, "hex digits in lower case"},
      {"&HfF", 255, "hex digits in mixed case"},
      {"&O17", 15, "&O reads base 8"},
      {"&o17", 15, "o in lower case too"},
      {"&17", 15, "any other character gives base 8 and is the first digit"},
      {"&O19", 17, "9 counts as a digit in base 8 too: 1*8 + 9"},
      {"&8", 8, "8 counts as a digit in base 8"},
      {"&HFFFF", -1, "upper 16 bits clear: the lower 16 are signed"},
      {"&H8000", -32768, "upper 16 bits clear: the lower 16 are signed"},
      {"&H7FFF", 32767, "the largest positive 16-bit value"},
      {"&H10000", 65536, "upper bits set: all 32 bits are signed"},
      {"&HFFFFFFFF", -1, "all 32 bits signed"},
      {"&H80000000", -2147483648.0, "the most negative 32-bit value"},
      {"&H7FFFFFFF", 2147483647, "the largest 32-bit value"},
      {"&H-1", -1, "two's complement 0xFFFFFFFF, read as 32 bits"},
      {"&H-FFFF", -65535, "two's complement 0xFFFF0001"},
      {"&H-8000", -32768, "two's complement 0xFFFF8000"},
      {"&H-0", 0, "minus zero"},
      {"&H+F", 15, "a plus sign"},
      {"&O-1", -1, "a sign after &O"},
      {"&-7", -7, "after a bare & the sign is the number's first character"},
      {"&O37777777777", -1, "the largest 32-bit value in base 8"},
      {"&H000000000001", 1, "leading zeros do not count towards 32 bits"},
      {"&H", 0, "no digits"},
      {"&", 0, "no digits"},
      {"&O", 0, "no digits"},
      {"&H-", 0, "a sign without digits"},
      {"&H 10", 0, "no blanks are skipped inside a base-16 number"},
      {"&H1 0", 1, "a blank ends a base-16 number"},
      {"& H10", 0, "a blank after & is base 8 with no digits"},
      {"&H1G", 1, "G is no hex digit"},
      {"&O1.5", 1, "no point in base 8"},
      {"  &H10", 16, "leading blanks are skipped before &"},
      {"-&H10", 0, "a & after a sign is no base marker: it is a type mark on an empty number"},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericValue, TypeMarksThatFit) {
  const ValueCase cases[] = {
      {"5%", 5, "a whole number in 16 bits"},
      {"32767%", 32767, "the top of the % range"},
      {"-32768%", -32768, "the bottom of the % range"},
      {"5 %", 5, "blanks before the mark do not matter in decimal"},
      {"5!", 5, "! changes nothing"},
      {"5#", 5, "# changes nothing"},
      {"5.5!", 5.5, "! accepts a point"},
      {"1E3#", 1000, "# accepts an exponent"},
      {"2147483647&", 2147483647, "the top of the & range"},
      {"-2147483648&", -2147483648.0, "the bottom of the & range"},
      {"32768&", 32768, "& takes 32-bit numbers"},
      {"5%X", 5, "the rest after the mark is ignored"},
      {"5&H10", 5, "& after a decimal number is a type mark"},
      {"&HFFFF%", -1, "the value as read counts: -1 fits %"},
      {"&HFFFFFFFF%", -1, "the value as read counts: -1 fits %"},
      {"&H10&", 16, "& after a base-16 number"},
      {"&H10!", 16, "! after a base-16 number"},
      {"&H10000 %", 65536, "the mark must follow a base-16 number directly"},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericValue, WindowOf128Characters) {
  const ValueCase cases[] = {
      {"1" + Text(126, ' ') + "2", 12, "the 128th character is still looked at"},
      {"1" + Text(127, ' ') + "2", 1, "the 129th character is not: blanks count"},
      {Text(500, ' ') + "5", 5, "leading blanks do not count towards the window"},
      {"\r" + Text(126, ' ') + "12", 1, "a carriage return in front counts: it is no leading blank"},
      {"32768" + Text(123, ' ') + "%", 32768, "a mark beyond the window is not seen"},
      {"&H" + Text(126, '0') + "1", 0, "a base-16 digit beyond the window is not seen"},
      {"1E" + Text(126, '0') + "5", 1, "an exponent digit beyond the window is not seen"},
      {Text(128, '9') + "%", 1e128, "128 nines and no mark"},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

struct RaiseCase {
  Text text;
  int want;
  const char* why;
};

TEST(NumericValue, Failures) {
  const RaiseCase cases[] = {
      {"32768%", kTypeMismatch, "a whole number above 32767 does not fit %"},
      {"-32769%", kTypeMismatch, "a whole number below -32768 does not fit %"},
      {"99999999999999999999%", kTypeMismatch, "far too large for %"},
      {"5.0%", kTypeMismatch, "a point does not fit %"},
      {"5.%", kTypeMismatch, "a point without digits after it still does not fit %"},
      {".%", kTypeMismatch, "a point alone was written, so the empty number is not whole"},
      {"1E2%", kTypeMismatch, "an exponent does not fit %"},
      {"1E%", kTypeMismatch, "an exponent letter without digits still does not fit %"},
      {"E5%", kTypeMismatch, "an exponent on an empty mantissa does not fit %"},
      {"2147483648&", kTypeMismatch, "above the & range"},
      {"-2147483649&", kTypeMismatch, "below the & range"},
      {"1.5&", kTypeMismatch, "a point does not fit &"},
      {"&H10000%", kTypeMismatch, "65536 as read does not fit %"},
      {"&H7FFFFFFF%", kTypeMismatch, "2147483647 does not fit %"},
      {"1E999%", kTypeMismatch, "the type mark is judged before the power of ten"},
      {"1E999", kOverflow, "a power of ten above 400"},
      {"-1E999", kOverflow, "a power of ten above 400, negative"},
      {"1E999!", kOverflow, "! is accepted, then the power of ten overflows"},
      {"0E500", kOverflow, "the power of ten decides even when all digits are 0"},
      {"0E401", kOverflow, "401 is above 400"},
      {"0.0E402", kOverflow, "402 - 1 is above 400"},
      {"E500", kOverflow, "an empty mantissa counts as 0, and 0E500 overflows"},
      {"1E401", kOverflow, "power of ten above 400"},
      {"1E400", kOverflow, "400 is allowed, but the value is beyond the double range"},
      {"1E309", kOverflow, "beyond the double range"},
      {"1.8E308", kOverflow, "beyond the double range"},
      {"1.7976931348623159E308", kOverflow, "rounds beyond the largest double"},
      {"1E" + Text(120, '9'), kOverflow, "a huge exponent overflows without overflowing a counter"},
      {"&H100000000", kOverflow, "more than 32 bits after &H"},
      {"&H-100000000", kOverflow, "more than 32 bits after &H, with a sign"},
      {"&O40000000000", kOverflow, "2^32 in base 8"},
      {"&H100000000%", kOverflow, "more than 32 bits overflows before the mark is looked at"},
  };
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\": " + c.why);
    EXPECT_EQ(RaisedNumber([&] { (void)NumericValue(c.text); }), c.want);
  }
}

}  // namespace
}  // namespace kelpod
