// The paragraph tree held to evidence from outside the code: paths read off
// the sample text by hand, the text's own cross-references, the same words
// wrapped at other widths, and the eCFR's XML, whose <P> elements are the
// paragraphs as the Federal Register set them.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ecfr_reader.h"
#include "importer.h"
#include "paragraphs.h"
#include "render.h"

namespace kelpod::requests {
namespace {

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool StartsWith(std::string_view line, std::string_view with) {
  return line.substr(0, with.size()) == with;
}

// The sections of a text by their numbers, each from its heading to the
// next heading, as kelpod cuts a section: "97.207" and its lines. A heading
// is the number, a space and a capital ("426.207 Confidential ...", not
// "426.207 of this subpart" in another part's text), or a range of them.
std::map<std::string, std::vector<std::string>> Sections(const std::vector<std::string>& text,
                                                         const std::string& part) {
  static const std::regex kHeading("([0-9]+\\.[0-9]+[a-z]?)(-[0-9.]+)? [A-Z\\[].*");
  std::map<std::string, std::vector<std::string>> sections;
  std::vector<std::string>* current = nullptr;
  for (const std::string& line : text) {
    std::smatch heading;
    if (StartsWith(line, part + ".") && std::regex_match(line, heading, kHeading)) {
      current = &sections[heading[1]];
    } else if (StartsWith(line, "APPENDIX") || StartsWith(line, "Appendix")) {
      current = nullptr;
    }
    if (current) current->push_back(line);
  }
  return sections;
}

const std::map<std::string, std::vector<std::string>>& Sample() {
  static const auto sections =
      Sections(FileLines(std::string(KELPOD_SOURCE_DIR) + "/sample/P97/PART97.TXT"), "97");
  return sections;
}

std::vector<Paragraph> TreeOf(const std::vector<std::string>& lines) {
  return FindParagraphs(std::vector<std::string_view>(lines.begin(), lines.end()));
}

std::vector<std::string> Paths(const std::vector<Paragraph>& paragraphs) {
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) paths.push_back(PathOf(paragraphs, k));
  return paths;
}

// "(a) (a)(1)..(a)(3) (b)": paths, with a run of numbered ones written
// as its first and last.
std::vector<std::string> Expanded(const std::string& list) {
  static const std::regex kRun("(.*)\\(([0-9]+)\\)\\.\\.(.*)\\(([0-9]+)\\)");
  std::vector<std::string> paths;
  std::istringstream words(list);
  std::string word;
  while (words >> word) {
    std::smatch run;
    if (std::regex_match(word, run, kRun)) {
      for (int n = std::stoi(run[2]); n <= std::stoi(run[4]); ++n) {
        paths.push_back(std::string(run[1]) + "(" + std::to_string(n) + ")");
      }
    } else {
      paths.push_back(word);
    }
  }
  return paths;
}

TEST(ParagraphTree, HardSectionsHaveThePathsTheTextShows) {
  // Read off the sample text: six levels in 97.207(g)(1); the rows of the
  // tables of 97.305(c) and 97.505(a); 97.3(a) has no (3).
  const std::map<std::string, std::string> expected = {
      {"97.207",
       "(a) (b) (c) (c)(1) (c)(2) (d) (e) (f) (g) (g)(1) (g)(1)(i) (g)(1)(ii) (g)(1)(iii) "
       "(g)(1)(iv) (g)(1)(iv)(A) (g)(1)(iv)(A)(1)..(g)(1)(iv)(A)(5) (g)(1)(iv)(B) (g)(1)(v) "
       "(g)(1)(v)(A) (g)(1)(v)(B) (g)(1)(v)(C) (g)(1)(vi) (g)(1)(vii) (g)(1)(vii)(A) "
       "(g)(1)(vii)(B) (g)(1)(vii)(C) (g)(1)(vii)(D) (g)(1)(vii)(D)(1) (g)(1)(vii)(D)(2) "
       "(g)(1)(vii)(D)(2)(i) (g)(1)(vii)(D)(2)(ii) (g)(1)(viii) (g)(2) (g)(3)"},
      {"97.305",
       "(a) (b) (c) (c)(1) (c)(1)(i) (c)(1)(ii) (c)(2) (c)(2)(i) (c)(2)(ii) (c)(2)(iii) "
       "(c)(2)(iv) (c)(3) (c)(3)(i) (c)(3)(ii) (c)(3)(iii) (c)(3)(iv) (c)(3)(v) (c)(3)(vi) "
       "(c)(3)(vii) (c)(3)(viii) (c)(3)(ix) (c)(3)(x) (c)(3)(xi) (c)(3)(xii) (c)(3)(xiii) "
       "(c)(3)(xiv) (c)(3)(xv) (c)(3)(xvi) (c)(3)(xvii) (c)(3)(xviii) (c)(3)(xix) (c)(3)(xx) "
       "(c)(4) (c)(4)(i) (c)(4)(ii) (c)(4)(iii) (c)(4)(iv) (c)(4)(v) (c)(5) (c)(5)(i) "
       "(c)(5)(ii) (c)(5)(iii) (c)(5)(iv) (c)(6) (c)(6)(i) (c)(6)(ii) (c)(6)(iii) (c)(7) "
       "(c)(7)(i) (c)(7)(ii) (c)(7)(iii) (c)(7)(iv) (c)(7)(v) (c)(7)(vi)"},
      {"97.505", "(a) (a)(1) (a)(2) (a)(3) (b)"},
      {"97.317", "(a) (a)(1) (a)(2) (a)(3) (b) (b)(1) (b)(2)"},
      {"97.19",
       "(a) (b) (c) (c)(1) (c)(2) (c)(2)(i) (c)(2)(ii) (c)(3) (c)(3)(i) (c)(3)(ii) (c)(3)(iii) "
       "(d) (d)(1) (d)(2) (d)(3) (d)(4)"},
      {"97.121", "(a) (b)"},
      {"97.303",
       "(a) (b) (c) (d) (e) (f) (g) (g)(1) (g)(2) (g)(3) (g)(3)(i) (g)(3)(ii) (g)(4) "
       "(g)(4)(i) (g)(4)(ii) (g)(5) (h) (h)(1) (h)(2) (h)(3) (i) (j) (k) (l) (l)(1) (l)(2) "
       "(l)(2)(i) (l)(2)(ii) (l)(3) (l)(4) (l)(5) (m) (m)(1) (m)(2) (m)(3) (n) (n)(1) "
       "(n)(1)(i) (n)(1)(ii) (n)(1)(iii) (n)(2) (n)(3) (o) (o)(1) (o)(2) (o)(3) (p) (p)(1) "
       "(p)(2) (q) (r) (r)(1) (r)(2) (s) (t)"},
      {"97.3",
       "(a) (a)(1) (a)(2) (a)(4)..(a)(11) (a)(11)(i) (a)(11)(ii) (a)(11)(iii) (a)(12)..(a)(50) "
       "(b) (b)(1)..(b)(14) (c) (c)(1)..(c)(9)"},
  };
  for (const auto& [section, paths] : expected) {
    ASSERT_EQ(Sample().count(section), 1u) << section;
    EXPECT_EQ(Paths(TreeOf(Sample().at(section))), Expanded(paths)) << section;
  }
}

TEST(ParagraphTree, EachParagraphRunsToTheNextOfItsLevelOrAbove) {
  // Where each ends, read off the text: its first line and its line count.
  struct Case {
    std::string section, path, first;
    std::size_t lines;
  } cases[] = {
      {"97.207", "(g)(2)", "(2) An in-space station notification is required", 3},
      {"97.207", "(g)(1)(vii)(D)(2)(ii)", "(ii) An assessment as to whether portions", 5},
      {"97.207", "(g)(1)(viii)", "(viii) If any material item described", 4},
      {"97.305", "(c)(3)(iii)", "(iii) 60 m       5.332, 5.348,", 3},
      {"97.305", "(c)(4)", "(4) VHF:", 13},
      {"97.305", "(c)(7)(vi)", "(vi) 1 mm        Above 275 GHz", 4},  // not the source note
      {"97.505", "(a)(2)", "(2) Advanced; General; or", 3},
      {"97.505", "(a)", "(a) The administering VEs must give credit", 13},
      {"97.121", "(b)", "(b) In general, such steps", 3},  // not the subpart heading
      {"97.303", "(t)", "(t) Amateur stations transmitting in the 2.5 mm band", 4},  // not the note
      {"97.303", "(h)(3)", "(3) In the 5330.5-5406.4 kHz band", 18},  // with its table
      {"97.303", "(h)(1)", "(1) The United States (NTIA and FCC)", 2},
      {"97.3", "(b)(2)", "(2) EIRP (equivalent isotropically radiated power).", 7},  // its note
      {"97.3", "(c)(9)", "(9) Test. Emissions containing no information", 3},
      {"97.3", "(a)(50)", "(50) VEC. Volunteer-examiner coordinator.", 1},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& lines = Sample().at(c.section);
    std::vector<Paragraph> tree = TreeOf(lines);
    std::vector<std::string> paths = Paths(tree);
    auto at = std::find(paths.begin(), paths.end(), c.path);
    ASSERT_NE(at, paths.end()) << c.section << c.path;
    const Paragraph& paragraph = tree[static_cast<std::size_t>(at - paths.begin())];
    EXPECT_EQ(lines[paragraph.first].rfind(c.first, 0), 0u) << c.section << c.path;
    EXPECT_EQ(paragraph.end - paragraph.first, c.lines) << c.section << c.path;
  }
}

// The words of a section joined by single spaces.
std::string Words(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string words;
  for (std::size_t i = from; i < to; ++i) {
    std::istringstream in(lines[i]);
    std::string word;
    while (in >> word) words += (words.empty() ? "" : " ") + word;
  }
  return words;
}

TEST(ParagraphTree, EveryCrossReferenceOfTheTextNamesAPathOfTheTree) {
  // "paragraph (g)(1)(vii)(D)(1) of this section", "paragraphs (c)(2) or (3)
  // of this section" (a shorter path replaces the end of the one before),
  // "this paragraph (g)(1)(vii)(D)(1)", and "Sec. 97.305(c)(3)"; not
  // "paragraph (a) of footnote US270".
  static const std::regex kThisSection(
      "paragraphs? ((\\([a-zA-Z0-9]+\\))+)(((,|, or|, and| or| and| through) "
      "(\\([a-zA-Z0-9]+\\))+)*)( of (this section)?)?");
  static const std::regex kOther("Secs?\\. (97\\.[0-9]+) ?((\\([a-zA-Z0-9]{1,6}\\))+)");
  static const std::regex kMarker("\\(([a-zA-Z0-9]+)\\)");
  static const std::regex kItem("(\\([a-zA-Z0-9]+\\))+");
  auto markers = [](const std::string& path) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(path.begin(), path.end(), kMarker), end; it != end; ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  };
  auto has = [](const std::string& section, const std::vector<std::string>& path) {
    return FindPath(TreeOf(Sample().at(section)), path).has_value();
  };
  std::size_t references = 0;
  const std::sregex_iterator end;
  for (const auto& [section, lines] : Sample()) {
    std::string text = Words(lines, 0, lines.size());
    for (std::sregex_iterator it(text.begin(), text.end(), kThisSection); it != end; ++it) {
      if ((*it)[7].matched && !(*it)[8].matched) continue;  // of another text
      std::vector<std::string> path = markers((*it)[1]);
      EXPECT_TRUE(has(section, path)) << section << ": " << it->str();
      ++references;
      std::string more = (*it)[3];
      for (std::sregex_iterator m(more.begin(), more.end(), kItem); m != end; ++m) {
        std::vector<std::string> tail = markers(m->str());
        if (tail.size() > path.size()) tail.resize(path.size());
        std::copy(tail.begin(), tail.end(), path.end() - static_cast<std::ptrdiff_t>(tail.size()));
        EXPECT_TRUE(has(section, path)) << section << ": " << it->str();
        ++references;
      }
    }
    for (std::sregex_iterator it(text.begin(), text.end(), kOther); it != end; ++it) {
      ASSERT_EQ(Sample().count((*it)[1]), 1u) << it->str();
      EXPECT_TRUE(has((*it)[1], markers((*it)[2]))) << section << ": " << it->str();
      ++references;
    }
  }
  EXPECT_GE(references, 30u);  // the patterns still find the text's references
}

