// The FBB mail server's pieces: what it reads from the message FBB hands
// over, and what it writes for FBB to take in.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "answer_ledger.h"
#include "mail_in.h"
#include "mail_request.h"
#include "pg_words.h"

namespace kelpod {
namespace {

using namespace std::string_literals;

TEST(ParseMailRequest, FindsSenderHomeBbsAndRequests) {
  struct Case {
    std::string bytes;
    std::string sender, route;
    std::vector<std::string> requests;
    int unreadable;
  } cases[] = {
      {"SP P97 < N0CALL\n97.119\nS\r\n\n  A 1  \n\n/EX\n", "N0CALL", "", {"97.119", "S", "A 1"}, 0},
      // the last route line is the first BBS the message passed: the sender's
      {"SP P97 < w1aw-7\n?\nR:261223/1300Z @:K0BBS.#TEST #:7\r\n"
       "R:261223/1200Z @:w1bbs.#ne.usa.noam #:55 $:55_W1BBS\r\n\r\nI\r\n\n/EX\n",
       "W1AW", "W1BBS.#NE.USA.NOAM", {"?", "I"}, 0},
      // the older form of a route line; a title is never one
      {"SP P97 < N0CALL\nI\nR:261223/1300Z 7@K0BBS\nR:261223/1200Z 55@W1BBS.USA\n/EX\n", "N0CALL",
       "W1BBS.USA", {"I"}, 0},
      // route lines under none of this BBS's are a user's own words: the
      // answer stays here, wherever they point
      {"SP P97 < N0CALL\nI\nR:261223/1200Z 55@W1BBS.USA\n/EX\n", "N0CALL", "", {"I"}, 0},
      {"SP P97 < N0CALL\nI\nR:261223/1200Z @:W1BBS;rm\n/EX\n", "N0CALL", "", {"I"}, 0},
      {"SP P97 < N0CALL\nR:261223/1200Z 55@W1BBS.USA\n/EX\n", "N0CALL", "", {"R:261223/1200Z 55@W1BBS.USA"}, 0},
      // nothing after the end line is read; a route line later in the text is a request
      {"SP P97 < N0CALL\nI\nSP K0SYS < N0CALL\n/ex\nSP K0SYS < EVIL\n", "N0CALL", "", {"I", "SP K0SYS < N0CALL"}, 0},
      {"SP P97 < N0CALL\nI\n" + std::string(81, 'x') + "\nbin\x01" "ary\nhi\xE9\na\tb\n/EX\n",
       "N0CALL", "", {"I", "a b"}, 3},
      {"SP P97 < N0CALL\n\n\n/EX\n", "N0CALL", "", {}, 0},
      {"SP P97 < N0CALL", "N0CALL", "", {}, 0},
  };
  for (const Case& c : cases) {
    std::string why;
    auto request = ParseMailRequest(c.bytes, why, "K0BBS");
    ASSERT_TRUE(request) << testing::PrintToString(c.bytes) << why;
    EXPECT_EQ(request->server, "P97");
    EXPECT_EQ(request->sender, c.sender);
    EXPECT_EQ(request->route, c.route) << testing::PrintToString(c.bytes);
    EXPECT_EQ(request->requests, c.requests) << testing::PrintToString(c.bytes);
    EXPECT_EQ(request->unreadable, c.unreadable) << testing::PrintToString(c.bytes);
  }
}

TEST(ParseMailRequest, RefusesWhatNoReplyCanGoTo) {
  for (std::string bytes : {"", "garbage\n", "SP P97\nI\n/EX\n", "SP P97 < ../X\nI\n",
                            "SP P97 < N0CALL/P\nI\n", "SP P97 < TOOLONG\nI\n",
                            "SP P97 < P97-2\nI\n",
                            // routes under this BBS's own that FBB would not take
                            "SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:2 @:W1BBS;rm\n/EX\n",
                            "SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:2 @:W1BBS<X\n/EX\n",
                            "SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:261223/1200Z\n/EX\n",
                            "SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:2 @:W1BBS.\n/EX\n",
                            "SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:2 @:W1BBS.#NEWENG\n/EX\n",
                            "SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:2 @:W1BBS..USA\n/EX\n",
                            "SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:2 @:W1BBS.#NE.USA.NOAM.EARTH.SOL.MILKY\n/EX\n"}) {
    std::string why;
    EXPECT_FALSE(ParseMailRequest(bytes, why, "K0BBS")) << testing::PrintToString(bytes);
    EXPECT_FALSE(why.empty());
  }
}

TEST(AnswerRefused, NeverAnswersWhatLooksLikeAnAnswer) {
  struct Case {
    std::string bytes;
    bool refused;
  } cases[] = {
      {"SP P97 < N0CALL\n97.119\n/EX\n", false},
      {"SP P97 < N0CALL\nPart 97 rules?\n/EX\n", false},
      // an answer, of ours or of another server's that uses our titles
      {"SP P97 < N0CALL\nPart 97: 97.119\n/EX\n", true},
      {"SP P97 < N0CALL\n  part 97:S\n/EX\n", true},
      // this BBS, its servers, and the senders that are no users
      {"SP P97 < K0BBS-1\nS\n/EX\n", true},
      {"SP P97 < REQCFG\nS\n/EX\n", true},
      {"SP P97 < sysop\nS\n/EX\n", true},
      {"SP P97 < WP\nS\n/EX\n", true},
      {"SP P97 < N0AUTO\nS\n/EX\n", true},
      {"SP P97 < W1AW\nS\n/EX\n", false},
  };
  for (const Case& c : cases) {
    std::string why;
    auto request = ParseMailRequest(c.bytes, why);
    ASSERT_TRUE(request) << c.bytes << why;
    EXPECT_EQ(!AnswerRefused(*request, {"K0BBS", "REQCFG", "P97"}, {"N0AUTO"}).empty(), c.refused)
        << testing::PrintToString(c.bytes);
  }
}

TEST(TakeAnswers, NoSenderHasMoreThanSoManyWithinAnHour) {
  char made[] = "/tmp/kelpod-ledger-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string ledger = std::string(made) + "/" + kLedgerFile;
  const std::time_t start = 1'800'000'000;
  EXPECT_EQ(TakeAnswers(ledger, "N0CALL", start, 5, 3), 3);
  EXPECT_EQ(TakeAnswers(ledger, "N0CALL", start + 10, 5, 3), 2);
  EXPECT_EQ(TakeAnswers(ledger, "N0CALL", start + 20, 5, 1), 0);
  EXPECT_EQ(TakeAnswers(ledger, "W1AW", start + 20, 5, 4), 4) << "each sender counts alone";
  // an hour after the first three, they no longer count
  EXPECT_EQ(TakeAnswers(ledger, "N0CALL", start + 3600, 5, 9), 3);
  unlink(ledger.c_str());
  rmdir(made);
}

TEST(WithinMessageCap, NeverCutsALineInTwo) {
  // whole lines up to 4 bytes short of the cap (sizes compared, the bytes
  // being too many to show)
  const std::string line = "97.119\r\n";
  std::string whole;
  while (whole.size() + line.size() <= kMessageCap - 4) whole += line;
  EXPECT_EQ(WithinMessageCap(whole).size(), whole.size());
  // a line that the cap would cut is left out whole, with what follows it
  EXPECT_EQ(WithinMessageCap(whole + "97.3" + line).size(), whole.size());
  EXPECT_EQ(WithinMessageCap(whole + "\n97.33333\r\n").size(), whole.size() + 1);
  ASSERT_EQ(whole.size() + line.size(), kMessageCap);
  EXPECT_EQ(WithinMessageCap(whole + line).size(), kMessageCap) << "exactly the cap is read whole";
  EXPECT_EQ(WithinMessageCap(std::string(kMessageCap + 1, 'x')).size(), 0u);
}

TEST(MailMessage, KeepsEveryLineButThoseFbbWouldTakeForItsOwn) {
  struct Case {
    std::string route, title, text, message;
  } cases[] = {
      {"", "Part 97: I", "one\r\ntwo $W 100%\r\n", "SP N0CALL < P97\nPart 97: I\none\ntwo $W 100%\n/EX\n"},
      {"W1BBS.#NE", "t", "a\rb\nc", "SP N0CALL @ W1BBS.#NE < P97\nt\na\nb\nc\n/EX\n"},
      {"", "t", "/EX\r\n/ex more\r\n/ABORT\r\n/ab\r\n /EX\r\nx/EX\r\n/E\r\n",
       "SP N0CALL < P97\nt\n /EX\n /ex more\n /ABORT\n /ab\n /EX\nx/EX\n/E\n/EX\n"},
      // a lone line feed inside a reply line is a line end to FBB
      {"", "t", "ok\n/EX\r\nSP K0SYS < N0CALL\r\n", "SP N0CALL < P97\nt\nok\n /EX\nSP K0SYS < N0CALL\n/EX\n"},
      {"", "t", "a\0b\x1A" "c\r\n"s, "SP N0CALL < P97\nt\nabc\n/EX\n"},
      // what is dropped never hides a command from the test
      {"", "t", "/\0EX\r\n/\x1A" "AB\r\n"s, "SP N0CALL < P97\nt\n /EX\n /AB\n/EX\n"},
      {"", "Part 97: " + std::string(70, 'x') + "\n\x07", "",
       "SP N0CALL < P97\nPart 97: " + std::string(51, 'x') + "\n/EX\n"},
      // FBB reads 79 bytes as a line: a longer line goes in as such lines,
      // each piece guarded as the start of a line is
      {"", "t", std::string(79, 'a') + "\r\n" + std::string(80, 'b') + "\r\n",
       "SP N0CALL < P97\nt\n" + std::string(79, 'a') + "\n" + std::string(79, 'b') + "\nb\n/EX\n"},
      {"", "t", "97.119" + std::string(73, 'x') + "/EXtra\r\n",
       "SP N0CALL < P97\nt\n97.119" + std::string(73, 'x') + "\n /EXtra\n/EX\n"},
      {"", "t", "/AB" + std::string(77, 'y') + "/EX\r\n",
       "SP N0CALL < P97\nt\n /AB" + std::string(75, 'y') + "\nyy/EX\n/EX\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MailMessage("N0CALL", c.route, "P97", c.title, c.text), c.message)
        << testing::PrintToString(c.text);
  }
}

TEST(PgRequest, TakesMarkersAsWordsForAParagraphAndLeavesOtherWords) {
  struct Case {
    std::vector<std::string_view> words;
    std::string request;
  } cases[] = {
      {{"97.119", "b", "3"}, "97.119(b)(3)"},
      {{"119", "b"}, "119(b)"},
      {{"97.3", "a", "40"}, "97.3(a)(40)"},
      {{"97.305", "c", "2", "iv"}, "97.305(c)(2)(iv)"},
      // anything else stands as it was typed
      {{"97.119"}, "97.119"},
      {{"S", "97.305"}, "S 97.305"},
      {{"A", "1"}, "A 1"},
      {{"F", "third", "party"}, "F third party"},
      {{"97.119", "station"}, "97.119 station"},
      {{"97.119", "b", "(3)"}, "97.119 b (3)"},
      {{"97.1", "a", "b", "c", "d", "e", "f", "g"}, "97.1 a b c d e f g"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PgRequest(c.words), c.request) << testing::PrintToString(c.words);
  }
}

TEST(LockFileFor, ReplacesTheExtension) {
  EXPECT_EQ(LockFileFor("/var/ax25/fbb/mail/mail.in"), "/var/ax25/fbb/mail/mail.lck");
  EXPECT_EQ(LockFileFor("/var/ax25/fbb.d/mail"), "/var/ax25/fbb.d/mail.lck");
  EXPECT_EQ(LockFileFor("MAIL.IN"), "MAIL.lck");
}

}  // namespace
}  // namespace kelpod
