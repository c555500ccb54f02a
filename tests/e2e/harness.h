#pragma once

// What every end-to-end test shares: the exact bytes of the program's
// reports and records, a small working directory, one case of a run with
// the files it leaves, byte comparisons that show where they differ, and
// a tracer that acts at the moment the program makes a system call.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_binary.h"

namespace kelpod::e2e {

inline const std::string kProgram = KELPOD_BINARY;

inline const std::string kBanner = "Kelpod V2.13A, Real time server by the Kelpod project";
inline const std::string kRecordEnd(66, '-');

// The usual configuration: the sysop's files in P97/, the rules in PART97.TXT.
inline const std::string kConfig = "P97/\r\nPART97.TXT\r\n";

// Stands for the failure's place (XXXX:XXXX) in an expected output: its
// value carries no meaning.
inline const std::string kPlace = "\x01PLACE\x01";
// Stands for the information notice as a reply file's expected content.
inline const std::string kInformationNotice = "\x01NOTICE\x01";

// Each line followed by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The screen report of a trapped failure, then the bell of the error log;
// standard output is no screen here, so clearing and placing show nothing.
inline std::string ScreenReport(int number, std::string_view message) {
  return "Execution Error # " + std::to_string(number) + "  " + std::string(message) + "\r\n\a";
}

// The report of a failure that no trap takes.
inline std::string UntrappedReport(std::string_view message) {
  return "\r\n" + std::string(message) + " in line No line number in module KELPOD   at address " + kPlace +
         "\r\n";
}

// One record of ERROR.LOG; without its "Last file opened" line when
// `last_file` is empty.
inline std::string LogRecord(int number, std::string_view last_file) {
  std::string record = "*** Kelpod *** Execution error # " + std::to_string(number) + "\r\n\r\n\r\n";
  if (!last_file.empty()) record += "Last file opened " + std::string(last_file) + "\r\n";
  return record + kRecordEnd + "\r\n";
}

// Whether `got` is `want`, the place marker in `want` standing for any
// four hexadecimal digits, ":" and four more.
inline bool OutputMatches(const std::string& want, const std::string& got) {
  std::size_t place = want.find(kPlace);
  if (place == std::string::npos) return want == got;
  std::string before = want.substr(0, place);
  std::string after = want.substr(place + kPlace.size());
  return got.size() >= before.size() + after.size() && got.compare(0, before.size(), before) == 0 &&
         got.compare(got.size() - after.size(), after.size(), after) == 0 &&
         std::regex_match(got.substr(before.size(), got.size() - before.size() - after.size()),
                          std::regex("[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}"));
}

// The small working directory of the fault, load and hostile-name tests:
// KELPOD.CFG and P97/ with the regulation text, the section list, the help
// text and the trailer.
namespace small {

inline const std::string kRules = Lines({
    "SUBPART A--GENERAL PROVISIONS",
    "97.1 Basis and purpose.",
    "The rules and regulations in this part are designed",
    "97.3 Definitions.",
    "(a) The definitions of terms used in part 97 are:",
    "APPENDIX 1 TO PART 97--PLACES WHERE THE AMATEUR SERVICE IS REGULATED BY THE FCC",
    "Body of appendix 1.",
});
inline const std::string kHelp = Lines({"Send 97 ? for this text.", "Send 97 *97.119 for a section."});
inline const std::string kTrailer = Lines({"73 de the sysop"});
inline const std::string kSections = Lines({"97.1 Basis and purpose.", "97.3 Definitions."});

inline void PutWorkingDirectory(const ScratchTree& tree, const std::string& at = "") {
  tree.Put(at + "KELPOD.CFG", kConfig);
  tree.Put(at + "P97/PART97.TXT", kRules);
  tree.Put(at + "P97/KELPOD.SEC", kSections);
  tree.Put(at + "P97/KELPOD.REP", kHelp);
  tree.Put(at + "P97/KELPOD.TRL", kTrailer);
}

// The reply to "*97.1" from that directory.
inline std::string SectionOneReply() {
  return Lines({"The following information may have been updated recently, to be sure",
                "You may wish to check official FCC records", "", "97.1 Basis and purpose.",
                "The rules and regulations in this part are designed", ""}) +
         kTrailer + Lines({kBanner});
}

}  // namespace small

// Bytes compared in a way that keeps a failure short: long texts are shown
// only around the first difference. A place marker in `want` matches any
// place.
inline std::string Shown(const std::optional<std::string>& bytes, std::size_t at) {
  if (!bytes) return "(none)";
  std::size_t from = at > 40 ? at - 40 : 0;
  std::string part = bytes->substr(from, 120);
  std::string shown;
  for (char c : part) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (static_cast<unsigned char>(c) < 32) shown += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else shown += c;
  }
  return std::to_string(bytes->size()) + " bytes, from byte " + std::to_string(from) + ": \"" + shown + "\"";
}

