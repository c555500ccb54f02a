#include "connection.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kelpod {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll(); never negative.
int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Connection::Connection(int in, int out, std::chrono::milliseconds idle,
                       std::size_t packet_length, std::string_view line_end)
    : in_(in), out_(out), idle_(idle), packet_length_(packet_length), line_end_(line_end) {}

Connection::Event Connection::Next() { return Take(idle_); }

Connection::Event Connection::NextWaiting() { return Take(std::chrono::milliseconds(0)); }

Connection::Event Connection::Take(std::chrono::milliseconds wait) {
  Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    while (taken_ < buffered_) {
      switch (reader_.Push(buffer_[taken_++])) {
        case LineReader::Event::kLine: return Event::kLine;
        case LineReader::Event::kTooLong: return Event::kTooLong;
        case LineReader::Event::kNone: break;
      }
    }
    if (ended_) return Event::kEnd;
    pollfd waiting{in_, POLLIN, 0};
    int ready = poll(&waiting, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Event::kIdle;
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
    deadline = Clock::now() + wait;  // any byte from the user is a sign of life
  }
}

void Connection::Put(std::string_view bytes) {
  if (broken_) return;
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

bool Connection::WritePacket(std::string_view packet) {
  Clock::time_point deadline = Clock::now() + idle_;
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
