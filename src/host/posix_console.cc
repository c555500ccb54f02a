// The real host's console: standard output, unbuffered, and on a screen
// the terminal's own sequences, the cursor's place asked for once.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/host.h"
#include "host/posix_host.h"

namespace kelpod {

namespace {

// Standard output, unbuffered: the program shows little, and every byte of
// it must be out before the run ends, however it ends. An output that
// cannot take more just now is waited for, a while at most.
constexpr int kOutputWaitMs = 10 * 1000;

void Put(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd ready {STDOUT_FILENO, POLLOUT, 0};
      int polled;
      do {
        polled = ::poll(&ready, 1, kOutputWaitMs);
      } while (polled < 0 && errno == EINTR);
      if (polled > 0) continue;
    }
    return;  // nowhere to show it; the run goes on
  }
}

// How long a terminal has to answer the cursor position request, and how
// long a late answer is waited for, to be taken off the input.
constexpr int kCursorReportWaitMs = 200;
constexpr int kLateAnswerWaitMs = 50;

// The terminal's settings while the cursor is asked for, put back on every
// way out, a signal that ends the program included.
int query_tty = -1;
struct termios query_saved;

void RestoreTerminal() {
  if (query_tty >= 0) ::tcsetattr(query_tty, TCSANOW, &query_saved);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void EndBySignal(int signal_number) {
  RestoreTerminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The place in an answer ESC [ row ; column R, or nothing when the bytes
// hold none. Numbers too long to mean anything stop the reading.
std::optional<CursorPlace> ParseCursorReport(std::string_view answer) {
  std::size_t escape = answer.rfind("\033[");
  if (escape == std::string_view::npos) return std::nullopt;
  std::size_t at = escape + 2;
  auto number = [&](int& value) {
    std::size_t start = at;
    value = 0;
    while (at < answer.size() && answer[at] >= '0' && answer[at] <= '9') {
      if (at - start >= 5) return false;
      value = value * 10 + (answer[at] - '0');
      ++at;
    }
    return at > start;
  };
  int row = 0;
  int column = 0;
  if (!number(row) || at >= answer.size() || answer[at++] != ';') return std::nullopt;
  if (!number(column) || at >= answer.size() || answer[at] != 'R') return std::nullopt;
  return CursorPlace{row, column};
}

class PosixConsole final : public HostConsole {
 public:
  PosixConsole() : screen_(::isatty(STDOUT_FILENO) == 1) {}

  std::optional<CursorPlace> StartingCursor() override {
    if (!screen_) return std::nullopt;
    return AskCursorPosition();
  }

  void Show(std::string_view characters) override { Put(characters); }

  void NextRow(int row, bool line_break, bool scrolled) override {
    if (!screen_) {
      if (line_break) Put("\r\n");
      return;
    }
    if (scrolled) ScrollScreen();
    PlaceAt(CursorPlace{row, 1});
  }

  void ScrollUp() override {
    if (!screen_) return;
    Put("\0337");
    ScrollScreen();
    Put("\0338");
  }

  void Clear() override {
    if (screen_) Put("\033[H\033[2J");
  }

  void Place(CursorPlace place) override {
    if (screen_) PlaceAt(place);
  }

  void Bell() override { Put("\a"); }

  void WriteRaw(std::string_view bytes) override { Put(bytes); }

 private:
  static void PlaceAt(CursorPlace place) {
    char sequence[32];
    int n = std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", place.row, place.column);
    Put(std::string_view(sequence, static_cast<std::size_t>(n)));
  }

  // Rows 1 to 24 go up by one: a line feed at the foot of that scrolling
  // region, which is then given back to the whole screen.
  static void ScrollScreen() { Put("\033[1;24r\033[24;1H\n\033[r"); }

  // The terminal's answer to ESC [ 6 n, read from the controlling terminal
  // without echo; nothing when it does not answer in time.
  static std::optional<CursorPlace> AskCursorPosition() {
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    std::optional<CursorPlace> place;
    if (::tcgetattr(tty, &query_saved) == 0) {
      struct termios raw = query_saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      struct sigaction ending {};
      ending.sa_handler = EndBySignal;
      sigemptyset(&ending.sa_mask);
      // A signal that the starter set to be ignored stays ignored: it ends
      // nothing, so the terminal needs no putting back for it.
      struct sigaction saved[std::size(kEndingSignals)] = {};
      for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (::sigaction(kEndingSignals[i], nullptr, &saved[i]) == 0 &&
            saved[i].sa_handler != SIG_IGN) {
          ::sigaction(kEndingSignals[i], &ending, nullptr);
        }
      }
      query_tty = tty;
      if (::tcsetattr(tty, TCSANOW, &raw) == 0) place = ReadCursorReport(tty);
      RestoreTerminal();
      query_tty = -1;
      for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], &saved[i], nullptr);
      }
    }
    ::close(tty);
    return place;
  }

  // Reads the answer up to its "R"; when it is late, what comes of it a
  // little later is read and dropped, so that it never reaches the next
  // program to read the terminal.
  static std::optional<CursorPlace> ReadCursorReport(int tty) {
    if (::write(tty, "\033[6n", 4) != 4) return std::nullopt;
    char answer[32];
    std::size_t got = 0;
    int wait = kCursorReportWaitMs;
    bool answered = false;
    while (got < sizeof answer) {
      struct pollfd ready {tty, POLLIN, 0};
      int polled = ::poll(&ready, 1, wait);
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) {
        if (wait == kLateAnswerWaitMs) break;
        wait = kLateAnswerWaitMs;  // late: drained, not used
        got = 0;
        continue;
      }
      ssize_t n = ::read(tty, answer + got, 1);
      if (n <= 0) break;
      if (answer[got++] == 'R') {
        answered = wait == kCursorReportWaitMs;
        break;
      }
    }
    if (!answered) return std::nullopt;
    return ParseCursorReport(std::string_view(answer, got));
  }

  bool screen_;
};

}  // namespace

std::optional<CursorPlace> CursorReportPlace(std::string_view answer) {
  return ParseCursorReport(answer);
}

std::unique_ptr<HostConsole> NewPosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace kelpod
