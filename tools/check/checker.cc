/*
 * Checks a kelpod working directory as a given account would meet it and gathers the results as
 * faults and warnings. CheckWorkingDirectory enters the directory and runs a DirectoryCheck, which
 * looks at access rights, then KELPOD.CFG, then the data directory named there; a configuration
 * that cannot be used ends the run early. Files are checked twice over, as raw bytes and as the
 * lines kelpod's view returns, and the section list is compared with the rules text. Findings is
 * the one store the checks append to, in the order they run, while DirectoryReport carries the
 * outcome and the text's figures.
 */
#include "checker.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "access.h"
#include "host/names.h"
#include "kelpod_view.h"

namespace kelpod::check {

namespace {

// Compared with the line's size in bytes: 79 passes, 80 is the first to be reported.
constexpr std::size_t kColumns = 79;
// At most this many findings of one kind in one file are shown one by one.
constexpr std::size_t kShownAlike = 5;

std::string Quoted(std::string_view text) {
  // Built in place: g++ 12 mistakes "\"" + std::string(text) for an
  // overlapping copy (-Wrestrict).
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

// Puts a comma wherever a multiple of three digits is left to write. For 32767 that is at i = 2,
// with 5 - 2 = 3 digits to go, which gives "32,767"; i = 0 is skipped so that 100 does not become
// ",100".
std::string Thousands(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Strips spaces only, so a trailing tab stays part of the text. A text of nothing but spaces gives
// the empty string.
std::string WithoutTrailingSpaces(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// Plain ASCII ranges keep the result free of the locale and defined for negative chars, which
// isdigit and isalpha do not promise.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A section number as it orders: its digits, then its letters.
struct Number {
  long value = 0;
  std::string letters;
  // Numbers order by value first, so 97.9 comes before 97.11, and then by letters, where none
  // sorts before some: 97.3, 97.3A, 97.3B, 97.4.
  bool operator<(const Number& o) const {
    return value != o.value ? value < o.value : letters < o.letters;
  }
  bool operator<=(const Number& o) const { return !(o < *this); }
};

// Reads digits and letters from text[at]: one section number.
std::optional<Number> ReadNumber(std::string_view text, std::size_t& at) {
  // On success `at` is left on the first character after the number, where the caller goes on
  // reading. Without a digit nothing is consumed and there is no number.
  std::size_t start = at;
  Number n;
  while (at < text.size() && IsDigit(text[at])) {
    // Growth stops once the value has reached 1,000,000,000, but `at` still moves past the
    // remaining digits. An absurdly long number is thus read to its end with its value cut short.
    if (n.value < 1000000000) n.value = n.value * 10 + (text[at] - '0');
    ++at;
  }
  if (at == start) return std::nullopt;
  std::size_t letters = at;
  while (at < text.size() && IsLetter(text[at])) ++at;
  // Upper case here makes 97.3a and 97.3A the same number when headings are put in order.
  n.letters = Upper(text.substr(letters, at - letters));
  return n;
}

// A heading a look-up finds: "97.", a number (or a range "97.N-97.M"), one
// space, a title.
struct Heading {
  std::string key;  // "97.119", upper case: what follows "97 "
  Number first, last;
  std::string title;
};

// Expects a trimmed line and starts behind the three characters "97." without testing them. For
// "97.1-97.3 Scope" it reads 1, skips "-97.", reads 3 and yields the key "97.1-97.3" with the
// title "Scope". A subpart line fails at once, as its fourth character is no digit.
std::optional<Heading> ReadHeading(std::string_view trimmed) {
  std::size_t at = 3;
  Heading h;
  auto first = ReadNumber(trimmed, at);
  if (!first) return std::nullopt;
  // A heading with a single number is a range of one, so the order check can always compare the
  // first number with the previous last.
  h.first = h.last = *first;
  if (trimmed.substr(at, 4) == "-97.") {
    at += 4;
    auto last = ReadNumber(trimmed, at);
    if (!last) return std::nullopt;
    h.last = *last;
  }
  // The number must be followed directly by a space; "97.5: Title" and a bare "97.5" both end
  // here.
  if (at >= trimmed.size() || trimmed[at] != ' ') return std::nullopt;
  h.key = Upper(trimmed.substr(0, at));
  h.title = WithoutTrailingSpaces(trimmed.substr(at + 1));
  // A second space leaves a title that begins with one, and this refuses it, as it does a heading
  // with no title after the space.
  if (h.title.empty() || h.title[0] == ' ') return std::nullopt;
  return h;
}

// Whether the line begins, after spaces and at least one tab, with what
// would be a heading without the tab.
bool TabbedHeading(std::string_view line) {
  // The tab has to stand in the leading blanks; a tab further on in the line is of no interest.
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line.substr(0, start).find('\t') == std::string_view::npos) {
    return false;
  }
  // With the blanks cut off the line is classified afresh, so section, subpart and appendix
  // headings are all caught, not only those with "97.".
  return Classify(line.substr(start)) != LineClass::kBody;
}

bool SubpartShaped(std::string_view trimmed) {
  // "SUBPART A--GENERAL PROVISIONS", "Subpart B", "SUBPART AA": a capital
  // letter or two after one space.
  if (trimmed.size() < 9 || trimmed[7] != ' ') return false;
  // "Subpart" fills positions 0 to 6 and the space position 7, so the letters start at 8. If `at`
  // is still 8 after the loop, no capital followed.
  std::size_t at = 8;
  while (at < trimmed.size() && trimmed[at] >= 'A' && trimmed[at] <= 'Z') ++at;
  if (at == 8 || at > 11) return false;
  // The letters must end the line or meet a separator. "Subpart Also applies" stops at the small l
  // after the A and is taken for body text, while "SUBPART A--GENERAL" passes on its dash.
  return at == trimmed.size() || std::string_view(" -.:,").find(trimmed[at]) != std::string_view::npos;
}

// Reports the first kShownAlike of a kind one by one and the rest as a count.
class Alike {
 public:
  // Keeps a reference to the findings, which must outlive it, but its own copy of the file name.
  // `fault` fixes the severity of everything it reports, the closing count included.
  Alike(Findings& findings, std::string_view file, bool fault)
      : findings_(findings), file_(file), fault_(fault) {}
  // Counts calls beyond the limit too, because Finish needs the full number.
  void Add(std::size_t line, std::string text) {
    if (++count_ <= kShownAlike) Report(line, std::move(text));
  }
  void Finish(std::string_view what) {
    if (count_ > kShownAlike) {
      Report(0, Thousands(count_ - kShownAlike) + " more " + std::string(what));
    }
  }

 private:
  void Report(std::size_t line, std::string text) {
    if (fault_) {
      findings_.Fault(file_, line, std::move(text));
    } else {
      findings_.Warn(file_, line, std::move(text));
    }
  }
  Findings& findings_;
  std::string file_;
  bool fault_;
  std::size_t count_ = 0;
};

}  // namespace

// Both adders only append, so findings stay in the order the checks made them; nothing here sorts
// or removes duplicates.
void Findings::Fault(std::string_view file, std::size_t line, std::string text) {
  all_.push_back({std::string(file), line, Severity::kFault, std::move(text)});
}
void Findings::Warn(std::string_view file, std::size_t line, std::string text) {
  all_.push_back({std::string(file), line, Severity::kWarning, std::move(text)});
}
std::size_t Findings::faults() const {
  std::size_t n = 0;
  for (const Finding& f : all_) n += f.severity == Severity::kFault;
  return n;
}
// Works because Fault and Warn are the two ways in and store one severity each.
std::size_t Findings::warnings() const { return all_.size() - faults(); }

std::string Format(const Finding& finding) {
  std::string out = finding.file;
  if (finding.line > 0) out += ":" + std::to_string(finding.line);
  out += ": ";
  if (finding.severity == Severity::kWarning) out += "warning: ";
  return out + finding.text;
}

// Walks the text once, following which entry each line belongs to and adding up the bytes kelpod
// would send for it. Headings that no look-up finds still end the entry before them, so they close
// it without opening a new one. `listed` says that a KELPOD.SEC exists, which drops the checks on
// the list "S" would otherwise build from the text.
TextFacts CheckRegulationText(std::string_view file, const std::vector<std::string>& lines,
                              bool listed, Findings& findings) {
  TextFacts facts;
  if (lines.empty()) {
    findings.Warn(file, 0, "empty: every look-up answers \"Sorry can't find section\"");
    return facts;
  }
  std::map<std::string, std::size_t> keys;        // section key -> line
  std::map<std::string, std::size_t> appendixes;  // appendix number -> line
  // The last heading accepted, empty until there is one; refused and repeated headings do not
  // touch it.
  std::optional<Heading> previous;
  Alike long_lines(findings, file, false);

  // The entry being gathered: its name, where it began, its bytes so far.
  std::string entry;
  std::size_t entry_line = 0, entry_bytes = 0;
  // Judges the entry gathered so far and ends it. It is called at every section or appendix line
  // and once after the loop; the empty name marks that no entry is open, which makes a further
  // call harmless.
  auto close_entry = [&] {
    if (entry.empty()) return;
    if (entry_bytes > kTextLimit) {
      findings.Fault(file, entry_line,
                     entry + " comes to " + Thousands(entry_bytes) +
                         " bytes with the notice in front, over kelpod's limit of 32,767: "
                         "every request for it fails with \"Illegal function call\"; "
                         "shorten it or split it at a heading");
    }
    // Strictly greater, so of two entries of equal size the first one in the text is named.
    if (entry_bytes > facts.largest_answer) {
      facts.largest_answer = entry_bytes;
      facts.largest_entry = entry;
    }
    entry.clear();
  };
  // Both lists start from the size of their header, since the limit applies to the whole answer
  // and not just to its lines.
  std::size_t section_list = SectionListHeaderBytes();
  std::size_t appendix_list = AppendixListHeaderBytes();
  // Remembered so that an oversized section list can be reported at a real line, the first section
  // line.
  std::size_t first_list_line = 0;

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t n = i + 1;
    std::string_view trimmed = Trimmed(line);
    if (line.size() > kColumns) {
      long_lines.Add(n, std::to_string(line.size()) +
                            " columns, over 79: it wraps on a user's screen; wrap it");
    }
    if (TabbedHeading(line)) {
      findings.Warn(file, n,
                    "indented by a tab: kelpod sees no heading here, only body text; "
                    "indent it with spaces or not at all");
    }
    switch (Classify(line)) {
      // The entry before is closed ahead of the heading's own tests, because this line ends it
      // whether or not it turns out to be a proper heading.
      case LineClass::kSectionStart: {
        close_entry();
        // Counted before the tests below, so malformed and repeated headings also add to the
        // list's size. The 2 is the CR LF that the line was stripped of.
        section_list += line.size() + 2;
        if (first_list_line == 0) first_list_line = n;
        auto heading = ReadHeading(trimmed);
        if (!heading) {
          findings.Fault(file, n,
                         Quoted(WithoutTrailingSpaces(trimmed).substr(0, 24)) +
                             " begins with \"97.\" but no look-up finds it (a heading is "
                             "\"97.\", the number, one space, the title), and it ends the "
                             "section before it; if it is body text, rewrap it so that the "
                             "line does not begin with \"97.\"");
          // Leaves the switch, not the loop. As no entry is open now, the lines that follow count
          // towards nothing until the next good heading.
          break;
        }
        auto seen = keys.find(heading->key);
        // Keys are compared whole, so 97.5 and 97.5-97.7 do not collide here; the order check
        // below is what catches such an overlap.
        if (seen != keys.end()) {
          findings.Fault(file, n,
                         "a second heading " + heading->key + " (the first is line " +
                             std::to_string(seen->second) +
                             "): only the first is ever found, and this line ends the "
                             "section before it; if it is body text, rewrap it so that the "
                             "line does not begin with \"97.\"");
          break;
        }
        keys.emplace(heading->key, n);
        // Compares the new first number with the previous last one. After 97.1-97.5 a heading 97.5
        // is reported, since 5 <= 5, while 97.5A and 97.7 pass. Body text that happens to start
        // with a section reference mostly shows up this way.
        if (previous && heading->first <= previous->last) {
          findings.Fault(file, n,
                         heading->key + " comes after " + previous->key +
                             ": if it is body text, it ends " + previous->key +
                             " here, so rewrap it so that the line does not begin with "
                             "\"97.\"; if it is a heading, put the sections in order");
        } else if (std::islower(static_cast<unsigned char>(heading->title[0]))) {
          // Reached only when the number is in order, so one line does not get both findings. For
          // the first heading there is no previous key to name, hence the fallback wording.
          findings.Warn(file, n,
                        heading->key + " has a title that begins with a small letter, like "
                                       "body text; if it is body text, it ends " +
                            (previous ? previous->key : std::string("the text before it")) +
                            " here: rewrap it so that the line does not begin with \"97.\"");
        }
        // Done even for a heading out of order, so the next one is measured against this line and
        // not against the last one in sequence.
        previous = heading;
        ++facts.sections;
        entry = heading->key;
        entry_line = n;
        // Starts with the notice alone; the heading line itself is added at the end of this same
        // pass, now that an entry is open.
        entry_bytes = EntryNoticeBytes();
        break;
      }
      case LineClass::kSectionListOnly:
        // Such a line adds to the list but neither closes the entry nor opens one, so its bytes
        // also go to the section it stands in.
        section_list += line.size() + 2;
        if (!listed) {
          findings.Warn(file, n,
                        "begins with \"97\" and so is listed by \"S\" as if it were a "
                        "heading; rewrap it, or keep a KELPOD.SEC");
        }
        break;
      case LineClass::kSubpart:
        // A subpart line costs two bytes more in the list than a section line of the same length.
        // It does not close the entry, so it is also counted in the section before it.
        section_list += 2 + line.size() + 2;
        ++facts.subparts;
        if (!listed && !SubpartShaped(trimmed)) {
          findings.Warn(file, n,
                        "begins with \"Subpart\" and so is listed by \"S\" as a subpart "
                        "heading; if it is body text, rewrap it");
        }
        break;
      case LineClass::kAppendix: {
        close_entry();
        appendix_list += 2 + line.size() + 2;
        std::string number = AppendixNumberOf(line);
        std::string upper = Upper(trimmed);
        // rfind with position 0 tests only the start of the line. The number found by kelpod's own
        // reading must stand right after "APPENDIX " in the line; otherwise the line is treated as
        // text that merely cuts the entry short.
        if (number.empty() || upper.rfind("APPENDIX " + number, 0) != 0) {
          findings.Fault(file, n,
                         "begins with \"Appendix\", so it ends the entry before it, but it "
                         "is no heading \"APPENDIX\", a space, a number" +
                             (number.empty() ? std::string(" (no \"A\" request finds it)")
                                             : " (\"A " + number + "\" would find it)") +
                             "; if it is body text, rewrap it so that the line does not "
                             "begin with \"Appendix\"");
          break;
        }
        auto seen = appendixes.find(number);
        if (seen != appendixes.end()) {
          findings.Fault(file, n,
                         "a second Appendix " + number + " (the first is line " +
                             std::to_string(seen->second) + "): \"A " + number +
                             "\" finds only the first");
          // No entry is opened for the repeat, so its lines are not measured; they can never be
          // part of an answer.
          break;
        }
        appendixes.emplace(number, n);
        ++facts.appendixes;
        entry = "Appendix " + number;
        entry_line = n;
        entry_bytes = EntryNoticeBytes();
        break;
      }
      case LineClass::kBody:
        break;
    }
    // Runs for each kind of line once an entry is open, its heading included: a line of 60
    // characters adds 62 bytes with its CR LF.
    if (!entry.empty()) entry_bytes += line.size() + 2;
  }
  // The last entry has no heading after it to close it, so without this call its size would go
  // unchecked.
  close_entry();
  long_lines.Finish("lines over 79 columns");
  // With a KELPOD.SEC the generated list is not what "S" sends; CheckSectionList measures that
  // file instead.
  if (!listed && section_list > kTextLimit) {
    findings.Fault(file, first_list_line,
                   "the section list that \"S\" builds from the text comes to " +
                       Thousands(section_list) +
                       " bytes, over kelpod's limit of 32,767: \"S\" fails with \"Illegal "
                       "function call\"; keep a shorter KELPOD.SEC");
  }
  if (appendix_list > kTextLimit) {
    findings.Fault(file, 0,
                   "the appendix list that \"A\" builds comes to " + Thousands(appendix_list) +
                       " bytes, over kelpod's limit of 32,767: \"A\" fails with \"Illegal "
                       "function call\"");
  }
  // Counts headings accepted above, so a text whose "97." lines were all refused gets this warning
  // on top of their faults.
  if (facts.sections == 0) {
    findings.Warn(file, 0,
                  "no section heading (\"97.\", the number, one space, the title): every "
                  "section look-up answers \"Sorry can't find section\"");
  }
  return facts;
}

// Compares the two files both ways: lines of the list without a heading in the text, and headings
// of the text that the list leaves out. Lines match by their trimmed text with title and letter
// case, so a changed title shows up once in each direction.
void CheckSectionList(std::string_view file, const std::vector<std::string>& list,
                      std::string_view text_file, const std::vector<std::string>& text,
                      Findings& findings) {
  // A bad first line does not stop the check; size and contents are still compared. The empty test
  // comes first because list[0] needs an element.
  if (list.empty() || !UsableFirstLine(list[0])) {
    findings.Fault(file, 1,
                   list.empty() ? std::string("empty: ") + "\"S\" answers \"Sorry can't find section\""
                                : std::string("the first line is empty or begins with a tab or "
                                              "another control character: \"S\" answers "
                                              "\"Sorry can't find section\" instead of the list; "
                                              "begin it with a title"));
  }
  std::size_t bytes = 0;
  for (const std::string& line : list) bytes += line.size() + 2;
  if (bytes > kTextLimit) {
    findings.Fault(file, 0,
                   Thousands(bytes) + " bytes, over kelpod's limit of 32,767: \"S\" fails with "
                                      "\"Illegal function call\"; shorten it");
  }
  // Headings of the text (sections that a look-up finds, subparts) and
  // those the list names, compared as their trimmed lines.
  auto listable = [](const std::string& line) {
    std::string_view trimmed = Trimmed(line);
    switch (Classify(line)) {
      case LineClass::kSectionStart:
        // A line with "97." that no look-up could find is passed over in both files, so it is
        // neither demanded of the list nor held against it.
        return ReadHeading(trimmed).has_value();
      case LineClass::kSubpart:
        return true;
      default:
        return false;
    }
  };
  std::map<std::string, std::size_t> in_text, in_list;
  std::set<std::string> keys;  // a second heading of a number is never found
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!listable(text[i])) continue;
    std::string_view trimmed = Trimmed(text[i]);
    // The insert does the remembering as well as the test. A subpart gives no heading and skips
    // it, and a repeated section number is left out, so the list need not carry it.
    if (auto heading = ReadHeading(trimmed); heading && !keys.insert(heading->key).second) continue;
    // emplace keeps the first line number when the same subpart line occurs twice.
    in_text.emplace(WithoutTrailingSpaces(trimmed), i + 1);
  }
  Alike extra(findings, file, true), missing(findings, file, true);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!listable(list[i])) continue;
    std::string key = WithoutTrailingSpaces(Trimmed(list[i]));
    in_list.emplace(key, i + 1);
    if (in_text.count(key) == 0) {
      extra.Add(i + 1, "lists " + Quoted(key) + ", which " + std::string(text_file) +
                           " has no heading for; update the list (kelpod-import writes "
                           "it) or remove it, and \"S\" lists the text's own headings");
    }
  }
  // The map yields its keys in character order, where "97.11" precedes "97.9". Pairs with the line
  // number in front sort back into the order of the text, so the five that are shown are the
  // earliest.
  std::vector<std::pair<std::size_t, std::string>> unlisted;
  for (const auto& [key, line] : in_text) {
    if (in_list.count(key) == 0) unlisted.emplace_back(line, key);
  }
  std::sort(unlisted.begin(), unlisted.end());
  for (const auto& [line, key] : unlisted) {
    missing.Add(0, "does not list " + Quoted(key) + " (" + std::string(text_file) + ":" +
                       std::to_string(line) + "); update the list or remove it");
  }
  extra.Finish("lines list headings that the text does not have");
  missing.Finish("headings of the text are not listed");
}

