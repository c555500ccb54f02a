// The checks of a regulation text and of the section list file against it:
// each line seen as the look-up sees it, one named check for each way a
// line can make a look-up fail or answer wrongly.

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "checker.h"
#include "kelpod_view.h"

namespace kelpod::check {

namespace {

constexpr std::size_t kColumns = 79;

std::string WithoutTrailingSpaces(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  // A text of nothing but spaces comes back empty.
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// A heading as the list and the text are compared: runs of spaces count as
// one, since the look-up passes over them.
std::string HeadingWords(std::string_view trimmed) {
  // "97.1  Basis   and purpose " becomes "97.1 Basis and purpose". Letters keep their case, so
  // headings that differ only in case count as different.
  std::string out;
  for (char c : WithoutTrailingSpaces(trimmed)) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A section number as it orders: its digits, then its letters.
struct Number {
  long value = 0;
  std::string letters;
  bool operator<(const Number& o) const {
    // Digits compare as a number, so 97.9 comes before 97.101, which an order by text would turn
    // round; letters settle a tie, so 97.3 comes before 97.3A.
    return value != o.value ? value < o.value : letters < o.letters;
  }
  bool operator<=(const Number& o) const { return !(o < *this); }
};

// Reads digits and letters from text[at]: one section number.
std::optional<Number> ReadNumber(std::string_view text, std::size_t& at) {
  // On success at is left just past the number, where ReadHeading goes on; without a digit it does
  // not move.
  std::size_t start = at;
  Number n;
  while (at < text.size() && IsDigit(text[at])) {
    // Once the value has reached 1,000,000,000 further digits are passed over but not added, so a
    // long run of them cannot overflow a 64-bit long.
    if (n.value < 1000000000) n.value = n.value * 10 + (text[at] - '0');
    ++at;
  }
  if (at == start) return std::nullopt;
  std::size_t letters = at;
  while (at < text.size() && IsLetter(text[at])) ++at;
  // Upper case makes 97.3a and 97.3A the same number.
  n.letters = Upper(text.substr(letters, at - letters));
  return n;
}

// A heading a look-up finds: "97.", a number (or a range "97.N-97.M"), a
// space, a title. The look-up's key ends with the one space; more spaces
// before the title change nothing.
struct Heading {
  std::string key;  // "97.119", upper case: what follows "97 "
  Number first, last;
  std::string title;
};

std::optional<Heading> ReadHeading(std::string_view trimmed) {
  // Skips "97.", so a line that is to yield a heading must already be of class kSectionStart.
  std::size_t at = 3;
  Heading h;
  auto first = ReadNumber(trimmed, at);
  if (!first) return std::nullopt;
  // A single section is a range of one. "97.5-97.9 Title" gets first 5 and last 9, and its key is
  // the whole "97.5-97.9".
  h.first = h.last = *first;
  if (trimmed.substr(at, 4) == "-97.") {
    at += 4;
    auto last = ReadNumber(trimmed, at);
    if (!last) return std::nullopt;
    h.last = *last;
  }
  // A number with nothing after it is refused, and so is one followed directly by another
  // character, as in "97.5(a) applies".
  if (at >= trimmed.size() || trimmed[at] != ' ') return std::nullopt;
  h.key = Upper(trimmed.substr(0, at));
  h.title = WithoutTrailingSpaces(Trimmed(trimmed.substr(at)));
  // Callers may read title[0] without a test because an empty title never gets out of here.
  if (h.title.empty()) return std::nullopt;
  return h;
}

bool SubpartShaped(std::string_view trimmed) {
  // "SUBPART A--GENERAL PROVISIONS", "Subpart B", "SUBPART AA": a capital
  // letter or two after one space.
  if (trimmed.size() < 9 || trimmed[7] != ' ') return false;
  std::size_t at = 8;
  while (at < trimmed.size() && trimmed[at] >= 'A' && trimmed[at] <= 'Z') ++at;
  if (at == 8 || at > 11) return false;
  // After the capitals must come the end of the line or one of these marks. In "Subpart Applies"
  // the capitals end at index 9, and the "p" there refuses it.
  return at == trimmed.size() || std::string_view(" -.:,").find(trimmed[at]) != std::string_view::npos;
}

// The whole of one check of a regulation text, line by line.
class TextCheck {
 public:
  TextCheck(std::string_view file, const std::vector<std::string>& lines, bool listed, Findings& findings)
      : file_(file), lines_(lines), listed_(listed), findings_(findings),
        wide_(findings, Severity::kWarning, Code::kWideLines, file) {}

  // To be called once for each object: the keys, list sizes and facts gathered on the way are not
  // reset.
  TextFacts Run();

 private:
  void CheckXml();
  void CheckWidth(std::size_t n, const std::string& line);
  void CheckTabbedHeading(std::size_t n, const std::string& line);
  void CheckMisspeltSubpart(std::size_t n, std::string_view trimmed);
  void CheckSectionStart(std::size_t n, const std::string& line, std::string_view trimmed);
  void CheckListedBodyLine(std::size_t n, const std::string& line);
  void CheckSubpart(std::size_t n, const std::string& line, std::string_view trimmed);
  void CheckAppendix(std::size_t n, const std::string& line, std::string_view trimmed);
  void OpenEntry(std::string name, std::size_t n);
  void CloseEntry();
  void CheckListSizes();

  // This view and the reference to the lines are borrowed, so both must outlive the object.
  std::string_view file_;
  const std::vector<std::string>& lines_;
  // True when a section list is kept, so that "S" does not depend on the headings in the text.
  // Findings that concern only the list built from the text are then dropped or become warnings.
  bool listed_;
  Findings& findings_;
  Alike wide_;
  TextFacts facts_;
  // Keeps the first line of a key; a later heading with the same key is reported against it and
  // not stored.
  std::map<std::string, std::size_t> keys_;        // section key -> line
  std::map<std::string, std::size_t> appendixes_;  // appendix number -> line
  // The last heading counted as a section, even one out of order; the next is compared with it.
  std::optional<Heading> previous_;
  // The entry being gathered: its name, where it began, its bytes so far.
  std::string entry_;
  // Both mean something only while entry_ is not empty.
  std::size_t entry_line_ = 0, entry_bytes_ = 0;
  // The two lists built from the text, and the first line "S" lists.
  std::size_t section_list_ = SectionListHeaderBytes();
  std::size_t appendix_list_ = AppendixListHeaderBytes();
  // 0 until a line that begins with "97." is seen.
  std::size_t first_list_line_ = 0;
};

TextFacts TextCheck::Run() {
  if (lines_.empty()) {
    findings_.Warn(Code::kTextEmpty, file_, 0, "empty: every look-up answers \"Sorry can't find section\"; "
                   "put the rules there (kelpod-import writes them)");
    return facts_;
  }
  CheckXml();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    const std::size_t n = i + 1;
    std::string_view trimmed = Trimmed(line);
    CheckWidth(n, line);
    CheckTabbedHeading(n, line);
    CheckMisspeltSubpart(n, trimmed);
    switch (Classify(line)) {
      case LineClass::kSectionStart:
        CheckSectionStart(n, line, trimmed);
        break;
      case LineClass::kSectionListOnly:
        CheckListedBodyLine(n, line);
        break;
      case LineClass::kSubpart:
        CheckSubpart(n, line, trimmed);
        break;
      case LineClass::kAppendix:
        CheckAppendix(n, line, trimmed);
        break;
      case LineClass::kBody:
        break;
    }
    // Comes after the switch, so a heading line counts towards the entry it opens and not the one
    // it closes. Lines that close nothing, subpart headings among them, count towards the entry
    // they stand in. The 2 is for the line end.
    if (!entry_.empty()) entry_bytes_ += line.size() + 2;
  }
  // No heading follows the last entry to close it; without this call its size would never be
  // tested.
  CloseEntry();
  wide_.Finish("lines over 79 columns");
  CheckListSizes();
  // Counts only headings that a look-up finds, so a text whose "97." lines are all malformed or
  // missing gets this warning too.
  if (facts_.sections == 0) {
    findings_.Warn(Code::kNoSectionHeading, file_, 0,
                   "no section heading (\"97.\", the number, one space, the title): every "
                   "section look-up answers \"Sorry can't find section\"; kelpod-import "
                   "writes a text of Part 97 in the layout kelpod reads");
  }
  return facts_;
}

// A document saved under the text's name: kelpod would send its markup.
void TextCheck::CheckXml() {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view trimmed = Trimmed(lines_[i]);
    if (trimmed.empty()) continue;
    // The line is not blank and begins with "<", so something is left after the trailing spaces
    // are cut and back() has a character to read.
    if (trimmed[0] == '<' && WithoutTrailingSpaces(trimmed).back() == '>') {
      findings_.Fault(Code::kXml, file_, i + 1,
                      "an XML document, not a plain text: kelpod sends its markup as it stands "
                      "and finds no heading in it; make the text with kelpod-import");
    }
    // The first line that is not blank decides alone; markup further down is not looked for.
    return;
  }
}

void TextCheck::CheckWidth(std::size_t n, const std::string& line) {
  // Counts bytes, trailing spaces among them; a line of 79 passes and one of 80 is reported.
  if (line.size() > kColumns) {
    wide_.Add(n, std::to_string(line.size()) + " columns, over 79: it wraps on a user's screen; wrap it");
  }
}

// A line that begins, after spaces and at least one tab, with what would
// be a heading without the tab: kelpod sees body text, so the entry before
// it runs on through it.
void TextCheck::CheckTabbedHeading(std::size_t n, const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t");
  // Leaves out blank lines and lines indented by spaces alone, which Classify sees rightly in Run.
  if (start == std::string::npos || line.substr(0, start).find('\t') == std::string::npos) return;
  std::string_view rest = std::string_view(line).substr(start);
  const char* what = nullptr;
  Severity severity = Severity::kFault;
  // Classes the line as it would be without its indentation.
  switch (Classify(rest)) {
    case LineClass::kSectionStart:
      what = "the section before it runs on through it, and one answer holds both";
      break;
    case LineClass::kAppendix:
      what = "the entry before it runs on through it, and \"A\" does not list it";
      break;
    case LineClass::kSubpart:
      what = "\"S\" does not list it";
      // With a section list kept, "S" does not need this heading from the text, and a subpart ends
      // no entry, so no answer goes wrong.
      if (listed_) severity = Severity::kWarning;
      break;
    default:
      return;
  }
  findings_.Add(severity, Code::kTabbedHeading, file_, n,
                std::string("indented by a tab: kelpod sees no heading here, only body text, so ") +
                    what + "; indent it with spaces or not at all");
}

// "SUB-PART B", "Sub Part C": a subpart heading to the eye, body text to
// kelpod, which knows one by "SUBPART" only.
void TextCheck::CheckMisspeltSubpart(std::size_t n, std::string_view trimmed) {
  // The misspelt word stands at the start, so 16 characters are enough. Upper-casing does not
  // change the length, so an index into upper also fits trimmed.
  std::string upper = Upper(trimmed.substr(0, 16));
  // rfind with position 0 tests the beginning only. A line that does begin with "SUBPART" is left
  // to CheckSubpart.
  if (upper.rfind("SUB", 0) != 0 || upper.rfind("SUBPART", 0) == 0) return;
  std::size_t at = 3;
  while (at < upper.size() && (upper[at] == '-' || upper[at] == ' ')) ++at;
  // At 3 there was no hyphen or space after "SUB", as in "submit".
  if (at == 3 || upper.compare(at, 4, "PART") != 0) return;
  // Rebuilds the line as it should be spelt, so that one test of shape serves both: "Sub-Part
  // B--Stations" has its "Part" at 4 and becomes "SUBPART B--Stations".
  std::string joined = "SUBPART" + std::string(trimmed.substr(at + 4));
  // Keeps body text out: "sub part of the rule" has a small letter where the capital must be.
  if (!SubpartShaped(joined)) return;
  findings_.Add(listed_ ? Severity::kWarning : Severity::kFault, Code::kMisspeltSubpart, file_, n,
                Quoted(WithoutTrailingSpaces(trimmed).substr(0, 24)) +
                    " is no subpart heading to kelpod, which knows one by \"SUBPART\" at its "
                    "start: \"S\" does not list it; write it " +
                    Quoted(joined.substr(0, 9)));
}

void TextCheck::CheckSectionStart(std::size_t n, const std::string& line, std::string_view trimmed) {
  // Comes before the tests because any line that begins with "97." ends the entry, heading or not.
  // After an early return below no entry is open, and the lines that follow are counted towards
  // none.
  CloseEntry();
  // The list takes the line whatever the tests below say of it, so its size is added first.
  section_list_ += line.size() + 2;
  if (first_list_line_ == 0) first_list_line_ = n;
  auto heading = ReadHeading(trimmed);
  if (!heading) {
    findings_.Fault(Code::kNotAHeading, file_, n,
                    Quoted(WithoutTrailingSpaces(trimmed).substr(0, 24)) +
                        " begins with \"97.\" but no look-up finds it (a heading is "
                        "\"97.\", the number, one space, the title), and it ends the "
                        "section before it; if it is body text, rewrap it so that the "
                        "line does not begin with \"97.\"");
    return;
  }
  auto seen = keys_.find(heading->key);
  if (seen != keys_.end()) {
    // A second heading is not counted, opens no entry and does not become previous_, so the order
    // of later sections is still judged by the first ones.
    findings_.Fault(Code::kSecondHeading, file_, n,
                    "a second heading " + heading->key + " (the first is line " +
                        std::to_string(seen->second) +
                        "): only the first is ever found, and this line ends the "
                        "section before it; if it is body text, rewrap it so that the "
                        "line does not begin with \"97.\"");
    return;
  }
  keys_.emplace(heading->key, n);
  // Compares with the end of the previous range: after "97.5-97.9" a heading 97.7 is out of order
  // and 97.10 is not.
  if (previous_ && heading->first <= previous_->last) {
    findings_.Fault(Code::kOutOfOrder, file_, n,
                    heading->key + " comes after " + previous_->key + ": if it is body text, it ends " +
                        previous_->key +
                        " here, so rewrap it so that the line does not begin with "
                        "\"97.\"; if it is a heading, put the sections in order");
  } else if (heading->title[0] >= 'a' && heading->title[0] <= 'z') {
    // Reached only when the order is right, so one heading does not get both findings.
    findings_.Warn(Code::kSmallLetterTitle, file_, n,
                   heading->key + " has a title that begins with a small letter, like "
                                  "body text; if it is body text, it ends " +
                       (previous_ ? previous_->key : std::string("the text before it")) +
                       " here: rewrap it so that the line does not begin with \"97.\"");
  }
  // Moves on even after a heading out of order, so one stray line does not fault the whole rest:
  // in 97.5, 97.301, 97.7, 97.9 only 97.7 is reported.
  previous_ = heading;
  ++facts_.sections;
  OpenEntry(heading->key, n);
}

void TextCheck::CheckListedBodyLine(std::size_t n, const std::string& line) {
  // Does not close the entry: the line is listed by "S" and still belongs to the answer around it,
  // where Run counts it.
  section_list_ += line.size() + 2;
  if (!listed_) {
    findings_.Warn(Code::kListedBodyLine, file_, n,
                   "begins with \"97\" and so is listed by \"S\" as if it were a "
                   "heading; rewrap it, or keep a KELPOD.SEC");
  }
}

void TextCheck::CheckSubpart(std::size_t n, const std::string& line, std::string_view trimmed) {
  // A subpart costs the list 4 bytes beyond its own, 2 more than a section line does: a line of 30
  // adds 34.
  section_list_ += 2 + line.size() + 2;
  ++facts_.subparts;
  // The shape affects only the warning; the line is listed and counted as a subpart either way.
  if (!listed_ && !SubpartShaped(trimmed)) {
    findings_.Warn(Code::kSubpartBodyLine, file_, n,
                   "begins with \"Subpart\" and so is listed by \"S\" as a subpart "
                   "heading; if it is body text, rewrap it");
  }
}

void TextCheck::CheckAppendix(std::size_t n, const std::string& line, std::string_view trimmed) {
  // As with sections, the line ends the entry before it even if it turns out to be no heading.
  CloseEntry();
  appendix_list_ += 2 + line.size() + 2;
  std::string number = AppendixNumberOf(line);
  std::string upper = Upper(trimmed);
  // The number is the first run of digits anywhere in the line, so it must also stand right after
  // the word. "Appendix to Part 97" yields 97 but does not begin with "APPENDIX 97", and "Appendix
  // B" yields nothing.
  if (number.empty() || upper.rfind("APPENDIX " + number, 0) != 0) {
    findings_.Fault(Code::kAppendixNotAHeading, file_, n,
                    "begins with \"Appendix\", so it ends the entry before it, but it "
                    "is no heading \"APPENDIX\", a space, a number" +
                        (number.empty() ? std::string(" (no \"A\" request finds it)")
                                        : " (\"A " + number + "\" would find it)") +
                        "; if it is body text, rewrap it so that the line does not "
                        "begin with \"Appendix\"");
    return;
  }
  auto seen = appendixes_.find(number);
  if (seen != appendixes_.end()) {
    // As with a second section heading, this one is neither counted nor opened as an entry.
    findings_.Fault(Code::kSecondAppendix, file_, n,
                    "a second Appendix " + number + " (the first is line " + std::to_string(seen->second) +
                        "): \"A " + number + "\" finds only the first; give it its own number, or "
                        "if it is body text, rewrap it so that the line does not begin with \"Appendix\"");
    return;
  }
  appendixes_.emplace(number, n);
  ++facts_.appendixes;
  OpenEntry("Appendix " + number, n);
}

void TextCheck::OpenEntry(std::string name, std::size_t n) {
  entry_ = std::move(name);
  entry_line_ = n;
  // An answer begins with the notice, so the count does too; Run then adds the heading line and
  // those after it.
  entry_bytes_ = EntryNoticeBytes();
}

// An answer is gathered whole before it is written: one over the limit of
// a text fails.
void TextCheck::CloseEntry() {
  // An empty name means that no entry is open, so a call with nothing to close does nothing.
  if (entry_.empty()) return;
  // The limit itself still fits: 32,767 bytes pass and 32,768 are a fault.
  if (entry_bytes_ > kTextLimit) {
    // Reported at the line where the entry begins, not at the one that ended it.
    findings_.Fault(Code::kEntryTooLong, file_, entry_line_,
                    entry_ + " comes to " + Thousands(entry_bytes_) +
                        " bytes with the notice in front, over kelpod's limit of 32,767: "
                        "every request for it fails with \"Illegal function call\"; "
                        "shorten it or split it at a heading");
  }
  // Entries over the limit take part as well; of two equal ones the first stays.
  if (entry_bytes_ > facts_.largest_answer) {
    facts_.largest_answer = entry_bytes_;
    facts_.largest_entry = entry_;
  }
  entry_.clear();
}

void TextCheck::CheckListSizes() {
  // With a section list kept this size does not matter; CheckSectionList measures that file
  // instead.
  if (!listed_ && section_list_ > kTextLimit) {
    findings_.Fault(Code::kSectionListTooLong, file_, first_list_line_,
                    "the section list that \"S\" builds from the text comes to " + Thousands(section_list_) +
                        " bytes, over kelpod's limit of 32,767: \"S\" fails with \"Illegal "
                        "function call\"; keep a shorter KELPOD.SEC");
  }
  // Tested whether or not a section list is kept, since that list has no bearing on "A".
  if (appendix_list_ > kTextLimit) {
    findings_.Fault(Code::kAppendixListTooLong, file_, 0,
                    "the appendix list that \"A\" builds comes to " + Thousands(appendix_list_) +
                        " bytes, over kelpod's limit of 32,767: \"A\" fails with \"Illegal "
                        "function call\"; shorten the appendix headings");
  }
}

// The headings a list names, compared as their words: sections that a
// look-up finds, and subparts.
bool Listable(const std::string& line) {
  switch (Classify(line)) {
    case LineClass::kSectionStart:
      // A malformed "97." line is left out of the comparison; in the text CheckSectionStart has
      // its own fault for it.
      return ReadHeading(Trimmed(line)).has_value();
    case LineClass::kSubpart:
      return true;
    default:
      return false;
  }
}

}  // namespace

TextFacts CheckRegulationText(std::string_view file, const std::vector<std::string>& lines, bool listed,
                              Findings& findings) {
  // A new object for each call, so nothing carries over from one text to the next.
  return TextCheck(file, lines, listed, findings).Run();
}

void CheckSectionList(std::string_view file, const std::vector<std::string>& list, std::string_view text_file,
                      const std::vector<std::string>& text, Findings& findings) {
  // The test for an empty list must come first, as it keeps list[0] from being read when there is
  // none.
  if (list.empty() || !UsableFirstLine(list[0])) {
    findings.Fault(Code::kListFirstLine, file, 1,
                   list.empty() ? std::string("empty: ") + "\"S\" answers \"Sorry can't find section\""
                                : std::string("the first line is empty or begins with a tab or "
                                              "another control character: \"S\" answers "
                                              "\"Sorry can't find section\" instead of the list; "
                                              "begin it with a title"));
  }
  std::size_t bytes = 0;
  // The 2 stands for each line's end, as in the sizes TextCheck adds up.
  for (const std::string& line : list) bytes += line.size() + 2;
  if (bytes > kTextLimit) {
    findings.Fault(Code::kListTooLong, file, 0,
                   Thousands(bytes) + " bytes, over kelpod's limit of 32,767: \"S\" fails with "
                                      "\"Illegal function call\"; shorten it");
  }
  // Both go from a heading's words to the line it stands at; emplace keeps the first line when a
  // heading is repeated.
  std::map<std::string, std::size_t> in_text, in_list;
  std::set<std::string> keys;  // a second heading of a number is never found
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!Listable(text[i])) continue;
    std::string_view trimmed = Trimmed(text[i]);
    // Skips a second heading with a number already seen, so the list is not asked to name it. A
    // subpart has no digit at index 3, so ReadHeading gives nothing for it and the line goes on to
    // be stored.
    if (auto heading = ReadHeading(trimmed); heading && !keys.insert(heading->key).second) continue;
    in_text.emplace(HeadingWords(trimmed), i + 1);
  }
  Alike extra(findings, Severity::kFault, Code::kListedNotInText, file);
  Alike missing(findings, Severity::kFault, Code::kNotListed, file);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!Listable(list[i])) continue;
    std::string key = HeadingWords(Trimmed(list[i]));
    in_list.emplace(key, i + 1);
    // The whole heading must agree, title included. If the list has "97.5 Old title" and the text
    // "97.5 New title", the first is reported here and the second below as not listed.
    if (in_text.count(key) == 0) {
      extra.Add(i + 1, "lists " + Quoted(key) + ", which " + std::string(text_file) +
                           " has no heading for; update the list (kelpod-import writes "
                           "it) or remove it, and \"S\" lists the text's own headings");
    }
  }
  // in_text is ordered by its words, which puts 97.101 before 97.9. Pairs with the line number in
  // front sort into the order of the text, so the first five shown are the first five missing.
  std::vector<std::pair<std::size_t, std::string>> unlisted;
  for (const auto& [key, line] : in_text) {
    if (in_list.count(key) == 0) unlisted.emplace_back(line, key);
  }
  std::sort(unlisted.begin(), unlisted.end());
  for (const auto& [line, key] : unlisted) {
    missing.Add(0, "does not list " + Quoted(key) + " (" + std::string(text_file) + ":" + std::to_string(line) +
                       "); update the list or remove it");
  }
  // Both wait until the last Add, since only then is the number of findings beyond those shown
  // known.
  extra.Finish("lines list headings that the text does not have");
  missing.Finish("headings of the text are not listed");
}

}  // namespace kelpod::check
