#pragma once

// One user request, given as the words the user typed ("97.119", "A 1",
// "?"), answered: the one place where every adapter (the node session, the
// FBB PG program, the FBB mail server) turns a request into a reply.
//
// Today every request is one run of kelpod: the words become its argument
// vector (never a shell), it runs under the working directory's lock, and
// its reply file is taken. Requests that the adapters answer themselves,
// around or beside such runs (a paragraph "97.119(b)", a search "F word", a
// definition "D term", a page of the last answer "P 20"), are recognised in
// Answerer::Ask, before the words become kelpod's arguments; an Answerer
// lives for a whole session, so it can keep what such requests need.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "own_answer.h"
#include "runner.h"

namespace kelpod {

// What the user gets when no whole reply came: kelpod missing or killed for
// its time, the working directory busy, a run that ended in failure or
// reported one, a reply cut short.
inline constexpr std::string_view kNotAvailable =
    "Sorry, the Part 97 server is not available just now.\r\n";

class Answerer {
 public:
  // Answers for `call` (a clean callsign) with runs as `run` says; a record
  // of each request goes to the sysop's log `log` (-1: none).
  Answerer(RunSettings run, std::string call, int log);

  // The answer to the request `words`, in the reply file's form (lines
  // ending in CR LF), for the adapter to send in its host's form: kelpod's
  // reply, or kNotAvailable. Blank words ask nothing: the answer is empty.
  std::string Ask(std::string_view words);

  // The answer to one run of kelpod with `arguments`: its reply when the
  // run ended well and the reply is whole, kNotAvailable otherwise. `shown`
  // is the request as the log shows it.
  std::string Run(const std::vector<std::string>& arguments, std::string_view shown);

  const std::string& call() const { return call_; }

  // Which of the adapters' own requests are answered: all of them unless
  // the adapter says otherwise. An adapter that does not page switches
  // paging off, so that "P" goes to kelpod.
  void set_extensions(const requests::Extensions& extensions) { extensions_ = extensions; }
  // The lines per page (0: no paging): the sysop's default until the user
  // sets it with "P n".
  int page_lines() const { return page_lines_; }
  void set_page_lines(int lines) { page_lines_ = lines; }

 private:
  // kelpod's reply to one run: nothing unless the run ended with status 0,
  // showed nothing on its console, and left a reply that is whole (it ends
  // with the line that kelpod writes last). Logs the run either way.
  std::optional<std::string> WholeReply(const std::vector<std::string>& arguments,
                                        std::string_view shown);

  // The answer to one of the adapters' own requests; nothing for kelpod's.
  std::optional<std::string> AskOwn(std::string_view words);

  RunSettings run_;
  std::string call_;
  int log_;
  requests::Extensions extensions_;
  int page_lines_ = 0;
};

}  // namespace kelpod
