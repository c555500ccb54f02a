// A whole run: an arbitrary request line against an arbitrary regulation
// text, section list, help file, trailer and old ERROR.LOG, in a fresh
// working directory. Each input is run in this process on the in-memory
// host (which lets libFuzzer see what the run reaches, fast), and, when
// the input asks for it, once more with one host call failed; on a sample
// of the inputs the built program itself runs on the real file system, and
// must end as the run in memory did. Every run must keep the program's
// promises:
//  - it ends with exit status 0 or 255;
//  - a reply that a run completes without a failure ends with BannerLine, or
//    is the "What?" reply or the information notice;
//  - no file outside the working directory appears, changes or disappears,
//    and inside it only the reply, ERROR.LOG and a trailer made empty change
//    (and one stale reply may go);
//  - ERROR.LOG keeps every byte before its end-of-file mark and gains at most
//    one whole record, the one the screen report shows.
//
// The input: fields split at the byte 0xFF. The first field's first byte
// holds flags (below), its second the host call to fail (0: none) and its
// third the fault; then the request line, the regulation text, the
// section list, the help file, the trailer and an old ERROR.LOG. A file
// whose field is missing is not there.
//
// The program itself runs on one input in 64 only (see below).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"
#include "base/run_state.h"
#include "base/untrapped_report.h"
#include "driver/run.h"
#include "errors/error_trap.h"
#include "fuzz_check.h"
#include "support/faulty_host.h"
#include "support/memory_host.h"
#include "support/recording_console.h"
#include "support/run_binary.h"

extern char** environ;

