// Every host call of a run failed in turn: for each kind of request, the
// run is made once without a fault to count its calls, then once for each
// call and each kind of fault, with that one call refused. Each run must
// end as the rules say a failure at that step ends:
//  - before the error trap is armed (up to the closing of KELPOD.CFG): the
//    untrapped report of that failure, exit status 255, no record, no reply;
//  - after it: the screen report of that failure, status 0, and ERROR.LOG
//    gaining the one record of it, naming the last data file about to be
//    opened; the reply keeps what was written before, nothing else;
//  - in the error log itself (a request whose run fails already): the
//    screen report of the first failure, the untrapped report of the
//    second, status 255, and ERROR.LOG gaining the whole record or nothing.
// An existence test never fails: a fault there only says "no file", and the
// run must end as it would without that file.
// Every run ends with every file closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/untrapped_report.h"
#include "driver/run.h"
#include "errors/error_trap.h"
#include "support/faulty_host.h"
#include "support/memory_host.h"
#include "support/recording_console.h"

namespace kelpod {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kOldLog = Lines({"*** Kelpod *** Execution error # 53", "", "",
                                   "Last file opened P97/PART97.TXT", std::string(66, '-')});
const std::string kOldReply = Lines({"an old reply"});
// A section, a subpart, an appendix: something for every request to find.
const std::string kRules = Lines({"SUBPART A", "97.1 Basis.", "Body of 97.1.", "97.3 Definitions.",
                                  "APPENDIX 1 TO PART 97", "Body of appendix 1."});

std::string Record(int number, const std::string& last_file) {
  return Lines({"*** Kelpod *** Execution error # " + std::to_string(number), "", "",
                "Last file opened " + last_file, std::string(66, '-')});
}

std::string ScreenReport(int number) {
  const char* message = TrapMessage(number);
  return "Execution Error # " + std::to_string(number) + "  " + (message ? message : "") + "\r\n\a";
}

enum class Kind { kLookup, kHelp, kFixed };

struct Request {
  const char* name;
  std::vector<const char*> words;
  Kind kind;
  bool with_section_list = true;
  const char* reply = "/BBS/ABC.OUT";
};

const Request kRequests[] = {
    {"section", {"@ABC", "*97.1"}, Kind::kLookup},
    {"section list from KELPOD.SEC", {"@ABC", "*S"}, Kind::kLookup},
    {"section list from the scan", {"@ABC", "*S"}, Kind::kLookup, false},
    {"appendix list", {"@ABC", "*A"}, Kind::kLookup},
    {"appendix", {"@ABC", "*A", "1"}, Kind::kLookup},
    {"help", {"@ABC", "*?"}, Kind::kHelp},
    {"information", {"@ABC", "*I"}, Kind::kFixed},
    {"\"What?\"", {"@ABC", "*X"}, Kind::kFixed},
    // The reply's name holds a wildcard: the run fails under the trap
    // before any call, and the faults land in the error log.
    {"a failure already under the trap", {"@ABC*S"}, Kind::kFixed, true, nullptr},
};

struct Ending {
  int status = 0;
  std::string out;
  std::optional<std::string> log;
  std::optional<std::string> reply;
  std::map<std::string, std::string> others;  // every other file
  std::vector<HostCallRecord> calls;
  std::size_t open_handles = 0;
};

// `absent`: a file (its path as the host names it) taken away before the run.
Ending RunWithFault(const Request& request, int fail_at, Fault fault, const std::string& absent = "") {
  MemoryHost memory;
  memory.AddFile("/BBS/KELPOD.CFG", "P97/\r\nPART97.TXT\r\n");
  memory.AddFile("/BBS/P97/PART97.TXT", kRules);
  if (request.with_section_list) memory.AddFile("/BBS/P97/KELPOD.SEC", Lines({"97.1", "97.3"}));
  memory.AddFile("/BBS/P97/KELPOD.REP", Lines({"Send 97 ? for this text."}));
  memory.AddFile("/BBS/P97/KELPOD.TRL", Lines({"73 de the sysop"}));
  memory.AddFile("/BBS/ERROR.LOG", kOldLog);
  memory.AddFile("/BBS/ABC.OUT", kOldReply);
  memory.AddFile("/BBS/OTHER.OUT", kOldReply);
  if (!absent.empty()) {
    HostPath path{"/BBS", {}};
    for (std::size_t at = 0; at <= absent.size();) {
      std::size_t slash = std::min(absent.find('/', at), absent.size());
      path.parts.push_back(absent.substr(at, slash - at));
      at = slash + 1;
    }
    (void)FailureOf([&] { memory.Remove(path); });  // when it is there
  }
  FaultyHost host(memory);
  host.FailCall(fail_at, fault);
  RecordingConsole console;
  Ending ending;
  {
    RunState run(host, console);
    std::vector<const char*> argv{"kelpod"};
    argv.insert(argv.end(), request.words.begin(), request.words.end());
    ending.status = RunProgram(run, static_cast<int>(argv.size()), argv.data());
    ending.open_handles = memory.open_handles();
  }
  ending.out = console.output;
  for (const char* name : {"/BBS/KELPOD.CFG", "/BBS/P97/PART97.TXT", "/BBS/P97/KELPOD.SEC", "/BBS/P97/KELPOD.REP",
                           "/BBS/P97/KELPOD.TRL", "/BBS/OTHER.OUT"}) {
    if (memory.Exists(name)) ending.others[name] = memory.Bytes(name);
  }
  if (memory.Exists("/BBS/ERROR.LOG")) ending.log = memory.Bytes("/BBS/ERROR.LOG");
  if (memory.Exists("/BBS/ABC.OUT")) ending.reply = memory.Bytes("/BBS/ABC.OUT");
  ending.calls = host.calls();
  return ending;
}

// The last data file about to be opened when call `index` was made: the
// file of the last existence test or opening since the configuration was
// read (the reply file counts only in the help reply, which names it), or
// KELPOD.CFG.
std::string LastFileOpened(const std::vector<HostCallRecord>& calls, std::size_t armed, std::size_t index,
                           Kind kind) {
  std::string last = "KELPOD.CFG";
  for (std::size_t i = armed; i <= index; ++i) {
    const HostCallRecord& call = calls[i];
    bool naming = call.call == "IsOrdinaryFile" || call.call == "OpenForReading" || call.call == "OpenForWriting";
    if (!naming || call.path == "ERROR.LOG") continue;
    if (call.path == "ABC.OUT" && kind != Kind::kHelp) continue;
    last = call.path;
  }
  return last;
}

// The index of the first call after the configuration is closed: the
// trap is armed from there on.
std::size_t ArmedFrom(const std::vector<HostCallRecord>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == "Close" && calls[i].path == "KELPOD.CFG") return i + 1;
  }
  return calls.size();
}

