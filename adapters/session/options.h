#pragma once

// The command line of kelpod-session: how the sysop tells it where the
// server lives, whose connection it serves and how the host wants its lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "own_answer.h"

namespace kelpod {

// The sysop's log when -l is not given, in the working directory. Not
// standard error: inetd and a systemd socket unit put the connection there.
inline constexpr char kDefaultLog[] = "kelpod-session.log";

struct SessionOptions {
  std::string directory;        // -d: the BBS's working directory ("" = stay)
  std::string program;          // -k: the one-shot program ("" = beside us)
  std::string call;             // -c: the caller's callsign, as given
  bool call_from_first_line = false;  // -f: the first line names the caller
  std::string line_end = "\r";  // -e: cr, lf or crlf
  int packet_length = 256;      // -p: the most bytes in one write
  int idle_seconds = 600;       // -i: the longest wait for a line
  int run_seconds = 10;         // -t: the longest run of the program
  int call_seconds = 60;        // -g: the time to send the callsign (-f)
  int session_seconds = 1800;   // -T: the longest session
  int per_call = 2;             // -s: sessions at once of one callsign
  int in_all = 32;              // -S: sessions at once in all
  int per_minute = 30;          // -r: requests answered in a minute
  int kilobytes = 256;          // -b: the most sent in one session
  int typed_ahead = 20;         // -q: lines kept while a reply is paged
  std::string log_file = kDefaultLog;  // -l: the sysop's log ("-" = standard error)
  int page_lines = 0;           // -P: lines per page (0 = no paging)
  requests::Extensions extensions;  // -x: the adapters' requests still on
  bool help = false;            // -h, --help
};

// The limits that the numeric options must keep to.
inline constexpr int kMaxPacketLength = 4096;
inline constexpr int kMaxIdleSeconds = 86400;
inline constexpr int kMaxRunSeconds = 3600;
inline constexpr int kMaxSessionSeconds = 86400;
inline constexpr int kMaxSessionsInAll = 10000;
inline constexpr int kMaxPerMinute = 1000;
inline constexpr int kMaxKilobytes = 1 << 20;
inline constexpr int kMaxTypedAhead = 200;

// The options in `args` (the arguments after the program's name). Each
// option is a word of its own; its value follows in the same word (-p128) or
// the next. On a fault, nothing, and `error` says what is wrong. -h (or --help)
// alone is enough; otherwise exactly one of -c and -f is required.
std::optional<SessionOptions> ParseOptions(const std::vector<std::string_view>& args,
                                           std::string& error);

// The usage text that -h shows.
extern const char kUsage[];

// An option's number: all of `text` a decimal from `low` to `high`, put
// into `value`; false, with `value` untouched, for anything else.
bool ParseNumber(std::string_view text, int low, int high, int& value);

// The value of the option in `args[i]`, "-x": the rest of that word, or
// else the next word (then `i` moves on to it). Nothing, with `error`, when
// there is none.
std::optional<std::string_view> OptionValue(const std::vector<std::string_view>& args,
                                            std::size_t& i, std::string& error);

}  // namespace kelpod
