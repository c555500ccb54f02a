// kelpod-check's promise, tried on many working directories: whenever it
// finds no fault, kelpod answers every request the directory offers without
// a failure. Each directory is the sample, changed in one to three ways
// (the faults sysops have met, and random ones: bytes changed, lines cut,
// files removed or made directories or read-only, line ends changed); then
// kelpod-check runs, and when it says 0, kelpod answers "?", "H", "I", "S",
// "A", every appendix that "A" lists and every section that "S" lists.
//
// A failure is any end but the answer: an exit status other than 0, a line
// on the console, a record in ERROR.LOG, no reply, a reply without the
// identification line last, "not supplied", "Sorry can't find" for what the
// lists offer, an answer that holds the heading of another entry, or that
// stops where its entry goes on, or a copy of a sysop's file that is not the
// file.
//
// The directories come from one seed, printed with the counts; set
// KELPOD_PROPERTY_SEED (and KELPOD_PROPERTY_DIRECTORIES) to try others or
// to repeat one; KELPOD_PROPERTY_VERBOSE shows every directory's verdict.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kelpod {
namespace {

const std::string kSample = std::string(KELPOD_SOURCE_DIR) + "/sample";
const std::string kData = KELPOD_TOOLS_DATA;
const std::string kBanner = "Kelpod V2.13A, Real time server by the Kelpod project";
const std::string kText = "P97/PART97.TXT";

// The file's lines split at CR LF, and put back.
std::vector<std::string> Split(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}
std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string WithoutBlanks(const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t\f\v");
  return start == std::string::npos ? std::string() : line.substr(start);
}

// A heading's words: runs of spaces count as one, as the look-up passes
// over them.
std::string Words(const std::string& line) {
  std::string words;
  for (char c : WithoutBlanks(line)) {
    if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

bool BeginsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

const std::vector<std::string> kFiles = {"KELPOD.CFG", kText, "P97/KELPOD.SEC", "P97/KELPOD.REP",
                                         "P97/KELPOD.TRL"};
// Every name a change may touch: the sample's files, the log, a reply.
const std::vector<std::string> kNames = {"KELPOD.CFG",     kText,       "P97/KELPOD.SEC",
                                         "P97/KELPOD.REP", "P97/KELPOD.TRL", "ERROR.LOG",
                                         "N0CALL.OUT",     "P97"};

using Rng = std::mt19937_64;

std::size_t Pick(Rng& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

// One working directory being changed: the files as bytes until they are
// written, and what is done to the names afterwards.
struct Directory {
  ScratchTree tree;
  std::vector<std::string> changes;  // what was done, for the report
  // The user kelpod runs as, when the test runs as root and the tree is
  // that user's, or -1; and the names left to root in that tree.
  long user = -1;
  std::vector<std::string> left_to_root;
  // Links given to a user who is neither (where the test may give them).
  std::vector<std::string> foreign_links;

  // A file's bytes, its name's parts looked up as kelpod looks them up:
  // an exact match first, else the least spelling in byte order.
  std::optional<std::string> Get(const std::string& name) const {
    std::string found;
    std::size_t at = 0;
    while (at <= name.size()) {
      std::size_t slash = std::min(name.find('/', at), name.size());
      std::string part = Upper(name.substr(at, slash - at)), best;
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(tree.At(found), ignored)) {
        std::string spelling = entry.path().filename();
        if (spelling == part) {
          best = spelling;
          break;
        }
        if (Upper(spelling) == part && (best.empty() || spelling < best)) best = spelling;
      }
      if (best.empty()) return std::nullopt;
      found += (found.empty() ? "" : "/") + best;
      at = slash + 1;
    }
    return tree.Get(found);
  }
  void Put(const std::string& name, const std::string& bytes) const {
    struct stat st;
    if (lstat(tree.At(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    tree.Put(name, bytes);
  }
  // A random one of the sample's files that is still a file.
  std::optional<std::string> SomeFile(Rng& rng) const {
    std::vector<std::string> there;
    for (const std::string& name : kFiles) {
      if (Get(name)) there.push_back(name);
    }
    if (there.empty()) return std::nullopt;
    return there[Pick(rng, there.size())];
  }
  void RemoveName(const std::string& name) const {
    std::error_code ignored;
    std::filesystem::remove_all(tree.At(name), ignored);
  }
  // Whatever was made read-only can be removed again.
  ~Directory() {
    std::error_code ignored;
    std::filesystem::permissions(tree.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path(), ignored)) {
      if (!entry.is_symlink()) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
  }
};

// The lines of the text that are headings: sections, subparts, appendixes.
std::vector<std::size_t> HeadingLines(const std::vector<std::string>& lines) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string upper = Upper(WithoutBlanks(lines[i]));
    if (BeginsWith(upper, "97.") || BeginsWith(upper, "SUBPART") || BeginsWith(upper, "APPENDIX")) {
      at.push_back(i);
    }
  }
  return at;
}

struct Change {
  const char* name;
  std::function<void(Directory&, Rng&)> apply;
};

std::string LongLine(Rng& rng) {
  // Around kelpod's limit of 32,767 bytes, on both sides of it.
  return std::string(32760 + Pick(rng, 16), 'x');
}

void ChangeText(Directory& d, const std::function<void(std::vector<std::string>&)>& edit,
                const std::string& name = kText) {
  auto bytes = d.Get(name);
  if (!bytes) return;
  std::vector<std::string> lines = Split(*bytes);
  edit(lines);
  d.Put(name, Join(lines));
}

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      // The faults sysops have met.
      {"a trailer line over 32,767 bytes",
       [](Directory& d, Rng& r) { ChangeText(d, [&](auto& l) { l.push_back(LongLine(r)); }, "P97/KELPOD.TRL"); }},
      {"a help line over 32,767 bytes",
       [](Directory& d, Rng& r) {
         ChangeText(d, [&](auto& l) { l.insert(l.begin() + static_cast<long>(Pick(r, l.size() + 1)), LongLine(r)); },
                    "P97/KELPOD.REP");
       }},
      {"a section list line over 32,767 bytes",
       [](Directory& d, Rng& r) { ChangeText(d, [&](auto& l) { l.push_back(LongLine(r)); }, "P97/KELPOD.SEC"); }},
      {"a rules line over 32,767 bytes",
       [](Directory& d, Rng& r) {
         ChangeText(d, [&](auto& l) { l.insert(l.begin() + static_cast<long>(Pick(r, l.size() + 1)), LongLine(r)); });
       }},
      {"KELPOD.TRL a directory", [](Directory& d, Rng&) { d.RemoveName("P97/KELPOD.TRL"); d.tree.Put("P97/KELPOD.TRL/", ""); }},
      {"ERROR.LOG a directory", [](Directory& d, Rng&) { d.RemoveName("ERROR.LOG"); d.tree.Put("ERROR.LOG/", ""); }},
      {"N0CALL.OUT a directory", [](Directory& d, Rng&) { d.RemoveName("N0CALL.OUT"); d.tree.Put("N0CALL.OUT/", ""); }},
      {"a heading indented by a tab",
       [](Directory& d, Rng& r) {
         ChangeText(d, [&](auto& l) {
           auto at = HeadingLines(l);
           if (!at.empty()) l[at[Pick(r, at.size())]].insert(0, Pick(r, 2) ? "\t" : "  \t");
         });
       }},
      {"a Ctrl-Z",
       [](Directory& d, Rng& r) {
         auto name = d.SomeFile(r);
         if (!name) return;
         std::string bytes = *d.Get(*name);
         bytes.insert(Pick(r, bytes.size() + 1), 1, '\x1a');
         d.Put(*name, bytes);
       }},
      {"an XML file saved as PART97.TXT",
       [](Directory& d, Rng& r) {
         std::string xml = FileBytes(kData + "/fixture-part97.xml"), crlf;
         for (char c : xml) {
           if (c == '\n') crlf += '\r';
           crlf += c;
         }
         d.Put(kText, Pick(r, 2) ? xml : crlf);
       }},
      {"SUB-PART B and no KELPOD.SEC",
       [](Directory& d, Rng& r) {
         ChangeText(d, [&](auto& l) {
           auto at = HeadingLines(l);
           for (std::size_t i : at) {
             if (BeginsWith(l[i], "SUBPART") && Pick(r, 3) == 0) l[i].replace(0, 7, Pick(r, 2) ? "SUB-PART" : "Sub Part");
           }
         });
         d.RemoveName("P97/KELPOD.SEC");
       }},
      {"a rules file name beyond 8.3",
       [](Directory& d, Rng& r) {
         static const char* names[] = {"PART97.TEXT", "PARTNINE7.TXT", "PART-97-RULES.TXT", "RULES.97.TXT"};
         std::string name = names[Pick(r, 4)];
         if (rename(d.tree.At(kText).c_str(), d.tree.At("P97/" + name).c_str()) != 0) return;
         d.Put("KELPOD.CFG", "P97/\r\n" + name + "\r\n");
       }},
      {"two spaces after a heading's number",
       [](Directory& d, Rng& r) {
         ChangeText(d, [&](auto& l) {
           for (std::size_t i : HeadingLines(l)) {
             std::size_t space = l[i].find(' ');
             if (BeginsWith(l[i], "97.") && space != std::string::npos && Pick(r, 4) == 0) {
               l[i] = l[i].substr(0, space) + ' ' + l[i].substr(space);
             }
           }
         });
       }},
      // Random changes.
      {"a byte changed",
       [](Directory& d, Rng& r) {
         auto name = d.SomeFile(r);
         if (!name) return;
         std::string bytes = *d.Get(*name);
         if (bytes.empty()) return;
         static const std::string kTelling = std::string("\r\n\x1a\t .-9701AaSs", 16) + std::string(1, '\0');
         char c = Pick(r, 2) ? kTelling[Pick(r, kTelling.size())] : static_cast<char>(Pick(r, 256));
         bytes[Pick(r, bytes.size())] = c;
         d.Put(*name, bytes);
       }},
      {"lines cut",
       [](Directory& d, Rng& r) {
         auto name = d.SomeFile(r);
         if (!name) return;
         if (Pick(r, 3) == 0) {
           std::string bytes = *d.Get(*name);
           d.Put(*name, bytes.substr(0, Pick(r, bytes.size() + 1)));
           return;
         }
         ChangeText(d, [&](auto& l) {
           if (l.empty()) return;
           std::size_t from = Pick(r, l.size()), n = 1 + Pick(r, 40);
           l.erase(l.begin() + static_cast<long>(from), l.begin() + static_cast<long>(std::min(l.size(), from + n)));
         }, *name);
       }},
      {"a line moved",
       [](Directory& d, Rng& r) {
         auto name = d.SomeFile(r);
         if (!name) return;
         ChangeText(d, [&](auto& l) {
           if (l.size() < 2) return;
           std::string line = l[Pick(r, l.size())];
           l.insert(l.begin() + static_cast<long>(Pick(r, l.size() + 1)), line);
         }, *name);
       }},
      {"a file removed", [](Directory& d, Rng& r) { d.RemoveName(kNames[Pick(r, kNames.size())]); }},
      {"a file made a directory",
       [](Directory& d, Rng& r) {
         std::string name = kNames[Pick(r, kNames.size() - 1)];
         d.RemoveName(name);
         d.tree.Put(name + "/", "");
       }},
      {"a file made read-only",
       [](Directory& d, Rng& r) {
         // The working directory itself too, one time in nine.
         std::size_t pick = Pick(r, kNames.size() + 1);
         std::string name = pick < kNames.size() ? kNames[pick] : ".";
         if (name == "ERROR.LOG" || name == "N0CALL.OUT") d.Put(name, Pick(r, 2) ? "" : "old\r\n");
         chmod(d.tree.At(name).c_str(), name == "P97" || name == "." ? 0555 : 0444);
       }},
      {"line ends changed",
       [](Directory& d, Rng& r) {
         auto name = d.SomeFile(r);
         if (!name) return;
         static const char* ends[] = {"\n", "\r", "\n\r", "\r\r\n", ""};
         std::string end = ends[Pick(r, 5)];
         std::vector<std::string> lines = Split(*d.Get(*name));
         std::string bytes;
         bool all = Pick(r, 2) == 0;
         std::size_t one = lines.empty() ? 0 : Pick(r, lines.size());
         for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (all || i == one ? end : "\r\n");
         d.Put(*name, bytes);
       }},
      {"an old reply", [](Directory& d, Rng&) { d.Put("N0CALL.OUT", "an old reply\r\n"); }},
      {"a link of another user's",
       [](Directory& d, Rng& r) {
         static const char* names[] = {"P97/KELPOD.TRL", "ERROR.LOG", "N0CALL.OUT", "P97/KELPOD.REP", "P97/KELPOD.SEC", "P97/PART97.TXT"};
         std::string name = names[Pick(r, 6)], target = d.tree.At("ELSEWHERE/" + name);
         std::string bytes = d.Get(name).value_or("");
         d.RemoveName(name);
         d.tree.Put("ELSEWHERE/" + name, bytes);
         if (symlink(target.c_str(), d.tree.At(name).c_str()) == 0) d.foreign_links.push_back(name);
       }},
      {"a file left by root",
       [](Directory& d, Rng& r) {
         std::size_t pick = Pick(r, kNames.size() + 1);
         d.left_to_root.push_back(pick < kNames.size() ? kNames[pick] : ".");
       }},
      {"a name in another case",
       [](Directory& d, Rng& r) {
         std::string name = kNames[Pick(r, kNames.size())];
         std::string lower = name;
         for (char& c : lower) {
           if (c >= 'A' && c <= 'Z' && Pick(r, 2)) c = static_cast<char>(c - 'A' + 'a');
         }
         rename(d.tree.At(name).c_str(), d.tree.At(lower).c_str());
       }},
  };
  return changes;
}

// How kelpod copies a sysop's file into a reply, when the file's lines all
// end with CR LF: byte for byte up to a Ctrl-Z. Nothing when the file is
// read some other way.
std::optional<std::string> CopyOf(const std::optional<std::string>& bytes) {
  if (!bytes) return std::string();
  std::string data = bytes->substr(0, bytes->find('\x1a'));
  for (std::size_t i = 0; i < data.size(); ++i) {
    bool cr_lf = data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n';
    bool lf_after_cr = data[i] == '\n' && i > 0 && data[i - 1] == '\r';
    if ((data[i] == '\r' && !cr_lf) || (data[i] == '\n' && !lf_after_cr) || data[i] == '\0') return std::nullopt;
  }
  if (!data.empty() && data.compare(data.size() - std::min<std::size_t>(2, data.size()), 2, "\r\n") != 0) {
    data += "\r\n";
  }
  return data;
}

struct Tally {
  std::size_t directories = 0, users = 0, passed = 0, faulted = 0, unchecked = 0, requests = 0;
  std::vector<std::string> mismatches;
};

// Runs one request and says what went wrong, or nothing.
class Asker {
 public:
  Asker(const Directory& d, Tally& tally) : d_(d), tally_(tally) {
    log_ = d.Get("ERROR.LOG");
  }

  // The reply to `words`, or nothing after a failure (which is reported).
  // The information notice is the one reply without it.
  std::optional<std::string> Ask(const std::vector<std::string>& words, bool banner = true) {
    std::vector<std::string> request = {"@N0CALL"};
    request.insert(request.end(), words.begin(), words.end());
    ++tally_.requests;
    RunLimits limits;
    limits.user = d_.user;
    RunResult run = RunIn(KELPOD_BINARY, d_.tree.path(), request, limits);
    std::string asked;
    for (const std::string& w : words) asked += (asked.empty() ? "" : " ") + w;
    current_ = asked;
    if (run.status != 0) return Fail("exit status " + std::to_string(run.status) + ": " + run.out);
    if (!run.out.empty()) return Fail("the console shows \"" + run.out + "\"");
    if (d_.Get("ERROR.LOG") != log_) return Fail("a record in ERROR.LOG");
    auto reply = d_.Get("N0CALL.OUT");
    if (!reply) return Fail("no reply");
    const std::string last = banner ? kBanner + "\r\n" : "For operating instructions use the command 97 ?\r\n";
    if (reply->size() < last.size() || reply->compare(reply->size() - last.size(), last.size(), last) != 0) {
      return Fail("the reply does not end with the identification line");
    }
    if (reply->find("has not been supplied by the sysop") != std::string::npos) return Fail("not supplied");
    return reply;
  }

  std::nullopt_t Fail(const std::string& what) {
    failed_ = true;
    tally_.mismatches.push_back(current_ + ": " + what);
    return std::nullopt;
  }
  bool failed() const { return failed_; }

 private:
  const Directory& d_;
  Tally& tally_;
  std::optional<std::string> log_;
  std::string current_;
  bool failed_ = false;
};

// The lines of a reply before its trailer and identification line.
std::string Body(const std::string& reply, const std::string& tail) {
  return reply.size() >= tail.size() ? reply.substr(0, reply.size() - tail.size()) : std::string();
}

// Whether the gathered entry (its lines with CR LF) stands whole in the
// text (its lines all ended by CR LF, no Ctrl-Z): it begins a line there, and what follows it is the end of the text
// or a line that begins another entry.
bool StandsWhole(std::string text, const std::string& entry) {
  // A last line without its line end is read whole, and sent with one.
  if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)) text += "\r\n";
  std::size_t at = BeginsWith(text, entry) ? 0 : text.find("\r\n" + entry);
  if (at == std::string::npos) return false;
  if (at != 0 || !BeginsWith(text, entry)) at += 2;
  std::size_t end = at + entry.size();
  if (end == text.size()) return true;
  std::size_t line_end = text.find("\r\n", end);
  std::string next = Upper(text.substr(end, line_end == std::string::npos ? std::string::npos : line_end - end));
  std::size_t start = next.find_first_not_of(' ');
  next = start == std::string::npos ? std::string() : next.substr(start);
  return BeginsWith(next, "97.") || BeginsWith(next, "APPENDIX");
}

