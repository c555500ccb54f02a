// The session adapter's pieces: what a connection's bytes become, which
// callsigns pass, what a request line runs, what reaches the user.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callsign.h"
#include "line_reader.h"
#include "options.h"
#include "quit_word.h"
#include "reply_text.h"
#include "request_arguments.h"
#include "session_limits.h"
#include "sysop_log.h"
#include "typed_ahead.h"

namespace kelpod {
namespace {

using namespace std::string_literals;

// Every line the reader delivers for `input`, a too-long line shown as "!".
std::vector<std::string> Lines(const std::string& input, std::size_t cap) {
  LineReader reader(cap);
  std::vector<std::string> lines;
  auto note = [&](LineReader::Event event) {
    if (event == LineReader::Event::kLine) lines.push_back(reader.line());
    if (event == LineReader::Event::kTooLong) lines.push_back("!");
  };
  for (char c : input) note(reader.Push(c));
  note(reader.Finish());
  return lines;
}

TEST(LineReader, EndsLinesAtCrLfOrBothAndCapsTheirLength) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\r\nb", {"a", "", "b"}},          // CR CR LF: one empty line between
      {"a\n\rb", {"a", "", "b"}},            // LF CR is two line ends
      {"a\r\0\nb"s, {"a", "b"}},             // a NUL never splits CR LF
      {"9\0" "7.1\0\r"s, {"97.1"}},        // NULs dropped inside a line, not counted
      {"abcd\rabcde\rabc\r", {"abcd", "!", "abc"}},  // the cap is 4
      {"abcdefghij", {"!"}},                 // and at the end of the input
      {"", {}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.input, 4), c.lines) << testing::PrintToString(c.input);
  }
}

// What the user receives for a reply file of `chunks`, read in those pieces.
std::string Sent(const std::vector<std::string>& chunks, const std::string& line_end) {
  ReplyText text(line_end);
  std::string out;
  for (const std::string& chunk : chunks) text.Feed(chunk, out);
  text.Finish(out);
  return out;
}

TEST(ReplyText, GivesEveryLineTheHostsLineEndAndStopsAtCtrlZ) {
  struct Case {
    std::vector<std::string> chunks;
    std::string line_end;
    std::string sent;
  } cases[] = {
      {{"one\r\ntwo\r\n"}, "\r", "one\rtwo\r"},
      {{"one\r", "\ntwo\r\n"}, "\r", "one\rtwo\r"},  // CR LF split between reads
      {{"one\r\ntwo\r\n"}, "\n", "one\ntwo\n"},
      {{"one\r\ntwo\r\n"}, "\r\n", "one\r\ntwo\r\n"},
      {{"a\nb\rc\r\n\r\n"}, "\r", "a\rb\rc\r\r"},    // lone LF and CR: line ends too
      {{"last line"}, "\r", "last line\r"},          // closed at the end
      {{"one\r\n\x1Atwo\r\n"}, "\r", "one\r"},       // nothing after Ctrl-Z
      {{"one\r\nhalf\x1A", "more\r\n"}, "\r", "one\rhalf\r"},
      {{"\x1A"}, "\r", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sent(c.chunks, c.line_end), c.sent) << testing::PrintToString(c.chunks);
  }
}

TEST(CleanCallsign, StripsTheSsidUpperCasesAndTakesOnlyPlainCalls) {
  struct Case {
    std::string given;
    std::optional<std::string> call;
  } cases[] = {
      {"N0CALL", "N0CALL"},
      {"n0call-15", "N0CALL"},
      {" g8bpq-1 ", "G8BPQ"},
      {"K1A", "K1A"},
      {"W", "W"},
      {"", std::nullopt},
      {"-7", std::nullopt},
      {"N0CALLX", std::nullopt},   // seven characters
      {"N0 CALL", std::nullopt},
      {"../X", std::nullopt},      // would name a file elsewhere
      {"N0C*", std::nullopt},
      {"N0CALL\t", std::nullopt},
      {"N\xC3\x96" "CALL", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanCallsign(c.given), c.call) << c.given;
}

TEST(RequestArguments, PutsTheMarkersBeforeTheCallAndTheFirstWord) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"97.119", {"@N0CALL", "*97.119"}},
      {"  s   97.305  more ", {"@N0CALL", "*s", "97.305", "more"}},
      {"@OTHER", {"@N0CALL", "*@OTHER"}},  // the reply file stays the caller's
      {"* S", {"@N0CALL", "**", "S"}},
      {"a\tb", {"@N0CALL", "*a\tb"}},
      {"97 ?", {"@N0CALL", "*?"}},  // the BBS command the replies speak of
      {"97  97.119 x", {"@N0CALL", "*97.119", "x"}},
      {"97", {"@N0CALL", "*97"}},  // alone, it is section 97.97
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RequestArguments("N0CALL", c.line), c.arguments) << c.line;
}

TEST(IsQuitWord, TakesTheFourWordsInAnyCaseAndNothingElse) {
  for (const char* line : {"B", "bye", "Q", "QuIt", "  q  "}) EXPECT_TRUE(IsQuitWord(line)) << line;
  for (const char* line : {"", "BY", "QUITS", "B 1", "BYE NOW", "\tQ"}) {
    EXPECT_FALSE(IsQuitWord(line)) << line;
  }
}

std::optional<SessionOptions> Parse(std::vector<std::string_view> args, std::string& error) {
  return ParseOptions(args, error);
}

