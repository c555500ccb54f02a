// Paging through kelpod-session, with the real kelpod behind it, over a pipe
// and over loopback TCP: answers in the order the requests were sent, the
// rest of every reply without prompts once the input has ended, and the
// cap on lines typed ahead of a prompt.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "session_harness.h"

namespace kelpod {
namespace {

const std::string kMore = "-- more: Enter, or Q --\r";
constexpr std::size_t kPage = 16;

class Paging : public testing::TestWithParam<Channel> {
 protected:
  Paging() {
    // one section long enough for three pages; the others fit on one
    std::string text = "PART 97 AMATEUR RADIO SERVICE\r\n\r\n";
    for (const std::string& section : Sections()) {
      text += section + " Section " + section + " of the test text.\r\n\r\n";
      int paragraphs = section == "97.119" ? 40 : 2;
      for (int n = 0; n < paragraphs; ++n) {
        text += '(';
        text += std::to_string(n);
        text += ") A paragraph.\r\n";
      }
      text += "\r\n";
    }
    server_.PutBoth("P97/PART97.TXT", text);
  }
  std::vector<std::string> Arguments(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments = {"-c", "N0CALL", "-P", std::to_string(kPage)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return SessionArguments(server_, arguments);
  }
  // What the server answers `line`, and its first page.
  std::string Reply(const std::string& line) const { return server_.Reply("N0CALL", line); }
  std::string FirstPage(const std::string& line) const {
    std::string whole = Reply(line);
    std::size_t at = 0;
    for (std::size_t n = 0; n < kPage; ++n) at = whole.find('\r', at) + 1;
    return whole.substr(0, at);
  }
  // A reply that fits on one page.
  std::string Short(const std::string& line) const {
    std::string whole = Reply(line);
    EXPECT_LE(static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\r')), kPage) << line;
    return whole;
  }
  ServerTree server_;
};

TEST_P(Paging, AnswersComeInTheOrderTheRequestsWereSent) {
  Live session(GetParam(), Arguments());
  session.Read(kPrompt);
  EXPECT_EQ(session.Say("97.119\r97.1\r", kMore), FirstPage("97.119") + kMore);
  // typed at the prompt, 97.3 ends the reply but comes after 97.1, typed before
  EXPECT_EQ(session.Say("97.3\r", Short("97.3") + kPrompt),
            kPrompt + Short("97.1") + kPrompt + Short("97.3") + kPrompt);
  EXPECT_EQ(session.Say("B\r", kFarewell), kFarewell);
}

TEST_P(Paging, OnceTheInputHasEndedEveryReplyGoesOutWholeAndTheSessionEnds) {
  // the requests and the end of the input come at once
  Conversation talk = Converse(GetParam(), Arguments(), "97.119\r97.1\r97.119\r");
  EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + Reply("97.119") + kPrompt + Short("97.1") +
                          kPrompt + Reply("97.119") + kPrompt);
  // the input ends while a prompt waits for its answer
  Live session(GetParam(), Arguments());
  session.Read(kPrompt);
  EXPECT_EQ(session.Say("97.119\r", kMore), FirstPage("97.119") + kMore);
  session.EndInput();
  EXPECT_EQ(session.Read(""), Reply("97.119").substr(FirstPage("97.119").size()) + kPrompt);
  EXPECT_TRUE(session.ended());
}

TEST_P(Paging, LinesTypedAheadBeyondTheCapAreDroppedWithOneNotice) {
  Live session(GetParam(), Arguments({"-q", "3"}));
  session.Read(kPrompt);
  const std::string notice = "*** More than 3 lines typed ahead: later lines dropped\r";
  EXPECT_EQ(session.Say("97.119\r97.1\r97.3\r97.5\r97.7\r97.9\r97.11\r", kMore),
            FirstPage("97.119") + notice + kMore);
  EXPECT_EQ(session.Say("Q\r", Short("97.5") + kPrompt),
            kPrompt + Short("97.1") + kPrompt + Short("97.3") + kPrompt + Short("97.5") + kPrompt);
  // 20 lines and 4 KB by default: 30 empty lines are 20 kept, one notice
  Live flooded(GetParam(), Arguments());
  flooded.Read(kPrompt);
  EXPECT_EQ(flooded.Say("97.119\r" + std::string(30, '\r'), kMore),
            FirstPage("97.119") + "*** More than 20 lines typed ahead: later lines dropped\r" + kMore);
  std::string prompts;
  for (int n = 0; n < 21; ++n) prompts += kPrompt;
  EXPECT_EQ(flooded.Say("Q\r", prompts), prompts);
  EXPECT_EQ(flooded.Say("B\r", kFarewell), kFarewell);
}

INSTANTIATE_TEST_SUITE_P(OverAPipeAndLoopbackTcp, Paging,
                         testing::Values(Channel::kPipes, Channel::kLoopback),
                         [](const testing::TestParamInfo<Channel>& info) {
                           return info.param == Channel::kPipes ? "Pipe" : "Loopback";
                         });

}  // namespace
}  // namespace kelpod
