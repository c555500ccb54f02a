/*
 * Turns the command line into a SessionOptions, or into one error text and no options.
 * ParseOptions walks the words once; OptionValue fetches a value and may move the walk on by a
 * word, and ParseNumber checks the numbers against their ranges. The first bad word ends the walk,
 * and rules that span several options are checked after it.
 */
#include "options.h"

#include <charconv>

#include "session_limits.h"
#include "own_request.h"

namespace kelpod {

// Defaults and ranges stand here as plain text, so a change to a limit or a default must be made
// here by hand too.
const char kUsage[] =
    "usage: kelpod-session (-c CALL | -f) [-d DIR] [-k PROGRAM] [-e cr|lf|crlf]\n"
    "                      [-p PACLEN] [-i IDLE_SECONDS] [-t RUN_SECONDS] [-l LOGFILE]\n"
    "                      [-P PAGE_LINES] [-x LIST] [-g SECONDS] [-T SECONDS]\n"
    "                      [-s SESSIONS] [-S SESSIONS] [-r REQUESTS] [-b KB] [-q LINES]\n"
    "       kelpod-session -h | --help\n"
    "Serves one connection on standard input and output, running kelpod once\n"
    "for each request line.\n"
    "  -c CALL   the caller's callsign (ax25d: %U)\n"
    "  -f        the first line of the connection is the caller's callsign\n"
    "  -d DIR    the BBS working directory, holding KELPOD.CFG (default: current)\n"
    "  -k PATH   the kelpod program (default: kelpod beside this program)\n"
    "  -e END    line end sent: cr (default), lf or crlf\n"
    "  -p N      most bytes in one write, 1 to 4096 (default 256)\n"
    "  -i N      seconds to wait for a line before hanging up (default 600)\n"
    "  -t N      seconds one run of kelpod may take (default 10)\n"
    "  -P N      lines per page, 0 (default) for none; a user sets it with P n\n"
    "  -x LIST   the requests to switch off: paragraphs,search,definitions,paging\n"
    "  -l FILE   the sysop's log, - for standard error\n"
    "            (default: kelpod-session.log in the working directory)\n"
    "Limits:\n"
    "  -g N      seconds to send the callsign with -f (default 60)\n"
    "  -T N      seconds a session may last (default 1800)\n"
    "  -s N      sessions at once of one callsign (default 2)\n"
    "  -S N      sessions at once in all (default 32)\n"
    "  -r N      requests answered in a minute (default 30)\n"
    "  -b N      kilobytes sent in one session (default 256)\n"
    "  -q N      lines kept when typed ahead of a page prompt (default 20)\n"
    "  -h, --help  show this text\n";

// The whole text must be the number: "12x" stops at the x and fails, as do "+5", " 5", an empty
// text and one too big for an int. On failure `value` keeps what it held.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
  int parsed = 0;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (fault != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Takes "-p128" as "128" and leaves i alone; for "-p" "128" it moves i on, so that the caller's
// loop does not read the value as an option. The next word is taken whatever it looks like, which
// lets "-l -" work. args[i] must have at least two characters.
std::optional<std::string_view> OptionValue(const std::vector<std::string_view>& args,
                                            std::size_t& i, std::string& error) {
  std::string_view value = args[i].substr(2);
  if (!value.empty()) return value;
  if (i + 1 >= args.size()) {
    error = "option -" + std::string(1, args[i][1]) + " needs a value";
    return std::nullopt;
  }
  return args[++i];
}

std::optional<SessionOptions> ParseOptions(const std::vector<std::string_view>& args,
                                           std::string& error) {
  SessionOptions options;
  // Kept apart from options.call, so that -c with an empty value still counts as given.
  bool call_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--help") {
      options.help = true;
      continue;
    }
    // No plain arguments are taken, so a word behind "--" is an error; with none, the checks after
    // the loop still run.
    if (word == "--") {
      if (i + 1 < args.size()) {
        error = "unexpected argument: " + std::string(args[i + 1]);
        return std::nullopt;
      }
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      error = "unexpected argument: " + std::string(word);
      return std::nullopt;
    }
    char letter = word[1];
    if (letter == 'h' || letter == 'f') {
      // Flags cannot be joined: "-hf" is refused as a whole.
      if (word.size() != 2) {
        error = "unknown option: " + std::string(word);
        return std::nullopt;
      }
      if (letter == 'h') options.help = true;
      if (letter == 'f') options.call_from_first_line = true;
      continue;
    }
    // Must list the same letters as the switch below: one missing here is refused as unknown, and
    // one without a case there would be accepted and do nothing.
    static constexpr std::string_view kWithValue = "dkceptilPxgTsSrbq";
    if (kWithValue.find(letter) == std::string_view::npos) {
      error = "unknown option: " + std::string(word);
      return std::nullopt;
    }
    std::optional<std::string_view> given = OptionValue(args, i, error);
    if (!given) return std::nullopt;
    std::string_view value = *given;
    // Stays true for -c, whose value is not checked here: Serve puts it through CleanCallsign
    // later.
    bool good = true;
    switch (letter) {
      // An empty value can come only as an empty word of its own. It is refused because Serve
      // reads an empty directory or program as "not given".
      case 'd': options.directory = value; good = !value.empty(); break;
      case 'k': options.program = value; good = !value.empty(); break;
      case 'c': options.call = value; call_given = true; break;
      case 'l': options.log_file = value; good = !value.empty(); break;
      case 'e':
        if (value == "cr") options.line_end = "\r";
        else if (value == "lf") options.line_end = "\n";
        else if (value == "crlf") options.line_end = "\r\n";
        else good = false;
        break;
      case 'p': good = ParseNumber(value, 1, kMaxPacketLength, options.packet_length); break;
      case 'i': good = ParseNumber(value, 1, kMaxIdleSeconds, options.idle_seconds); break;
      case 't': good = ParseNumber(value, 1, kMaxRunSeconds, options.run_seconds); break;
      case 'P': good = ParseNumber(value, 0, requests::kLongestPage, options.page_lines); break;
      case 'x': good = requests::SwitchOff(value, options.extensions); break;
      case 'g': good = ParseNumber(value, 1, kMaxIdleSeconds, options.call_seconds); break;
      case 'T': good = ParseNumber(value, 1, kMaxSessionSeconds, options.session_seconds); break;
      case 's': good = ParseNumber(value, 1, kMaxSessionsPerCall, options.per_call); break;
      case 'S': good = ParseNumber(value, 1, kMaxSessionsInAll, options.in_all); break;
      case 'r': good = ParseNumber(value, 1, kMaxPerMinute, options.per_minute); break;
      case 'b': good = ParseNumber(value, 1, kMaxKilobytes, options.kilobytes); break;
      case 'q': good = ParseNumber(value, 0, kMaxTypedAhead, options.typed_ahead); break;
    }
    if (!good) {
      error = "bad value for -" + std::string(1, letter) + ": " + std::string(value);
      return std::nullopt;
    }
  }
  // Comes before the callsign check so that -h works alone; a bad option before or after it is
  // still an error, since the loop reads on.
  if (options.help) return options;
  // Equal means both or neither: with -c and -f both are true, with none of them both are false.
  if (call_given == options.call_from_first_line) {
    error = "give either -c CALL or -f";
    return std::nullopt;
  }
  return options;
}

}  // namespace kelpod