void CheckBytes(std::string_view file, std::string_view bytes, Findings& findings) {
  std::size_t line = 1, lone_lf = 0, lone_cr = 0, nul = 0, high = 0, variables = 0;
  std::size_t first_lf = 0, first_cr = 0, first_nul = 0, first_high = 0, first_variable = 0;
  unsigned first_high_byte = 0;
  std::size_t end = bytes.find('\x1a');
  // Looks past the mark for at least one more byte, so a file that simply ends in Ctrl-Z draws no
  // warning. The line number is found by counting the line feeds before the mark.
  if (end != std::string_view::npos && end + 1 < bytes.size()) {
    std::size_t at_line = 1;
    for (std::size_t i = 0; i < end; ++i) at_line += bytes[i] == '\n';
    findings.Warn(file, at_line,
                  "a Ctrl-Z: kelpod reads nothing after it (" + Thousands(bytes.size() - end - 1) +
                      " bytes); remove it");
  }
  // From here `end` bounds what kelpod reads, and bytes behind a Ctrl-Z take no part in the
  // counts.
  if (end == std::string_view::npos) end = bytes.size();
  for (std::size_t i = 0; i < end; ++i) {
    char c = bytes[i];
    // Reads the current `line` by reference at the time of the call, and keeps it only for the
    // first byte of a kind.
    auto note = [&](std::size_t& count, std::size_t& first) {
      if (count++ == 0) first = line;
    };
    if (c == '\n') {
      // Tested before the line number goes up, so the finding names the line that this line feed
      // ends.
      if (i == 0 || bytes[i - 1] != '\r') note(lone_lf, first_lf);
      ++line;
    } else if (c == '\r') {
      if (i + 1 >= end || bytes[i + 1] != '\n') note(lone_cr, first_cr);
    } else if (c == '\0') {
      note(nul, first_nul);
    } else if (static_cast<unsigned char>(c) >= 128) {
      if (high == 0) first_high_byte = static_cast<unsigned char>(c);
      note(high, first_high);
    } else if (c == '$' || c == '%') {
      note(variables, first_variable);
    }
  }
  if (lone_lf > 0) {
    // The sed command replaces any carriage returns at a line's end by exactly one, so it also
    // suits a file in which only some lines lack theirs.
    findings.Fault(file, first_lf,
                   "the line ends with a line feed alone (" + Thousands(lone_lf) +
                       " lines do): kelpod ends a line only at a carriage return, so it "
                       "reads them as one; convert the file with sed -i 's/\\r*$/\\r/' " +
                       std::string(file));
  }
  if (lone_cr > 0) {
    findings.Warn(file, first_cr,
                  "a carriage return without a line feed (" + Thousands(lone_cr) +
                      "): kelpod ends a line there, an editor may not; end every line with "
                      "CR LF");
  }
  if (nul > 0) {
    findings.Warn(file, first_nul, Thousands(nul) + " NUL bytes: kelpod drops them; remove them");
  }
  if (high > 0) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", first_high_byte);
    findings.Warn(file, first_high,
                  Thousands(high) + " bytes outside plain ASCII (the first, " + hex +
                      ", here): users' terminals may show them wrongly; write plain ASCII");
  }
  if (variables > 0) {
    findings.Warn(file, first_variable,
                  "a \"$\" or \"%\" (" + Thousands(variables) +
                      " in the file): FBB reads $x and %x in a program's output as its own "
                      "variables; kelpod-fbb doubles them, any other way through FBB must too");
  }
}

