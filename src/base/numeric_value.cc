// The numeric value of a text: the program's one number scanner.
//
// The scanner walks the text once, front to back, in the order in which a
// number is written: leading blanks, then either a whole number in base 16 or
// 8 behind "&", or a decimal number (sign, digits with at most one point,
// exponent), then an optional type mark. A decimal number is rewritten as a
// clean ASCII numeral and converted by std::from_chars, which rounds
// correctly and knows no locale.

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/texts.h"

namespace kelpod {

namespace {

// Only this many characters after the leading blanks are looked at.
constexpr std::size_t kWindowLength = 128;

// A decimal number whose power of ten passes this overflows, whatever its
// digits (0E500 too).
constexpr long kLargestPowerOfTen = 400;

// Exponent digits are added up only to this magnitude; any exponent beyond it
// overflows or underflows just the same, and the counter cannot run over.
constexpr long kExponentClamp = 1'000'000;

// The largest value that digits after "&" may form: 32 bits.
constexpr std::uint64_t kLargestBaseValue = 0xFFFF'FFFFu;

// Past the last character of the window.
constexpr int kEnd = -1;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Reads the window one character at a time.
class Reader {
 public:
  explicit Reader(std::string_view window) : window_(window) {}

  // The character in hand as an unsigned code, or kEnd.
  int Peek() const {
    return at_ < window_.size() ? static_cast<unsigned char>(window_[at_]) : kEnd;
  }

  void Take() { ++at_; }

  // Inside a decimal number spaces, tabs, line feeds and carriage returns
  // count for nothing, wherever they stand.
  void SkipDecimalBlanks() {
    while (at_ < window_.size()) {
      char c = window_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++at_;
    }
  }

 private:
  std::string_view window_;
  std::size_t at_ = 0;
};

// The value of c as a digit of the base, or -1. Both bases take 0 to 9 (so
// an 8 or a 9 counts in base 8 too); base 16 adds A to F in either case.
int DigitValue(int c, int base) {
  if (IsDigit(c)) return c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A type mark after a number: "!" and "#" change nothing; "%" wants a whole
// number (written without point or exponent) from -32768 to 32767, "&" one
// from -2,147,483,648 to 2,147,483,647. Any other character is no mark.
// Raises 13 when "%" or "&" does not fit.
void CheckTypeMark(int mark, bool written_whole, double value) {
  if (mark == '%') {
    if (!written_whole || value < -32768.0 || value > 32767.0) {
      throw RunError(kTypeMismatch);
    }
  } else if (mark == '&') {
    if (!written_whole || value < -2147483648.0 || value > 2147483647.0) {
      throw RunError(kTypeMismatch);
    }
  }
}

// A whole number in base 16 or 8, the reader standing on its "&".
// Raises 6 when the digits form a value of more than 32 bits, 13 for a type
// mark that does not fit.
double ReadBaseNumber(Reader& reader) {
  reader.Take();  // the "&"

  // The base: H for 16, O for 8; any other character means 8 and is left in
  // place as the first character of the number.
  int base = 8;
  int picker = reader.Peek();
  if (picker == 'H' || picker == 'h') {
    base = 16;
    reader.Take();
  } else if (picker == 'O' || picker == 'o') {
    reader.Take();
  }

  // An optional sign.
  bool negative = false;
  if (reader.Peek() == '+' || reader.Peek() == '-') {
    negative = reader.Peek() == '-';
    reader.Take();
  }

  // The digits, up to the first other character; no blanks inside. They
  // form an unsigned 32-bit value; one that needs more bits overflows.
  std::uint64_t magnitude = 0;
  for (int digit = DigitValue(reader.Peek(), base); digit >= 0;
       digit = DigitValue(reader.Peek(), base)) {
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > kLargestBaseValue) throw RunError(kOverflow);
    reader.Take();
  }

  // A "-" takes the two's complement (unsigned arithmetic wraps, as meant).
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = ~bits + 1u;

  // With the upper 16 bits clear, the lower 16 are a signed 16-bit number;
  // otherwise all 32 bits are a signed 32-bit number.
  double value;
  if ((bits >> 16) == 0) {
    value = bits >= 0x8000u ? static_cast<double>(bits) - 65536.0 : static_cast<double>(bits);
  } else {
    value = bits >= 0x8000'0000u ? static_cast<double>(bits) - 4294967296.0
                                 : static_cast<double>(bits);
  }

  // A type mark must follow directly.
  CheckTypeMark(reader.Peek(), true, value);
  return value;
}

// Converts a clean numeral ("-", digits, optional "." and digits, "e" and a
// signed exponent) to the nearest double. `order_of_magnitude` is the power
// of ten of its first significant digit: it tells an overflow from an
// underflow when the value is out of the double range.
// Raises 6 beyond the double range; a value too small for a double is 0.
double ConvertNumeral(const std::string& numeral, long order_of_magnitude) {
  double value = 0;
  std::from_chars_result result = std::from_chars(
      numeral.data(), numeral.data() + numeral.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    if (order_of_magnitude >= 0) throw RunError(kOverflow);
    return 0;  // underflow
  }
  return value;
}

// A decimal number, the reader standing on its first character.
// Raises 6 and 13 as NumericValue says.
double ReadDecimalNumber(Reader& reader) {
  // An optional sign.
  reader.SkipDecimalBlanks();
  bool negative = false;
  if (reader.Peek() == '+' || reader.Peek() == '-') {
    negative = reader.Peek() == '-';
    reader.Take();
  }

  // Digits with at most one point; a second point ends the number.
  std::string whole_digits;
  std::string fraction_digits;
  bool has_point = false;
  for (;;) {
    reader.SkipDecimalBlanks();
    int c = reader.Peek();
    if (IsDigit(c)) {
      (has_point ? fraction_digits : whole_digits) += static_cast<char>(c);
    } else if (c == '.' && !has_point) {
      has_point = true;
    } else {
      break;
    }
    reader.Take();
  }

  // An optional exponent: E or D in either case, an optional sign, digits. A
  // letter without digits means exponent 0; a sign without a letter starts
  // nothing.
  bool has_exponent = false;
  long exponent = 0;
  reader.SkipDecimalBlanks();
  int letter = reader.Peek();
  if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
    has_exponent = true;
    reader.Take();
    reader.SkipDecimalBlanks();
    bool exponent_negative = false;
    if (reader.Peek() == '+' || reader.Peek() == '-') {
      exponent_negative = reader.Peek() == '-';
      reader.Take();
    }
    for (;;) {
      reader.SkipDecimalBlanks();
      int c = reader.Peek();
      if (!IsDigit(c)) break;
      if (exponent < kExponentClamp) exponent = exponent * 10 + (c - '0');
      reader.Take();
    }
    if (exponent_negative) exponent = -exponent;
  }

