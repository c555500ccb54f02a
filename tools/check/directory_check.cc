// The check of a whole working directory: what kelpod writes there (the
// replies, ERROR.LOG), KELPOD.CFG, the data directory it names and each
// file in it, one named check each, for the account the BBS runs kelpod as.

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "access.h"
#include "checker.h"
#include "host/names.h"
#include "kelpod_view.h"

namespace kelpod::check {

namespace {

// Every run lists the working directory once; past this many files that
// begins to show.
constexpr std::size_t kManyFiles = 1000;

// The text has to be longer than the ending, so a file named just ".OUT" doesn't count.
// CheckOldReply relies on this: after it cuts off the four characters, at least one is left as the
// call.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Meant for entries already known not to be regular files: whatever is not a directory, a device
// or a pipe for instance, gets the second wording. Callers put it into a longer sentence.
std::string Kind(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? "a directory" : "no regular file";
}

// Names are handed to stat and to the view relative to the process's working directory, so an
// object is of use only after CheckWorkingDirectory has changed to the directory under check. The
// methods share the findings, the account and the view; what one step learns for another, such as
// the configuration or the lines of a file, travels through Run as arguments.
class DirectoryCheck {
 public:
  DirectoryCheck(Findings& findings, Account who) : findings_(findings), who_(std::move(who)) {}

  void Run(DirectoryReport& report);

 private:
  // The working directory and what kelpod writes there.
  void CheckRepliesCreatable(const struct stat& here);
  void CheckLog(const std::string& name);
  void CheckOldReply(const std::string& name, const struct stat& here);
  void CheckPrivate(const struct stat& here, const std::vector<std::string>& written);
  void CheckFileCount(std::size_t files);
  // KELPOD.CFG and the names it gives.
  bool CheckConfiguration(Configuration& config);
  // Returns nothing when the later checks would have no directory to look into. A directory that
  // is there but closed to the account is reported and still returned.
  std::optional<struct stat> CheckDataDirectory(const Configuration& config);
  bool CheckDirectoryPart(const std::string& part, std::size_t line);
  bool CheckRulesName(const Configuration& config);
  // The files of the data directory.
  void CheckRules(const std::string& name, bool listed, DirectoryReport& report, ReadFile& text);
  // `text` is the rules as kelpod read them, or nothing when it cannot.
  void CheckSectionListFile(const std::string& name, const std::string& rules_name, const ReadFile* text,
                            std::vector<std::string>& lines);
  void CheckHelpFile(const std::string& name);
  void CheckTrailer(const std::string& name, const std::string& shown_dir, const struct stat& dir_stat,
                    std::vector<std::string>& lines);
  void CheckDates(const std::string& trailer_name, const std::vector<std::string>& list,
                  const std::vector<std::string>& trailer);

  // Reads a file as kelpod does and checks its bytes, who may read it, and
  // that kelpod reads it through; `fails` says which requests fail when
  // it does not.
  ReadFile ReadChecked(const std::string& name, const std::string& fails);
  // What stands under a name that the existence test does not find: a
  // directory or another entry that is no regular file.
  std::optional<struct stat> NotAFile(const std::string& name);
  // The host path of a name as kelpod would open it, when it is there.
  std::optional<std::string> OnDisk(const std::string& name);
  void NeedRead(const std::string& name);