namespace {

using kelpod::fuzz::Require;
using Files = std::map<std::string, std::string>;

constexpr char kBanner[] = "Kelpod V2.13A, Real time server by the Kelpod project\r\n";
constexpr char kWork[] = "a/work/";
constexpr std::uint32_t kChildEvery = 64;
// Where the tree lies in memory.
constexpr char kMemoryRoot[] = "/T/";

enum Flag : unsigned {
  kDataInWorkingDirectory = 1,  // the configured directory is empty
  kStaleReplies = 2,            // ABC.OUT and LO.OUT from an earlier run
  kReadOnlyLog = 4,
  kReadOnlyTrailer = 8,
  kNoConfiguration = 16,
  kLowerCaseNames = 32,  // the sysop's files stored in lower case
  kReadOnlyStaleReply = 64,
};

struct Input {
  unsigned flags = 0;
  int fail_call = 0;  // the host call to fail, 0 for none
  kelpod::Fault fault = kelpod::Fault::kMissing;
  std::string request;
  std::vector<std::optional<std::string>> files;  // rules, sections, help, trailer, log
};

Input Parse(std::string_view data) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = data.find('\xff', start);
    fields.push_back(data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  Input input;
  input.flags = fields[0].empty() ? 0 : static_cast<unsigned char>(fields[0][0]);
  if (fields[0].size() > 1) input.fail_call = static_cast<unsigned char>(fields[0][1]);
  if (fields[0].size() > 2) {
    input.fault = kelpod::kEveryFault[static_cast<unsigned char>(fields[0][2]) % std::size(kelpod::kEveryFault)];
  }
  if (fields.size() > 1) {
    std::string_view request = fields[1];
    input.request = std::string(request.substr(0, request.find('\0')));  // an argument ends there
  }
  for (std::size_t i = 2; i < 7; ++i) {
    input.files.push_back(i < fields.size() ? std::optional<std::string>(fields[i]) : std::nullopt);
  }
  return input;
}

// Where the tree is laid: on disk, or in memory.
struct Tree {
  virtual ~Tree() = default;
  virtual void Put(const std::string& relative, const std::string& bytes) const = 0;
  virtual void MakeReadOnly(const std::string& relative) const = 0;
};

struct OnDisk final : Tree {
  explicit OnDisk(const kelpod::ScratchTree& tree) : tree(tree) {}
  void Put(const std::string& relative, const std::string& bytes) const override { tree.Put(relative, bytes); }
  void MakeReadOnly(const std::string& relative) const override { tree.MakeReadOnly(relative); }
  const kelpod::ScratchTree& tree;
};

struct InMemory final : Tree {
  explicit InMemory(kelpod::MemoryHost& host) : host(host) {}
  void Put(const std::string& relative, const std::string& bytes) const override {
    if (!relative.empty() && relative.back() == '/') {
      host.AddDirectory(kMemoryRoot + relative);
    } else {
      host.AddFile(kMemoryRoot + relative, bytes);
    }
  }
  void MakeReadOnly(const std::string& relative) const override { host.SetReadOnly(kMemoryRoot + relative); }
  kelpod::MemoryHost& host;
};

// The tree: files outside the working directory, at two levels above it,
// and the working directory itself.
void Lay(const Tree& tree, const Input& input) {
  tree.Put("VICTIM.OUT", "outside, two levels up\r\n");
  tree.Put("a/VICTIM.OUT", "outside, one level up\r\n");
  tree.Put("a/KELPOD.CFG", "P97/\r\nPART97.TXT\r\n");
  std::string work = kWork;
  bool lower = input.flags & kLowerCaseNames;
  std::string data = input.flags & kDataInWorkingDirectory ? work : work + (lower ? "p97/" : "P97/");
  tree.Put(data, "");
  if (!(input.flags & kNoConfiguration)) {
    tree.Put(work + "KELPOD.CFG",
             input.flags & kDataInWorkingDirectory ? "   \r\nPART97.TXT\r\n" : "P97/\r\nPART97.TXT\r\n");
  }
  const char* names[] = {"PART97.TXT", "KELPOD.SEC", "KELPOD.REP", "KELPOD.TRL"};
  const char* lower_names[] = {"part97.txt", "kelpod.sec", "kelpod.rep", "kelpod.trl"};
  for (int i = 0; i < 4; ++i) {
    if (input.files[i]) tree.Put(data + (lower ? lower_names[i] : names[i]), *input.files[i]);
  }
  if (input.files[3] && (input.flags & kReadOnlyTrailer)) tree.MakeReadOnly(data + (lower ? lower_names[3] : names[3]));
  if (input.files[4]) {
    tree.Put(work + "ERROR.LOG", *input.files[4]);
    if (input.flags & kReadOnlyLog) tree.MakeReadOnly(work + "ERROR.LOG");
  }
  tree.Put(work + "OTHER.OUT", "another user's reply\r\n");
  if (input.flags & kStaleReplies) {
    tree.Put(work + "ABC.OUT", "an old reply\r\n");
    tree.Put(work + "LO.OUT", "an old reply\r\n");
    if (input.flags & kReadOnlyStaleReply) tree.MakeReadOnly(work + "ABC.OUT");
  }
}

struct Ending {
  int status = -1;
  std::string out;
  Files after;
};

// The files below the root in memory, as a snapshot of a scratch tree
// names them (directories end in "/").
Files MemorySnapshot(const kelpod::MemoryHost& host) {
  Files files;
  for (const auto& [path, bytes] : host.Nodes()) {
    if (path.rfind(kMemoryRoot, 0) != 0 || path == kMemoryRoot) continue;
    files[path.substr(sizeof kMemoryRoot - 1)] = bytes;
  }
  return files;
}

// A run in this process on the in-memory host, with one call failed when
// `fail_call` is not 0.
Ending RunInMemory(const Input& input, int fail_call, Files& before) {
  kelpod::MemoryHost memory(std::string(kMemoryRoot) + "a/work");
  Lay(InMemory(memory), input);
  before = MemorySnapshot(memory);
  kelpod::FaultyHost files(memory);
  files.FailCall(fail_call, input.fault);
  kelpod::RecordingConsole console;  // as standard output that is no screen
  const char* argv[] = {"kelpod", input.request.c_str(), nullptr};
  Ending ending;
  {
    kelpod::RunState run(files, console);
    ending.status = kelpod::RunProgram(run, input.request.empty() ? 1 : 2, argv);
    Require(memory.open_handles() == 0, "every ending closes every file");
  }
  ending.out = console.output;
  ending.after = MemorySnapshot(memory);
  return ending;
}

// posix_spawn, so that nothing runs in the child between fork and exec.
Ending RunAsChild(const kelpod::ScratchTree& tree, const Input& input) {
  Ending ending;
  int pipe_fds[2];
  Require(::pipe(pipe_fds) == 0, "a pipe for the child's output");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string work = tree.At(kWork);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string program = KELPOD_BINARY;
  std::vector<char*> argv{program.data()};
  std::string request = input.request;
  if (!request.empty()) argv.push_back(request.data());
  argv.push_back(nullptr);
  // The child's leaks are the run's own, which the run in process shows
  // already; not looking for them at its exit halves its time.
  std::vector<std::string> environment;
  std::string sanitizer_options = "ASAN_OPTIONS=detect_leaks=0";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::string_view text(*variable);
    if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
      sanitizer_options = std::string(text) + ":detect_leaks=0";
    } else {
      environment.emplace_back(text);
    }
  }
  environment.push_back(sanitizer_options);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Require(spawned == 0, "the program starts");
  // libFuzzer's timer interrupts the waits now and then.
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ending.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ending.after = tree.Snapshot();
  return ending;
}