std::optional<std::string> TextDate(const std::vector<std::string>& lines) {
  // "Part 97 as of 2026-11-05"
  constexpr std::string_view kMark = " as of ";
  for (const std::string& line : lines) {
    // Moves on by one character after a failed mark, and the `continue` below runs this step too,
    // so the search always advances.
    for (std::size_t at = line.find(kMark); at != std::string::npos; at = line.find(kMark, at + 1)) {
      std::size_t part = line.rfind("Part ", at);
      if (part == std::string::npos) continue;
      std::string date = line.substr(at + kMark.size(), 10);
      // In "Part 97 as of 2026-11-05" the mark is at 7 and the date at 7 + 7 = 14. Near the end of
      // a line substr returns fewer than 10 characters, and the size test stops that before the
      // dashes are looked at.
      if (date.size() == 10 && date[4] == '-' && date[7] == '-') return date;
    }
  }
  return std::nullopt;
}

namespace {

// The whole of one check of a working directory, kelpod's view of it in
// hand.
class DirectoryCheck {
 public:
  // Permissions are judged for this account from the stat data, while the files are read with the
  // rights of the running program; the two may differ.
  DirectoryCheck(Findings& findings, Account who) : findings_(findings), who_(std::move(who)) {}

  void Run(DirectoryReport& report);

