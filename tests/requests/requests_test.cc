// The adapters' own requests, on in-memory disks with kelpod itself run on
// them: small fixtures that show each rule, then the real Part 97 text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "driver/run.h"
#include "definitions.h"
#include "own_answer.h"
#include "own_request.h"
#include "paging.h"
#include "paragraphs.h"
#include "search.h"
#include "support/memory_host.h"
#include "support/recording_console.h"

namespace kelpod::requests {
namespace {

// Lines joined with CR LF, as the sysop's files and kelpod's replies hold them.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kNotice = Crlf({"The following information may have been updated recently, to be sure",
                                  "You may wish to check official FCC records", ""});
const std::string kBanner = "Kelpod V2.13A, Real time server by the Kelpod project\r\n";

// A BBS directory on an in-memory disk, and kelpod run there.
struct Bbs {
  MemoryHost host{"/BBS"};
  RegulationText text{host};
  int runs = 0;

  explicit Bbs(const std::string& regulations, const std::string& trailer = "73 de SYSOP\r\n") {
    host.AddFile("/BBS/KELPOD.CFG", "P97\\\r\nPART97.TXT\r\n");
    host.AddFile("/BBS/P97/PART97.TXT", regulations);
    if (!trailer.empty()) host.AddFile("/BBS/P97/KELPOD.TRL", trailer);
  }

  // kelpod's reply to "*" + word, run on this disk.
  std::optional<std::string> Kelpod(const std::string& word) {
    ++runs;
    RecordingConsole console;
    RunState run(host, console);
    std::string request = "*" + word;
    const char* argv[] = {"kelpod", "@N0CALL", request.c_str()};
    RunProgram(run, 3, argv);
    if (!host.Exists("/BBS/N0CALL.OUT")) return std::nullopt;
    std::string reply = host.Bytes("/BBS/N0CALL.OUT");
    host.Remove(HostPath{"/BBS", {"N0CALL.OUT"}});
    return reply;
  }

  std::string Ask(const std::string& line, const Extensions& extensions = {}) {
    auto answer = AnswerOwnRequest(extensions, LineWords(line), text,
                                   [this](const std::string& word) { return Kelpod(word); });
    return answer ? answer->reply : "(kelpod's)";
  }
};

// A section with every level and the (i) that is a letter.
const std::string kFixture = Crlf({
    "97.1 Basis and purpose.", "", "Intro text.", "",
    "97.7 Test section.", "",
    "(a) Alpha.", "", "(1) One", "continued (b) not a marker.", "", "(i) Roman one.", "",
    "(ii) Roman two.", "", "(A) Capital.", "", "(2) Two.", "(3) Three; and", "(4) Four.", "",
    "(b) Bravo, under paragraph", "(a) of this section.", "", "(c)", "", "(d)", "", "(e)", "", "(f)", "", "(g)", "", "(h) Hotel.", "",
    "(i) India, the letter.", "", "(j) Juliet.", "", "[54 FR 1, June 1, 1989]", "",
    "97.9 Next."});