std::string Escaped(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    char code[8];
    if (c >= 32 && c < 127 && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    }
  }
  return shown;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string ScreenReport(int number) {
  const char* message = kelpod::TrapMessage(number);
  return "Execution Error # " + std::to_string(number) + "  " + (message ? message : "") + "\r\n\a";
}

// The number of the report that ends `out`, or 0.
int UntrappedNumber(std::string_view out) {
  for (int number = 1; number <= 255; ++number) {
    if (EndsWith(out, kelpod::UntrappedReportText(number))) return number;
  }
  return 0;
}

// The record that `log` gained over `old`, checked to be whole; nullopt
// when the log did not change. Writing starts at the first Ctrl-Z of the
// last 128 bytes, or at the end.
std::optional<int> NewRecord(const std::optional<std::string>& old, const std::optional<std::string>& log) {
  if (old == log) return std::nullopt;
  Require(log.has_value(), "ERROR.LOG never disappears");
  if (!old && log->empty()) return std::nullopt;  // made, but its record refused
  std::string before = old.value_or("");
  std::size_t from = before.size() > 128 ? before.size() - 128 : 0;
  std::size_t mark = before.find('\x1a', from);
  std::size_t start = mark == std::string::npos ? before.size() : mark;
  Require(log->compare(0, start, before, 0, start) == 0, "every byte before the end-of-file mark stays");
  const std::string head = "*** Kelpod *** Execution error # ";
  Require(log->compare(start, head.size(), head) == 0, "the record begins with its first line");
  std::size_t digits_end = start + head.size();
  while (digits_end < log->size() && (*log)[digits_end] >= '0' && (*log)[digits_end] <= '9') ++digits_end;
  Require(digits_end > start + head.size() && digits_end - start - head.size() <= 3, "the failure number");
  int number = std::stoi(log->substr(start + head.size(), digits_end - start - head.size()));
  std::size_t at = digits_end;
  Require(log->compare(at, 6, "\r\n\r\n\r\n") == 0, "two empty lines follow");
  at += 6;
  const std::string last = "Last file opened ";
  if (log->compare(at, last.size(), last) == 0) {
    std::size_t end = log->find("\r\n", at);
    Require(end != std::string::npos, "the last-file line ends");
    at = end + 2;
  }
  const std::string end_line = std::string(66, '-') + "\r\n";
  Require(log->compare(at, end_line.size(), end_line) == 0, "the record ends with its hyphen line");
  at += end_line.size();
  // Bytes after the mark are overwritten only as far as the record reaches.
  std::string rest = at < before.size() ? before.substr(at) : std::string();
  Require(log->size() == at + rest.size() && log->compare(at, std::string::npos, rest) == 0,
          "nothing but the record is added");
  return number;
}

