#pragma once

// One user's session after the greeting: each line is a request, answered
// in the order the lines were sent, with the session's limits kept.
//
// - A long answer is paged when paging is on: a prompt after each page,
//   answered only by a line that came in after the prompt was written.
//   Lines typed before it are requests of their own, kept (within the
//   typed-ahead cap) and answered after the reply. Once the input has ended,
//   no one can answer a prompt: the rest of every reply goes out whole, the
//   requests already sent are answered, and the session ends.
// - Requests beyond the rate of a minute are not answered, each with one
//   line saying so; the session goes on.
// - A reply page that would take the session past its bytes is not sent:
//   one line says so, and the session ends.
// - The session ends at its quit word, at the end of the input, after the
//   idle limit with no whole line, and at its time limit.

#include <cstddef>
#include <string>
#include <string_view>

#include "answerer.h"
#include "connection.h"
#include "session_limits.h"
#include "options.h"
#include "typed_ahead.h"

namespace kelpod {

// The line that ends a session in which nothing came in for too long.
inline constexpr std::string_view kIdleLine = "*** Idle too long, disconnecting";

class Session {
 public:
  Session(Connection& user, Answerer& answerer, const SessionOptions& options);

  // Serves the user's requests until the session ends; says why, for the log.
  std::string Serve();

 private:
  Input NextInput();
  void KeepTypedAhead();
  void Keep(Input input);
  void Answer(std::string_view answer);
  bool SendPage(std::string_view page);
  void End(std::string why, std::string_view last_words = {});

  Connection& user_;
  Answerer& answerer_;
  TypedAhead kept_;
  RequestRate rate_;
  std::size_t byte_cap_;
  std::string too_fast_;
  std::string too_much_;
  std::string typed_ahead_;
  bool input_ended_ = false;
  std::string ended_;  // why the session ended; empty while it goes on
};

}  // namespace kelpod