TEST(ParagraphRequests, CutTheParagraphAndWhatIsUnderIt) {
  Bbs bbs(kFixture);
  const std::string head = kNotice + "97.7 Test section.\r\n\r\n";
  const std::string tail = "\r\n73 de SYSOP\r\n" + kBanner;
  struct Case {
    std::string line, body;
  } cases[] = {
      {"97.7(a)(1)(ii)", "(ii) Roman two.\r\n\r\n(A) Capital.\r\n"},
      // paragraphs set apart by empty lines: a marker after a sentence's
      // end inside a block is where a line happened to break
      {"7(a)(2)", "(2) Two.\r\n(3) Three; and\r\n(4) Four.\r\n"},
      {"97.7(A)(1)(II)", "(ii) Roman two.\r\n\r\n(A) Capital.\r\n"},  // in the wrong case
      {"97.7 (a) (2)", "(2) Two.\r\n(3) Three; and\r\n(4) Four.\r\n"},  // typed apart
      {"97.7(i)", "(i) India, the letter.\r\n"},
      {"97.7(j)", "(j) Juliet.\r\n"},  // the source note is the section's
      {"97 97.7(b)", "(b) Bravo, under paragraph\r\n(a) of this section.\r\n"},
      {"97.7(a)(1)", "(1) One\r\ncontinued (b) not a marker.\r\n\r\n(i) Roman one.\r\n\r\n"
                     "(ii) Roman two.\r\n\r\n(A) Capital.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bbs.Ask(c.line), head + c.body + tail) << c.line;
  }
}

TEST(ParagraphRequests, AMissingParagraphNamesTheNearestOnesInOneLine) {
  Bbs bbs(kFixture);
  struct Case {
    std::string line, reply;
  } cases[] = {
      {"97.7(z)", "Sorry, 97.7 has no paragraph (z); nearest: (j)"},
      {"97.7(a)(1)(iii)", "Sorry, 97.7 has no paragraph (a)(1)(iii); nearest: (a)(1)(ii)"},
      {"97.7(a)(2)(i)", "Sorry, 97.7 has no paragraph (a)(2)(i); (a)(2) is not divided further"},
      {"97.7(5)", "Sorry, 97.7 has no paragraph (5); nearest: (e)"},  // the fifth
      {"97.7(a)(1)(ii)(A)(1)(i)",  // too long for one line: broken at a space
       "Sorry, 97.7 has no paragraph (a)(1)(ii)(A)(1)(i); (a)(1)(ii)(A) is not divided\r\n"
       "further"},
      {"97.1(a)", "Sorry, 97.1 has no paragraph (a); 97.1 is not divided into paragraphs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bbs.Ask(c.line), c.reply + "\r\n") << c.line;
  }
  // no such section: kelpod's own reply, as it is
  EXPECT_EQ(bbs.Ask("97.999(a)"), *bbs.Kelpod("97.999"));
}

TEST(ParagraphRequests, TheRomanOrLetterIsSettledByWhatCameBefore) {
  // after (h), (i) is the letter unless (ii) follows
  std::vector<std::string_view> lines = {"97.5 X.", "", "(h) H.", "", "(i) I.", "", "(ii) II.", "",
                                         "(j) J."};
  std::vector<Paragraph> found = FindParagraphs(lines);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1].level, 3);
  EXPECT_EQ(found[2].level, 3);
  EXPECT_EQ(found[3].level, 1);
  lines = {"97.5 X.", "", "(u) U.", "", "(1) One.", "", "(i) i.", "", "(ii) ii.", "", "(iii) iii.",
           "", "(iv) iv.", "", "(v) five.", "", "(v) V the letter"};
  found = FindParagraphs(lines);
  ASSERT_EQ(found.size(), 8u);
  EXPECT_EQ(found[6].level, 3) << "(v) after (iv)";
  EXPECT_EQ(found[7].level, 1) << "(v) after (u), with (v) the roman taken";
}

TEST(ParagraphRequests, WithoutEmptyLinesAParagraphStartsAfterASentence) {
  // a marker and a capital after a sentence's end; not after "and", not
  // after a line broken in the middle of a sentence
  std::vector<std::string_view> lines = {"97.9 Dense.", "(a) Alpha.", "(1) One; and", "(2) Two.",
                                         "(b) Bravo, under paragraph", "(a) of this section.",
                                         "(c) Charlie: see (d) and", "(e) of this section."};
  std::vector<Paragraph> found = FindParagraphs(lines);
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < found.size(); ++k) paths.push_back(PathOf(found, k));
  EXPECT_EQ(paths, (std::vector<std::string>{"(a)", "(a)(1)", "(b)", "(c)"}));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1].end - found[1].first, 2u);
}