// A table's lines keep their columns: a block with a rule of dashes or a
// gap of two spaces inside a line.
bool IsTable(const std::vector<std::string>& block) {
  for (const std::string& line : block) {
    std::size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos && line.find("  ", text) != std::string::npos) return true;
  }
  return false;
}

// The section with every block of prose wrapped again at `width`, as an
// import of the same words would wrap them.
std::vector<std::string> Rewrapped(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> out = {lines[0]};
  std::vector<std::string> block;
  auto flush = [&] {
    if (IsTable(block)) {
      out.insert(out.end(), block.begin(), block.end());
    } else if (!block.empty()) {
      std::vector<std::string> wrapped = import::Wrap(Words(block, 0, block.size()), width);
      out.insert(out.end(), wrapped.begin(), wrapped.end());
    }
    block.clear();
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      flush();
      out.push_back("");
    } else {
      block.push_back(lines[i]);
    }
  }
  flush();
  return out;
}

// Each paragraph's path and its text without spaces (a word longer than
// a narrow line is broken where the line is full).
std::vector<std::string> PathsAndText(const std::vector<std::string>& lines) {
  std::vector<Paragraph> tree = TreeOf(lines);
  std::vector<std::string> out;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    std::string text = PathOf(tree, k) + " ";
    for (std::size_t i = tree[k].first; i < tree[k].end; ++i) {
      for (char c : lines[i]) {
        if (c != ' ') text += c;
      }
    }
    out.push_back(text);
  }
  return out;
}

