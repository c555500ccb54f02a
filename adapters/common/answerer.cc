#include "answerer.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/host.h"
#include "host/descriptors.h"
#include "lookup/reply_layout.h"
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
    return WholeReply({"@" + call_, "*" + section}, words);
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
  return WholeReply(arguments, shown).value_or(std::string(kNotAvailable));
}

std::optional<std::string> Answerer::WholeReply(const std::vector<std::string>& arguments,
                                                std::string_view shown) {
  RunOutcome outcome = RunRequest(run_, arguments, call_ + ".OUT");
  long limit_seconds =
      static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(run_.run_limit).count());
  std::string record = RequestRecord(LogStamp(), call_, shown, outcome, limit_seconds);
  std::string reply;
  if (outcome.reply >= 0) {
    if (ReadAll(outcome.reply, reply) != 0) reply.clear();  // what was read is not all there is
    close(outcome.reply);
  }
  // A run that failed shows it on its console (kelpod shows nothing there
  // when all is well), and a reply cut short (a full disk, a size limit,
  // with the failure trapped and the run ended well) lacks its last line.
  bool whole = outcome.kind == RunOutcome::Kind::kExited && outcome.code == 0 &&
               outcome.console.empty() && IsWholeReply(reply);
  if (!whole && outcome.kind == RunOutcome::Kind::kExited && outcome.code == 0) {
    // beneath the request's line, before the console's lines
    record.insert(record.find('\n') + 1,
                  LogStamp() + " " + call_ + " reply not sent: " +
                      (outcome.console.empty() ? "it is not whole" : "the run reported a failure") +
                      "\n");
  }
  if (log_ >= 0) WriteLog(log_, record);
  if (!whole) return std::nullopt;
  return reply;
}

}  // namespace kelpod