inline testing::AssertionResult SameBytes(const std::optional<std::string>& got,
                                          const std::optional<std::string>& want) {
  if (got == want || (got && want && OutputMatches(*want, *got))) return testing::AssertionSuccess();
  std::size_t at = 0;
  if (got && want) {
    while (at < got->size() && at < want->size() && (*got)[at] == (*want)[at]) ++at;
  }
  return testing::AssertionFailure() << "\n  got  " << Shown(got, at) << "\n  want " << Shown(want, at);
}

// The files of a snapshot whose bytes differ between `before` and `after`,
// or that only one of them holds.
inline std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : after) {
    if (!before.count(name)) changed.push_back(name);
  }
  return changed;
}

// The files, with some added or replaced.
inline std::map<std::string, std::string> With(
    std::map<std::string, std::string> files,
    const std::map<std::string, std::string>& more) {
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

// The files, one left out.
inline std::map<std::string, std::string> Without(
    std::map<std::string, std::string> files, const std::string& name) {
  files.erase(name);
  return files;
}

struct Case {
  std::string name = {};
  std::map<std::string, std::string> files = {};  // put before the run
  std::vector<std::string> read_only = {};        // of those, made read-only
  std::vector<std::string> args = {};             // the request line's words
  std::string out = {};                           // standard output
  int status = 0;
  // Files the run leaves other than as put: bytes, or nothing when the file
  // must be gone. Every file not named here must be as before.
  std::map<std::string, std::optional<std::string>> after = {};
  RunLimits limits{};
  int runs = 1;
};

inline void ExpectOut(const std::string& want, const std::string& got) {
  EXPECT_TRUE(OutputMatches(want, got)) << "standard output: got\n"
                                        << ::testing::PrintToString(got) << "\nwant\n"
                                        << ::testing::PrintToString(want);
}

// Thirteen lines; those of fixed wording exactly, the tenth empty, the
// server's own lines (4, 5, 6, 8, 9) present and plain.
inline void ExpectNotice(const std::string& got) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = got.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(got.substr(at, end - at));
  }
  EXPECT_EQ(at, got.size()) << "text after the last line end";
  ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(got);
  const std::map<int, std::string> fixed = {
      {1, "Your sysop  has provided this Real Time text Server for the FCC"},
      {2, "regulations Part 97 for your enjoyment and use, please direct any "},
      {3, "suggestions to him or her, Or contact:"},
      {7, "Provided at no cost to the Amateur Radio Community"},
      {10, ""},
      {11, "The contents of this database are provided by the local sysop"},
      {12, "and no claim is made for it's accuracy at this time "},
      {13, "For operating instructions use the command 97 ?"},
  };
  for (int number = 1; number <= 13; ++number) {
    const std::string& line = lines[static_cast<std::size_t>(number - 1)];
    auto it = fixed.find(number);
    if (it != fixed.end()) {
      EXPECT_EQ(line, it->second) << "notice line " << number;
    } else {
      EXPECT_FALSE(line.empty()) << "notice line " << number;
      EXPECT_EQ(line.find_first_of("\r\n\x1a"), std::string::npos);
    }
  }
}

inline void ExpectFile(const std::string& name, const std::string& want,
                       const std::optional<std::string>& got) {
  if (!got) {
    ADD_FAILURE() << name << " is missing";
  } else if (want == kInformationNotice) {
    SCOPED_TRACE(name);
    ExpectNotice(*got);
  } else {
    EXPECT_EQ(want, *got) << name;
  }
}

