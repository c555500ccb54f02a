// The adapters' own requests through kelpod-session, with the real kelpod
// behind it, over a pipe and over loopback TCP: paragraphs, search,
// definitions, the bad-input table, and paging with answers typed after
// the prompt and lines typed ahead of it.


#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_harness.h"

namespace kelpod {
namespace {

const std::string kNotice =
    "The following information may have been updated recently, to be sure\r"
    "You may wish to check official FCC records\r\r";
const std::string kTail = "\r73 de SYSOP\rKelpod V2.13A, Real time server by the Kelpod project\r";
const std::string kMore = "-- more: Enter, or Q --\r";

// A text with paragraphs at three levels and a few definitions.
void PutText(const ServerTree& server) {
  server.PutBoth("P97/PART97.TXT",
                 "97.3 Definitions.\r\n\r\n(a) The definitions of terms used in part 97 are:\r\n\r\n"
                 "(1) Amateur station. A station.\r\n\r\n"
                 "(2) Repeater. An amateur station that\r\nretransmits.\r\n\r\n"
                 "(3) Space station. An amateur station up high.\r\n\r\n"
                 "97.119 Station identification.\r\n\r\n(a) Each station identifies.\r\n\r\n"
                 "(b) The call sign must be transmitted:\r\n\r\n(1) By CW;\r\n\r\n"
                 "(2) By phone.\r\n\r\n(c) Indicators.\r\n\r\n"
                 "97.201 Auxiliary station.\r\n\r\n(a) The call sign of an auxiliary station.\r\n");
  server.PutBoth("P97/KELPOD.TRL", "73 de SYSOP\r\n");
}

// One line the user types, and what the session must answer to it.
struct Exchange {
  std::string line, reply;
};

// What the user types for `exchanges`, one line each, and what the session
// must send: the greeting, then each reply with the prompt after it.
struct Dialogue {
  std::string input;
  std::string expected;
  explicit Dialogue(const std::vector<Exchange>& exchanges)
      : expected(Greeting("N0CALL") + kPrompt) {
    for (const Exchange& exchange : exchanges) {
      input += exchange.line + "\r";
      expected += exchange.reply + kPrompt;
    }
  }
};

class OwnRequests : public testing::TestWithParam<Channel> {
 protected:
  OwnRequests() { PutText(server_); }
  std::string Talk(const std::string& input, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"-c", "N0CALL"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Converse(GetParam(), SessionArguments(server_, arguments), input).out;
  }
  ServerTree server_;
};

TEST_P(OwnRequests, EachKindOfRequestAnswersAndTheSessionGoesOn) {
  Dialogue talk({
      {"97.119(b)(2)", kNotice + "97.119 Station identification.\r\r(2) By phone.\r" + kTail},
      {"97 119(B)", kNotice + "97.119 Station identification.\r\r(b) The call sign must be "
                              "transmitted:\r\r(1) By CW;\r\r(2) By phone.\r" + kTail},
      {"97.119(d)", "Sorry, 97.119 has no paragraph (d); nearest: (c)\r"},
      {"f call SIGN", "Sections holding call, sign, best first [times found]:\r"
                      "97.201 Auxiliary station. [2]\r97.119 Station identification. [2]\r"},
      {"F identify", "Sections holding identify, best first [times found]:\r"
                     "97.119 Station identification. [2]\r"},
      {"D repeater", kNotice + "97.3 Definitions.\r\r(2) Repeater. An amateur station that\r"
                               "retransmits.\r" + kTail},
      {"D station", "No term STATION in 97.3; terms near it:\rAmateur station, Space station\r"},
      {"D repaeter", "No term REPAETER; the nearest defined term is Repeater:\r" + kNotice +
                         "97.3 Definitions.\r\r(2) Repeater. An amateur station that\rretransmits.\r" + kTail},
      {"D xyzzy", "No term XYZZY in 97.3\r"},
      {"97.119", server_.Reply("N0CALL", "97.119")},
  });
  EXPECT_EQ(Talk(talk.input + "B\r"), talk.expected + kFarewell);
}

TEST_P(OwnRequests, BadInputGetsOneLineAndRunsNothingElse) {
  std::string markers = "97.119";
  while (markers.size() < 240) markers += "(a)";
  std::string fifty = "F";
  for (int i = 0; i < 50; ++i) fifty += " w";
  const std::string bad = "Bad paragraph request: write it as 97.119(b) or 119(b)(3)\r";
  Dialogue talk({
      {"97.999(a)", server_.Reply("N0CALL", "97.999")},
      {"97.119((", bad},
      {"97.119(b", bad},
      {markers, "Too many paragraph markers: at most 6, as in 97.3(a)(11)(i)\r"},
      {"F", "F needs a word to search for: F repeater\r"},
      {fifty, "Too many search words: at most 8\r"},
      {"F call\x01sign", "Search words must be plain printable text\r"},
      {"F $(touch${IFS}probe) `touch probe` ;touch probe|x", "Nothing in Part 97 holds "
       "$(TOUCH${IFS}PROBE) `TOUCH PROBE` ;TOUCH PROBE|X\r"},
      {"D", "D needs a term: D repeater\r"},
      // 300 bytes of markers are more than a line may hold
      {"97.119" + std::string(294, '('), kTooLong},
  });
  EXPECT_EQ(Talk(talk.input), talk.expected);
  EXPECT_FALSE(server_.tree().Get("probe"));
}

TEST_P(OwnRequests, SwitchedOffRequestsGoToKelpod) {
  std::vector<Exchange> exchanges;
  for (const char* line : {"97.119(b)", "F call", "D repeater", "P 5"}) {
    exchanges.push_back({line, server_.Reply("N0CALL", line)});
  }
  Dialogue talk(exchanges);
  EXPECT_EQ(Talk(talk.input, {"-x", "paragraphs,search,definitions,paging"}), talk.expected);
}

TEST_P(OwnRequests, PagesAReplyAndTakesOnlyAnswersTypedAfterThePrompt) {
  std::vector<std::string> arguments = SessionArguments(server_, {"-c", "N0CALL", "-P", "4"});
  const std::string whole = server_.Reply("N0CALL", "97.119");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> cut;
    for (std::size_t at = 0; at < whole.size();) {
      std::size_t end = whole.find('\r', at) + 1;
      cut.push_back(whole.substr(at, end - at));
      at = end;
    }
    return cut;
  }();
  auto page = [&](std::size_t first, std::size_t count) {
    std::string text;
    for (std::size_t i = first; i < first + count && i < lines.size(); ++i) text += lines[i];
    return text;
  };
  ASSERT_GT(lines.size(), 12u);