// Asks everything the directory offers, reporting each failure.
void AskEverything(const Directory& d, Tally& tally) {
  Asker asker(d, tally);
  auto trailer = CopyOf(d.Get("P97/KELPOD.TRL"));
  const std::string banner = kBanner + "\r\n";
  std::optional<std::string> text = d.Get(kText);
  bool text_clean = text && CopyOf(text) && text->find('\x1a') == std::string::npos;

  if (auto help = asker.Ask({"*?"}); help && trailer) {
    auto rep = d.Get("P97/KELPOD.REP");
    auto copy = CopyOf(rep);
    if (rep && copy && *help != *copy + *trailer + "\r\n" + banner) asker.Fail("not the help text and trailer");
  }
  asker.Ask({"*H"});
  asker.Ask({"*I"}, false);

  // A retrieval: found, its heading the one asked for, no other heading
  // inside, whole.
  auto retrieve = [&](const std::vector<std::string>& words, const std::string& heading) {
    auto reply = asker.Ask(words);
    if (!reply) return;
    if (BeginsWith(*reply, "Sorry can't find")) {
      asker.Fail("listed as " + heading + " but not found");
      return;
    }
    std::vector<std::string> lines = Split(*reply);
    if (lines.size() < 4 || Words(lines[3]) != Words(heading)) {
      asker.Fail("the answer is not headed " + heading);
      return;
    }
    for (std::size_t i = 4; i < lines.size(); ++i) {
      std::string upper = Upper(WithoutBlanks(lines[i]));
      if ((BeginsWith(upper, "97.") && upper.size() > 3 && upper[3] >= '0' && upper[3] <= '9') ||
          BeginsWith(upper, "APPENDIX ")) {
        asker.Fail("the answer holds another heading: " + lines[i]);
        return;
      }
    }
    if (!trailer || !text_clean) return;
    std::string tail = "\r\n" + *trailer + banner;
    std::string body = Body(*reply, tail);
    const std::string notice_end = "records\r\n\r\n";
    std::string entry = body.substr(std::min(body.size(), body.find(notice_end) + notice_end.size()));
    if (!StandsWhole(*text, entry)) asker.Fail("the answer is not the whole entry of the text");
  };

  if (auto list = asker.Ask({"*S"})) {
    auto sec = d.Get("P97/KELPOD.SEC");
    auto copy = CopyOf(sec);
    if (sec && copy && trailer && *list != *copy + "\r\n" + *trailer + banner) {
      asker.Fail("not the section list file and trailer");
    }
    for (const std::string& line : Split(*list)) {
      std::string heading = WithoutBlanks(line);
      std::size_t space = heading.find(' ');
      if (!BeginsWith(heading, "97.") || space == std::string::npos) continue;
      std::string number = heading.substr(0, space);
      if (number.find_first_not_of("0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
              std::string::npos ||
          number.size() < 4) {
        continue;  // a range, or no number kelpod can be asked for
      }
      retrieve({"*" + number}, heading);
    }
  }
  if (auto list = asker.Ask({"*A"})) {
    for (const std::string& line : Split(*list)) {
      std::string upper = Upper(WithoutBlanks(line));
      if (!BeginsWith(upper, "APPENDIX ")) continue;
      std::size_t digits = upper.find_first_of("0123456789");
      if (digits == std::string::npos) continue;
      std::size_t end = upper.find_first_not_of("0123456789", digits);
      retrieve({"*A", upper.substr(digits, end - digits)}, line);
    }
  }
}

// Gives the tree to `user`, but for the names left to root.
void GiveTo(const Directory& d, long user) {
  const auto id = static_cast<uid_t>(user);
  lchown(d.tree.path().c_str(), id, id);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(d.tree.path(), ignored)) {
    lchown(entry.path().c_str(), id, id);
  }
  for (const std::string& name : d.left_to_root) lchown(d.tree.At(name).c_str(), 0, 0);
}