// `faulted`: a host call was failed, an existence test perhaps, which may
// make the configuration look missing.
void CheckEnding(const Input& input, const Files& before, const Ending& ending, bool faulted = false) {
  Require(ending.status == 0 || ending.status == 255, "exit status 0 or 255");

  std::optional<std::string> old_log;
  std::optional<std::string> log;
  std::vector<std::string> written;  // new or changed in the working directory
  std::vector<std::string> gone;
  for (const auto& [name, bytes] : before) {
    auto it = ending.after.find(name);
    bool inside = name.rfind(kWork, 0) == 0;
    if (!inside) {
      Require(it != ending.after.end() && it->second == bytes, "nothing outside the working directory changes");
      continue;
    }
    if (name == std::string(kWork) + "ERROR.LOG") old_log = bytes;
    if (it == ending.after.end()) gone.push_back(name.substr(sizeof kWork - 1));
    else if (it->second != bytes) written.push_back(name.substr(sizeof kWork - 1));
  }
  for (const auto& [name, bytes] : ending.after) {
    Require(before.count(name) || name.rfind(kWork, 0) == 0, "nothing appears outside the working directory");
    if (name == std::string(kWork) + "ERROR.LOG") log = bytes;
    if (!before.count(name)) written.push_back(name.substr(sizeof kWork - 1));
  }

  std::optional<int> record = NewRecord(old_log, log);
  std::optional<std::string> reply;
  for (const std::string& name : written) {
    if (name == "ERROR.LOG") continue;
    if (!before.count(kWork + name) && EndsWith(name, "KELPOD.TRL")) {
      Require(ending.after.at(kWork + name).empty(), "a missing trailer is made empty");
      continue;
    }
    Require(!reply, "one reply at most");
    Require(EndsWith(name, ".OUT") && name.find('/') == std::string::npos, "the reply is a .OUT file here");
    reply = ending.after.at(kWork + name);
  }
  Require(gone.size() <= 1, "one stale reply at most is removed");
  for (const std::string& name : gone) {
    Require(EndsWith(name, ".OUT") && name.find('/') == std::string::npos, "only a stale reply is removed");
  }

  if (ending.status == 255) {
    int number = UntrappedNumber(ending.out);
    Require(number != 0, "the untrapped report ends the output");
    std::string shown = ending.out.substr(0, ending.out.size() - kelpod::UntrappedReportText(number).size());
    // before it, at most the screen report of the failure that the log
    // could not record (without the log's bell when closing the files, the
    // log's first step, failed)
    bool screen = false;
    for (int trapped = 1; trapped <= 255 && !shown.empty() && !screen; ++trapped) {
      screen = shown == ScreenReport(trapped) || shown + "\a" == ScreenReport(trapped);
    }
    Require(shown.empty() || screen, "only a screen report comes before the untrapped report");
    // A log whose closing reports a late failure may hold its record all
    // the same: the record of the failure the screen shows, whole.
    Require(!record || (faulted && (shown == ScreenReport(*record) || shown + "\a" == ScreenReport(*record))),
            "a run that ends untrapped adds no record, or the one its screen shows");
    return;
  }
  if (record) {
    Require(ending.out == ScreenReport(*record), "the screen shows the failure that the log records");
    return;
  }
  // No failure: no output but the setup message, and a reply, when there
  // is one, that is whole.
  bool setup_message = ((input.flags & kNoConfiguration) || faulted) &&
                       ending.out == "\a*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ? \r\n";
  Require(ending.out.empty() || setup_message, "a run without a failure shows nothing but the setup message");
  Require(!setup_message || !reply, "the setup message comes without a reply");
  if (!reply) return;
  bool what = *reply == "*** What?\r\n97 ? for help\r\n";
  bool notice = reply->rfind("Your sysop  has provided this Real Time text Server for the FCC\r\n", 0) == 0 &&
                EndsWith(*reply, "\r\nFor operating instructions use the command 97 ?\r\n");
  Require(what || notice || EndsWith(*reply, kBanner), "a finished reply ends with BannerLine or is a fixed reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input = Parse(std::string_view(reinterpret_cast<const char*>(data), size));

  Files before;
  Ending in_process = RunInMemory(input, 0, before);
  CheckEnding(input, before, in_process);
  if (input.fail_call != 0) {
    Ending faulted = RunInMemory(input, input.fail_call, before);
    CheckEnding(input, before, faulted, true);
  }

  // The program itself on the real file system, on one input in 64
  // (chosen by the input's bytes, so that a failure comes back with the
  // input): starting it costs a hundred runs in memory.
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  if (hash % kChildEvery != 0) return 0;

  kelpod::ScratchTree there;
  Lay(OnDisk(there), input);
  Ending child = RunAsChild(there, input);
  if (child.status != in_process.status || child.out != in_process.out) {
    std::fprintf(stderr, "in process: status %d, output \"%s\"\nthe program: status %d, output \"%s\"\n",
                 in_process.status, Escaped(in_process.out).c_str(), child.status, Escaped(child.out).c_str());
  }
  if (child.after != in_process.after) {
    for (const auto& [name, bytes] : child.after) {
      auto it = in_process.after.find(name);
      if (it == in_process.after.end()) std::fprintf(stderr, "only the program left %s\n", name.c_str());
      else if (it->second != bytes) std::fprintf(stderr, "%s differs: \"%s\" in memory\n", name.c_str(), Escaped(it->second).c_str());
    }
    for (const auto& entry : in_process.after) {
      if (!child.after.count(entry.first)) std::fprintf(stderr, "only the run in memory left %s\n", entry.first.c_str());
    }
  }
  Require(child.status == in_process.status, "the program ends as the run in memory did");
  Require(child.out == in_process.out, "the program shows what the run in memory showed");
  Require(child.after == in_process.after, "the program leaves the files the run in memory left");
  return 0;
}
