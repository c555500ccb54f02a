#include "mail_request.h"

#include <utility>

#include "callsign.h"
#include "base/texts.h"
#include "host/lines.h"

namespace kelpod {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    text = Trim(text);
    if (text.empty()) return words;
    std::size_t end = text.find_first_of(" \t");
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}


// A home BBS as a reply's "@" can name it, and as FBB takes it: W1BBS or
// W1BBS.#NE.USA.NOAM, at most 31 characters, each part between the dots of
// 1 to 6, no dot at the end.
bool PlainAddress(std::string_view address) {
  if (address.empty() || address.size() > 31) return false;
  std::size_t part = 0;  // the characters of the part so far
  for (char c : address) {
    bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '#' || c == '-' || c == '_';
    if (!fits) return false;
    if (c == '.' && part == 0) return false;  // an empty part
    part = c == '.' ? 0 : part + 1;
    if (part > 6) return false;
  }
  return part > 0;  // no dot at the end
}

bool PlainText(std::string_view line) {
  for (char c : line) {
    auto code = static_cast<unsigned char>(c);
    if ((code < 32 && c != '\t') || code >= 127) return false;
  }
  return true;
}

bool IsEnd(std::string_view line) {
  return line.size() >= 3 && line[0] == '/' && (line[1] == 'E' || line[1] == 'e') &&
         (line[2] == 'X' || line[2] == 'x');
}

// The BBS named by "@:" in a route line "R:261223/1200Z @:W1BBS.#NE.USA.NOAM #:55".
std::string_view RouteBbs(std::string_view line) {
  for (std::string_view word : Words(line.substr(2))) {
    if (word.substr(0, 2) == "@:") return word.substr(2);
    if (word.size() > 1 && word[0] == '@' && word.find(':') == std::string_view::npos) {
      return word.substr(1);
    }
  }
  // "R:261223/1200Z 12345@W1BBS.#NE.USA.NOAM": the older form
  for (std::string_view word : Words(line.substr(2))) {
    std::size_t at = word.find('@');
    if (at != std::string_view::npos) return word.substr(at + 1);
  }
  return {};
}

}  // namespace

std::string_view WithinMessageCap(std::string_view bytes) {
  if (bytes.size() <= kMessageCap) return bytes;
  std::size_t end = bytes.substr(0, kMessageCap).find_last_of("\r\n");
  return end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
}

std::optional<MailRequest> ParseMailRequest(std::string_view bytes, std::string& why,
                                            std::string_view this_bbs) {
  std::vector<std::string_view> lines = SplitLines(bytes);
  if (lines.empty()) {
    why = "an empty message";
    return std::nullopt;
  }
  // the command line: SP TO [@ ROUTE] < FROM [$BID]
  std::vector<std::string_view> words = Words(lines[0]);
  std::size_t from = 0;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "<") from = i + 1;
  }
  if (words.size() < 4 || UpperCase(words[0]).substr(0, 1) != "S" || from == 0) {
    why = "no command line SP TO < FROM";
    return std::nullopt;
  }
  MailRequest request;
  auto server = CleanCallsign(words[1]);
  request.server = server ? *server : "P97";
  auto sender = CleanCallsign(words[from]);
  if (!sender) {
    why = "the sender is no callsign of 1 to 6 letters and digits";
    return std::nullopt;
  }
  request.sender = *sender;
  if (request.sender == request.server) {
    // an answer to ourselves would come back as a request, without end
    why = "the sender is the server itself";
    return std::nullopt;
  }

  std::vector<std::string_view> text;
  std::vector<std::string_view> routes;
  if (lines.size() > 1) {
    request.title = lines[1];
    text.push_back(lines[1]);
  }
  bool in_route = true;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (IsEnd(line)) break;
    // the route lines come first
    if (in_route && line.size() >= 2 && (line[0] == 'R' || line[0] == 'r') && line[1] == ':') {
      routes.push_back(line);
      continue;
    }
    in_route = false;
    text.push_back(line);
  }
  // FBB puts its own route line on top of a message that it takes from
  // another BBS: only then are they FBB's, and the last of them names the
  // sender's BBS. Route lines under any other (a local user's own words)
  // choose nothing: the answer stays here.
  if (!routes.empty() && !this_bbs.empty()) {
    std::string top = UpperCase(RouteBbs(routes.front()));
    if (top.substr(0, top.find('.')) == UpperCase(this_bbs)) {
      std::string_view bbs = RouteBbs(routes.back());
      if (!PlainAddress(bbs)) {
        why = "the route line names no BBS that FBB would send a reply to: " +
              std::string(bbs.substr(0, 40));
        return std::nullopt;
      }
      request.route = UpperCase(bbs);
    }
  }
  for (std::string_view line : text) {
    std::string_view words_of = Trim(line);
    if (words_of.empty()) continue;
    if (words_of.size() > kRequestLineCap || !PlainText(words_of)) {
      ++request.unreadable;
      continue;
    }
    std::string taken(words_of);
    for (char& c : taken) {
      if (c == '\t') c = ' ';
    }
    request.requests.push_back(std::move(taken));
  }
  return request;
}

std::string AnswerRefused(const MailRequest& request, const std::vector<std::string>& own,
                          const std::vector<std::string>& never) {
  if (UpperCase(Trim(request.title)).rfind("PART 97:", 0) == 0) return "its title is an answer's";
  for (const std::string& name : own) {
    if (request.sender == name) return "its sender is this BBS";
  }
  if (request.sender == "SYSOP" || request.sender == "WP") return "its sender is " + request.sender;
  for (const std::string& name : never) {
    if (request.sender == name) return "its sender is on the list never answered";
  }
  return {};
}

}  // namespace kelpod