// A user who is neither root nor the one kelpod runs as.
constexpr uid_t kStranger = 4242;

TEST(KelpodCheckProperty, WhenItFindsNoFaultEveryRequestIsAnswered) {
  // Every program of the run stays within a memory limit.
  if (kSanitized) {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string limited = std::string(options ? options : "") + ":hard_rss_limit_mb=1024";
    setenv("ASAN_OPTIONS", limited.c_str(), 1);
  } else {
    rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &memory), 0);
  }
  const char* seed_text = std::getenv("KELPOD_PROPERTY_SEED");
  const char* count_text = std::getenv("KELPOD_PROPERTY_DIRECTORIES");
  const std::uint64_t seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : 20261225;
  const std::size_t count = count_text ? std::strtoul(count_text, nullptr, 10) : kSanitized ? 16 : 200;

  const bool verbose = std::getenv("KELPOD_PROPERTY_VERBOSE") != nullptr;
  // Run as root, a quarter of the directories are a user's, and both
  // programs run for that user.
  const long nobody = 65534;
  const bool as_user = geteuid() == 0 && UserMayRun(KELPOD_BINARY, nobody) &&
                       UserMayRun(KELPOD_CHECK_BINARY, nobody);
  Rng rng(seed);
  Tally tally;
  const auto& changes = Changes();
  for (std::size_t n = 0; n < count; ++n) {
    Directory d;
    for (const std::string& name : kFiles) d.tree.Put(name, FileBytes(kSample + "/" + name));
    std::size_t how_many = 1 + Pick(rng, 3);
    for (std::size_t i = 0; i < how_many; ++i) {
      const Change& change = changes[Pick(rng, changes.size())];
      change.apply(d, rng);
      d.changes.push_back(change.name);
    }
    if (Pick(rng, 4) == 0 && as_user) {
      d.user = nobody;
      GiveTo(d, nobody);
      ++tally.users;
    }
    for (const std::string& name : d.foreign_links) lchown(d.tree.At(name).c_str(), kStranger, kStranger);
    ++tally.directories;
    std::vector<std::string> arguments;
    if (d.user >= 0) arguments = {"--user", getpwuid(static_cast<uid_t>(d.user))->pw_name};
    RunResult check = RunIn(KELPOD_CHECK_BINARY, d.tree.path(), arguments);
    if (check.status == 2) ++tally.unchecked;
    if (check.status == 1) ++tally.faulted;
    if (verbose) {
      std::string what;
      for (const std::string& c : d.changes) what += (what.empty() ? "" : ", ") + c;
      std::cout << "directory " << n << " (" << what << (d.user >= 0 ? "; a user's" : "") << "): " << check.status
                << "\n" << check.out;
    }
    if (check.status != 0) continue;
    ++tally.passed;
    std::size_t before = tally.mismatches.size();
    AskEverything(d, tally);
    if (tally.mismatches.size() > before) {
      std::string what;
      for (const std::string& c : d.changes) what += (what.empty() ? "" : ", ") + c;
      ADD_FAILURE() << "directory " << n << " (" << what << "): kelpod-check found no fault, but\n  "
                    << tally.mismatches[before] << "\n" << check.out;
    }
  }
  std::cout << "seed " << seed << ": " << tally.directories << " directories (" << tally.users
            << " of another user), kelpod-check said 0 for "
            << tally.passed << ", 1 for " << tally.faulted << ", 2 for " << tally.unchecked << "; "
            << tally.requests << " requests, " << tally.mismatches.size() << " failed\n";
}

}  // namespace
}  // namespace kelpod
