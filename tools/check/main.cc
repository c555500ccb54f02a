// kelpod-check: reads a working directory as kelpod will and reports each
// fault before a user meets it.

#include <cstdio>
#include <cstring>
#include <string>

#include "checker.h"
#include "host/process.h"

namespace {

constexpr const char* kUsage =
    "usage: kelpod-check [DIR] [--user NAME]\n"
    "Checks the kelpod working directory DIR (default: the current one) for the\n"
    "user the BBS runs kelpod as (default: the user running this). Exit status:\n"
    "0 no faults, 1 faults, 2 when it cannot check.\n";

std::string Plural(std::size_t n, const char* word) {
  // Adds a plain "s" for any count but one, so 0 gives "0 sections"; main words "appendixes"
  // itself.
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// Reads the arguments, has CheckWorkingDirectory fill the findings, then prints them in the order
// they were added and a summary line last.
int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  std::string dir = ".", user;
  bool have_dir = false;
  for (int i = 1; i < argc; ++i) {
    // A "--user" with no argument after it fails this test and falls through to the unknown
    // options: usage on stderr, status 2.
    if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      user = argv[++i];
    } else if (std::strncmp(argv[i], "--user=", 7) == 0) {
      // 7 is the length of "--user=".
      user = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argv[i][0] == '-' || have_dir) {
      // Reached by an option not known above and by a second directory.
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      dir = argv[i];
      have_dir = true;
    }
  }
  kelpod::check::Findings findings;
  kelpod::check::DirectoryReport report =
      kelpod::check::CheckWorkingDirectory(dir, user, findings);
  if (!report.checked) {
    // Goes to stderr and leaves stdout empty, so findings and summary appear there only after a
    // check that ran.
    std::fprintf(stderr, "kelpod-check: %s\n", report.why.c_str());
    return 2;
  }
  for (const auto& finding : findings.all()) {
    std::printf("%s\n", kelpod::check::Format(finding).c_str());
  }
  std::string summary = "kelpod-check: ";
  summary += dir;
  summary += ": ";
  summary += findings.faults() > 0 ? Plural(findings.faults(), "fault") : "no faults";
  if (findings.warnings() > 0) {
    summary += ", ";
    summary += Plural(findings.warnings(), "warning");
  }
  // Without facts the summary ends after the counts of faults and warnings.
  if (report.facts) {
    const auto& f = *report.facts;
    summary += " (";
    summary += Plural(f.sections, "section");
    summary += ", ";
    summary += Plural(f.subparts, "subpart");
    summary += ", ";
    summary += std::to_string(f.appendixes);
    summary += f.appendixes == 1 ? " appendix" : " appendixes";
    // Empty when no section or appendix entry was measured; there is then no largest answer to
    // name.
    if (!f.largest_entry.empty()) {
      summary += "; the largest answer, ";
      summary += f.largest_entry;
      summary += ", has ";
      summary += std::to_string(f.largest_answer);
      summary += " of 32767 bytes";
    }
    summary += ")";
  }
  std::printf("%s\n", summary.c_str());
  // Warnings alone leave the status at 0.
  return findings.faults() > 0 ? 1 : 0;
}
