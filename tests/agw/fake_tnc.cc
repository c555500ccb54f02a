/*
 * Plays the TNC's side of an AGW connection on the test's own thread, over loopback TCP or a Unix
 * socket. Nothing happens in the background: bytes are read, and 'Y' questions answered, while
 * Register, Take or AwaitClose waits. What is read goes through the frame reader into a queue,
 * which Take searches before it reads more. One connection is held at a time, with -1 marking a
 * closed descriptor, and Accept or Register must come before frames can pass. A new connection
 * starts with an empty queue, but the counts set and the questions counted carry over.
 */
#include "fake_tnc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kelpod::agw {
namespace {

using Clock = std::chrono::steady_clock;

// Negative once the end has passed.
double Left(Clock::time_point end) {
  return std::chrono::duration<double>(end - Clock::now()).count();
}

Clock::time_point After(double seconds) {
  // Seconds held as a double do not convert to the clock's whole ticks implicitly, so the cast is
  // needed.
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Frame LinkFrame(char kind, const std::string& from, const std::string& to, const std::string& data) {
  Frame frame;
  frame.kind = kind;
  frame.pid = kind == 'D' ? 0xF0 : 0;
  frame.from = from;
  frame.to = to;
  frame.data = data;
  return frame;
}

FakeTnc::FakeTnc() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port was left 0, so bind lets the system pick a free one, and getsockname then writes the
  // chosen port into address.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the fake TNC cannot listen");
  }
  port_ = ntohs(address.sin_port);
}

FakeTnc::FakeTnc(const std::string& path) {
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the field is refused too, since the copy below adds no NUL and relies on the
  // zeroed byte after it.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("too long a socket path");
  std::memcpy(address.sun_path, path.data(), path.size());
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0 || chmod(path.c_str(), 0666) != 0) {
    throw std::runtime_error("the fake TNC cannot listen at " + path);
  }
}

FakeTnc::~FakeTnc() {
  Hangup();
  StopListening();
}

bool FakeTnc::Accept(double seconds) {
  Hangup();
  if (listener_ < 0) return false;
  pollfd waiting{listener_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, static_cast<int>(seconds * 1000));
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) return false;
  connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  // A fresh reader forgets a half-read frame or a broken state left by the previous connection.
  reader_ = FrameReader();
  kept_.clear();
  return connection_ >= 0;
}

bool FakeTnc::Register(const std::string& call, bool granted, double seconds) {
  if (!Accept(seconds)) return false;
  // Frames that arrive ahead of the 'X' stay queued for a later Take. This wait has its own full
  // time, so Register can last up to twice the seconds given.
  std::optional<Frame> asked = Take([](const Frame& f) { return f.kind == 'X'; }, seconds);
  if (!asked || asked->from != call) return false;
  Frame answer = *asked;
  answer.data = std::string(1, granted ? '\1' : '\0');
  Send(answer);
  return true;
}

void FakeTnc::Hangup() {
  if (connection_ >= 0) close(connection_);
  connection_ = -1;
}

void FakeTnc::StopListening() {
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

// Set on the listener, because accepted sockets take their buffer size from it; call this before
// the client connects.
void FakeTnc::NarrowWindow() {
  int bytes = 4096;
  setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Counts what waits in the socket; bytes already fed to the reader are not included.
std::size_t FakeTnc::Unread() const {
  int bytes = 0;
  if (connection_ < 0 || ioctl(connection_, FIONREAD, &bytes) != 0) return 0;
  return static_cast<std::size_t>(bytes);
}

void FakeTnc::Send(const Frame& frame) { SendBytes(Encode(frame)); }

void FakeTnc::SendBytes(std::string_view bytes) {
  while (connection_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test. send may take part of the bytes, hence the loop.
    ssize_t put = send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// True means the connection is still open, even if nothing came in the time given.
bool FakeTnc::ReadSome(double seconds) {
  if (connection_ < 0) return false;
  pollfd waiting{connection_, POLLIN, 0};
  // A negative timeout would make poll wait without end, and the time left can drop below zero
  // between the caller's check and this call.
  int ready = poll(&waiting, 1, std::max(0, static_cast<int>(seconds * 1000)));
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return true;
  char bytes[65536];
  ssize_t got = read(connection_, bytes, sizeof bytes);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    Hangup();
    return false;
  }
  reader_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
  while (std::optional<Frame> frame = reader_.Next()) {
    if (frame->kind == 'Y') {
      // asked with our call first; answered about the same link
      ++questions_[frame->to];
      Frame answer = *frame;
      // The lookup by count adds no entry for a station never set. A count of 261 goes out as the
      // bytes 5, 1, 0, 0.
      std::uint32_t count = outstanding_.count(frame->to) ? outstanding_[frame->to] : 0;
      answer.data.clear();
      for (int i = 0; i < 4; ++i) answer.data += static_cast<char>((count >> (8 * i)) & 0xff);
      Send(answer);
    }
    // Questions are queued as well as answered, so a test can still Take a 'Y'.
    kept_.push_back(std::move(*frame));
  }
  return true;
}

// The queue is searched before the time is checked, so zero seconds looks through what was already
// read, and frames read before a hangup can still be taken.
std::optional<Frame> FakeTnc::Take(const std::function<bool(const Frame&)>& wanted, double seconds) {
  Clock::time_point end = After(seconds);
  for (;;) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (wanted(*it)) {
        Frame found = std::move(*it);
        kept_.erase(it);
        return found;
      }
    }
    if (Left(end) <= 0 || !ReadSome(Left(end))) return std::nullopt;
  }
}

// ReadSome hangs up when it meets the end of the stream, which sets connection_ to -1 and ends the
// loop.
bool FakeTnc::AwaitClose(double seconds) {
  Clock::time_point end = After(seconds);
  while (connection_ >= 0 && Left(end) > 0) ReadSome(Left(end));
  return connection_ < 0;
}

int FakeTnc::questions(const std::string& remote) const {
  auto found = questions_.find(remote);
  return found == questions_.end() ? 0 : found->second;
}

}  // namespace kelpod::agw
