#pragma once

// A message that FBB hands to its server: the file whose name is the
// server's only argument. It holds the message as FBB keeps it:
//   SP P97 < N0CALL              the command line: to whom, from whom
//   97.119                       the title
//   R:261223/1200Z @:W1BBS...    the route lines of a forwarded message
//   A 1                          the text, line by line
//   /EX
// Lines end in LF, CR LF or CR; the text's ends are FBB's own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpod {

// The longest request line read: what FBB leaves of a PG command line.
inline constexpr std::size_t kRequestLineCap = 80;

struct MailRequest {
  std::string server;            // to whom it was sent: the server's own name
  std::string sender;            // the sender's callsign, clean
  std::string route;             // the sender's home BBS ("" for a user of this one)
  std::string title;             // the title as it stands
  std::vector<std::string> requests;  // the title, then each line of the text
  int unreadable = 0;            // lines not taken: too long, or not plain text
};

// The most of a message that is read: more than its requests could ever
// need.
inline constexpr std::size_t kMessageCap = 64 * 1024;

// What of `bytes` is read: all of it when it holds at most kMessageCap
// bytes; otherwise its whole lines within the cap, so that the tail of a
// line cut there is never taken for a line of its own.
std::string_view WithinMessageCap(std::string_view bytes);

// The message in `bytes`, taken in by this BBS, whose callsign is
// `this_bbs` ("" when it is not known). Its route lines are FBB's only
// when the topmost names this BBS (FBB adds its own on top of a message
// from another BBS); then the last names the sender's home BBS, where the
// answers go. Otherwise the sender is a user of this BBS. Nothing when it
// names no sender that a reply can go to (`why` then says what is wrong):
// a callsign of 1 to 6 letters and digits after its SSID; a home BBS of
// letters, digits, ".", "#", "-" and "_", as FBB takes one (at most 31
// characters, parts of at most 6, no dot at the end); and not the server
// itself, whose answer would come back to it as a request.
std::optional<MailRequest> ParseMailRequest(std::string_view bytes, std::string& why,
                                            std::string_view this_bbs = {});

// Why `request` must get no answer, though its sender could have one: it
// looks like an answer itself, and two automatic answerers that answer
// each other's answers send mail without end. Its title begins with
// "Part 97:", as every answer of this server's does; or its sender is no
// user but this BBS (`own`: its callsign and server names), SYSOP, WP, or
// one of `never` (the sysop's list). Empty when it may be answered.
std::string AnswerRefused(const MailRequest& request, const std::vector<std::string>& own,
                          const std::vector<std::string>& never);

}  // namespace kelpod
