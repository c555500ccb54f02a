// kelpod-fbb: the LinFBB "PG" program that puts Kelpod on a BBS prompt.
//
// FBB runs every program of its pg directory as
//   ./97 CALL-SSID LEVEL FLAGS RECORD WORD...
// with standard output captured and sent to the user when the program ends.
// This program turns that into one run of kelpod:
//   - the callsign loses its SSID and must be 1 to 6 letters and digits,
//     since it becomes the reply file's name;
//   - kelpod is started with the arguments "@CALL" "*WORD1" WORD2 ..., as
//     an argument vector (no shell), in the configured working directory,
//     with its standard input from /dev/null and its console output
//     appended to the sysop's log;
//   - when kelpod ends with status 0, the reply file CALL.OUT is copied to
//     standard output with "$" and "%" doubled (FBB would read them as its
//     own variables) and removed. Any other ending sends no reply: a reply
//     file then left behind is not this run's answer, and stays for the
//     sysop to see.
// Runs in one working directory are serialised by an exclusive flock on the
// directory itself, so two ports never take each other's reply; the session
// adapter takes the same lock, and so can any other program (flock(1)).
// The exit status is always 0: back to the BBS prompt.
//
// Settings come from compiled-in defaults, then from the file named by the
// environment variable KELPOD_FBB_CONF, or else from KELPOD_FBB_DEFAULT_CONF
// when that file exists. Lines are "key = value"; "#" starts a comment line.
// Keys: kelpod, workdir, log, timeout.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "callsign.h"

#ifndef KELPOD_FBB_DEFAULT_CONF
#define KELPOD_FBB_DEFAULT_CONF "/etc/kelpod/fbb.conf"
#endif
#ifndef KELPOD_FBB_DEFAULT_PROGRAM
#define KELPOD_FBB_DEFAULT_PROGRAM "/usr/local/bin/kelpod"
#endif
#ifndef KELPOD_FBB_DEFAULT_WORKDIR
#define KELPOD_FBB_DEFAULT_WORKDIR "/var/lib/kelpod"
#endif