 private:
  bool CheckConfiguration(Configuration& config);
  void CheckDataFiles(const Configuration& config, DirectoryReport& report);
  void CheckWorkingDirectoryAccess();
  // The host path of a name as kelpod would open it, when it is there.
  std::optional<std::string> OnDisk(const std::string& name);
  void NeedRead(const std::string& name);

  Findings& findings_;
  Account who_;
  KelpodView view_;
};

// Gives nothing both when the name breaks the rules and when no such file is found, so callers
// cannot tell these apart from the result.
std::optional<std::string> DirectoryCheck::OnDisk(const std::string& name) {
  NameRules rules = view_.Rules(name);
  if (rules.failure) return std::nullopt;
  return FindOnDisk(rules.base, rules.parts);
}

// Stays silent about a file that is absent or cannot be examined, since absence is reported where
// the file is looked for. stat follows links, so the mode judged is that of the file a link leads
// to.
void DirectoryCheck::NeedRead(const std::string& name) {
  auto path = OnDisk(name);
  struct stat st;
  if (path && stat(path->c_str(), &st) == 0 && !MayRead(st, who_)) {
    findings_.Fault(name, 0,
                    who_.name + " may not read it, and kelpod runs as " + who_.name +
                        "; chmod a+r " + name);
  }
}

// Returns false when no usable configuration came out, and Run then stops, because the later
// checks take directory and file name from it.
bool DirectoryCheck::CheckConfiguration(Configuration& config) {
  if (view_.FindFile("KELPOD.CFG").empty()) {
    findings_.Fault("KELPOD.CFG", 0,
                    "missing: every run shows \"*** Kelpod ERROR *** Can't find setup file\" "
                    "and answers nothing; write it with printf 'P97/\\r\\nPART97.TXT\\r\\n' "
                    "> KELPOD.CFG");
    return false;
  }
  ReadFile file = view_.Read("KELPOD.CFG");
  // Comes before the parse on purpose of order: a file with bare line feeds reads as one line and
  // fails below, and the byte finding beside it tells the cause.
  CheckBytes("KELPOD.CFG", file.bytes, findings_);
  NeedRead("KELPOD.CFG");
  config = view_.ReadConfiguration();
  if (config.failure == 62) {
    findings_.Fault("KELPOD.CFG", 0,
                    "kelpod reads only one value or none from it, so every run fails with "
                    "\"Input past end of file\" and answers nothing; it needs two lines ended "
                    "by CR LF: the data directory (P97/) and the rules file (PART97.TXT)");
    return false;
  }
  if (config.failure) {
    findings_.Fault("KELPOD.CFG", 0,
                    "kelpod cannot read it (\"" + FailureText(*config.failure) +
                        "\"), so every run fails before it answers");
    return false;
  }
  return true;
}

// Each early return marks a directory that leaves nothing sensible to look up in it. Faults of a
// single file do not return, so the remaining files are still checked.
void DirectoryCheck::CheckDataFiles(const Configuration& config, DirectoryReport& report) {
  const std::string& dir = config.directory;
  const std::size_t dir_line = config.directory_line, name_line = config.file_name_line;
  // Paths are formed by plain joining: "P97" with "PART97.TXT" would give "P97PART97.TXT". An
  // empty directory is allowed and means the working directory.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
    findings_.Fault("KELPOD.CFG", dir_line,
                    "the data directory " + Quoted(dir) +
                        " does not end with \"/\": kelpod puts it straight in front of each "
                        "file name (" + dir + config.file_name + "); write " + Quoted(dir + "/"));
    return;
  }
  // Each part of the directory as the rules read it.
  std::string part;
  // Tests the part gathered so far and clears it on both ways out, ready for the next one. Empty
  // parts, ".", ".." and a drive such as "C:" pass without the name rules.
  auto check_part = [&] {
    if (part.empty() || part == "." || part == ".." || (part.size() == 2 && part[1] == ':')) {
      part.clear();
      return true;
    }
    NameRules rules = view_.Rules(part);
    // A single closing dot is dropped before comparing, so "P97." is fine when the rules read it
    // as "P97".
    std::string as_written = part.back() == '.' ? part.substr(0, part.size() - 1) : part;
    bool fine = !rules.failure && rules.name_part == as_written;
    if (!fine) {
      findings_.Fault("KELPOD.CFG", dir_line,
                      "the data directory's part " + Quoted(part) +
                          (rules.failure ? " breaks kelpod's name rules (\"" +
                                               FailureText(*rules.failure) + "\")"
                                         : " is read by kelpod as " + Quoted(rules.name_part)) +
                          ": every look-up and help request goes wrong; rename the "
                          "directory to at most 8 characters, a dot and 3, without "
                          "+ , ; < = > [ ] | or \"");
    }
    part.clear();
    return fine;
  };
  bool parts_fine = true;
  for (char c : dir) {
    if (c == '/' || c == '\\') {
      // The call stands on the left of && so that it runs even after an earlier bad part; the
      // other way round the part would be neither checked nor cleared.
      parts_fine = check_part() && parts_fine;
    } else {
      part += c;
    }
  }
  parts_fine = check_part() && parts_fine;
  if (!parts_fine) return;
  // The parts were fine one by one; this asks for the path as a whole, with a file name the
  // program does use put behind it.
  NameRules dir_rules = view_.Rules(dir + "KELPOD.TRL");
  if (dir_rules.failure) {
    findings_.Fault("KELPOD.CFG", dir_line,
                    "the data directory " + Quoted(dir) + " breaks kelpod's name rules (\"" +
                        FailureText(*dir_rules.failure) +
                        "\"): every look-up and help request fails; use a shorter path");
    return;
  }
  // Drops the last part, the KELPOD.TRL added above, and leaves just the directory to be found on
  // disk.
  std::vector<std::string> dir_parts(dir_rules.parts.begin(), dir_rules.parts.end() - 1);
  auto dir_path = FindOnDisk(dir_rules.base, dir_parts);
  struct stat dir_stat;
  if (!dir_path || stat(dir_path->c_str(), &dir_stat) != 0 || !S_ISDIR(dir_stat.st_mode)) {
    findings_.Fault("KELPOD.CFG", dir_line,
                    "the data directory " + Quoted(dir.empty() ? "." : dir) +
                        " is not there: look-ups answer \"Sorry, the Part 97 Database has not "
                        "been supplied by the sysop\" and help requests fail with \"Path not "
                        "found\"; create it or correct the line");
    return;
  }
  const std::string shown_dir = dir.empty() ? "." : dir;
  // Both rights are wanted: search to open a file inside, read to list the names. The check goes
  // on afterwards, because the running program may still be able to read the files.
  if (!MaySearch(dir_stat, who_) || !MayRead(dir_stat, who_)) {
    findings_.Fault(shown_dir, 0,
                    who_.name + " may not read or search the data directory, so kelpod finds "
                                "none of its files; chmod a+rx " + shown_dir);
  }

