/*
 * Converts between Frame values and the byte stream of an AGW connection, and compares and checks
 * call signs. Encode and FrameReader::Next use the same fixed header offsets, so a change to one
 * must be matched in the other. Feed only stores bytes; the caller then calls Next until it
 * returns nothing, since one read may complete several frames. After an oversized length the
 * reader ignores all further input, and only a fresh FrameReader can follow a new connection.
 */
#include "agw_frame.h"

#include "base/texts.h"

namespace kelpod::agw {
namespace {

void PutCall(std::string& out, std::size_t at, std::string_view call) {
  // At most nine bytes are copied, so the field's tenth byte stays the NUL that Encode filled the
  // header with.
  std::string_view kept = call.substr(0, kCallField - 1);
  out.replace(at, kept.size(), kept);
}

std::string Call(std::string_view field) {
  // With no NUL, find gives npos and substr keeps the whole field.
  std::string_view::size_type end = field.find('\0');
  return std::string(field.substr(0, end));
}

std::uint32_t Little32(std::string_view bytes) {
  std::uint32_t value = 0;
  // Runs from the highest byte down: 00 01 00 00 gives 256. Without the unsigned cast, a byte from
  // 0x80 up could be sign-extended and set every higher bit. The caller must supply four bytes.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// The call without its SSID, upper-cased, and the SSID's number.
std::pair<std::string, std::string_view> Parts(std::string_view call) {
  std::string_view ssid = "0";
  if (auto dash = call.find('-'); dash != std::string_view::npos) {
    ssid = call.substr(dash + 1);
    call = call.substr(0, dash);
  }
  std::string base;
  for (char c : call) base += AsciiUpper(c);
  return {base, ssid};
}

}  // namespace

std::string Encode(const Frame& frame) {
  std::string out(kHeaderSize, '\0');
  out[0] = static_cast<char>(frame.port);
  out[4] = frame.kind;
  out[6] = static_cast<char>(frame.pid);
  PutCall(out, 8, frame.from);
  PutCall(out, 18, frame.to);
  std::uint32_t length = static_cast<std::uint32_t>(frame.data.size());
  for (int i = 0; i < 4; ++i) out[28 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  out += frame.data;
  return out;
}

void FrameReader::Feed(std::string_view bytes) {
  if (broken_) return;
  // what was read is dropped before more is kept
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<Frame> FrameReader::Next() {
  if (broken_ || held() < kHeaderSize) return std::nullopt;
  std::string_view header(buffer_.data() + start_, kHeaderSize);
  std::uint32_t length = Little32(header.substr(28, 4));
  // Tested before waiting for the data, or the buffer would go on growing towards a length that
  // may never arrive.
  if (length > kMaxFrameData) {
    broken_ = true;
    buffer_.clear();
    start_ = 0;
    return std::nullopt;
  }
  // start_ has not moved, so the next call reads this same header again.
  if (held() < kHeaderSize + length) return std::nullopt;
  Frame frame;
  frame.port = static_cast<std::uint8_t>(header[0]);
  frame.kind = header[4];
  frame.pid = static_cast<std::uint8_t>(header[6]);
  frame.from = Call(header.substr(8, kCallField));
  frame.to = Call(header.substr(18, kCallField));
  frame.data = buffer_.substr(start_ + kHeaderSize, length);
  start_ += kHeaderSize + length;
  return frame;
}

std::optional<std::uint32_t> Count(const Frame& frame) {
  if (frame.data.size() < 4) return std::nullopt;
  return Little32(frame.data);
}

bool SameStation(std::string_view a, std::string_view b) {
  auto [call_a, ssid_a] = Parts(a);
  auto [call_b, ssid_b] = Parts(b);
  // Strips leading zeros but keeps the last character: "07" becomes "7" and "00" becomes "0".
  auto number = [](std::string_view ssid) {
    while (ssid.size() > 1 && ssid.front() == '0') ssid.remove_prefix(1);
    return ssid;
  };
  return call_a == call_b && number(ssid_a) == number(ssid_b);
}

bool IsCallSign(std::string_view name) {
  std::string_view call = name, ssid;
  bool has_ssid = false;
  if (auto dash = name.find('-'); dash != std::string_view::npos) {
    call = name.substr(0, dash);
    ssid = name.substr(dash + 1);
    has_ssid = true;
  }
  if (call.size() < 3 || call.size() > 6) return false;
  bool digit = false;
  for (char c : call) {
    char upper = AsciiUpper(c);
    bool is_digit = upper >= '0' && upper <= '9';
    if (!is_digit && !(upper >= 'A' && upper <= 'Z')) return false;
    digit = digit || is_digit;
  }
  char last = AsciiUpper(call.back());
  if (!digit || last < 'A' || last > 'Z') return false;
  if (!has_ssid) return true;
  // At most two digits pass, which also keeps the sum below from overflowing. "-07" is refused
  // here, though SameStation would match it with "-7".
  if (ssid.empty() || ssid.size() > 2 || (ssid.size() == 2 && ssid[0] == '0')) return false;
  int number = 0;
  for (char c : ssid) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number <= 15;
}

}  // namespace kelpod::agw