inline void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  ScratchTree tree;
  for (const auto& [name, bytes] : c.files) tree.Put(name, bytes);
  for (const std::string& name : c.read_only) tree.MakeReadOnly(name);
  std::map<std::string, std::string> want_tree = tree.Snapshot();

  RunResult result;
  for (int run = 0; run < c.runs; ++run) {
    result = RunIn(kProgram, tree.path(), c.args, c.limits);
  }
  ExpectOut(c.out, result.out);
  EXPECT_EQ(c.status, result.status) << "exit status";

  std::map<std::string, std::string> got_tree = tree.Snapshot();
  for (const auto& [name, want] : c.after) {
    auto got = got_tree.find(name);
    if (!want) {
      EXPECT_EQ(got, got_tree.end()) << name << " should be gone";
    } else {
      ExpectFile(name, *want,
                 got == got_tree.end() ? std::nullopt
                                       : std::optional<std::string>(got->second));
    }
    want_tree.erase(name);
    if (got != got_tree.end()) got_tree.erase(got);
  }
  // Everything else as it was put.
  for (const std::string& name : Changed(want_tree, got_tree)) ADD_FAILURE() << name << " changed, appeared or disappeared";
}

// Tracing the program's system calls, to do something at the very moment it
// opens or writes a file. Written for x86-64 Linux; elsewhere RunTraced
// runs nothing and the tests that need it are skipped.
#if defined(__x86_64__)
inline constexpr bool kCanTrace = true;
#else
inline constexpr bool kCanTrace = false;
#endif

// A system call that the traced program is about to make.
struct SyscallEntry {
  pid_t pid = 0;
  unsigned long long number = 0;
  unsigned long long arguments[6] = {};

  bool IsOpen() const {
#if defined(__x86_64__)
    return number == SYS_openat || number == SYS_open;
#else
    return false;
#endif
  }
  unsigned long long OpenName() const {
#if defined(__x86_64__)
    return number == SYS_openat ? arguments[1] : arguments[0];
#else
    return 0;
#endif
  }
  unsigned long long OpenFlags() const {
#if defined(__x86_64__)
    return number == SYS_openat ? arguments[2] : arguments[1];
#else
    return 0;
#endif
  }
  // For write, pwrite64, writev and pwritev: the descriptor written to.
  std::optional<int> WrittenDescriptor() const {
#if defined(__x86_64__)
    if (number == SYS_write || number == SYS_pwrite64 || number == SYS_writev || number == SYS_pwritev ||
        number == SYS_pwritev2) {
      return static_cast<int>(arguments[0]);
    }
#endif
    return std::nullopt;
  }
  // The path that a descriptor of the program stands for.
  std::string DescriptorPath(int fd) const {
    char target[4096];
    std::string link = std::string("/proc/") + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  }
  // A NUL-terminated string in the program's memory.
  std::string String(unsigned long long address) const {
    std::string text;
    while (text.size() < 4096) {
      errno = 0;
      long word = ::ptrace(PTRACE_PEEKDATA, pid, address + text.size(), nullptr);
      if (errno != 0) break;
      for (std::size_t i = 0; i < sizeof word; ++i) {
        char c = static_cast<char>((static_cast<unsigned long>(word) >> (8 * i)) & 0xff);
        if (c == '\0') return text;
        text += c;
      }
    }
    return text;
  }
};

// Runs the program like RunIn, traced, and calls `on_entry` as it enters
// each system call (the call goes ahead when `on_entry` returns).
inline RunResult RunTraced(const std::string& directory, const std::vector<std::string>& arguments,
                           const std::function<void(const SyscallEntry&)>& on_entry) {
  RunResult result;
#if defined(__x86_64__)
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  pid_t child = ::fork();
  if (child == 0) {
    PrepareChild(pipe_fds[1], directory, {});
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A leak checker does not work under a tracer; a sanitized program
    // would refuse to end.
    const char* options = ::getenv("ASAN_OPTIONS");
    std::string sanitizer = (options ? std::string(options) + ":" : std::string()) + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(kProgram.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);  // stopped at the exec
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool entering = true;
  int pass_signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal);
    pass_signal = 0;
    if (::waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);
      continue;
    }
    if (entering) {
      user_regs_struct regs;
      ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      SyscallEntry call{child, regs.orig_rax, {regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8, regs.r9}};
      on_entry(call);
    }
    entering = !entering;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#else
  (void)directory, (void)arguments, (void)on_entry;
#endif
  return result;
}

}  // namespace kelpod::e2e
