/*
 * Fills an FbbSettings from defaults and a "key = value" file, then readies the process to run
 * kelpod with it. The file overwrites just the keys it names, so DefaultSettings comes before
 * ReadFbbSettings, and PrepareRuns after both, since it acts on the user, directory and log they
 * settled. ImportFile and ReadFbbIdentity look into FBB's own configuration instead, both through
 * FbbConfValues.
 */
#include "settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "callsign.h"
#include "host/descriptors.h"
#include "host/privileges.h"
#include "host/write_open.h"
#include "program_path.h"

#ifndef KELPOD_FBB_DEFAULT_CONF
#define KELPOD_FBB_DEFAULT_CONF "/etc/kelpod/fbb.conf"
#endif
#ifndef KELPOD_FBB_DEFAULT_WORKDIR
#define KELPOD_FBB_DEFAULT_WORKDIR "/var/lib/kelpod"
#endif

namespace kelpod {

namespace {

std::string Trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  std::size_t first = s.find_first_not_of(blanks);
  // For a text of nothing but blanks, `first` is npos, and substr would throw on it.
  if (first == std::string_view::npos) return std::string();
  std::size_t last = s.find_last_not_of(blanks);
  return std::string(s.substr(first, last - first + 1));
}

// `into` is written after every test has passed, so a refused value leaves the setting as it was.
// strtol stops at the first character that is no digit: "20s" leaves `end` at the "s" and is
// refused. errno is cleared first because strtol sets it on overflow but never resets it.
bool ParseCount(const std::string& value, long low, long high, int& into) {
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno != 0 || parsed < low || parsed > high) return false;
  into = static_cast<int>(parsed);
  return true;
}

// The values of every "key = value" line of FBB's own configuration (the
// file named by FBBCONF, or /etc/ax25/fbb/fbb.conf) for `key`, in order;
// none when it cannot be read.
std::vector<std::string> FbbConfValues(std::string_view key) {
  const char* chosen = std::getenv("FBBCONF");
  // An FBBCONF that is set but empty counts as not set.
  std::string path = chosen != nullptr && *chosen != '\0' ? chosen : "/etc/ax25/fbb/fbb.conf";
  std::vector<std::string> values;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string line = Trimmed(buffer);
      std::size_t equals = line.find('=');
      if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
      if (Trimmed(std::string_view(line).substr(0, equals)) == key) {
        values.push_back(Trimmed(std::string_view(line).substr(equals + 1)));
      }
    }
    std::fclose(file);
  }
  return values;
}

bool ReadFile(const std::string& name, const std::string& path, bool optional,
              FbbSettings& settings) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    // Just a file that does not exist is forgiven, and just when it is optional; one that exists
    // but cannot be opened is still a fault.
    if (optional && errno == ENOENT) return true;
    Complain(name, "cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  // A faulty line clears `ok` and reading goes on, so one start reports the faults of the whole
  // file. Values from good lines are stored even when the result is false.
  bool ok = true;
  std::string line;
  int line_number = 0;
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
    // A last line without a newline is still handled, since `line` then holds text; after a final
    // newline it is empty and the loop ends.
    if (c == EOF && line.empty()) break;
    ++line_number;
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t equals = line.find('=');
    std::string where = path + " line " + std::to_string(line_number);
    if (equals == std::string::npos) {
      Complain(name, where + ": expected key = value");
      ok = false;
      continue;
    }
    std::string key = Trimmed(std::string_view(line).substr(0, equals));
    std::string value = Trimmed(std::string_view(line).substr(equals + 1));
    if (key == "kelpod") {
      settings.program = value;
    } else if (key == "workdir") {
      settings.workdir = value;
    } else if (key == "log") {
      settings.log = value;
    } else if (key == "user") {
      settings.user = value;
    } else if (key == "import") {
      settings.import = value;
    } else if (key == "timeout") {
      if (!ParseCount(value, 1, 3600, settings.timeout_seconds)) {
        Complain(name, where + ": timeout must be 1 to 3600 seconds");
        ok = false;
      }
    } else if (key == "off") {
      // SwitchOff works name by name, so names ahead of an unknown one are already off when it
      // fails. It compares names untrimmed: "search,definitions" passes, "search, definitions"
      // does not.
      if (!requests::SwitchOff(value, settings.extensions)) {
        Complain(name, where + ": off takes paragraphs, search and definitions, with commas");
        ok = false;
      }
    } else if (key == "requests") {
      if (!ParseCount(value, 1, 100, settings.requests)) {
        Complain(name, where + ": requests must be 1 to 100");
        ok = false;
      }
    } else if (key == "hourly") {
      if (!ParseCount(value, 1, 1000, settings.hourly)) {
        Complain(name, where + ": hourly must be 1 to 1000");
        ok = false;
      }
    } else if (key == "budget") {
      if (!ParseCount(value, 1, 3600, settings.budget_seconds)) {
        Complain(name, where + ": budget must be 1 to 3600 seconds");
        ok = false;
      }
    } else if (key == "never") {
      // A later "never" line replaces the list of an earlier one.
      settings.never.clear();
      for (std::string_view rest = value; !rest.empty();) {
        std::size_t comma = rest.find(',');
        std::string word = Trimmed(rest.substr(0, comma));
        // Without a further comma the whole rest is dropped, which ends the loop; npos + 1 would
        // wrap to 0 and remove nothing.
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        auto call = CleanCallsign(word);
        if (!call) {
          Complain(name, where + ": never takes callsigns, with commas");
          ok = false;
          break;
        }
        settings.never.push_back(*call);
      }
    } else {
      Complain(name, where + ": unknown key \"" + key + "\"");
      ok = false;
    }
  }
  std::fclose(file);
  // Tested after the loop, so defaults that the file left alone are held to the same rules as its
  // values, and a line such as "log =" is refused.
  if (settings.program.empty() || settings.workdir.empty() || settings.log.empty()) {
    Complain(name, path + ": kelpod, workdir and log must not be empty");
    ok = false;
  } else if (settings.program[0] != '/') {
    // kelpod runs in the working directory: a relative path would be
    // looked for there, which is never what the sysop meant.
    Complain(name, path + ": kelpod must be an absolute path");
    ok = false;
  }
  return ok;
}

}  // namespace