namespace {

constexpr char kDefaultLogName[] = "kelpod-fbb.log";
constexpr char kNotAvailable[] =
    "Sorry, the Part 97 server is not available just now.\r\n";
constexpr char kBadCallsign[] =
    "Sorry, the Part 97 server needs a callsign of 1 to 6 letters and "
    "digits.\r\n";
constexpr char kBusy[] =
    "Sorry, the Part 97 server is busy, please try again.\r\n";

// The kelpod program beside this one, as they are installed together; the
// path of this build's installation when that cannot be told. (FBB starts
// us through a link in its pg directory: argv[0] says nothing.)
std::string ProgramBesideUs() {
  std::string self(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return KELPOD_FBB_DEFAULT_PROGRAM;
  self.resize(static_cast<size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + "kelpod";
}

struct Settings {
  std::string program = ProgramBesideUs();
  std::string workdir = KELPOD_FBB_DEFAULT_WORKDIR;
  std::string log = kDefaultLogName;
  int timeout_seconds = 20;
};

// Set by SIGALRM: the time allowed for waiting has run out. The alarm
// then comes again each second until disarmed, so a signal that lands just
// before a blocking call cannot leave that call waiting for ever.
volatile std::sig_atomic_t time_is_up = 0;

extern "C" void OnAlarm(int) {
  time_is_up = 1;
  ::alarm(1);
}

// Arms SIGALRM to interrupt a blocking call after `seconds` (no restart,
// so the call returns EINTR).
void AlarmAfter(int seconds) {
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGALRM, &action, nullptr);
  time_is_up = 0;
  ::alarm(static_cast<unsigned>(seconds));
}

void Disarm() { ::alarm(0); }

// Writes all of `data` to the descriptor, retrying short writes.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A message for the sysop: FBB's standard error, never the user.
void Complain(const std::string& message) {
  WriteAll(STDERR_FILENO, "kelpod-fbb: " + message + "\n");
}

std::string Trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::string();
  size_t last = s.find_last_not_of(blanks);
  return std::string(s.substr(first, last - first + 1));
}

// Reads the settings file at `path` into `settings`. A missing file leaves
// the defaults when `optional`; any other fault is reported and fails.
bool ReadSettings(const std::string& path, bool optional, Settings& settings) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    if (optional && errno == ENOENT) return true;
    Complain("cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  bool ok = true;
  std::string line;
  int line_number = 0;
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) break;
    ++line_number;
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    size_t equals = line.find('=');
    std::string where = path + " line " + std::to_string(line_number);
    if (equals == std::string::npos) {
      Complain(where + ": expected key = value");
      ok = false;
      continue;
    }
    std::string key = Trimmed(std::string_view(line).substr(0, equals));
    std::string value = Trimmed(std::string_view(line).substr(equals + 1));
    if (key == "kelpod") {
      settings.program = value;
    } else if (key == "workdir") {
      settings.workdir = value;
    } else if (key == "log") {
      settings.log = value;
    } else if (key == "timeout") {
      char* end = nullptr;
      errno = 0;
      long seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || seconds < 1 || seconds > 3600) {
        Complain(where + ": timeout must be 1 to 3600 seconds");
        ok = false;
      } else {
        settings.timeout_seconds = static_cast<int>(seconds);
      }
    } else {
      Complain(where + ": unknown key \"" + key + "\"");
      ok = false;
    }
  }
  std::fclose(file);
  if (settings.program.empty() || settings.workdir.empty() || settings.log.empty()) {
    Complain(path + ": kelpod, workdir and log must not be empty");
    ok = false;
  } else if (settings.program[0] != '/') {
    // kelpod runs in the working directory: a relative path would be
    // looked for there, which is never what the sysop meant.
    Complain(path + ": kelpod must be an absolute path");
    ok = false;
  }
  return ok;
}

std::string Timestamp() {
  char text[32];
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A text for one line of the log: control characters become "?".
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

// Takes the lock on the working directory (the current one), waiting at
// most `seconds`. Returns the lock's descriptor, or -1 (reported).
int TakeLock(int seconds) {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Complain(std::string("cannot open the working directory: ") + std::strerror(errno));
    return -1;
  }
  AlarmAfter(seconds);
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR && !time_is_up);
  int error = errno;
  Disarm();
  if (result == 0) return fd;
  Complain(time_is_up ? std::string("the working directory stayed locked by another run")
                      : std::string("cannot lock the working directory: ") +
                            std::strerror(error));
  ::close(fd);
  return -1;
}

struct Outcome {
  int exit_status = -1;  // -1: kelpod did not end by itself
  std::string note;      // for the log: how kelpod ended
};