TEST(ParseOptions, TakesValuesInTheSameOrTheNextWord) {
  std::string error;
  auto options = Parse({"-cN0CALL", "-d", "/bbs", "-e", "crlf", "-p64", "-i", "30", "-t", "5",
                        "-l", "-", "-k", "/bin/kelpod"},
                       error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->call, "N0CALL");
  EXPECT_EQ(options->directory, "/bbs");
  EXPECT_EQ(options->line_end, "\r\n");
  EXPECT_EQ(options->packet_length, 64);
  EXPECT_EQ(options->idle_seconds, 30);
  EXPECT_EQ(options->run_seconds, 5);
  EXPECT_EQ(options->log_file, "-");
  EXPECT_EQ(options->program, "/bin/kelpod");
  EXPECT_EQ(options->page_lines, 0) << "no paging unless asked for";

  options = Parse({"-f", "-P", "20", "-xsearch,paging"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->page_lines, 20);
  EXPECT_FALSE(options->extensions.search);
  EXPECT_FALSE(options->extensions.paging);
  EXPECT_TRUE(options->extensions.paragraphs && options->extensions.definitions);

  options = Parse({"-f"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->call_from_first_line);
  EXPECT_EQ(options->line_end, "\r");
  EXPECT_EQ(options->packet_length, 256);
  EXPECT_EQ(options->log_file, kDefaultLog);

  // the limits, each as the sysop sets it and as a session keeps it otherwise
  struct Limit {
    std::string_view option, value;
    int SessionOptions::*field;
    int given, by_default;
  } limits[] = {
      {"-g", "5", &SessionOptions::call_seconds, 5, 60},
      {"-T", "90", &SessionOptions::session_seconds, 90, 1800},
      {"-s", "1", &SessionOptions::per_call, 1, 2},
      {"-S", "8", &SessionOptions::in_all, 8, 32},
      {"-r", "6", &SessionOptions::per_minute, 6, 30},
      {"-b", "64", &SessionOptions::kilobytes, 64, 256},
      {"-q", "0", &SessionOptions::typed_ahead, 0, 20},
  };
  for (const Limit& limit : limits) {
    EXPECT_EQ((*options).*limit.field, limit.by_default) << limit.option;
    auto set = Parse({"-f", limit.option, limit.value}, error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ((*set).*limit.field, limit.given) << limit.option;
  }
}

TEST(ParseOptions, RefusesWhatASysopMistypes) {
  const std::vector<std::vector<std::string_view>> faults = {
      {},                      // neither -c nor -f
      {"-c", "N0CALL", "-f"},  // both
      {"-c"},                  // no value
      {"-f", "-p", "0"},
      {"-f", "-p", "4097"},
      {"-f", "-i", "10s"},
      {"-f", "-t", "-1"},
      {"-f", "-e", "cr lf"},
      {"-f", "-x"},
      {"-f", "-x", "search,pages"},
      {"-f", "-P", "201"},
      {"-f", "-fv"},
      {"-f", "N0CALL"},
      {"-f", "-d", ""},
      {"-f", "-s", "0"},
      {"-f", "-s", "257"},
      {"-f", "-S", "0"},
      {"-f", "-r", "0"},
      {"-f", "-b", "0"},
      {"-f", "-T", "0"},
      {"-f", "-g", "0"},
      {"-f", "-q", "201"},
  };
  for (const auto& args : faults) {
    std::string error;
    EXPECT_FALSE(Parse(args, error)) << testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

TEST(TypedAhead, KeepsTwentyLinesOrFourKilobytesAndSaysOnceWhenItDrops) {
  TypedAhead kept(20);
  auto line = [](std::string text) { return Input{Connection::Event::kLine, std::move(text)}; };
  for (int n = 0; n < 20; ++n) EXPECT_EQ(kept.Keep(line(std::to_string(n))), TypedAhead::Kept::kKept);
  EXPECT_EQ(kept.Keep(line("20")), TypedAhead::Kept::kFirstDropped);
  EXPECT_EQ(kept.Keep(line("21")), TypedAhead::Kept::kDropped);
  // the end of the input takes no room: it is never dropped
  EXPECT_EQ(kept.Keep({Connection::Event::kEnd, ""}), TypedAhead::Kept::kKept);
  for (int n = 0; n < 20; ++n) EXPECT_EQ(kept.Take().line, std::to_string(n));
  EXPECT_EQ(kept.Take().event, Connection::Event::kEnd);
  EXPECT_TRUE(kept.empty());
  // emptied, the queue takes lines again, now up to its bytes
  const std::string long_line(1000, 'x');
  for (int n = 0; n < 4; ++n) EXPECT_EQ(kept.Keep(line(long_line)), TypedAhead::Kept::kKept);
  EXPECT_EQ(kept.Keep(line(long_line)), TypedAhead::Kept::kFirstDropped);
  EXPECT_EQ(kept.Keep(line("97.1")), TypedAhead::Kept::kKept) << "96 bytes are left";
}

TEST(RequestRate, AnswersAtMostSoManyInAnyMinute) {
  RequestRate rate(3);
  RequestRate::Clock::time_point start{};
  auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  EXPECT_TRUE(rate.Allow(at(0)));
  EXPECT_TRUE(rate.Allow(at(10)));
  EXPECT_TRUE(rate.Allow(at(20)));
  EXPECT_FALSE(rate.Allow(at(30)));
  EXPECT_FALSE(rate.Allow(at(59)));
  EXPECT_TRUE(rate.Allow(at(60))) << "the first has left the minute";
  EXPECT_FALSE(rate.Allow(at(61)));
  EXPECT_TRUE(rate.Allow(at(80)));
}

TEST(LogQuoted, KeepsWhatAUserTypesOnOneHarmlessLine) {
  EXPECT_EQ(LogQuoted("S 97.305"), "\"S 97.305\"");
  EXPECT_EQ(LogQuoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(LogQuoted("\x1B[2J\x07\n\xFF"), "\"\\x1B[2J\\x07\\x0A\\xFF\"");
}

}  // namespace
}  // namespace kelpod
