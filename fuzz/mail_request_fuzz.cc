// The message FBB hands to kelpod-mail, as any remote user may write it:
// read or refused, never a crash, and what is read keeps its promises: a
// sender that a reply can go to (a callsign of 1 to 6 letters and digits,
// not the server), a home BBS of the plain characters only, and requests
// that are plain text of at most 80 bytes, one line each.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "mail_request.h"

using kelpod::fuzz::Require;

namespace {

bool Callsign(const std::string& call) {
  if (call.empty() || call.size() > 6) return false;
  for (char c : call) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool Address(const std::string& address) {
  for (char c : address) {
    bool fits = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '#' ||
                c == '-' || c == '_';
    if (!fits) return false;
  }
  return address.size() <= 60;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  std::optional<kelpod::MailRequest> request = kelpod::ParseMailRequest(bytes, why);
  if (!request) {
    Require(!why.empty(), "a message refused says why");
    return 0;
  }
  Require(Callsign(request->sender), "the sender is a callsign");
  Require(request->sender != request->server, "the sender is not the server");
  Require(Address(request->route), "the home BBS is a plain address");
  std::size_t lines = 1;
  for (char c : bytes) lines += c == '\r' || c == '\n';
  Require(request->requests.size() + static_cast<std::size_t>(request->unreadable) <= lines,
          "no more requests than lines");
  for (const std::string& line : request->requests) {
    Require(!line.empty() && line.size() <= kelpod::kRequestLineCap, "a request of 1 to 80 bytes");
    Require(line.front() != ' ' && line.back() != ' ', "a request without spaces around it");
    for (char c : line) {
      auto code = static_cast<unsigned char>(c);
      Require(code >= 32 && code < 127, "a request of printable ASCII only");
    }
  }
  return 0;
}