// Runs kelpod with `args`, its output appended to `log_fd`, and waits for
// it at most the configured time, after which it is killed.
Outcome RunKelpod(const Settings& settings, const std::vector<std::string>& args,
                  int log_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(settings.program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) return {-1, std::string("cannot start kelpod: ") + std::strerror(errno)};
  if (child == 0) {
    // Console output never reaches the user: without a log it is dropped.
    int out_fd = log_fd >= 0 ? log_fd : ::open("/dev/null", O_WRONLY);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (out_fd < 0 || null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 ||
        ::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(out_fd, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    std::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    std::string note = std::string("kelpod-fbb: cannot run ") + argv[0] + ": " +
                       std::strerror(errno) + "\n";
    WriteAll(STDERR_FILENO, note);
    ::_exit(127);
  }
  AlarmAfter(settings.timeout_seconds);
  int status = 0;
  std::string late;
  for (;;) {
    pid_t done = ::waitpid(child, &status, 0);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      Disarm();
      return {-1, std::string("lost kelpod: ") + std::strerror(errno)};
    }
    if (time_is_up && late.empty()) {
      ::kill(child, SIGKILL);
      late = "kelpod stopped after " + std::to_string(settings.timeout_seconds) + " seconds";
    }
  }
  Disarm();
  if (!late.empty()) return {-1, late};
  if (WIFEXITED(status)) {
    return {WEXITSTATUS(status), "exit status " + std::to_string(WEXITSTATUS(status))};
  }
  return {-1, "kelpod ended by signal " + std::to_string(WTERMSIG(status))};
}

// Copies the reply file to standard output, "$" and "%" doubled, and
// removes it. A missing reply file sends nothing.
void SendReply(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[8192];
  std::string out;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.clear();
    for (ssize_t i = 0; i < n; ++i) {
      out += buffer[i];
      if (buffer[i] == '$' || buffer[i] == '%') out += buffer[i];
    }
    if (!WriteAll(STDOUT_FILENO, out)) {
      Complain(std::string("cannot send the reply: ") + std::strerror(errno));
      break;
    }
  }
  ::close(fd);
  ::unlink(name.c_str());
}

int Serve(int argc, char** argv) {
  std::string call = argc >= 2 ? kelpod::CleanCallsign(argv[1]).value_or("") : std::string();
  if (call.empty()) {
    WriteAll(STDOUT_FILENO, kBadCallsign);
    return 0;
  }

  Settings settings;
  const char* chosen = std::getenv("KELPOD_FBB_CONF");
  bool settings_ok = (chosen != nullptr && *chosen != '\0')
                         ? ReadSettings(chosen, false, settings)
                         : ReadSettings(KELPOD_FBB_DEFAULT_CONF, true, settings);
  if (!settings_ok) {
    WriteAll(STDOUT_FILENO, kNotAvailable);
    return 0;
  }
  if (::chdir(settings.workdir.c_str()) != 0) {
    Complain("cannot enter " + settings.workdir + ": " + std::strerror(errno));
    WriteAll(STDOUT_FILENO, kNotAvailable);
    return 0;
  }

  // The request line: "@CALL", then "*" in front of the user's first word;
  // the further words follow as they are.
  std::vector<std::string> args = {"@" + call};
  args.push_back(std::string("*") + (argc > 5 ? argv[5] : ""));
  for (int i = 6; i < argc; ++i) args.push_back(argv[i]);
  std::string request;
  for (const std::string& arg : args) request += (request.empty() ? "" : " ") + arg;

  int log_fd = ::open(settings.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log_fd < 0) {
    Complain("cannot open " + settings.log + ": " + std::strerror(errno));
  }

  int lock_fd = TakeLock(settings.timeout_seconds);
  if (lock_fd < 0) {
    WriteAll(STDOUT_FILENO, kBusy);
    if (log_fd >= 0) ::close(log_fd);
    return 0;
  }
  std::string who = Printable(argv[1]);
  if (log_fd >= 0) WriteAll(log_fd, Timestamp() + " " + who + " " + Printable(request) + "\n");
  auto start = std::chrono::steady_clock::now();
  Outcome outcome = RunKelpod(settings, args, log_fd);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::string result = outcome.note + ", " + std::to_string(took.count()) + " ms";
  if (log_fd >= 0) WriteAll(log_fd, Timestamp() + " " + who + " " + result + "\n");
  if (outcome.exit_status == 0) {
    SendReply(call + ".OUT");
  } else {
    Complain(who + " " + Printable(request) + ": " + result);
    // A run that died or was stopped is the adapter's failure, not an
    // answer: say so. Status 255 is kelpod's own report of a failure
    // before it could answer; it leaves no reply, and neither do we.
    if (outcome.exit_status != 255) WriteAll(STDOUT_FILENO, kNotAvailable);
  }
  ::close(lock_fd);  // releases the lock
  if (log_fd >= 0) ::close(log_fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return Serve(argc, argv);
}
