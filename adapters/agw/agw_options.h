#pragma once

// kelpod-agw's command line: the station's call, the TNC's AGW port, and
// what each kelpod-session it starts is given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/streams.h"

namespace kelpod::agw {

extern const char kUsage[];

struct AgwOptions {
  std::string call;                  // the station's own, with its SSID
  StreamAddress tnc = {"127.0.0.1", "8000", ""};  // the TNC's AGW port
  int packet_length = 256;           // the most bytes in one frame sent
  std::string directory;             // the working directory; empty: current
  std::string log_file = "kelpod-agw.log";
  std::string session_program;       // empty: kelpod-session beside us
  int drain_seconds = 120;           // the longest wait for frames still to go
  std::vector<std::string> session_options;  // given to every session as they stand
  bool help = false;
};

// The options in `args` (without the program's name); nothing with `error`
// when they are wrong. Options after `--` go to kelpod-session, save those
// that kelpod-agw sets itself for each link.
std::optional<AgwOptions> ParseAgwOptions(const std::vector<std::string_view>& args,
                                          std::string& error);

// The argv of the session for a link from `caller`.
std::vector<std::string> SessionArguments(const AgwOptions& options, const std::string& program,
                                          std::string_view caller);

}  // namespace kelpod::agw
