// What kelpod-mail writes for FBB to take in, for any message a remote
// user may send and any reply texts: read back as FBB reads MAIL.IN, it
// holds exactly one message per answer, in order, each addressed as
// written and holding its own text alone; none extra, none lost. The
// answers go in after what a run killed inside its write left there.
//
// The input is the message FBB hands over; after a first "\xFF\xFF", a
// byte that says where the earlier run was cut, then the reply texts,
// one after each "\xFF" (the texts are taken in turn, request by request).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "mail_in.h"
#include "mail_request.h"
#include "support/fbb_reader.h"

using kelpod::fuzz::Require;

namespace {

// As many answers as kelpod-mail gives one message by default.
constexpr std::size_t kAnswers = 10;

struct Answer {
  std::string command, title, text;
};

// The bytes of a text that FBB must see, in order: all but the line ends,
// the spaces (a guard may add one, a wrap moves a line's end) and the two
// bytes that FBB would take for ends of its own.
std::string Seen(std::string_view text) {
  std::string seen;
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\0' && c != '\x1A') seen += c;
  }
  return seen;
}

std::string Seen(const std::vector<std::string>& lines) {
  std::string seen;
  for (const std::string& line : lines) {
    for (char c : line) {
      if (c != ' ') seen += c;
    }
  }
  return seen;
}

bool SameMessage(const kelpod::FbbMessage& read, const Answer& answer) {
  return read.command == answer.command && read.title == answer.title &&
         Seen(read.lines) == Seen(answer.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view message = bytes;
  std::string_view tail;
  if (std::size_t split = bytes.find("\xFF\xFF"); split != std::string_view::npos) {
    message = bytes.substr(0, split);
    tail = bytes.substr(split + 2);
  }
  unsigned cut_at = 0;
  if (!tail.empty()) {
    cut_at = static_cast<unsigned char>(tail.front());
    tail.remove_prefix(1);
  }
  std::vector<std::string_view> replies;
  while (!tail.empty()) {
    std::size_t end = tail.find('\xFF');
    replies.push_back(tail.substr(0, end));
    tail.remove_prefix(end == std::string_view::npos ? tail.size() : end + 1);
  }

  std::string why;
  std::optional<kelpod::MailRequest> request = kelpod::ParseMailRequest(message, why, "K0BBS");
  if (!request) return 0;

  std::vector<Answer> answers;
  std::string messages;
  for (std::size_t i = 0; i < request->requests.size() && i < kAnswers; ++i) {
    const std::string& words = request->requests[i];
    std::string text = replies.empty() ? "The answer to " + words + "\r\n"
                                       : std::string(replies[i % replies.size()]);
    std::string title = "Part 97: " + words;
    messages += kelpod::MailMessage(request->sender, request->route, request->server, title, text);
    std::string command = "SP " + request->sender;
    if (!request->route.empty()) command += " @ " + request->route;
    command += " < " + request->server;
    answers.push_back({command, title.substr(0, kelpod::kTitleCap), text});
  }
  if (answers.empty()) return 0;

  // an earlier run, with the same answers, killed inside its write
  std::string mail_in;
  if (cut_at != 0) {
    std::string earlier = kelpod::kAppendGuard + messages;
    mail_in = earlier.substr(0, earlier.size() * cut_at / 256);
  }
  mail_in += kelpod::kAppendGuard + messages;

  kelpod::FbbRead read = kelpod::ReadAsFbb(mail_in);
  Require(read.unended == 0, "no message left open at the end of the file");
  Require(cut_at != 0 || (read.stray.empty() && read.aborted == 0),
          "nothing but messages in an append");
  Require(read.messages.size() >= answers.size(), "no answer lost");
  std::size_t earlier = read.messages.size() - answers.size();
  Require(earlier <= answers.size() && (earlier == 0 || cut_at != 0), "no message extra");
  for (std::size_t i = 0; i < earlier; ++i) {
    Require(SameMessage(read.messages[i], answers[i]), "what a cut run left is whole or gone");
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    Require(SameMessage(read.messages[earlier + i], answers[i]),
            "each answer whole, in order, addressed as written, with its own text alone");
  }
  return 0;
}