bool IsPrefix(const std::string& part, const std::optional<std::string>& whole) {
  return whole && whole->compare(0, part.size(), part) == 0 && part.size() <= whole->size();
}

// What any run must keep to, whatever it met.
void ExpectAnEnding(const Ending& ending, const Ending& clean) {
  EXPECT_EQ(ending.open_handles, 0u) << "every ending closes every file";
  EXPECT_TRUE(ending.status == 0 || ending.status == 255);
  EXPECT_EQ(ending.others, clean.others) << "no other file changes";
  ASSERT_TRUE(ending.log.has_value()) << "the log is never lost";
  ASSERT_TRUE(ending.log->compare(0, kOldLog.size(), kOldLog) == 0) << "the log keeps its history";
  std::string added = ending.log->substr(kOldLog.size());
  if (!added.empty()) {
    EXPECT_EQ(added.rfind("*** Kelpod *** Execution error # ", 0), 0u) << "a whole record";
    EXPECT_EQ(added.size() - added.rfind(std::string(66, '-') + "\r\n"), 68u) << "a whole record";
  }
}

TEST(FaultSweep, EveryCallOfEveryRequestFailedInTurn) {
  std::map<std::string, std::map<std::string, int>> outcomes;  // request -> ending -> runs
  for (const Request& request : kRequests) {
    SCOPED_TRACE(request.name);
    const Ending clean = RunWithFault(request, 0, Fault::kMissing);
    ASSERT_EQ(clean.open_handles, 0u);
    const std::size_t armed = ArmedFrom(clean.calls);
    const bool failing = request.reply == nullptr;
    for (std::size_t n = 1; n <= clean.calls.size(); ++n) {
      for (Fault fault : kEveryFault) {
        const HostCallRecord& refused = clean.calls[n - 1];
        SCOPED_TRACE(testing::Message() << "call " << n << " of " << clean.calls.size() << ", " << refused.call
                                        << " " << refused.path << ", " << FaultName(fault));
        Ending ending = RunWithFault(request, static_cast<int>(n), fault);
        ASSERT_GE(ending.calls.size(), n);
        ASSERT_EQ(ending.calls[n - 1].call, refused.call) << "the same run up to the fault";
        ExpectAnEnding(ending, clean);
        int number = ending.calls[n - 1].failure;
        if (refused.call == "IsOrdinaryFile") {
          // As if the file were not there: each file is tested once, so the
          // run ends as one without it; the stale reply, not seen, is
          // emptied by the reply, or appended to by the help reply.
          ++outcomes[request.name]["existence test answered \"no file\""];
          if (refused.path == "ABC.OUT") {
            EXPECT_EQ(ending.status, clean.status);
            EXPECT_EQ(ending.out, clean.out);
            EXPECT_EQ(ending.log, clean.log);
            EXPECT_EQ(ending.reply, request.kind == Kind::kHelp ? kOldReply + clean.reply.value_or("") : clean.reply);
          } else {
            Ending without = RunWithFault(request, 0, fault, refused.path);
            EXPECT_EQ(ending.status, without.status);
            EXPECT_EQ(ending.out, without.out);
            EXPECT_EQ(ending.log, without.log);
            EXPECT_EQ(ending.reply, without.reply);
          }
          continue;
        }
        ASSERT_NE(number, 0);
        std::string untrapped = UntrappedReportText(number);
        if (n <= armed) {
          ++outcomes[request.name]["untrapped " + std::to_string(number)];
          EXPECT_EQ(ending.status, 255);
          EXPECT_EQ(ending.out, untrapped);
          EXPECT_EQ(ending.log, kOldLog) << "no record";
          // The stale reply is gone, unless the failure was in removing it.
          // (The failing request's reply has another name: ABC.OUT stays.)
          bool stays = refused.call == "Remove" || failing;
          EXPECT_EQ(ending.reply, stays ? std::optional<std::string>(kOldReply) : std::nullopt);
        } else if (!failing) {
          ++outcomes[request.name]["trapped " + std::to_string(number)];
          EXPECT_EQ(ending.status, 0);
          EXPECT_EQ(ending.out, ScreenReport(number));
          EXPECT_EQ(ending.log, kOldLog + Record(number, LastFileOpened(clean.calls, armed, n - 1, request.kind)));
          // What was written before the fault stays; nothing after it.
          if (ending.reply) {
            EXPECT_TRUE(IsPrefix(*ending.reply, clean.reply)) << "the reply is what the run wrote up to the fault";
          }
        } else {
          ++outcomes[request.name]["in the log: untrapped " + std::to_string(number)];
          EXPECT_EQ(ending.status, 255);
          EXPECT_EQ(ending.out, ScreenReport(kBadFileName) + untrapped);
          EXPECT_TRUE(ending.log == kOldLog || ending.log == kOldLog + Record(kBadFileName, "KELPOD.CFG"))
              << "a whole record or nothing";
          EXPECT_EQ(ending.reply, clean.reply);
        }
      }
    }
    RecordProperty(std::string("calls ") + request.name, static_cast<int>(clean.calls.size()));
  }
  for (const auto& [request, endings] : outcomes) {
    int runs_of_request = 0;
    for (const auto& entry : endings) runs_of_request += entry.second;
    std::printf("%s (%d runs):", request.c_str(), runs_of_request);
    for (const auto& [ending, runs] : endings) std::printf("  %s x%d;", ending.c_str(), runs);
    std::printf("\n");
  }
}

}  // namespace
}  // namespace kelpod