TEST(OwnRequests, BadInputGetsOneClearLineAndRunsNothing) {
  Bbs bbs(kFixture);
  const std::string word50 = [] {
    std::string line = "F";
    for (int i = 0; i < 50; ++i) line += " w";
    return line;
  }();
  const std::string markers300 = "97.119" + std::string(100, '(') + std::string(100, 'a') + ")";
  std::string many = "97.119";
  while (many.size() < 300) many += "(a)";
  struct Case {
    std::string line, reply;
  } cases[] = {
      {"97.119((", "Bad paragraph request: write it as 97.119(b) or 119(b)(3)"},
      {"97.119(b", "Bad paragraph request: write it as 97.119(b) or 119(b)(3)"},
      {"97.119(b)x", "Bad paragraph request: write it as 97.119(b) or 119(b)(3)"},
      {"97.1a(b)", "Bad paragraph request: write it as 97.119(b) or 119(b)(3)"},
      {markers300, "Bad paragraph request: write it as 97.119(b) or 119(b)(3)"},
      {many, "Too many paragraph markers: at most 6, as in 97.3(a)(11)(i)"},
      {"F", "F needs a word to search for: F repeater"},
      {word50, "Too many search words: at most 8"},
      {"F re\apeat", "Search words must be plain printable text"},
      {"f " + std::string(41, 'x'), "A search word is at most 40 characters"},
      {"D", "D needs a term: D repeater"},
      {"D \x1b[2J", "A term must be plain printable text"},
      {"P x", "P takes the lines per page, 0 to 200: P 20, or P 0 for none"},
      {"P 201", "P takes the lines per page, 0 to 200: P 20, or P 0 for none"},
      {"P -1", "P takes the lines per page, 0 to 200: P 20, or P 0 for none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bbs.Ask(c.line), c.reply + "\r\n") << c.line;
  }
  EXPECT_EQ(bbs.runs, 0);
  // shell metacharacters are only text to look for
  EXPECT_EQ(bbs.Ask("F $(id) `id` ;|&>"), "Nothing in Part 97 holds $(ID) `ID` ;|&>\r\n");
}

TEST(OwnRequests, KelpodsRequestsAndSwitchedOffOnesGoToKelpod) {
  Bbs bbs(kFixture);
  for (const char* line : {"97.7", "S", "A 1", "?", "I", "FIND x", "97 119", ""}) {
    EXPECT_EQ(bbs.Ask(line), "(kelpod's)") << line;
  }
  Extensions off;
  ASSERT_TRUE(SwitchOff("paragraphs,search,definitions,paging", off));
  for (const char* line : {"97.7(a)", "F alpha", "D alpha", "P 5", "F", "97.7(("}) {
    EXPECT_EQ(bbs.Ask(line, off), "(kelpod's)") << line;
  }
  EXPECT_FALSE(SwitchOff("search,nothing", off));
}

TEST(PageRequests, SetTheLinesPerPage) {
  Bbs bbs(kFixture);
  struct Case {
    std::string line;
    int lines;
  } cases[] = {{"P", 20}, {"p 5", 5}, {"P 0", 0}, {"97 P 200", 200}};
  for (const Case& c : cases) {
    auto answer = AnswerOwnRequest({}, LineWords(c.line), bbs.text,
                                   [](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(answer && answer->page) << c.line;
    EXPECT_EQ(*answer->page, c.lines) << c.line;
  }
}

TEST(Paging, PagesAndPromptAnswers) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(Pages("1\r2\r3\r4\r5\r", "\r", 2), (Pieces{"1\r2\r", "3\r4\r", "5\r"}));
  EXPECT_EQ(Pages("1\r2\r3\r4\r", "\r", 2), (Pieces{"1\r2\r", "3\r4\r"}));
  EXPECT_EQ(Pages("1\r\n2\r\n", "\r\n", 0), (Pieces{"1\r\n2\r\n"}));
  EXPECT_EQ(Pages("1\r2\r3", "\r", 2), (Pieces{"1\r2\r", "3"}));
  EXPECT_EQ(AnswerToPrompt(""), PromptAnswer::kGoOn);
  EXPECT_EQ(AnswerToPrompt("  "), PromptAnswer::kGoOn);
  EXPECT_EQ(AnswerToPrompt(" q "), PromptAnswer::kStop);
  EXPECT_EQ(AnswerToPrompt("Q"), PromptAnswer::kStop);
  EXPECT_EQ(AnswerToPrompt("97.119"), PromptAnswer::kNextRequest);
  EXPECT_EQ(AnswerToPrompt("QUIT"), PromptAnswer::kNextRequest);
}

// The search's header line for `words`.
std::string Holding(const std::string& words) {
  return "Sections holding " + words + ", best first [times found]:\r\n";
}

TEST(Search, FindsTheFormsOfTheWordsAndOnlyWholeShortWords) {
  Bbs bbs(Crlf({"97.1 Basis.", "Stations identified themselves.", "97.2 Other.",
                "Identification, obscuring and a transmitter.", "97.3 Bands.", "The 60 m band.",
                "97.4 Meters.", "In metres: mm, 160 m."}));
  struct Case {
    std::string request, reply;
  } cases[] = {
      {"F identify", Holding("identify") + Crlf({"97.1 Basis. [1]", "97.2 Other. [1]"})},
      {"F station identify", Holding("station, identify") + Crlf({"97.1 Basis. [2]"})},
      {"F obscure transmit", Holding("obscure, transmit") + Crlf({"97.2 Other. [2]"})},
      {"F 60 m", Holding("60, m") + Crlf({"97.3 Bands. [2]"})},
      {"F m", Holding("m") + Crlf({"97.3 Bands. [1]", "97.4 Meters. [1]"})},
      {"F identifying", Holding("identifying") + Crlf({"97.1 Basis. [1]", "97.2 Other. [1]"})},
      {"F iden", "Nothing in Part 97 holds IDEN\r\n"},  // four letters: no start of a word
      {"F 97.1", Holding("97.1") + Crlf({"97.1 Basis. [2]"})},  // the words 97 and 1
  };
  for (const Case& c : cases) EXPECT_EQ(bbs.Ask(c.request), c.reply) << c.request;
}

TEST(Search, HeadingsFirstThenTheMostRelevant) {
  std::vector<std::string> lines = {"PART 97--AMATEUR RADIO SERVICE", "Authority: repeater rules.",
                                    "SUBPART A--REPEATERS", "97.1 Basis.", "repeater"};
  lines.insert(lines.end(), 40, "Words of a long section.");
  lines.push_back("and a repeater.");
  for (const char* line : {"97.2 Other.", "A repeater, a repeater.", "97.3 Repeater stations.",
                           "Repeater.", "SUBPART B--EMERGENCY", "97.4 Distress.", "Words.",
                           "APPENDIX 1 TO PART 97", "repeater", "and more words."}) {
    lines.push_back(line);
  }
  Bbs bbs(Crlf(lines));
  // the heading first; the short texts ahead of the long one with more;
  // the preamble an entry of its own, and the subpart heading the next
  // entry's
  EXPECT_EQ(bbs.Ask("F repeater"),
            Holding("repeater") + Crlf({"97.3 Repeater stations. [2]", "97.2 Other. [2]",
                                        "PART 97--AMATEUR RADIO SERVICE [1]",
                                        "APPENDIX 1 TO PART 97 [1]", "97.1 Basis. [3]"}));
  EXPECT_EQ(bbs.Ask("F emergency"), Holding("emergency") + Crlf({"97.4 Distress. [1]"}));
  EXPECT_EQ(bbs.Ask("F authority"), Holding("authority") + Crlf({"PART 97--AMATEUR RADIO SERVICE [1]"}));
  EXPECT_EQ(bbs.Ask("F nowhere repeater"), "Nothing in Part 97 holds NOWHERE REPEATER\r\n");
  EXPECT_EQ(bbs.Ask("F ;|&"), "Nothing in Part 97 holds ;|&\r\n");
}

TEST(Search, KeepsTheBestOfManyAndCountsTheRest) {
  // more entries hold the word than a first reading keeps: the twenty
  // where it stands most often, as long as the others, still come first
  std::vector<std::string> lines;
  for (int n = 1; n <= 1500; ++n) {
    lines.push_back("97." + std::to_string(n) + " Rule.");
    lines.push_back(n % 75 == 0 ? "word word word" : "word xxxx xxxx");
  }
  Bbs bbs(Crlf(lines));
  std::vector<std::string> best;
  for (int n = 75; n <= 1500; n += 75) best.push_back("97." + std::to_string(n) + " Rule. [3]");
  best.push_back("... and 1480 more");
  EXPECT_EQ(bbs.Ask("F word"), Holding("word") + Crlf(best));
}

TEST(Search, CountsAWordAnywhereInALineInAnyCase) {
  const std::string filler(37, '.');
  struct Case {
    std::string word, line;
    std::size_t count;
  } cases[] = {
      {"REPEATER", "a Repeater, a REPEATER and a repeater", 3},
      {"AAA", "aaaaaaa", 2},  // not overlapping
      {"CALL", filler + "call" + filler + "CaLl" + filler + "cal", 2},  // across the blocks
      {"CALL", filler.substr(0, 12) + "call", 1},  // at the very end
      {"@", "`@`@", 2},  // bytes that the case bit would confuse
      {"X", "", 0},
      {"LONGER THAN IT", "longer", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordCount(c.word).In(c.line), c.count) << c.word << " in " << c.line;
  }
  // At every place of texts of every length up to well past the widest
  // step, against a count byte by byte.
  auto plain_count = [](const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = 0; at + word.size() <= text.size();) {
      bool same = true;
      for (std::size_t j = 0; j < word.size() && same; ++j) {
        char c = text[at + j];
        same = (c >= 'a' && c <= 'z' ? c - 32 : c) == word[j];
      }
      if (same) ++count;
      at += same ? word.size() : 1;
    }
    return count;
  };
  for (const std::string word : {"W", "CALL", "AA", "@"}) {
    for (std::size_t size = 0; size < 200; ++size) {
      std::string text(size, '.');
      for (std::size_t at = 0; at < size; ++at) {
        // words, parts of them and bytes the case bit would confuse, here
        // and there
        if ((at * 7 + size) % 11 == 0) text.replace(at, std::min<std::size_t>(4, size - at), "cAlL");
        if ((at * 5 + size) % 13 == 0) text[at] = "aWcA@`"[at % 6];
      }
      text.resize(size, '.');
      EXPECT_EQ(WordCount(word).In(text), plain_count(text, word)) << word << " in " << text;
    }
  }
}

TEST(Search, ReadsTheTextByKelpodsLineRules) {
  // a lone line feed never ends a line; Ctrl-Z ends the data
  Bbs bbs("97.1 A.\r\nword\n97.2 B.\r\nword\r\n97.3 C.\r\n\x1aword\r\n");
  EXPECT_EQ(bbs.Ask("F word"), Holding("word") + "97.1 A. [2]\r\n");
  Bbs missing("");
  missing.host.Remove(HostPath{"/BBS/P97", {"PART97.TXT"}});
  EXPECT_EQ(missing.Ask("F word"),
            "Sorry, the Part 97 Database has not been supplied by the sysop\r\n");
}

// The search's reply with every line of the text read one by one.
std::string SearchLineByLine(RegulationText& text, const std::vector<std::string>& words) {
  std::string why;
  auto read = [&text, &why](SearchScan& scan) {
    return text.ForEachLine(
        [&scan](std::string_view line) {
          scan.Line(line);
          return true;
        },
        why);
  };
  SearchScan scan(words);
  if (!read(scan)) return why + "\r\n";
  if (scan.End()) return SearchReply(words, scan.Result());
  SearchScan again(words, scan.Figures());
  read(again);
  again.End();
  return SearchReply(words, again.Result());
}

TEST(Search, CountsInLinesPassedOverAsInLinesReadOneByOne) {
  using namespace std::string_literals;
  const std::string longest(32000, 'q');
  const std::string cases[] = {
      "97.1 A last.\r\nlast LAST\r\n",
      "97.1 A.\r\nla\0st l\0\0ast\r\n\0last\r\nlas\0t\r\n"s,       // NULs are dropped
      "97.1 A.\r\nlast\x1alast\r\n97.2 last.\r\n",                 // Ctrl-Z ends the data
      "97.1 A.\r\nx\n\rlast\r\nla\rst\rla\nst\nlast\r\n\rlast\r\r\n",  // LF CR, lone CR, LF
      "97.1 A.\r\nlas\r\n\nt last\n\r97.2 last\r\n  97.3 B.\r\nlast\r\n",
      "97.1 A.\r\nappendix 1 last\r\n   APPENDIX 2\r\nlastlast\r\n 97.4 last",
      "97.1 A.\r\n" + longest + "last\r\nlast\r\n" + longest.substr(100) + "last\r\n",
      "97.1 A.\r\nlast\r\n" + std::string(32770, 'q') + "\r\nlast\r\n",  // too long a line
      // subpart headings, one on a line of its own and one that is not
      "97.1 A.\r\nlast\r\n  SUBPART B last\r\nlast\r\n97.2 C.\r\nq\r\nx\n SUBPART last\r\n"
      "\rsubpart\r\r\nSubPart\r\nlast q\r\n",
  };
  const std::vector<std::vector<std::string>> searches = {{"LAST"}, {"LAST", "Q"}, {"A"}};
  // Each case with the end of the first read window at each of its first
  // 300 bytes, behind a section that holds the words too.
  for (const std::string& c : cases) {
    for (std::size_t split = 0; split <= std::min<std::size_t>(c.size(), 300); ++split) {
      std::string head = "97.9 Filler last.\r\n";
      std::string filler = head + std::string(kFirstWindowSize - head.size() - split - 2, 'f') + "\r\n";
      Bbs bbs(filler + c);
      for (const std::vector<std::string>& words : searches) {
        std::string request = "F";
        for (const std::string& word : words) request += " " + word;
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.substr(0, 80)) << " split "
                                        << split << " " << request);
        EXPECT_EQ(bbs.Ask(request), SearchLineByLine(bbs.text, words));
      }
    }
  }
}

