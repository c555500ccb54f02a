/*
 * Turns the command line into AgwOptions and builds the argument list for each session.
 * ParseAgwOptions makes two passes over one shared index: its own options up to "--", then the
 * words meant for the sessions. Rules that involve several options are checked only after both
 * passes, so the order of options does not matter. SessionArguments later puts the stored session
 * words behind the ones fixed for the link.
 */
#include "agw_options.h"

#include "agw_frame.h"
#include "options.h"

namespace kelpod::agw {

const char kUsage[] =
    "usage: kelpod-agw -c CALL-SSID [-a HOST] [-n PORT | -u SOCKET] [-p PACLEN]\n"
    "                  [-d DIR] [-l LOGFILE] [-s PROGRAM] [-w SECONDS]\n"
    "                  [-- SESSION_OPTIONS...]\n"
    "       kelpod-agw -h | --help\n"
    "Serves every AX.25 connection to CALL-SSID that a TNC's AGW port reports,\n"
    "with one kelpod-session for each.\n"
    "  -c CALL   the station's own call sign, with its SSID (N0CALL-7)\n"
    "  -a HOST   the TNC's AGW address (default 127.0.0.1)\n"
    "  -n PORT   the TNC's AGW port (default 8000)\n"
    "  -u PATH   the TNC's AGW port as a Unix stream socket, an absolute path\n"
    "            (a proxy's, such as systemd-socket-proxyd), in place of -a and -n\n"
    "  -p N      most bytes in one frame, 1 to 2048 (default 256, the TNC's PACLEN)\n"
    "  -d DIR    the BBS working directory, holding KELPOD.CFG (default: current)\n"
    "  -l FILE   the sysop's log, - for standard error; the sessions write it too\n"
    "            (default: kelpod-agw.log in the working directory)\n"
    "  -s PATH   the kelpod-session program (default: beside this program)\n"
    "  -w N      seconds to wait for the last frames before a disconnect (default 120)\n"
    "  -h, --help  show this text\n"
    "SESSION_OPTIONS go to every kelpod-session as they stand (-P, -k, -t, -x and\n"
    "its limits); -c, -f, -e, -p, -d and -l are set by kelpod-agw.\n";


std::optional<AgwOptions> ParseAgwOptions(const std::vector<std::string_view>& args,
                                          std::string& error) {
  AgwOptions options;
  bool call_given = false, tcp_given = false;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--help" || word == "-h") {
      // Parsing goes on, so a wrong option after -h is still an error.
      options.help = true;
      continue;
    }
    // Each letter here needs a case in the switch below. One without a case would be accepted with
    // any value that is not empty, and then have no effect.
    static constexpr std::string_view kWithValue = "canpdlsuw";
    if (word.size() < 2 || word[0] != '-' || kWithValue.find(word[1]) == std::string_view::npos) {
      error = (word.size() < 2 || word[0] != '-' ? "unexpected argument: " : "unknown option: ") +
              std::string(word);
      return std::nullopt;
    }
    char letter = word[1];
    std::optional<std::string_view> given = OptionValue(args, i, error);
    if (!given) return std::nullopt;
    std::string_view value = *given;
    int port = 0;
    // This is the whole check for -a, -d, -l and -s, whose cases leave it alone; an empty value is
    // refused for them.
    bool good = !value.empty();
    switch (letter) {
      case 'c':
        options.call = value;
        call_given = true;
        good = IsCallSign(value);
        break;
      case 'a':
        options.tnc.host = value;
        // The host and port have defaults, so their values cannot show whether -a or -n was given;
        // the flag records it for the conflict with -u.
        tcp_given = true;
        break;
      case 'n':
        good = ParseNumber(value, 1, 65535, port);
        // The address keeps the port as text; the parsed number serves only the range check.
        options.tnc.port = value;
        tcp_given = true;
        break;
      case 'u':
        options.tnc.path = value;
        // `good` comes first because front() must not be called on an empty value.
        good = good && value.front() == '/' && value.size() <= MostSocketPath();
        break;
      case 'p': good = ParseNumber(value, 1, 2048, options.packet_length); break;
      case 'd': options.directory = value; break;
      case 'l': options.log_file = value; break;
      case 's': options.session_program = value; break;
      case 'w': good = ParseNumber(value, 1, 3600, options.drain_seconds); break;
    }
    if (!good) {
      error = letter == 'c'   ? "not a call sign with an SSID: " + std::string(value)
              : letter == 'u' ? "not an absolute socket path of at most " +
                                    std::to_string(MostSocketPath()) + " bytes: " + std::string(value)
                              : "bad value for -" + std::string(1, letter) + ": " + std::string(value);
      return std::nullopt;
    }
  }
  // Without a "--" the index is already at the end, and this loop does nothing.
  for (; i < args.size(); ++i) {
    // Only the second character decides, so "-p128" is refused just as "-p" is, and so is an
    // option's value that happens to begin that way. Words such as "-k" or "20" pass.
    std::string_view word = args[i];
    // the options that make a session's link what it is are ours alone
    if (word.size() >= 2 && word[0] == '-' && std::string_view("cfepdl").find(word[1]) != std::string_view::npos) {
      error = "set by kelpod-agw, not a session option: " + std::string(word);
      return std::nullopt;
    }
    options.session_options.emplace_back(word);
  }
  // Help returns before the checks below, so -h works without -c.
  if (options.help) return options;
  // An empty -u was refused above, so a path that is not empty means -u was given.
  if (tcp_given && !options.tnc.path.empty()) {
    error = "-u names the TNC's socket: give -a and -n, or -u";
    return std::nullopt;
  }
  if (!call_given) {
    error = "give the station's call sign: -c CALL-SSID";
    return std::nullopt;
  }
  return options;
}

std::vector<std::string> SessionArguments(const AgwOptions& options, const std::string& program,
                                          std::string_view caller) {
  // The call passed on is the caller's, not the station's. For W1AW-3 with the defaults this
  // gives: program -c W1AW-3 -e cr -p 256 -l kelpod-agw.log. The packet length is the same one
  // that limits the frames sent to the TNC.
  std::vector<std::string> argv = {program, "-c", std::string(caller), "-e", "cr", "-p",
                                   std::to_string(options.packet_length), "-l", options.log_file};
  argv.insert(argv.end(), options.session_options.begin(), options.session_options.end());
  return argv;
}

}  // namespace kelpod::agw