  // Held by reference and owned by the caller, who must keep it alive as long as this object.
  Findings& findings_;
  // The account kelpod runs as, which may differ from the one running this check. Permissions are
  // therefore judged from stat results against this account; a trial open would only tell what the
  // checking user may do.
  Account who_;
  KelpodView view_;
};

// The name rules split the name into a base and its parts, and FindOnDisk looks for those parts on
// the host. A name the rules refuse has no host path, so it gives nothing, just like a name that
// is not there.
std::optional<std::string> DirectoryCheck::OnDisk(const std::string& name) {
  NameRules rules = view_.Rules(name);
  if (rules.failure) return std::nullopt;
  return FindOnDisk(rules.base, rules.parts);
}

// An empty result covers three cases: no such entry, an entry stat cannot follow, and a regular
// file. Callers ask only after FindFile has not given the name they expect, and then word an empty
// result as missing. stat follows links, so a link to a directory counts as a directory.
std::optional<struct stat> DirectoryCheck::NotAFile(const std::string& name) {
  auto path = OnDisk(name);
  struct stat st;
  if (!path || stat(path->c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return st;
}

// Stays silent when the name is not on disk or cannot be examined; the methods that look for the
// file report its absence themselves.
void DirectoryCheck::NeedRead(const std::string& name) {
  auto path = OnDisk(name);
  struct stat st;
  if (path && stat(path->c_str(), &st) == 0 && !MayRead(st, who_)) {
    findings_.Fault(Code::kUnreadable, name, 0,
                    who_.name + " may not read it, and kelpod runs as " + who_.name + "; chmod a+r " + name);
  }
}

// The three checks are independent, so one file can collect findings about its bytes, its
// permissions and the read itself. The bytes are checked even after a failed read. Callers must
// look at `failure` in the result before they draw conclusions from its lines.
ReadFile DirectoryCheck::ReadChecked(const std::string& name, const std::string& fails) {
  ReadFile file = view_.Read(name);
  CheckBytes(name, file.bytes, findings_);
  NeedRead(name);
  if (file.failure) {
    // Failure 5 gets the extra explanation and the advice to split the line; other failures are
    // reported with their text alone.
    bool long_line = *file.failure == 5;
    findings_.Fault(Code::kReadFails, name, file.failed_line,
                    "kelpod fails here with \"" + FailureText(*file.failure) + "\"" +
                        (long_line ? " (a line of more than 32,767 bytes)" : std::string()) + ", and so does " +
                        fails + (long_line ? "; split the line" : std::string()));
  }
  return file;
}

// Creating an entry in a directory takes both write and search permission on it, so lacking either
// one is enough for the fault.
void DirectoryCheck::CheckRepliesCreatable(const struct stat& here) {
  if (!MayWrite(here, who_) || !MaySearch(here, who_)) {
    findings_.Fault(Code::kRepliesNotCreatable, ".", 0,
                    who_.name + " may not create files in the working directory: no reply "
                                "file can be written; chown " + who_.name + " on it");
  }
}

// Each test returns on a hit, so the log gets at most one fault here, and the order matters. The
// link test comes first because the stat below follows links and would judge the target instead of
// the link.
void DirectoryCheck::CheckLog(const std::string& name) {
  if (auto owner = ForeignLink(name, who_)) {
    findings_.Fault(Code::kLogNotWritable, name, 0,
                    "a link of " + UserName(*owner) + "'s, which kelpod, run as " + who_.name +
                        ", never writes through: a failure cannot be logged, and the run ends with exit "
                        "status 255; put a file of " + who_.name + "'s in its place");
    return;
  }
  struct stat st;
  // The name comes from the directory listing, so an entry exists; when stat fails on it, it is
  // taken for a link whose target is gone.
  if (stat(name.c_str(), &st) != 0) {
    findings_.Fault(Code::kLogNotAFile, name, 0,
                    "a link to nothing: a failure cannot be logged, and the run ends with exit "
                    "status 255; remove it");
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    findings_.Fault(Code::kLogNotAFile, name, 0,
                    Kind(st) + ", not a file: a failure cannot be logged, and the run ends with exit "
                               "status 255; remove it, and kelpod creates the log at its first failure");
    return;
  }
  // The owner-write bit chooses the explanation and the remedy. A log of mode 0644 owned by root,
  // with kelpod run as an ordinary user, has the bit set, so the advice is chown; a log of mode
  // 0444 has it clear, so the advice is chmod u+w.
  if (!MayWrite(st, who_)) {
    findings_.Fault(Code::kLogNotWritable, name, 0,
                    (OwnerMayWrite(st) ? who_.name + " may not write it (left by another "
                                                     "user, perhaps root after a test)"
                                       : std::string("read-only (its owner-write bit is clear)")) +
                        ": a failure cannot be logged, and the run ends with exit status 255; " +
                        (OwnerMayWrite(st) ? "chown " + who_.name + " " + name : "chmod u+w " + name));
  }
}

// `name` must end in ".OUT" in some mix of cases, as Run makes sure. The call is what stands
// before it, in capitals: "n0call.out" has 10 characters, the first 6 are kept, and the message
// speaks of "N0CALL".
void DirectoryCheck::CheckOldReply(const std::string& name, const struct stat& here) {
  std::string upper = Upper(name);
  std::string call = upper.substr(0, upper.size() - 4);
  struct stat st;
  const bool there = stat(name.c_str(), &st) == 0;
  // `there` is tested first because `st` holds nothing meaningful after a failed stat. The same
  // flag then picks the wording between a wrong kind of entry and a dangling link.
  if (!there || !S_ISREG(st.st_mode)) {
    findings_.Fault(Code::kReplyNotRemovable, name, 0,
                    (there ? Kind(st) : std::string("a link to nothing")) +
                        " where kelpod writes the replies to " + call + ", so every request from " + call +
                        " fails with \"Path/File access error\"; remove it");
    return;
  }
  // On POSIX systems the right to delete a file comes from its directory, and in a sticky
  // directory also from who owns the file, which is why both `here` and the file's owner are
  // passed. The file's own owner-write bit is a further condition: either test failing makes the
  // reply one that kelpod cannot remove.
  if (!OwnerMayWrite(st) || !MayRemoveFrom(here, st.st_uid, who_)) {
    findings_.Fault(Code::kReplyNotRemovable, name, 0,
                    "kelpod cannot remove this old reply, so every request from " + call +
                        " fails before it is answered; remove it");
  }
}

// These are warnings, not faults, since kelpod itself can still work. The directory and the files
// are judged separately: tight file modes do not help if others may replace the entries in the
// directory. `written` must already hold the complete list that Run gathers.
void DirectoryCheck::CheckPrivate(const struct stat& here, const std::vector<std::string>& written) {
  if (auto others = OthersMayWrite(here, who_)) {
    findings_.Warn(Code::kOthersMayWrite, ".", 0,
                   *others + " may write the working directory besides " + who_.name +
                       ": they may put files where kelpod writes its replies and the adapters "
                       "keep their lock; keep it to " + who_.name + " (chmod go-w .)");
  }
  for (const std::string& name : written) {
    struct stat st;
    // lstat looks at the entry itself, so symbolic links are not regular files here and are passed
    // over. The mode of a link's target is not judged in this loop.
    if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (auto others = OthersMayWrite(st, who_)) {
      findings_.Warn(Code::kOthersMayWrite, name, 0,
                     *others + " may write it besides " + who_.name + "; chmod go-w " + name);
    }
  }
}

// The limit itself still passes: 1,000 files give no warning, 1,001 do. The count takes in the
// entries of the listing, not just those kelpod writes.
void DirectoryCheck::CheckFileCount(std::size_t files) {
  if (files > kManyFiles) {
    findings_.Warn(Code::kManyFiles, ".", 0,
                   Thousands(files) + " files in the working directory, over " + Thousands(kManyFiles) +
                       ": every run lists it once to find its names, and each file makes every "
                       "request slower; remove old replies and what kelpod does not need");
  }
}

// True means that `config` holds both values and the later steps may use it; on false, Run stops,
// since without them there is no data directory to look for.
bool DirectoryCheck::CheckConfiguration(Configuration& config) {
  if (view_.FindFile("KELPOD.CFG").empty()) {
    auto other = NotAFile("KELPOD.CFG");
    findings_.Fault(other ? Code::kNotAFile : Code::kConfigurationMissing, "KELPOD.CFG", 0,
                    (other ? Kind(*other) + ", not a file" : std::string("missing")) +
                        ": every run shows \"*** Kelpod ERROR *** Can't find setup file\" "
                        "and answers nothing; " + (other ? "remove it and " : "") +
                        "write it with printf 'P97/\\r\\nPART97.TXT\\r\\n' > KELPOD.CFG");
    return false;
  }
  // The file is read twice for different ends: this plain read supplies the raw bytes and the line
  // where reading failed, while ReadConfiguration below supplies the two values and the failure
  // kelpod would meet.
  ReadFile file = view_.Read("KELPOD.CFG");
  CheckBytes("KELPOD.CFG", file.bytes, findings_);
  NeedRead("KELPOD.CFG");
  config = view_.ReadConfiguration();
  // This has to come before the general failure test, which would otherwise call a file with too
  // few values unreadable and give the wrong remedy.
  if (config.failure == 62) {
    findings_.Fault(Code::kConfigurationOneValue, "KELPOD.CFG", 0,
                    "kelpod reads only one value or none from it, so every run fails with "
                    "\"Input past end of file\" and answers nothing; it needs two lines ended "
                    "by CR LF: the data directory (P97/) and the rules file (PART97.TXT)");
    return false;
  }
  // A line number is known only when the plain read failed too; otherwise the finding carries 0,
  // as findings about a whole file do.
  if (config.failure) {
    findings_.Fault(Code::kConfigurationUnreadable, "KELPOD.CFG", file.failure ? file.failed_line : 0,
                    "kelpod cannot read it (\"" + FailureText(*config.failure) +
                        "\"), so every run fails before it answers; make it a readable file of "
                        "two lines");
    return false;
  }
  return true;
}

// True when kelpod would read the part exactly as it is written. Otherwise it reports one of two
// faults: the rules refuse the part, or they turn it into another name and so lead to a different
// directory.
bool DirectoryCheck::CheckDirectoryPart(const std::string& part, std::size_t line) {
  // Empty parts come from a leading, doubled or final separator, and "C:" is a drive. Like "." and
  // "..", they are no directory names to hold against the rules.
  if (part.empty() || part == "." || part == ".." || (part.size() == 2 && part[1] == ':')) return true;
  NameRules rules = view_.Rules(part);
  // One final dot is dropped before the comparison, so "DATA." is compared as "DATA" and is not
  // reported merely for its empty extension.
  std::string as_written = part.back() == '.' ? part.substr(0, part.size() - 1) : part;
  if (!rules.failure && rules.name_part == as_written) return true;
  findings_.Fault(Code::kDirectoryPartName, "KELPOD.CFG", line,
                  "the data directory's part " + Quoted(part) +
                      (rules.failure ? " breaks kelpod's name rules, so every look-up and help request "
                                       "fails with \"" + FailureText(*rules.failure) + "\""
                                     : " is read by kelpod as " + Quoted(rules.name_part) +
                                           ", another directory: look-ups answer \"Sorry, the Part 97 "
                                           "Database has not been supplied by the sysop\" and help "
                                           "requests fail with \"Path not found\"") +
                      "; rename the directory to at most 8 characters, a dot and 3, without "
                      "+ , ; < = > [ ] | or \"");
  return false;
}

// The tests run from the text of the line to the disk: separator, each part, the whole path,
// existence, permissions. Each stage can count on the ones before it, so the user sees the first
// cause and not its consequences.
std::optional<struct stat> DirectoryCheck::CheckDataDirectory(const Configuration& config) {
  const std::string& dir = config.directory;
  const std::size_t line = config.directory_line;
  // An empty directory passes, as it means the working directory. Without the separator the names
  // simply run together: "P97" and "PART97.TXT" become "P97PART97.TXT".
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
    findings_.Fault(Code::kDirectoryWithoutSeparator, "KELPOD.CFG", line,
                    "the data directory " + Quoted(dir) +
                        " does not end with \"/\": kelpod puts it straight in front of each "
                        "file name (" + dir + config.file_name + "); write " + Quoted(dir + "/"));
    return std::nullopt;
  }
  bool parts_fine = true;
  std::string part;
  // The added "/" makes the loop hand over the last part as well. For "P97/" the loop sees
  // "P97//", which gives "P97" and then an empty part that CheckDirectoryPart accepts.
  for (char c : dir + "/") {
    if (c == '/' || c == '\\') {
      // The call stands to the left of && so that it runs for each part. The other way round, the
      // first bad part would keep later ones from being reported.
      parts_fine = CheckDirectoryPart(part, line) && parts_fine;
      part.clear();
    } else {
      part += c;
    }
  }
  if (!parts_fine) return std::nullopt;
  // The rules judge full file names, so a file name is appended to test the path as a whole: parts
  // that are fine one by one can still fail together. Whether that file exists plays no role here.
  NameRules rules = view_.Rules(dir + "KELPOD.TRL");
  if (rules.failure) {
    findings_.Fault(Code::kDirectoryName, "KELPOD.CFG", line,
                    "the data directory " + Quoted(dir) + " breaks kelpod's name rules, so every look-up "
                        "and help request fails with \"" + FailureText(*rules.failure) + "\"; use a shorter path");
    return std::nullopt;
  }
  // Drops the last part, the file name added above, so that the search below is for the directory
  // alone. This counts on `parts` holding at least that name once the rules have accepted it.
  std::vector<std::string> parts(rules.parts.begin(), rules.parts.end() - 1);
  auto path = FindOnDisk(rules.base, parts);
  struct stat st;
  if (!path || stat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    findings_.Fault(Code::kDirectoryMissing, "KELPOD.CFG", line,
                    "the data directory " + Quoted(dir.empty() ? "." : dir) +
                        " is not there: look-ups answer \"Sorry, the Part 97 Database has not "
                        "been supplied by the sysop\" and help requests fail with \"Path not "
                        "found\"; create it or correct the line");
    return std::nullopt;
  }
  // Both rights are needed: search to reach a file by its name, read to list the names. The
  // directory's stat is returned all the same, so its files are still checked.
  if (!MaySearch(st, who_) || !MayRead(st, who_)) {
    const std::string shown = dir.empty() ? "." : dir;
    findings_.Fault(Code::kDirectoryClosed, shown, 0,
                    who_.name + " may not read or search the data directory, so kelpod finds "
                                "none of its files; chmod a+rx " + shown);
  }
  return st;
}

// True means the rules file was found under exactly the configured name, and only then does Run
// read it. The tests go from the spelling of the name to the disk, and the first one that fails is
// the only one reported.
bool DirectoryCheck::CheckRulesName(const Configuration& config) {
  const std::string& name = config.file_name;
  const std::string rules_name = config.directory + name;
  const std::size_t line = config.file_name_line;
  NameRules rules = view_.Rules(rules_name);
  // Tested before the result of the rules, since a name such as "P97/PART97.TXT" might pass them
  // as a path; its real trouble is that the directory belongs on the other line.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    findings_.Fault(Code::kRulesNameWithDirectory, "KELPOD.CFG", line,
                    "the rules file's name " + Quoted(name) +
                        " holds a directory: kelpod never finds it so; put the directory on "
                        "the line before");
    return false;
  }
  if (rules.failure) {
    findings_.Fault(Code::kRulesName, "KELPOD.CFG", line,
                    "the rules file's name " + Quoted(name) + " breaks kelpod's name rules, so every look-up "
                        "fails with \"" + FailureText(*rules.failure) +
                        "\"; use a name of at most 8 characters, a dot and 3");
    return false;
  }
  if (rules.has_wildcard || rules.name_part != name) {
    findings_.Fault(Code::kRulesName, "KELPOD.CFG", line,
                    "the rules file's name " + Quoted(name) +
                        (rules.has_wildcard ? std::string(" holds a wildcard")
                                            : " is read by kelpod as " + Quoted(rules.name_part)) +
                        ", so it is never found and every look-up answers \"Sorry, the Part "
                        "97 Database has not been supplied by the sysop\"; use a name of at "
                        "most 8 characters, a dot and 3");
    return false;
  }
  // The name found must equal the configured one character for character; finding nothing and
  // finding a different spelling both count as missing. NotAFile then tells whether something else
  // occupies the name.
  if (view_.FindFile(rules_name) != name) {
    auto other = NotAFile(rules_name);
    findings_.Fault(Code::kRulesMissing, rules_name, 0,
                    (other ? Kind(*other) + ", not a file" : std::string("not there")) + " (KELPOD.CFG:" +
                        std::to_string(line) +
                        " names it): every look-up answers \"Sorry, the Part 97 Database has "
                        "not been supplied by the sysop\"; put the rules there "
                        "(kelpod-import writes them)");
    return false;
  }
  return true;
}

// `text` is filled even when the read fails, so that CheckSectionListFile can see the failure.
// `report.facts` stays unset in that case, and the summary has nothing to show for the text.
void DirectoryCheck::CheckRules(const std::string& name, bool listed, DirectoryReport& report, ReadFile& text) {
  text = ReadChecked(name, "every look-up that reads this far");
  // What kelpod cannot read, it never answers from: the rest would only
  // restate that.
  if (!text.failure) report.facts = CheckRegulationText(name, text.lines, listed, findings_);
}

// `lines` is handed back whatever happens, for the comparison of dates later. The list is compared
// with the text only if both were read through; half a file would make sections look missing that
// are merely unread.
void DirectoryCheck::CheckSectionListFile(const std::string& name, const std::string& rules_name,
                                          const ReadFile* text, std::vector<std::string>& lines) {
  ReadFile list = ReadChecked(name, "every \"S\"");
  lines = list.lines;
  if (!list.failure && text != nullptr && !text->failure) {
    CheckSectionList(name, list.lines, rules_name, text->lines, findings_);
  }
}

// A missing help text is only a warning, because look-ups do not need it. When the file is there,
// the checks made while reading it are all it gets, and its content is not kept.
void DirectoryCheck::CheckHelpFile(const std::string& name) {
  if (view_.FindFile(name) == "KELPOD.REP") {
    ReadChecked(name, "every help request");
    return;
  }
  auto other = NotAFile(name);
  findings_.Warn(Code::kHelpMissing, name, 0,
                 (other ? Kind(*other) + ", not a file, so kelpod passes over it" : std::string("missing")) +
                     ": \"97 ?\" answers \"The information file has not been provided by "
                     "the sysop at this time\"; the sample's KELPOD.REP is a help text to adapt");
}

// The trailer must be both readable and writable, as replies read it and help requests append to
// it. `lines` receives its text for CheckDates and stays empty when there is no such file.
void DirectoryCheck::CheckTrailer(const std::string& name, const std::string& shown_dir,
                                  const struct stat& dir_stat, std::vector<std::string>& lines) {
  if (view_.FindFile(name) == "KELPOD.TRL") {
    lines = ReadChecked(name, "every look-up and help request").lines;
    auto path = OnDisk(name);
    struct stat st;
    std::optional<uid_t> owner = path ? ForeignLink(*path, who_) : std::nullopt;
    // As with the log, a foreign link is dealt with before the permissions, because stat would
    // follow it and report on the target.
    if (owner) {
      findings_.Fault(Code::kTrailerNotWritable, name, 0,
                      "a link of " + UserName(*owner) + "'s, which kelpod, run as " + who_.name +
                          ", never writes through: every help request appends to the trailer and fails "
                          "with \"Path/File access error\"; put a file of " + who_.name + "'s in its place");
    } else if (path && stat(path->c_str(), &st) == 0 && !MayWrite(st, who_)) {
      findings_.Fault(Code::kTrailerNotWritable, name, 0,
                      (OwnerMayWrite(st) ? who_.name + " may not write it"
                                         : std::string("read-only (its owner-write bit is clear)")) +
                          ": every help request appends to it and fails with \"Path/File "
                          "access error\"; " +
                          (OwnerMayWrite(st) ? "chown " + who_.name + " " + name : "chmod u+w " + name));
    }
    return;
  }
  if (auto other = NotAFile(name)) {
    findings_.Fault(Code::kNotAFile, name, 0,
                    Kind(*other) + ", not a file: look-ups pass over it, but every help request "
                                   "appends to the trailer and fails with \"Path/File access error\"; "
                                   "remove it, or put the trailer there");
    return;
  }
  findings_.Warn(Code::kTrailerMissing, name, 0,
                 "missing: look-up replies end without a trailer, and the first help "
                 "request creates it empty; say there what text users get and its date");
  // Comes on top of the warning above: with no trailer there, the first help request has to create
  // it, which takes write permission on the directory. Missing search permission has already been
  // reported by CheckDataDirectory.
  if (!MayWrite(dir_stat, who_)) {
    findings_.Fault(Code::kTrailerNotCreatable, shown_dir, 0,
                    who_.name + " may not create KELPOD.TRL here, so every help request "
                                "fails with \"Path/File access error\"; create the trailer");
  }
}

// Warns only when both files give a date and the two differ, for example a list as of 2026-11-05
// beside a trailer as of 2026-01-02. A file that is absent or names no date leaves nothing to
// compare.
void DirectoryCheck::CheckDates(const std::string& trailer_name, const std::vector<std::string>& list,
                                const std::vector<std::string>& trailer) {
  auto list_date = TextDate(list), trailer_date = TextDate(trailer);
  if (list_date && trailer_date && *list_date != *trailer_date) {
    findings_.Warn(Code::kDatesDiffer, trailer_name, 0,
                   "gives its text as of " + *trailer_date + ", the section list as of " + *list_date +
                       "; give both the date of the text");
  }
}

// `checked` says that the check took place, not that it found nothing. The working directory comes
// first because it needs no configuration; everything after that depends on KELPOD.CFG and on the
// data directory it names, so either one failing ends the run early.
void DirectoryCheck::Run(DirectoryReport& report) {
  report.checked = true;
  struct stat here;
  if (stat(".", &here) == 0) {
    CheckRepliesCreatable(here);
    std::vector<std::string> written;
    std::size_t files = 0;
    // Of several spellings of the log, kelpod writes one.
    const std::string log = EntryMeant(".", "ERROR.LOG").value_or("");
    // Names fall into three groups that kelpod or its adapters write: the log, old replies and the
    // lock file. Any other entry leaves the callback early and is merely counted. A second
    // spelling of the log skips CheckLog but is still listed in `written`.
    EachEntry(".", [&](std::string_view entry) {
      std::string name(entry), upper = Upper(name);
      ++files;
      if (upper == "ERROR.LOG") {
        if (name == log) CheckLog(name);
      } else if (EndsWith(upper, ".OUT")) {
        CheckOldReply(name, here);
      } else if (upper != ".KELPOD.LOCK") {
        return;
      }
      written.push_back(name);
    });
    // Has to wait until the listing is finished, when `written` is complete.
    CheckPrivate(here, written);
    CheckFileCount(files);
  }
  Configuration config;
  if (!CheckConfiguration(config)) return;
  auto dir_stat = CheckDataDirectory(config);
  if (!dir_stat) return;
  const std::string& dir = config.directory;
  const std::string shown_dir = dir.empty() ? "." : dir;
  const std::string rules_name = dir + config.file_name;
  const std::string list_name = dir + "KELPOD.SEC";
  // Found out before the text is checked, because a section list takes over the answer to "S", and
  // CheckRules passes that on for judging the text.
  bool listed = view_.FindFile(list_name) == "KELPOD.SEC";
  ReadFile text;
  bool have_text = CheckRulesName(config);
  if (have_text) CheckRules(rules_name, listed, report, text);
  std::vector<std::string> list, trailer;
  if (listed) {
    // The list is read and checked for its own faults even without a usable rules file; the null
    // pointer just leaves out the comparison with the text.
    CheckSectionListFile(list_name, rules_name, have_text ? &text : nullptr, list);
  } else if (auto other = NotAFile(list_name)) {
    findings_.Warn(Code::kNotAFile, list_name, 0,
                   Kind(*other) + ", not a file: kelpod passes over it, and \"S\" lists the "
                                  "headings of the text; remove it");
  }
  CheckHelpFile(dir + "KELPOD.REP");
  CheckTrailer(dir + "KELPOD.TRL", shown_dir, *dir_stat, trailer);
  // Must come last, as `list` and `trailer` are filled by the steps above. Either may still be
  // empty, which CheckDates accepts.
  CheckDates(dir + "KELPOD.TRL", list, trailer);
}

}  // namespace

// The three early returns leave `checked` false, give the reason in `why` and add no findings. The
// former working directory is not restored, so a relative `dir` in a second call starts from the
// directory of the first.
DirectoryReport CheckWorkingDirectory(const std::string& dir, const std::string& user, Findings& findings) {
  DirectoryReport report;
  std::optional<Account> who = user.empty() ? CurrentAccount() : FindAccount(user);
  if (!who) {
    report.why = "no user " + user + " on this machine";
    return report;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    report.why = dir + " is not a directory";
    return report;
  }
  // Must succeed before Run, which works on "." and on relative names. It needs search permission
  // for the user running this check, whichever account is being checked.
  if (chdir(dir.c_str()) != 0) {
    report.why = "cannot enter " + dir;
    return report;
  }
  DirectoryCheck check(findings, *who);
  check.Run(report);
  return report;
}

}  // namespace kelpod::check