  Live session(GetParam(), arguments);
  session.Say("", kPrompt);
  // Enter goes on, Q stops
  EXPECT_EQ(session.Say("97.119\r", kMore), page(0, 4) + kMore);
  EXPECT_EQ(session.Say("\r", kMore), page(4, 4) + kMore);
  EXPECT_EQ(session.Say("q\r", kPrompt), kPrompt);
  // a line typed ahead is a request of its own, not the answer to the prompt
  EXPECT_EQ(session.Say("97.119\r\r", kMore), page(0, 4) + kMore);
  EXPECT_EQ(session.Say("Q\r", kPrompt + kPrompt), kPrompt + kPrompt);
  // any other line stops the reply and is the next request
  EXPECT_EQ(session.Say("97.119\r", kMore), page(0, 4) + kMore);
  EXPECT_EQ(session.Say("97.119(d)\r", "(c)\r" + kPrompt),
            kPrompt + "Sorry, 97.119 has no paragraph (d); nearest: (c)\r" + kPrompt);
  // P 0 turns paging off, P alone sets 20 lines
  EXPECT_EQ(session.Say("P 0\r97.119\r", whole + kPrompt),
            "Paging off\r" + kPrompt + whole + kPrompt);
  EXPECT_EQ(session.Say("P\r", kPrompt), "Pages of 20 lines: Enter goes on, Q stops\r" + kPrompt);
  EXPECT_EQ(session.Say("B\r", kFarewell), kFarewell);
}

INSTANTIATE_TEST_SUITE_P(OverAPipeAndLoopbackTcp, OwnRequests,
                         testing::Values(Channel::kPipes, Channel::kLoopback),
                         [](const testing::TestParamInfo<Channel>& info) {
                           return info.param == Channel::kPipes ? "Pipe" : "Loopback";
                         });

}  // namespace
}  // namespace kelpod