  // The number written as a clean numeral; an empty mantissa counts as 0.
  std::string numeral;
  if (negative) numeral += '-';
  numeral += whole_digits.empty() ? std::string("0") : whole_digits;
  if (!fraction_digits.empty()) numeral += '.' + fraction_digits;
  numeral += 'e';
  numeral += std::to_string(exponent);

  // The power of ten the number carries, and roughly where its value lies
  // (the power of ten of its first significant digit).
  const long fraction_count = static_cast<long>(fraction_digits.size());
  const long power = exponent - fraction_count;
  const std::string all_digits = whole_digits + fraction_digits;
  const std::size_t first_significant = all_digits.find_first_not_of('0');
  const long significant_count =
      first_significant == std::string::npos
          ? 0
          : static_cast<long>(all_digits.size() - first_significant);
  const long order_of_magnitude = power + significant_count - 1;

  // A type mark may follow, blanks between or not. A number written whole
  // has at most a window's worth of digits, so converting it cannot fail.
  reader.SkipDecimalBlanks();
  int mark = reader.Peek();
  if (mark == '%' || mark == '&') {
    bool written_whole = !has_point && !has_exponent;
    CheckTypeMark(mark, written_whole,
                  written_whole ? ConvertNumeral(numeral, order_of_magnitude) : 0.0);
  }

  // The power of ten decides before the digits do: 0E500 overflows too.
  if (power > kLargestPowerOfTen) throw RunError(kOverflow);
  return ConvertNumeral(numeral, order_of_magnitude);
}

}  // namespace

double NumericValue(std::string_view s) {
  // Leading spaces, tabs and line feeds are skipped (not carriage returns).
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t' || s[start] == '\n')) {
    ++start;
  }

  // Only the next 128 characters, blanks included, are looked at.
  Reader reader(s.substr(start, kWindowLength));

  double value = reader.Peek() == '&' ? ReadBaseNumber(reader) : ReadDecimalNumber(reader);
  return value == 0 ? 0.0 : value;  // no negative zero
}

}  // namespace kelpod
