#pragma once

// The settings file of the FBB programs (kelpod-fbb and kelpod-mail): lines
// "key = value", "#" starting a comment line. Keys: kelpod, workdir, log,
// timeout, off (the adapters' own requests to switch off), user (who to
// serve as when FBB starts the programs as root), and for the mail server
// import (FBB's MAIL.IN), requests, hourly, budget and never.

#include <string>
#include <vector>

#include "own_answer.h"
#include "runner.h"

namespace kelpod {

struct FbbSettings {
  std::string program;       // kelpod, an absolute path
  std::string workdir;       // kelpod's working directory
  std::string log;           // the sysop's log; relative: in the working directory
  int timeout_seconds = 20;  // one run of kelpod, and the wait for the lock
  std::string import;        // FBB's MAIL.IN ("": from FBB's own settings)
  int requests = 10;         // the most requests one message may hold
  int hourly = 20;           // the most answers to one sender in an hour
  int budget_seconds = 20;   // the time for all the answers to one message
  std::vector<std::string> never;  // senders never answered (clean callsigns)
  requests::Extensions extensions;  // off = ...: the adapters' own requests
                                    // switched off (paging is never on here)
  std::string user;          // who to serve as, started as root ("": the
                             // working directory's owner, or kelpod)
};

// The settings that hold without a file, for the adapter `name`
// ("kelpod-fbb": log kelpod-fbb.log).
FbbSettings DefaultSettings(const std::string& name);

// Reads the settings: the file named by the environment variable
// KELPOD_FBB_CONF, or else the installed one when it exists. A fault is
// reported on standard error (prefixed by `name`) and gives false.
bool ReadFbbSettings(const std::string& name, FbbSettings& settings);

// With the settings read: leaves root (LeaveRoot, reported on standard
// error), enters the working directory, opens the sysop's log
// (standard error, with the reason said there, when it cannot be opened)
// and the runs' lock file, and fills `run` for runs of kelpod.
// False when the adapter cannot serve (reported on standard error).
bool PrepareRuns(const std::string& name, FbbSettings& settings, RunSettings& run, int& log);

// FBB's import file (MAIL.IN): the `import` setting, or else the import
// line of FBB's own configuration (the file named by FBBCONF, or
// /etc/ax25/fbb/fbb.conf), or else FBB's default.
std::string ImportFile(const FbbSettings& settings);

// Who this BBS is, from FBB's own configuration (the file named by FBBCONF,
// or /etc/ax25/fbb/fbb.conf): its callsign without SSID or hierarchy (the
// "callsign" line), and the names of its servers (the first word of each
// "server" line), as clean callsigns. Empty when they cannot be read.
struct FbbIdentity {
  std::string callsign;
  std::vector<std::string> servers;
};
FbbIdentity ReadFbbIdentity();

// Writes "NAME: message" to standard error, which FBB keeps in its log.
void Complain(const std::string& name, const std::string& message);

}  // namespace kelpod
