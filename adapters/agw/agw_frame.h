#pragma once

// The frames of a TNC's AGW network interface, as an application sees
// them: a 36-byte header (radio port, kind, PID, the two call signs in ten
// bytes each, the data's length, all numbers little-endian), then the data.
// The reader takes the bytes as they come, cut anywhere, and never holds
// more than one frame: a length beyond kMaxFrameData is a TNC that cannot
// be followed any longer, and the reader stops.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpod::agw {

inline constexpr std::size_t kHeaderSize = 36;
// The longest data taken in one frame: far above an AX.25 frame's 2048
// bytes of information, far below what would matter to memory.
inline constexpr std::size_t kMaxFrameData = 16384;
// The longest call sign field, with its SSID ("N0CALL-15").
inline constexpr std::size_t kCallField = 10;

struct Frame {
  std::uint8_t port = 0;  // the TNC's radio port, from 0
  char kind = 0;          // 'X' register, 'C' connected, 'D' data, 'd' disconnected, 'Y' outstanding
  std::uint8_t pid = 0;
  std::string from;       // up to the field's first NUL
  std::string to;
  std::string data;
};

// The frame as bytes on the wire; the call signs cut to nine bytes and
// ended by a NUL.
std::string Encode(const Frame& frame);

class FrameReader {
 public:
  // Takes bytes from the TNC.
  void Feed(std::string_view bytes);
  // The next whole frame, if one has come; nothing also when the reader
  // has stopped.
  std::optional<Frame> Next();
  // True once a header gave a length beyond kMaxFrameData.
  bool broken() const { return broken_; }
  // Bytes held that begin a frame not yet whole.
  std::size_t held() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

// The count in a 'Y' frame's data (four bytes); nothing when it has none.
std::optional<std::uint32_t> Count(const Frame& frame);

// Call signs as AX.25 compares them: without regard to case, and "N0CALL"
// the same as "N0CALL-0".
bool SameStation(std::string_view a, std::string_view b);

// True when `name` is an amateur call sign with an optional SSID: 3 to 6
// letters and digits, with a digit among them and a letter at the end
// ("N0CALL", "2E0ABC-7"), upper or lower case, then "-0" to "-15". A
// station on the air identifies with its own call: a name such as "P97"
// or "BBS" is none.
bool IsCallSign(std::string_view name);

}  // namespace kelpod::agw