  // The rules file.
  const std::string& name = config.file_name;
  const std::string rules_name = dir + name;
  NameRules name_rules = view_.Rules(rules_name);
  // Comes first so that a name with a directory in it gets its own advice and not the one about
  // names read differently.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    findings_.Fault("KELPOD.CFG", name_line,
                    "the rules file's name " + Quoted(name) +
                        " holds a directory: kelpod never finds it so; put the directory on "
                        "the line before");
  } else if (name_rules.failure || name_rules.has_wildcard || name_rules.name_part != name) {
    findings_.Fault("KELPOD.CFG", name_line,
                    "the rules file's name " + Quoted(name) +
                        (name_rules.failure
                             ? " breaks kelpod's name rules (\"" + FailureText(*name_rules.failure) + "\")"
                             : " is read by kelpod as " + Quoted(name_rules.name_part)) +
                        ", so it is never found and every look-up answers \"Sorry, the Part "
                        "97 Database has not been supplied by the sysop\"; use a name of at "
                        "most 8 characters, a dot and 3");
  } else if (view_.FindFile(rules_name) != name) {
    findings_.Fault(rules_name, 0,
                    "not there (KELPOD.CFG:" + std::to_string(name_line) +
                        " names it): every look-up answers \"Sorry, the Part 97 Database has "
                        "not been supplied by the sysop\"; put the rules there "
                        "(kelpod-import writes them)");
  }

  const std::string sec_name = dir + "KELPOD.SEC";
  // FindFile returns the name it found, or an empty string, so the comparison asks for exactly
  // this spelling.
  bool listed = view_.FindFile(sec_name) == "KELPOD.SEC";
  ReadFile rules_file;
  // The empty name is ruled out first, as an empty answer for "not found" would otherwise equal it
  // and pass for a file.
  bool have_rules = !name.empty() && view_.FindFile(rules_name) == name;
  if (have_rules) {
    rules_file = view_.Read(rules_name);
    CheckBytes(rules_name, rules_file.bytes, findings_);
    NeedRead(rules_name);
    if (rules_file.failure) {
      findings_.Fault(rules_name, rules_file.failed_line,
                      "kelpod fails here with \"" + FailureText(*rules_file.failure) + "\"" +
                          (*rules_file.failure == 5 ? " (a line of more than 32,767 bytes)"
                                                    : std::string()) +
                          ", and so does every look-up that reads this far");
    }
    // What kelpod cannot read, it never answers from: the rest would only
    // restate that.
    if (!rules_file.failure) {
      report.facts = CheckRegulationText(rules_name, rules_file.lines, listed, findings_);
    }
  }
  // Kept outside the blocks because their dates are compared at the end; a file that is absent
  // leaves its lines empty and so has no date.
  std::vector<std::string> sec_lines, trailer_lines;
  if (listed) {
    ReadFile sec = view_.Read(sec_name);
    CheckBytes(sec_name, sec.bytes, findings_);
    NeedRead(sec_name);
    sec_lines = sec.lines;
    // Needs the text read to its end, or each heading behind the failure would be reported as one
    // the list has and the text lacks.
    if (have_rules && !rules_file.failure) {
      CheckSectionList(sec_name, sec.lines, rules_name, rules_file.lines, findings_);
    }
  }
  const std::string help_name = dir + "KELPOD.REP";
  if (view_.FindFile(help_name) == "KELPOD.REP") {
    CheckBytes(help_name, view_.Read(help_name).bytes, findings_);
    NeedRead(help_name);
  } else {
    findings_.Warn(help_name, 0,
                   "missing: \"97 ?\" answers \"The information file has not been provided by "
                   "the sysop at this time\"; the sample's KELPOD.REP is a help text to adapt");
  }
  const std::string trailer_name = dir + "KELPOD.TRL";
  if (view_.FindFile(trailer_name) == "KELPOD.TRL") {
    ReadFile trailer = view_.Read(trailer_name);
    CheckBytes(trailer_name, trailer.bytes, findings_);
    NeedRead(trailer_name);
    trailer_lines = trailer.lines;
    auto path = OnDisk(trailer_name);
    struct stat st;
    // Write access matters even though look-ups only read the trailer, since a help request opens
    // it to append. The advice splits by cause: chown does not help while the owner-write bit is
    // clear, which bars root as well.
    if (path && stat(path->c_str(), &st) == 0 && !MayWrite(st, who_)) {
      findings_.Fault(trailer_name, 0,
                      (OwnerMayWrite(st) ? who_.name + " may not write it"
                                         : std::string("read-only (its owner-write bit is clear)")) +
                          ": every help request appends to it and fails with \"Path/File "
                          "access error\"; " +
                          (OwnerMayWrite(st) ? "chown " + who_.name + " " + trailer_name
                                             : "chmod u+w " + trailer_name));
    }
  } else {
    findings_.Warn(trailer_name, 0,
                   "missing: look-up replies end without a trailer, and the first help "
                   "request creates it empty; say there what text users get and its date");
    // Only a missing trailer calls for write access to the directory, as the first help request
    // has to create it.
    if (!MayWrite(dir_stat, who_)) {
      findings_.Fault(shown_dir, 0,
                      who_.name + " may not create KELPOD.TRL here, so every help request "
                                  "fails with \"Path/File access error\"; create the trailer");
    }
  }
  auto list_date = TextDate(sec_lines), trailer_date = TextDate(trailer_lines);
  // Compared as plain text and only when both dates were found; one file without a date is no
  // contradiction.
  if (list_date && trailer_date && *list_date != *trailer_date) {
    findings_.Warn(trailer_name, 0,
                   "gives its text as of " + *trailer_date + ", the section list as of " +
                       *list_date + "; give both the date of the text");
  }
}