// The 31 parts of the Title 1 file.
const char* const kTitle1Parts[] = {"1",   "2",   "3",   "5",   "6",   "8",   "9",   "10",
                                    "11",  "12",  "15",  "16",  "17",  "18",  "19",  "20",
                                    "21",  "22",  "50",  "51",  "300", "301", "304", "425",
                                    "426", "457", "500", "600", "601", "602", "603"};

// Title 1's parts as kelpod-import renders them.
const std::vector<std::pair<std::string, import::Imported>>& Title1() {
  static const auto parts = [] {
    std::vector<std::pair<std::string, import::Imported>> parts;
    for (const char* part : kTitle1Parts) {
      const std::string file = KELPOD_TOOLS_DATA "/ecfr/ECFR-title1-current-2024.xml";
      parts.emplace_back(part, import::Import(file, {part, "2026-01-01"}));
    }
    return parts;
  }();
  return parts;
}

TEST(ParagraphTree, TheSameWordsWrappedAtAnyWidthGiveTheSameTree) {
  // the sample's sections and Title 1's
  std::map<std::string, std::vector<std::string>> sections = Sample();
  for (const auto& [part, imported] : Title1()) sections.merge(Sections(imported.text, part));
  for (const auto& [section, lines] : sections) {
    std::vector<std::string> tree = PathsAndText(lines);
    for (std::size_t width = 40; width <= 79; ++width) {
      std::vector<std::string> again = PathsAndText(Rewrapped(lines, width));
      if (again == tree) continue;
      std::string paths = "\n", paths_again = "\n";
      for (const std::string& path : tree) paths += path.substr(0, path.find(' ')) + " ";
      for (const std::string& path : again) paths_again += path.substr(0, path.find(' ')) + " ";
      ADD_FAILURE() << section << " at " << width << paths << paths_again;
      break;
    }
  }
}

