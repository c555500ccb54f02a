// The adapters' own requests on arbitrary input: the first line is what the
// user typed, the rest is the regulation text, from which a section reply
// in kelpod's form is made. Whatever comes in, the answer is whole lines,
// and a paragraph or definition answer holds only lines of kelpod's reply.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "own_answer.h"
#include "own_request.h"
#include "paragraphs.h"
#include "support/memory_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpod;
  using namespace kelpod::requests;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t end = input.find('\n');
  std::string line(input.substr(0, end));
  std::string text(end == std::string_view::npos ? std::string_view() : input.substr(end + 1));
  if (line.size() > 256) return 0;  // longer lines never reach a request

  MemoryHost host("/BBS");
  host.AddFile("/BBS/KELPOD.CFG", "P97\\\r\nPART97.TXT\r\n");
  host.AddFile("/BBS/P97/PART97.TXT", text);
  host.AddFile("/BBS/P97/KELPOD.TRL", "73\r\n");
  RegulationText regulations(host);
  // kelpod's reply: the notice, the text's lines as a section, the tail
  std::string reply;
  AppendNotice(reply, "\r\n");
  reply += "97.1 Heading.\r\n";
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t cr = rest.find('\r');
    std::string_view piece = rest.substr(0, cr);
    if (piece.find('\x1a') != std::string_view::npos) break;
    reply.append(piece).append("\r\n");
    rest.remove_prefix(cr == std::string_view::npos ? rest.size() : cr + 1);
  }
  reply += "\r\n73\r\n" + IdentificationLine() + "\r\n";
  std::set<std::string_view> kelpod_lines;
  for (std::string_view l : ReplyLines(reply)) kelpod_lines.insert(l);

  bool ran = false;
  auto answer = AnswerOwnRequest({}, LineWords(line), regulations, [&](const std::string&) {
    ran = true;
    return std::optional<std::string>(reply);
  });
  if (!answer) return 0;
  fuzz::Require(!answer->reply.empty() && answer->reply.ends_with("\r\n"), "whole lines");
  OwnRequest request = ParseOwnRequest(LineWords(line));
  bool cut = std::holds_alternative<ParagraphRequest>(request) ||
             std::holds_alternative<DefinitionRequest>(request);
  fuzz::Require(ran == cut, "kelpod runs for paragraphs and definitions only");
  if (cut && IsEntryReply(answer->reply)) {
    for (std::string_view l : ReplyLines(answer->reply)) {
      fuzz::Require(l.empty() || kelpod_lines.count(l) > 0, "only kelpod's lines are cut");
    }
  }
  return 0;
}
