#include "answerer.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/host.h"
#include "own_request.h"
#include "request_arguments.h"
#include "sysop_log.h"

namespace kelpod {

Answerer::Answerer(RunSettings run, std::string call, int log)
    : run_(std::move(run)), call_(std::move(call)), log_(log) {}

std::string Answerer::Ask(std::string_view words) {
  if (std::optional<std::string> own = AskOwn(words)) return *own;
  std::vector<std::string> arguments = RequestArguments(call_, words);
  if (arguments.empty()) return "";
  return Run(arguments, words);
}

std::optional<std::string> Answerer::AskOwn(std::string_view words) {
  std::vector<std::string> own_words = requests::LineWords(words);
  if (std::holds_alternative<requests::KelpodRequest>(requests::ParseOwnRequest(own_words))) {
    return std::nullopt;
  }
  // their sections come from runs of kelpod; the search reads the text
  // itself, through a host of its own each time, so that it sees the files
  // as they are now
  std::unique_ptr<HostFiles> files = NewPosixFiles();
  requests::RegulationText text(*files);
  auto kelpod_run = [this, words](const std::string& section) {
    return std::optional<std::string>(Run({"@" + call_, "*" + section}, words));
  };
  std::optional<requests::OwnAnswer> own =
      requests::AnswerOwnRequest(extensions_, own_words, text, kelpod_run);
  if (!own) return std::nullopt;  // switched off: kelpod's to answer
  if (own->page) page_lines_ = *own->page;
  if (log_ >= 0) {
    WriteLog(log_, LogStamp() + " " + call_ + " " + LogQuoted(words) + " answered by the adapter\n");
  }
  return own->reply.empty() ? std::string(kNotAvailable) : own->reply;
}

std::string Answerer::Run(const std::vector<std::string>& arguments, std::string_view shown) {
  RunOutcome outcome = RunRequest(run_, arguments, call_ + ".OUT");
  long limit_seconds =
      static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(run_.run_limit).count());
  if (log_ >= 0) WriteLog(log_, RequestRecord(LogStamp(), call_, shown, outcome, limit_seconds));
  std::string reply;
  if (outcome.reply >= 0) {
    char chunk[8192];
    for (;;) {
      ssize_t got = read(outcome.reply, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      reply.append(chunk, static_cast<std::size_t>(got));
    }
    close(outcome.reply);
  }
  if (reply.empty()) reply = kNotAvailable;
  return reply;
}

}  // namespace kelpod