// The markers that begin the text of a <P> element: "(2)(i)" gives 2, i.
std::vector<std::string> LeadingMarkersOf(const import::Node& p) {
  std::string text;
  std::function<void(const import::Node&)> gather = [&](const import::Node& node) {
    if (node.name.empty()) text += node.text;
    for (const import::Node& child : node.children) gather(child);
  };
  gather(p);
  static const std::regex kMarker("\\(([a-zA-Z0-9]{1,6})\\)");
  std::vector<std::string> markers;
  std::size_t at = text.find_first_not_of(" \n");
  std::smatch marker;
  while (at < text.size() &&
         std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(at), text.cend(), marker,
                           kMarker, std::regex_constants::match_continuous)) {
    markers.push_back(marker[1]);
    at += static_cast<std::size_t>(marker.length(0));
  }
  return markers;
}

// The markers of a section's paragraphs as the XML has them: those that
// begin its <P> elements, and those that begin the first cell of a table's
// row (the rows of 97.505(a) are its paragraphs (1) to (3)).
void SectionMarkers(const import::Node& node, std::vector<std::string>& markers) {
  for (const import::Node& child : node.children) {
    std::vector<std::string> leading;
    if (child.name == "P" && node.name == "DIV8") {
      leading = LeadingMarkersOf(child);
    } else if (child.name == "TR" && !child.children.empty()) {
      for (const import::Node& cell : child.children) {
        if (cell.name.empty()) continue;
        leading = LeadingMarkersOf(cell);
        break;
      }
    } else {
      SectionMarkers(child, markers);
    }
    markers.insert(markers.end(), leading.begin(), leading.end());
  }
}