FbbSettings DefaultSettings(const std::string& name) {
  FbbSettings settings;
  settings.program = KelpodBesideUs();
  settings.workdir = KELPOD_FBB_DEFAULT_WORKDIR;
  settings.log = name + ".log";
  // a reply by FBB goes out whole: there is no one to page for
  settings.extensions.paging = false;
  return settings;
}

bool ReadFbbSettings(const std::string& name, FbbSettings& settings) {
  const char* chosen = std::getenv("KELPOD_FBB_CONF");
  // A file named by the environment must exist, while the built-in path may be missing and then
  // leaves the defaults standing.
  if (chosen != nullptr && *chosen != '\0') return ReadFile(name, chosen, false, settings);
  return ReadFile(name, KELPOD_FBB_DEFAULT_CONF, true, settings);
}

// The order matters. LeaveRoot runs before the log and lock are opened, so both are opened with
// the rights it leaves. chdir comes before the log because a relative log name is resolved in the
// working directory. `log` starts at -1, so a failure in the first two steps hands the caller no
// descriptor.
bool PrepareRuns(const std::string& name, FbbSettings& settings, RunSettings& run, int& log) {
  log = -1;
  std::string why;
  if (!LeaveRoot(settings.user, settings.workdir, why)) {
    Complain(name, why);
    return false;
  }
  if (chdir(settings.workdir.c_str()) != 0) {
    Complain(name, "cannot enter " + settings.workdir + ": " + std::strerror(errno));
    return false;
  }
  log = OpenLogToWrite(settings.log);
  // A log that cannot be opened does not stop the adapter; a lock file that cannot be opened does.
  if (log < 0) {
    Complain(name, "cannot open the log " + settings.log + " in " + settings.workdir + ": " +
                       std::strerror(errno) + "; logging here instead");
    log = STDERR_FILENO;
  }
  run.program = settings.program;
  // The wait and the run each get the full timeout: 20 allows 20 seconds for the lock and then 20
  // for kelpod.
  run.run_limit = std::chrono::seconds(settings.timeout_seconds);
  run.lock_limit = std::chrono::seconds(settings.timeout_seconds);
  run.lock = OpenRunLock(why);
  if (run.lock < 0) {
    Complain(name, why + " in " + settings.workdir);
    return false;
  }
  return true;
}

std::string ImportFile(const FbbSettings& settings) {
  if (!settings.import.empty()) return settings.import;
  std::vector<std::string> imports = FbbConfValues("import");
  // With several import lines the last one counts.
  return imports.empty() ? "/var/ax25/fbb/mail/mail.in" : imports.back();
}

FbbIdentity ReadFbbIdentity() {
  FbbIdentity identity;
  for (const std::string& value : FbbConfValues("callsign")) {
    // "AB1CDE.X.Y" is cut to "AB1CDE"; without a point, find gives npos and substr keeps the whole
    // value.
    std::string call = value.substr(0, value.find('.'));
    // A value that CleanCallsign refuses is passed over, so the last acceptable callsign line
    // wins, whereas each acceptable server name is kept.
    if (auto clean = CleanCallsign(call)) identity.callsign = *clean;
  }
  for (const std::string& value : FbbConfValues("server")) {
    std::string name = value.substr(0, value.find_first_of(" \t"));
    if (auto clean = CleanCallsign(name)) identity.servers.push_back(*clean);
  }
  return identity;
}

void Complain(const std::string& name, const std::string& message) {
  WriteAll(STDERR_FILENO, name + ": " + message + "\n");
}

}  // namespace kelpod
