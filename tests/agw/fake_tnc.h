#pragma once

// A TNC's AGW port as a test drives it, frame by frame: it listens on
// 127.0.0.1 on a port of its own, or on a Unix socket (as a proxy in front
// of a TNC offers it), takes kelpod-agw's connection, answers
// the registration and the questions for frames still queued as the test
// has set them, and sends whatever the test gives it, a whole frame or
// bytes that no TNC should send.

#include <sys/types.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agw_frame.h"

namespace kelpod::agw {

// The longest a test waits for anything kelpod-agw should do; generous,
// so that a loaded machine or a sanitizer build never fails a test.
inline constexpr double kPatience = 30;

class FakeTnc {
 public:
  FakeTnc();
  // Listening on a Unix socket at `path`, which anyone may connect to.
  explicit FakeTnc(const std::string& path);
  ~FakeTnc();
  FakeTnc(const FakeTnc&) = delete;
  FakeTnc& operator=(const FakeTnc&) = delete;

  int port() const { return port_; }

  // Waits for kelpod-agw to connect; a connection held before is closed.
  bool Accept(double seconds = kPatience);
  // Accepts, takes the registration of `call` and grants it (or refuses
  // it); false when no connection or no 'X' for `call` came.
  bool Register(const std::string& call, bool granted = true, double seconds = kPatience);
  // Closes the connection, as a TNC that stops does.
  void Hangup();
  // Stops listening: kelpod-agw's next attempts are refused.
  void StopListening();
  // Keeps the receive window of the connections to come small, so that a
  // TNC that reads nothing soon holds kelpod-agw up.
  void NarrowWindow();
  // The bytes kelpod-agw sent that are not read yet.
  std::size_t Unread() const;

  void Send(const Frame& frame);
  void SendBytes(std::string_view bytes);

  // The next frame from kelpod-agw that `wanted` takes; the frames read
  // before it are kept for a later Take. Nothing when none comes within
  // `seconds` or the connection ends.
  std::optional<Frame> Take(const std::function<bool(const Frame&)>& wanted,
                            double seconds = kPatience);
  // Reads until kelpod-agw closes the connection (true), keeping what it
  // read, or until `seconds` pass (false).
  bool AwaitClose(double seconds = kPatience);
  // Every frame read and not yet taken.
  const std::deque<Frame>& kept() const { return kept_; }

  // The count of frames still queued that the 'Y' question for `remote`
  // is answered with (0 when never set); the answers are sent as the
  // questions are read.
  void SetOutstanding(const std::string& remote, std::uint32_t count) { outstanding_[remote] = count; }
  // How many 'Y' questions for `remote` were read.
  int questions(const std::string& remote) const;

 private:
  // Reads what has come within `seconds`; false once the connection ended.
  bool ReadSome(double seconds);

  int listener_ = -1;
  int port_ = 0;
  int connection_ = -1;
  FrameReader reader_;
  std::deque<Frame> kept_;
  std::map<std::string, std::uint32_t> outstanding_;
  std::map<std::string, int> questions_;
};

// A frame of the TNC's about a link from `from` to `to` on port 0 ('C',
// 'D' with its data, 'd').
Frame LinkFrame(char kind, const std::string& from, const std::string& to,
                const std::string& data = "");

}  // namespace kelpod::agw