TEST(Search, CountsInLinesPassedOverAsInLinesReadOneByOneAcrossFullWindows) {
  // Sections of every length, headings and words at every distance from
  // the window ends.
  std::string bytes;
  for (int n = 1; bytes.size() < kFullWindowsFrom + 3 * kReadBlockSize; ++n) {
    bytes += (n % 5 == 0 ? " Appendix " : "97.") + std::to_string(n) + " Heading\r\n";
    for (int line = 0; line < n % 9; ++line) {
      bytes += std::string(static_cast<std::size_t>((n * 31 + line) % 150), 'b') + "Word word\r\n";
    }
  }
  Bbs bbs(bytes);
  EXPECT_EQ(bbs.Ask("F word"), SearchLineByLine(bbs.text, {"WORD"}));
  EXPECT_EQ(bbs.Ask("F bw heading"), SearchLineByLine(bbs.text, {"BW", "HEADING"}));
}

TEST(Definitions, ExactTermsAtOnceOthersOnlyNamed) {
  Bbs bbs(Crlf({"97.3 Definitions.", "", "(a) The definitions of terms used in part 97 are:", "",
                "(1) Amateur station. A station.", "", "(2) Repeater. An amateur station that",
                "retransmits.", "", "(3) Space station. An amateur station up.", "",
                "(4) Radio services. Services.", "", "(5) Frequency. How often.", "",
                "(b) The definitions of technical symbols used in this part are:", "",
                "(1) EIRP (equivalent isotropically radiated power). The product.", "",
                "(2) ERP (effective radiated power). Another.", "", "(3) RACES. Races.", "",
                "97.5 Next."}));
  const std::string head = kNotice + "97.3 Definitions.\r\n\r\n";
  const std::string tail = "\r\n73 de SYSOP\r\n" + kBanner;
  const std::string repeater = head + "(2) Repeater. An amateur station that\r\nretransmits.\r\n" + tail;
  const std::string eirp = head + "(1) EIRP (equivalent isotropically radiated power). The product.\r\n" + tail;
  struct Case {
    std::string line, reply;
  } cases[] = {
      // exact: case, hyphens, spacing, plurals, the short and the long form
      {"D repeater", repeater},
      {"D REPEATERS", repeater},
      {"D eirp", eirp},
      {"D Equivalent-isotropically  radiated power", eirp},
      {"D space-station", head + "(3) Space station. An amateur station up.\r\n" + tail},
      {"D radio service", head + "(4) Radio services. Services.\r\n" + tail},
      {"D frequencies", head + "(5) Frequency. How often.\r\n" + tail},
      {"D races", head + "(3) RACES. Races.\r\n" + tail},
      // one term clearly nearest: named first; a swap is one slip, and the S
      // of RACES is no plural
      {"D repaeter", "No term REPAETER; the nearest defined term is Repeater:\r\n" + repeater},
      {"D repeater station", "No term REPEATER STATION; the nearest defined term is Repeater:\r\n" + repeater},
      // two terms as near, a request of three letters: a list
      {"D ERIP", "No term ERIP in 97.3; terms near it:\r\n"
                 "EIRP (equivalent isotropically radiated power), ERP (effective radiated power)\r\n"},
      {"D EPR", "No term EPR in 97.3; terms near it:\r\nERP (effective radiated power)\r\n"},
      {"D race", "No term RACE; the nearest defined term is RACES:\r\n" + head +
                     "(3) RACES. Races.\r\n" + tail},
      {"D station", "No term STATION in 97.3; terms near it:\r\nAmateur station, Space station\r\n"},
      {"D xyzzy", "No term XYZZY in 97.3\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(bbs.Ask(c.line), c.reply) << c.line;
}

TEST(Definitions, ListsKeepToTheLineWidth) {
  std::vector<Definition> near;
  for (int i = 0; i < 14; ++i) near.push_back({"Term number " + std::to_string(i) + " of a list", 0});
  std::string lines = NoTermLines(std::string(60, 'x'), near);
  for (std::string_view line : ReplyLines(lines)) EXPECT_LE(line.size(), kWidestLine) << line;
  EXPECT_TRUE(lines.ends_with("Term number 9 of a list, and 4 more\r\n")) << lines;
  EXPECT_EQ(NearestLine("Extrnal RF power amplifier", {"External RF power amplifier", 0}),
            "No term EXTRNAL RF POWER AMPLIFIER;\r\n"
            "the nearest defined term is External RF power amplifier:\r\n");
}

// The real text, as the sample ships it.
std::string SampleText() {
  std::ifstream in(std::string(KELPOD_SOURCE_DIR) + "/sample/P97/PART97.TXT", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(RealText, ParagraphsDefinitionsAndSearch) {
  Bbs bbs(SampleText());
  std::string identification = bbs.Ask("97.119(b)(3)");
  EXPECT_NE(identification.find("\r\n97.119 Station identification.\r\n\r\n(3) By a RTTY emission"),
            std::string::npos) << identification;
  EXPECT_EQ(identification.find("(4) By an image"), std::string::npos) << identification;
  std::string whole = *bbs.Kelpod("97.119");
  EXPECT_LT(bbs.Ask("97.119(a)").size() * 3, whole.size());
  EXPECT_EQ(bbs.Ask("97.119(z)"), "Sorry, 97.119 has no paragraph (z); nearest: (g)\r\n");
  // markers typed apart or in capitals ask for the same paragraph
  EXPECT_EQ(bbs.Ask("97.119 (a)"), bbs.Ask("97.119(a)"));
  EXPECT_EQ(bbs.Ask("97.119(b) (3)"), identification);
  EXPECT_EQ(bbs.Ask("119(B)(3)"), identification);
  // the sixth level, and the paragraph after it at the second
  std::string in_space = bbs.Ask("97.207(g)(2)");
  EXPECT_NE(in_space.find("\r\n97.207 Space station.\r\n\r\n(2) An in-space station notification"),
            std::string::npos) << in_space;
  EXPECT_NE(bbs.Ask("97.207(g)(1)(vii)(D)(2)(ii)").find("\r\n(ii) An assessment as to whether"),
            std::string::npos);

  std::string call_sign = bbs.Ask("97.3(a)(11)(i)");
  EXPECT_NE(call_sign.find("\r\n(i) Sequential call sign system."), std::string::npos) << call_sign;
  EXPECT_EQ(call_sign.find("(ii) Vanity"), std::string::npos) << call_sign;

  std::string repeater = bbs.Ask("D repeater");
  EXPECT_NE(repeater.find("\r\n(40) Repeater. An amateur station that"), std::string::npos) << repeater;
  EXPECT_EQ(repeater.find("(41)"), std::string::npos) << repeater;
  EXPECT_EQ(bbs.Ask("D third party").find(
                "No term THIRD PARTY; the nearest defined term is Third party communications:\r\n" +
                kNotice + "97.3 Definitions.\r\n\r\n(47) Third party communications. A message"),
            0u);
  std::string station = bbs.Ask("D station");
  EXPECT_EQ(station.find("No term STATION in 97.3; terms near it:\r\n"), 0u) << station;
  EXPECT_NE(station.find(", Space station"), std::string::npos) << station;

  std::string search = bbs.Ask("F third party");
  EXPECT_EQ(search.find(Holding("third, party") + "97.115 Third party communications. ["), 0u)
      << search;
  search = bbs.Ask("F station identification");
  EXPECT_EQ(search.find(Holding("station, identification") + "97.119 Station identification. ["), 0u)
      << search;
}

}  // namespace
}  // namespace kelpod::requests

namespace kelpod::requests {
namespace {

// Every term of the real 97.3 asked as written, in lower case, as a plural,
// with two letters swapped and with one left out: an exact request gets its
// definition, any other gets the right one named first or a list that holds
// it, never another term's definition unnamed.
TEST(Definitions, TriesOnTheRealText) {
  Bbs bbs(SampleText());
  std::string section = *bbs.Kelpod("97.3");
  std::optional<SectionReply> cut = CutSectionReply(section, {"73 de SYSOP"});
  ASSERT_TRUE(cut);
  std::vector<Paragraph> paragraphs = FindParagraphs(cut->text);
  std::vector<Definition> definitions = FindDefinitions(cut->text, paragraphs);
  ASSERT_GT(definitions.size(), 60u);
  enum Outcome { kExact, kNamed, kListed, kWrong };
  auto outcome = [&](const std::string& request, const Definition& meant) {
    std::string reply = bbs.Ask("D " + request);
    std::string paragraph = "\r\n" + std::string(cut->text[paragraphs[meant.paragraph].first]) + "\r\n";
    std::size_t notice = reply.find(kNotice);
    bool holds = reply.find(paragraph) != std::string::npos;
    if (notice == 0) return holds ? kExact : kWrong;
    std::string before = reply.substr(0, notice);
    if (notice != std::string::npos) {
      return holds && before.find("the nearest defined term is") != std::string::npos ? kNamed : kWrong;
    }
    return before.find("terms near it:") != std::string::npos && before.find(meant.term) != std::string::npos
               ? kListed : kWrong;
  };
  for (const Definition& d : definitions) {
    std::string short_form = d.term.substr(0, d.term.find(" ("));
    std::string lower;
    for (char c : short_form) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    EXPECT_EQ(outcome(d.term, d), kExact) << d.term;
    EXPECT_EQ(outcome(lower, d), kExact) << lower;
    std::string last = short_form.substr(short_form.rfind(' ') + 1);
    bool capitals = last.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    if (short_form.size() >= 3 && !capitals && !last.ends_with('s')) {
      EXPECT_EQ(outcome(short_form + "s", d), kExact) << short_form;
    }
    if (short_form.size() < 4) continue;
    std::string swapped = short_form, dropped = short_form;
    std::swap(swapped[1], swapped[2]);
    dropped.erase(short_form.size() / 2, 1);
    for (const std::string& slip : {swapped, dropped}) {
      if (slip == short_form) continue;
      Outcome got = outcome(slip, d);
      EXPECT_TRUE(got == kNamed || got == kListed) << slip << " " << got;
    }
  }
}

}  // namespace
TEST(Search, ItsLinesKeepToTheLineWidth) {
  SearchResult found;
  found.best.push_back({"APPENDIX 1 TO PART 97--PLACES WHERE THE AMATEUR SERVICE IS REGULATED BY THE FCC", 12});
  found.best.push_back({"97.119 Station identification.", 3});
  found.total = 2;
  const std::vector<std::string> words(8, std::string(30, 'w'));
  for (const std::string& reply : {SearchReply(words, found), SearchReply(words, SearchResult{})}) {
    for (std::string_view line : ReplyLines(reply)) EXPECT_LE(line.size(), kWidestLine) << line;
  }
  // a line that fits keeps its own spacing
  EXPECT_NE(SearchReply(words, found).find("\r\n97.119 Station identification. [3]\r\n"),
            std::string::npos);
}

}  // namespace kelpod::requests
