// Many sessions at once over loopback TCP, as LinBPQ's node application
// port gets them: every session is connected and greeted before any of them
// asks anything, ten sessions share each callsign, and each must receive
// exactly its own replies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "session_harness.h"

namespace kelpod {
namespace {

// K0LD to K11LD.
std::string LoadCall(int n) {
  std::string call = "K";
  call += std::to_string(n);
  call += "LD";
  return call;
}

TEST(SessionUnderLoad, ServesOverAHundredSessionsAtOnceWithoutLossOrMixUp) {
  constexpr int kCalls = 12;
  constexpr int kPerCall = 10;
  constexpr int kSessions = kCalls * kPerCall;
  constexpr int kRequests = 3;
  ServerTree server;
  // more sessions at once than the defaults allow, for one callsign and in all
  Loopback launcher(SessionArguments(server, {"-f", "-s", std::to_string(kPerCall), "-S",
                                              std::to_string(kSessions)}));
  std::vector<std::string> sections = Sections();

  // what each session asks and must get: sessions of one callsign ask for
  // different sections at every step, so a reply given to the wrong one shows
  struct Plan {
    std::string call;
    std::vector<std::string> requests;
    std::vector<std::string> replies;
  };
  std::vector<Plan> plans(kSessions);
  for (int n = 0; n < kSessions; ++n) {
    Plan& plan = plans[n];
    plan.call = LoadCall(n % kCalls);
    for (int step = 0; step < kRequests; ++step) {
      plan.requests.push_back(sections[(n / kCalls + 7 * step) % sections.size()]);
      plan.replies.push_back(server.Reply(plan.call, plan.requests.back()));
    }
  }

  std::string reply_end = "\r";
  reply_end += kPrompt;
  std::vector<std::string> faults(kSessions);
  std::latch all_greeted(kSessions);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> users;
  for (int n = 0; n < kSessions; ++n) {
    users.emplace_back([&, n] {
      const Plan& plan = plans[n];
      int fd = launcher.Connect();
      SendAll(fd, plan.call + "-" + std::to_string(n % 16) + "\r\n");
      std::string got;
      bool greeted = ReadUntil(fd, got, kPrompt, 30);
      all_greeted.arrive_and_wait();
      if (!greeted || got != kCallsignPrompt + Greeting(plan.call) + kPrompt) {
        faults[n] = "greeting: " + got;
      }
      for (int step = 0; step < kRequests && faults[n].empty(); ++step) {
        got.clear();
        SendAll(fd, plan.requests[step] + "\r");
        if (!ReadUntil(fd, got, reply_end, 30) || got != plan.replies[step] + kPrompt) {
          faults[n] = plan.requests[step] + ": " + got;
        }
      }
      got.clear();
      SendAll(fd, "QUIT\r");
      ReadUntil(fd, got, "", 30);
      if (faults[n].empty() && got != kFarewell) faults[n] = "farewell: " + got;
      close(fd);
    });
  }
  for (std::thread& user : users) user.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int lost = 0;
  for (int n = 0; n < kSessions; ++n) {
    if (!faults[n].empty()) {
      ++lost;
      ADD_FAILURE() << "session " << n << " (" << plans[n].call << ") " << faults[n];
    }
  }
  std::printf("%d sessions at once, %d requests, %.2f s, %d lost or mixed up\n", kSessions,
              kSessions * kRequests, seconds, lost);
  RecordProperty("sessions", kSessions);
  RecordProperty("seconds", std::to_string(seconds));
  EXPECT_EQ(lost, 0);
  // the log holds every request, and no reply file is left behind
  std::string log = server.Log();
  int records = 0;
  for (std::size_t at = log.find(" exit 0 "); at != std::string::npos; at = log.find(" exit 0 ", at + 1)) {
    ++records;
  }
  EXPECT_EQ(records, kSessions * kRequests);
  for (int call = 0; call < kCalls; ++call) {
    EXPECT_FALSE(server.tree().Get(LoadCall(call) + ".OUT"));
  }
}

}  // namespace
}  // namespace kelpod
