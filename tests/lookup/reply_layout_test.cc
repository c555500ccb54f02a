// kelpod's replies written on the in-memory host and read back by the
// functions the adapters use: a section comes out of its reply as the text
// holds it whatever the trailer, every reply kind is whole, and no reply cut
// short is.

#include "lookup/reply_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "support/memory_host.h"
#include "support/memory_run.h"

namespace kelpod {
namespace {

// The sections of the text, each with its lines as the text holds them.
const std::vector<std::vector<std::string>> kSections = {
    {"97.1 Basis.", "", "Body.", ""},
    {"97.3 Ends without an empty line.", "(a) One.", "(b) Two."},
    {"  97.5 Ends with empty lines.", "", "", ""},
    {"97.7 Holds lines like the end of a reply.", "",
     "Kelpod V2.13A, Real time server by the Kelpod project", "", "73 de SYSOP", ""},
};

std::string Text() {
  std::string text;
  for (const auto& section : kSections) text += CrLfLines(section);
  return text + CrLfLines({"APPENDIX 1 TO PART 97", "Places."});
}

std::string ReplyOf(MemoryHost& host, const std::vector<std::string>& words) {
  if (host.Exists("/BBS/N0CALL.OUT")) host.Remove(HostPath{"/BBS", {"N0CALL.OUT"}});
  EXPECT_EQ(RunOnHost(host, words).status, 0);
  return host.Bytes("/BBS/N0CALL.OUT");
}

TEST(ReplyLayout, ASectionComesBackAsTheTextHoldsItWhateverTheTrailer) {
  const std::vector<std::string> trailers = {
      "(none)", "", "73 de SYSOP\r\n", "\r\n\r\nafter empty lines\r\n\r\n",
      "Kelpod V2.13A, Real time server by the Kelpod project\r\n",
      "no line end at the end"};
  for (const std::string& trailer : trailers) {
    MemoryHost host;
    host.AddFile("/BBS/KELPOD.CFG", "P97\\\r\nPART97.TXT\r\n");
    host.AddFile("/BBS/P97/PART97.TXT", Text());
    if (trailer != "(none)") host.AddFile("/BBS/P97/KELPOD.TRL", trailer);
    FileTable files(host);
    std::vector<std::string> trailer_lines = TrailerLines(files, "P97\\");
    for (const auto& section : kSections) {
      std::string number = section[0].substr(section[0].find("97."));
      number = number.substr(0, number.find(' '));
      std::string reply = ReplyOf(host, {"@N0CALL", "*" + number});
      SCOPED_TRACE(testing::PrintToString(trailer) + " " + number);
      ASSERT_TRUE(IsWholeReply(reply));
      std::optional<EntryReply> cut = CutEntryReply(reply, trailer_lines);
      ASSERT_TRUE(cut) << reply;
      EXPECT_EQ(std::vector<std::string>(cut->text.begin(), cut->text.end()), section);
      std::vector<std::string_view> all = cut->notice;
      all.insert(all.end(), cut->text.begin(), cut->text.end());
      all.insert(all.end(), cut->tail.begin(), cut->tail.end());
      EXPECT_EQ(JoinLines(all), reply);
      // a trailer other than the one the reply was written with
      std::vector<std::string> changed = trailer_lines;
      changed.push_back("a line added since");
      EXPECT_FALSE(CutEntryReply(reply, changed));
    }
    // the cut's lines lie in the reply, which must outlive them
    const std::string appendix_reply = ReplyOf(host, {"@N0CALL", "*A", "1"});
    std::optional<EntryReply> appendix = CutEntryReply(appendix_reply, trailer_lines);
    ASSERT_TRUE(appendix);
    EXPECT_EQ(appendix->text[0], "APPENDIX 1 TO PART 97");
  }
}

TEST(ReplyLayout, EveryReplyIsWholeAndNoneCutShortIs) {
  MemoryHost host;
  host.AddFile("/BBS/KELPOD.CFG", "P97\\\r\nPART97.TXT\r\n");
  host.AddFile("/BBS/P97/PART97.TXT", Text());
  host.AddFile("/BBS/P97/KELPOD.TRL", "73 de SYSOP\r\n");
  host.AddFile("/BBS/P97/KELPOD.REP", "Ask 97 97.119.\r\n");
  const std::vector<std::vector<std::string>> requests = {
      {"@N0CALL", "*97.1"}, {"@N0CALL", "*97.999"}, {"@N0CALL", "*S"},  {"@N0CALL", "*A"},
      {"@N0CALL", "*A", "1"}, {"@N0CALL", "*A", "9"}, {"@N0CALL", "*?"}, {"@N0CALL", "*I"},
      {"@N0CALL", "*XYZ"}};
  for (const auto& request : requests) {
    std::string reply = ReplyOf(host, request);
    SCOPED_TRACE(testing::PrintToString(request));
    EXPECT_TRUE(IsWholeReply(reply)) << reply;
    EXPECT_EQ(IsEntryReply(reply), request[1] == "*97.1" || (request.size() == 3 && request[2] == "1"));
    for (std::size_t size = 0; size < reply.size(); ++size) {
      EXPECT_FALSE(IsWholeReply(reply.substr(0, size))) << size;
    }
  }
  host.Remove(HostPath{"/BBS/P97", {"PART97.TXT"}});
  EXPECT_TRUE(IsWholeReply(ReplyOf(host, {"@N0CALL", "*97.1"}))) << "without the text";
}

}  // namespace
}  // namespace kelpod
