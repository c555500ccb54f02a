#pragma once

// The answer to one of the adapters' own requests, as the text of a reply
// file (lines ended by CR LF), for any adapter to send as it sends kelpod's.
//
// Paragraphs and definitions are cut out of kelpod's own reply for the
// section, so its notice, trailer and identification line reach the user as
// kelpod wrote them; the search reads the regulation text that kelpod reads.
// Nothing here runs anything but kelpod, and kelpod only through `kelpod`.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "regulation_text.h"

namespace kelpod::requests {

// Which requests are answered; a request that is switched off goes to
// kelpod as it is.
struct Extensions {
  bool paragraphs = true;
  bool search = true;
  bool definitions = true;
  bool paging = true;  // only an adapter that pages (kelpod-session) keeps it
};

// Parses "paragraphs,search" (the requests to switch off) into `extensions`.
// False for an unknown name.
bool SwitchOff(std::string_view names, Extensions& extensions);

// Runs kelpod for one section request ("97.119", "3") and gives its reply
// file's bytes; nothing when it left no reply.
using KelpodRun = std::function<std::optional<std::string>(const std::string& section)>;

struct OwnAnswer {
  std::string reply;      // empty when kelpod left no reply to cut from
  std::optional<int> page;  // after P: the lines per page now (0: off)
};

// The answer to `words` (a user's request, split into words) when they are
// one of our requests; nothing when they are kelpod's.
std::optional<OwnAnswer> AnswerOwnRequest(const Extensions& extensions,
                                          const std::vector<std::string>& words,
                                          RegulationText& text, const KelpodRun& kelpod);

}  // namespace kelpod::requests
