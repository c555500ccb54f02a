#include "connection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelpod {

namespace {

using Clock = Connection::Clock;

// The length of the last words once a session's time is up.
constexpr std::chrono::seconds kLastWords{5};

// Milliseconds left until `deadline`, for poll(): rounded up, so that a
// wait never ends before its time; never negative.
int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Connection::Connection(int in, int out, std::chrono::milliseconds idle,
                       std::size_t packet_length, std::string_view line_end)
    : in_(in), out_(out), idle_(idle), packet_length_(packet_length), line_end_(line_end) {}

Connection::Event Connection::Next() { return Take(idle_); }

Connection::Event Connection::NextWithin(std::chrono::milliseconds wait) { return Take(wait); }

Connection::Event Connection::NextWaiting() { return Take(std::chrono::milliseconds(0)); }

Connection::Event Connection::Take(std::chrono::milliseconds wait) {
  Clock::time_point deadline = Clock::now() + wait;
  bool ends_session = session_end_ <= deadline;  // which limit a time-out is
  if (ends_session) deadline = session_end_;
  for (;;) {
    while (taken_ < buffered_) {
      switch (reader_.Push(buffer_[taken_++])) {
        case LineReader::Event::kLine: return Event::kLine;
        case LineReader::Event::kTooLong: return Event::kTooLong;
        case LineReader::Event::kNone: break;
      }
    }
    if (ended_) return Event::kEnd;
    if (time_up()) return Event::kTimeUp;
    pollfd waiting{in_, POLLIN, 0};
    int ready = poll(&waiting, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return ends_session ? Event::kTimeUp : Event::kIdle;
    ssize_t got = -1;
    if (ready > 0) {
      got = read(in_, buffer_, sizeof buffer_);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    if (got <= 0) {
      // the end of the input, or a connection reset: either way nothing
      // more will come
      ended_ = true;
      taken_ = buffered_ = 0;
      switch (reader_.Finish()) {
        case LineReader::Event::kLine: return Event::kLine;
        case LineReader::Event::kTooLong: return Event::kTooLong;
        case LineReader::Event::kNone: return Event::kEnd;
      }
    }
    taken_ = 0;
    buffered_ = static_cast<std::size_t>(got);
  }
}

void Connection::Put(std::string_view bytes) {
  if (broken_) return;
  sent_ += bytes.size();
  pending_ += bytes;
  std::size_t sent = 0;
  while (pending_.size() - sent >= packet_length_) {
    if (!WritePacket(std::string_view(pending_).substr(sent, packet_length_))) return;
    sent += packet_length_;
  }
  pending_.erase(0, sent);
}

void Connection::PutLine(std::string_view text) {
  Put(text);
  Put(line_end_);
}

bool Connection::Flush() {
  if (!broken_ && !pending_.empty()) WritePacket(pending_);
  pending_.clear();
  return !broken_;
}

void Connection::GraceForLastWords() {
  session_end_ = std::max(session_end_, Clock::now() + kLastWords);
}

bool Connection::WritePacket(std::string_view packet) {
  Clock::time_point deadline = std::min(Clock::now() + idle_, session_end_);
  while (!packet.empty()) {
    pollfd waiting{out_, POLLOUT, 0};
    int ready = poll(&waiting, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // errno tells only after a call that failed: a time-out (0) leaves
    // whatever an earlier call put there
    ssize_t put = -1;
    if (ready > 0) {
      put = write(out_, packet.data(), packet.size());
      if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    if (put <= 0) {
      broken_ = true;
      pending_.clear();
      return false;
    }
    // a socket may take part of a packet; the rest goes out as the next
    // write, still no longer than a packet
    packet.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace kelpod