// Each section's markers, by the section's number.
void GatherXml(const import::Node& node, std::map<std::string, std::vector<std::string>>& out) {
  if (node.name == "DIV8") {
    // by its number, which a title file writes after a section sign; a
    // range of reserved sections ("97.515-97.517") by its first
    std::string number = *node.Attribute("N");
    number = number.substr(std::min(number.size(), number.find_first_of("0123456789")));
    SectionMarkers(node, out[number.substr(0, number.find_first_not_of("0123456789."))]);
    return;
  }
  for (const import::Node& child : node.children) GatherXml(child, out);
}

TEST(ParagraphTree, TheParagraphsOfRealDocumentsAreTheXmlsParagraphs) {
  const std::string data = KELPOD_TOOLS_DATA "/ecfr/";
  struct Document {
    std::string file, part;
  };
  std::vector<Document> documents = {{"api-title-1-part-51-2026-08-11.xml", "51"},
                                     {"api-title-47-part-97-subpart-F-2026-10-01.xml", "97"},
                                     {"api-title-47-section-97.505-2026-10-01.xml", "97"}};
  for (const char* part : kTitle1Parts) documents.push_back({"ECFR-title1-current-2024.xml", part});
  std::size_t sections = 0;
  for (const Document& document : documents) {
    SCOPED_TRACE(document.file + " part " + document.part);
    import::Document xml = import::ReadEcfr(data + document.file, document.part);
    std::map<std::string, std::vector<std::string>> expected;
    GatherXml(xml.root, expected);
    import::Imported imported =
        import::ImportDocument(xml, data + document.file, {document.part, "2026-01-01"});
    std::map<std::string, std::vector<std::string>> text = Sections(imported.text, document.part);
    for (const auto& [section, markers] : expected) {
      ASSERT_EQ(text.count(section), 1u) << section;
      std::vector<std::string> found;
      for (const Paragraph& paragraph : TreeOf(text.at(section))) found.push_back(paragraph.marker);
      EXPECT_EQ(found, markers) << section;
      ++sections;
    }
  }
  EXPECT_GT(sections, 300u);
}

}  // namespace
}  // namespace kelpod::requests
