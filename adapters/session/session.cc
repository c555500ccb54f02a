#include "session.h"

#include <utility>
#include <vector>

#include "own_request.h"
#include "paging.h"
#include "quit_word.h"
#include "reply_text.h"

namespace kelpod {

namespace {

// The session's own lines to the user.
constexpr std::string_view kPrompt = "97>";
constexpr std::string_view kTooLong = "*** Line too long, ignored";
constexpr std::string_view kFarewell = "73, bye";

bool IsLine(Connection::Event event) {
  return event == Connection::Event::kLine || event == Connection::Event::kTooLong;
}

}  // namespace

Session::Session(Connection& user, Answerer& answerer, const SessionOptions& options)
    : user_(user),
      answerer_(answerer),
      kept_(static_cast<std::size_t>(options.typed_ahead)),
      rate_(options.per_minute),
      byte_cap_(static_cast<std::size_t>(options.kilobytes) * 1024),
      too_fast_("*** Not answered: at most " + std::to_string(options.per_minute) +
                " requests a minute"),
      too_much_("*** Not sent: this session has had its " + std::to_string(options.kilobytes) +
                " KB; disconnecting"),
      typed_ahead_("*** More than " + std::to_string(options.typed_ahead) +
                   " lines typed ahead: later lines dropped") {}

std::string Session::Serve() {
  user_.PutLine(kPrompt);
  user_.Flush();
  while (ended_.empty() && !user_.broken()) {
    Input input = NextInput();
    switch (input.event) {
      case Connection::Event::kEnd: End("end of input"); continue;
      case Connection::Event::kIdle: End("idle time-out", kIdleLine); continue;
      case Connection::Event::kTimeUp:
        End("session time", "*** Session time is up, disconnecting");
        continue;
      case Connection::Event::kTooLong: user_.PutLine(kTooLong); break;
      case Connection::Event::kLine:
        if (IsQuitWord(input.line)) {
          End("quit", kFarewell);
          continue;
        }
        if (requests::LineWords(input.line).empty()) break;
        if (!rate_.Allow(RequestRate::Clock::now())) {
          user_.PutLine(too_fast_);
          break;
        }
        Answer(answerer_.Ask(input.line));
        break;
    }
    if (!ended_.empty()) break;
    user_.PutLine(kPrompt);
    user_.Flush();
  }
  return user_.broken() ? "connection lost" : ended_;
}

// The user's next input: what is kept first, then the connection.
Input Session::NextInput() {
  if (!kept_.empty()) return kept_.Take();
  Connection::Event event = user_.Next();
  return {event, event == Connection::Event::kLine ? user_.line() : std::string()};
}

// Keeps every line that has come in, without waiting: up to the end of the
// input, the session's end, or the first moment when nothing is waiting.
void Session::KeepTypedAhead() {
  for (;;) {
    Connection::Event event = user_.NextWaiting();
    if (event == Connection::Event::kIdle) return;
    Keep({event, event == Connection::Event::kLine ? user_.line() : std::string()});
    if (!IsLine(event)) return;
  }
}

void Session::Keep(Input input) {
  if (input.event == Connection::Event::kEnd) input_ended_ = true;
  if (kept_.Keep(std::move(input)) == TypedAhead::Kept::kFirstDropped) {
    user_.PutLine(typed_ahead_);
  }
}

// Sends `answer` (in the reply file's form) in the host's form, a page at a
// time while paging is on and the input goes on. An answer that a Ctrl-Z
// empties is no answer.
void Session::Answer(std::string_view answer) {
  if (answer.empty()) return;
  ReplyText text(user_.line_end());
  std::string out;
  text.Feed(answer, out);
  text.Finish(out);
  if (out.empty()) ReplyText(user_.line_end()).Feed(kNotAvailable, out);
  int page_lines = input_ended_ ? 0 : answerer_.page_lines();
  std::vector<std::string_view> pages =
      requests::Pages(out, user_.line_end(), static_cast<std::size_t>(page_lines));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!SendPage(pages[i])) return;
    if (i + 1 == pages.size() || input_ended_) continue;
    KeepTypedAhead();
    if (user_.time_up()) return;  // the session's end is kept: it comes next
    if (input_ended_) continue;   // no one is left to answer a prompt
    user_.PutLine(requests::kMorePrompt);
    if (!user_.Flush()) return;
    Connection::Event event = user_.Next();
    if (event == Connection::Event::kLine) {
      requests::PromptAnswer says = requests::AnswerToPrompt(user_.line());
      if (says == requests::PromptAnswer::kGoOn) continue;
      if (says == requests::PromptAnswer::kStop) return;
    }
    // anything else is kept to come after the lines typed before it: a new
    // request ends the reply, the end of the input lets the rest go out
    Keep({event, event == Connection::Event::kLine ? user_.line() : std::string()});
    if (event != Connection::Event::kEnd) return;
  }
}

// Sends one page of a reply, when it fits in what the session may still
// send; otherwise the session ends with a line saying so.
bool Session::SendPage(std::string_view page) {
  if (user_.sent() + page.size() > byte_cap_) {
    End("byte limit", too_much_);
    return false;
  }
  user_.Put(page);
  return !user_.broken();
}

void Session::End(std::string why, std::string_view last_words) {
  if (!last_words.empty()) {
    user_.GraceForLastWords();
    user_.PutLine(last_words);
  }
  user_.Flush();
  ended_ = std::move(why);
}

}  // namespace kelpod