// Looks at the directory itself and then at what earlier runs left in it. An old log has to be
// writable, but an old reply has to be removable, which is a matter of the directory's rights more
// than of the file's.
void DirectoryCheck::CheckWorkingDirectoryAccess() {
  struct stat here;
  if (stat(".", &here) != 0) return;
  if (!MayWrite(here, who_) || !MaySearch(here, who_)) {
    findings_.Fault(".", 0,
                    who_.name + " may not create files in the working directory: no reply "
                                "file can be written; chown " + who_.name + " on it");
  }
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name, upper = Upper(name);
    bool log = upper == "ERROR.LOG";
    // The size test keeps compare from starting before the string, which would throw, and also
    // leaves out a file named just ".OUT". Working on the upper-case name catches "guest.out" too.
    bool reply = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".OUT") == 0;
    struct stat st;
    // The bare name is enough for stat, since the directory being read is the current one.
    // Directories and other special files are passed over, whatever their name.
    if ((!log && !reply) || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (log && !MayWrite(st, who_)) {
      findings_.Fault(name, 0,
                      (OwnerMayWrite(st) ? who_.name + " may not write it (left by another "
                                                       "user, perhaps root after a test)"
                                         : std::string("read-only (its owner-write bit is clear)")) +
                          ": a failure cannot be logged, and the run ends with exit status 255; " +
                          (OwnerMayWrite(st) ? "chown " + who_.name + " " + name
                                             : "chmod u+w " + name));
    }
    // The sticky bit makes the reply's owner matter, so it is handed on. For GUEST.OUT the message
    // names "GUEST", the 9 characters less the last 4.
    if (reply && (!OwnerMayWrite(st) || !MayRemoveFrom(here, st.st_uid, who_))) {
      findings_.Fault(name, 0,
                      "kelpod cannot remove this old reply, so every request from " +
                          upper.substr(0, upper.size() - 4) +
                          " fails before it is answered; remove it");
    }
  }
  closedir(dir);
}

void DirectoryCheck::Run(DirectoryReport& report) {
  report.checked = true;
  CheckWorkingDirectoryAccess();
  Configuration config;
  if (!CheckConfiguration(config)) return;
  CheckDataFiles(config, report);
}

}  // namespace

// Changes the program's current directory and does not change it back, so a caller's relative
// paths mean something else afterwards. A check that cannot start gives its reason in `why` and
// adds no findings; a broken configuration, by contrast, still counts as checked.
DirectoryReport CheckWorkingDirectory(const std::string& dir, const std::string& user,
                                      Findings& findings) {
  DirectoryReport report;
  // An empty user means the account this program runs as, which always gives one; only a named
  // user can be missing.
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
  if (chdir(dir.c_str()) != 0) {
    report.why = "cannot enter " + dir;
    return report;
  }
  // Must be made after chdir, as the check and its view work with names relative to the current
  // directory.
  DirectoryCheck check(findings, *who);
  check.Run(report);
  return report;
}

}  // namespace kelpod::check
