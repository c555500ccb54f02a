/*
 * Lays a document's element tree out as lines of plain text, each tagged with its kind, and draws
 * the section list from those lines. Renderer::Run starts at the root: Division places headings,
 * Block picks a treatment for each element, and Paragraph, Heading and the table methods append to
 * one shared vector, lines_. Text inside a paragraph is gathered raw by InlineInto and resolved by
 * Finish. An element that is not known is refused with its place in the XML rather than dropped.
 * Since kelpod knows a heading by how a line begins, Wrap and EmitRow watch the start of each
 * line.
 */
#include "render.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <set>

#include "characters.h"
#include "kelpod_view.h"

namespace kelpod::import {

namespace {

// An empty text is blank too, as all_of is true for an empty range.
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; });
}

// Whether a word at the start of a body line would make kelpod see a
// heading there: "97..." (a section start, or a line "S" lists), or
// "Appendix" or "Subpart" in any case.
bool StartsAHeading(const std::string& word) {
  return check::Classify(word) != check::LineClass::kBody;
}

// Resolves the marks of the character table and collapses white space.
std::string Finish(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // Two signs in a row become "Secs." and the second is skipped. A space is added only before a
    // digit, so a sign directly before "97.1" gives "Sec. 97.1", and a space already there is not
    // doubled.
    if (c == kSectionSign) {
      bool two = i + 1 < raw.size() && raw[i + 1] == kSectionSign;
      out += two ? "Secs." : "Sec.";
      if (two) ++i;
      if (i + 1 < raw.size() && std::isdigit(static_cast<unsigned char>(raw[i + 1]))) out += ' ';
    } else if (c == kFraction) {
      // The mark itself is dropped; after a digit a hyphen takes its place, so 1, the mark and 1/2
      // give "1-1/2" and not "11/2".
      if (!out.empty() && std::isdigit(static_cast<unsigned char>(out.back()))) out += '-';
    } else if (c == kDegree) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // Spaces before the mark were just removed, so exactly one stands before "deg". "45", the
      // mark and "C" give "45 deg C", while a full stop after the mark stays close: "45 deg."
      out += " deg";
      if (i + 1 < raw.size() && std::isalnum(static_cast<unsigned char>(raw[i + 1]))) out += ' ';
    } else if (c == '\n' || c == ' ') {
      // A run of blanks and line ends becomes one space, and none is put at the start.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  // Only spaces divide words, which suits text that has been through Finish. Runs of spaces give
  // no empty words.
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// One cell of a table: its text, the columns it spans.
struct Cell {
  std::string text;
  std::size_t span = 1;
};
// Declared ahead because Renderer's methods take it by reference before its definition further
// down.
struct TableRows;

// The columns of a table are this far apart.
constexpr std::size_t kTableGap = 2;

// Keeps a reference to the document, which must outlive it. Run moves the lines out at its end, so
// an object serves for one run only.
class Renderer {
 public:
  explicit Renderer(const Document& document) : document_(document) {}
  std::vector<Line> Run();

 private:
  [[noreturn]] void Refuse(const Node& node, const std::string& why) const {
    throw RenderFailure{"line " + std::to_string(node.line) + ": <" + node.name + "> " + why};
  }
  void Division(const Node& div);
  void Blocks(const Node& parent, const std::string& indent);
  // `i` is a reference because a block may use up the sibling after it, as a HED does; the
  // caller's loop then carries on from there.
  void Block(const std::vector<Node>& siblings, std::size_t& i, const std::string& indent);
  void Paragraph(const std::string& text, const std::string& indent);
  void Heading(const Node& head, LineKind kind);
  // A table: its rows gathered, its columns sized, its lines emitted.
  void Table(const Node& table, const std::string& indent);
  void GatherRows(const Node& node, bool in_head, TableRows& rows) const;
  Cell CellOf(const Node& node) const;
  void EmitTable(const TableRows& rows, const std::vector<std::size_t>& width,
                 const std::string& indent);
  void EmitRow(const std::vector<Cell>& row, const std::vector<std::size_t>& width,
               const std::string& indent);
  std::string Inline(const Node& node, bool in_footnote) const;
  void InlineInto(const Node& node, std::string& out, bool in_footnote) const;
  // Adds nothing at the top or after a blank line, so blocks may ask for one before and after
  // themselves and still be one line apart.
  void Blank() {
    if (!lines_.empty() && !lines_.back().text.empty()) lines_.push_back({});
  }

  const Document& document_;
  std::vector<Line> lines_;
};

// Each of these becomes one wrapped paragraph. They are also the only elements accepted directly
// inside a footnote.
const std::set<std::string>& ParagraphElements() {
  static const std::set<std::string> names = {
      "P", "FP", "FP-1", "FP-2", "FP-DASH", "FRP", "FRP0", "P-1", "P-2", "P-3", "P-DASH", "P1",
      "P2", "FP1-2", "FP2", "FP2-2", "FP2-3", "PSPACE", "CITA", "XREF", "RESERVED", "SUBJECT",
      "SUBJECT1", "SUBJECT2", "TDESC", "HD1", "HD2", "HD3", "HD4", "HD5", "HD6", "HED1",
      "PARAUTH", "DOCKETHD", "SUBTI", "LI", "TCAP", "BCAP", "APP",
      "ALPHHD", "SECHD", "SECTNO", "PTHD", "PG", "FL-2", "LDRFIG"};
  return names;
}

// Elements without text lines of their own, whose children are laid out as blocks. EXTRACT is
// listed too, but Block meets it earlier and indents it.
const std::set<std::string>& ContainerElements() {
  static const std::set<std::string> names = {
      "AUTH", "SOURCE", "SECAUTH", "APPRO", "EDNOTE", "EFFDNOT", "CROSSREF", "NOTE",
      "NOTES", "EXAMPLE", "DIV", "EXTRACT", "BOXTXT", "REVTXT", "SUPERSED", "SCOL2", "ABBR",
      "CFRTOC", "CHAPTI", "SUBCHIND", "SUBJ1L", "SUBJ2L", "SUBJ3L", "SUBJL"};
  return names;
}

// The only elements allowed within running text. One that stands alone between blocks is made a
// paragraph of its own.
const std::set<std::string>& InlineElements() {
  static const std::set<std::string> names = {"I", "B", "E", "SU", "FR", "br", "sup", "sub",
                                              "em", "strong", "AC", "FTREF", "a", "span",
                                              "HALFDASH"};
  return names;
}

bool IsTextOnlyWhitespace(const Node& node) { return node.name.empty() && IsBlank(node.text); }

// Whether the superscript is a footnote's number: followed by a footnote
// reference, or the first thing in a footnote's paragraph.
bool FootnoteNumber(const std::vector<Node>& siblings, std::size_t i, bool in_footnote) {
  // Blank text is skipped, and the first real sibling decides: a reference settles it, anything
  // else ends the look ahead.
  for (std::size_t k = i + 1; k < siblings.size(); ++k) {
    if (IsTextOnlyWhitespace(siblings[k])) continue;
    if (siblings[k].name == "FTREF") return true;
    break;
  }
  if (!in_footnote) return false;
  // In a footnote, any real text or element before the superscript means it is not the note's
  // number.
  for (std::size_t k = 0; k < i; ++k) {
    if (!IsTextOnlyWhitespace(siblings[k])) return false;
  }
  return true;
}

// Appends raw text with the marks still in it. Resolving them is left to Finish, which needs to
// see what stands on both sides of an element's edge.
void Renderer::InlineInto(const Node& node, std::string& out, bool in_footnote) const {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const Node& child = node.children[i];
    if (child.name.empty()) {
      out += child.text;
      continue;
    }
    if (!InlineElements().count(child.name)) {
      if (child.name == "img" || child.name == "MATH") {
        Refuse(child, "cannot be written as text; nothing was written");
      }
      Refuse(child, "inside a paragraph is not an element kelpod-import knows; nothing was written");
    }
    const std::string* type = child.Attribute("T");
    bool superscript = child.name == "SU" || child.name == "sup" || (type && *type == "51");
    if (child.name == "br") {
      out += ' ';
    } else if (child.name == "HALFDASH") {
      out += " ______________________________ ";  // a line to write in
    } else if (superscript) {
      // The inner text is finished separately so that no blanks stand inside the sign: "2" becomes
      // "[2]" as a footnote number, "^2" otherwise.
      std::string inner;
      InlineInto(child, inner, in_footnote);
      inner = Finish(inner);
      out += FootnoteNumber(node.children, i, in_footnote) ? "[" + inner + "]" : "^" + inner;
    } else if (child.name == "FR") {
      std::string inner;
      InlineInto(child, inner, in_footnote);
      // The mark goes on after the inner Finish, which would have removed it. The outer Finish
      // then sees the digit before it and sets the hyphen.
      out += kFraction + Finish(inner);
    } else {
      // Other inline elements give only their text; their styling is lost.
      InlineInto(child, out, in_footnote);
    }
  }
}

std::string Renderer::Inline(const Node& node, bool in_footnote) const {
  std::string raw;
  InlineInto(node, raw, in_footnote);
  return Finish(raw);
}

void Renderer::Paragraph(const std::string& text, const std::string& indent) {
  // An empty paragraph leaves no trace, not even a blank line.
  if (text.empty()) return;
  for (std::string& line : Wrap(text, kWidth, indent)) lines_.push_back({std::move(line)});
  Blank();
}

void Renderer::Heading(const Node& head, LineKind kind) {
  std::string text = Inline(head, false);
  if (kind == LineKind::kSectionHeading) {
    // "Sec. 97.501 Qualifying ...": the number, one space, the title.
    for (const char* sign : {"Secs. ", "Sec. ", "Secs.", "Sec."}) {
      if (text.rfind(sign, 0) == 0) {
        text = text.substr(std::string(sign).size());
        break;
      }
    }
  } else if (kind != LineKind::kBody) {
    text = check::Upper(text);
  }
  if (text.empty()) return;
  std::vector<std::string> wrapped = Wrap(text, kWidth);
  // The part's heading and plain headings ask for no blank line before them; the kinds that begin
  // an entry or a subpart do.
  if (kind != LineKind::kBody && kind != LineKind::kPartHeading) Blank();
  for (std::size_t i = 0; i < wrapped.size(); ++i) {
    // Only the first wrapped line carries the kind, so a heading of two lines is counted once and
    // EntryEnd does not stop at its second line.
    lines_.push_back({wrapped[i], i == 0 ? kind : LineKind::kBody});
  }
  Blank();
}

void Renderer::Block(const std::vector<Node>& siblings, std::size_t& i, const std::string& indent) {
  const Node& node = siblings[i];
  const bool in_footnote = false;
  if (node.name.empty()) {
    Paragraph(Finish(node.text), indent);
  } else if (node.name == "HED") {
    // A heading of a note joins the paragraph after it: "Authority: 47 U.S.C. ..."
    std::string text = Inline(node, in_footnote);
    // Only blank text may stand between the heading and its paragraph. The joined paragraph is
    // skipped by setting i to it; when something else follows, the heading is printed alone.
    std::size_t next = i + 1;
    while (next < siblings.size() && IsTextOnlyWhitespace(siblings[next])) ++next;
    if (next < siblings.size() &&
        (siblings[next].name == "PSPACE" || siblings[next].name == "P" ||
         siblings[next].name == "FP")) {
      text += ' ';
      text += Inline(siblings[next], in_footnote);
      i = next;
    }
    Paragraph(text, indent);
  } else if (ParagraphElements().count(node.name)) {
    Paragraph(Inline(node, in_footnote), indent);
  } else if (node.name == "FTNT" || node.name == "EFTNT") {
    // The flag true tells Inline that this is a footnote, so a superscript that opens the
    // paragraph is written as "[1]".
    for (const Node& child : node.children) {
      if (IsTextOnlyWhitespace(child)) continue;
      if (!ParagraphElements().count(child.name)) Refuse(child, "inside a footnote is not known");
      Paragraph(Inline(child, true), indent);
    }
  } else if (node.name == "LDRWK") {
    // Leader work: each left item and the right item after it on one line.
    std::string left;
    // A left item waits in `left` until its right item comes: "Fee" and "$35" make "Fee ... $35".
    // One followed by another left item, or by nothing, is printed alone.
    for (const Node& child : node.children) {
      if (IsTextOnlyWhitespace(child)) continue;
      if (child.name == "FL-2") {
        if (!left.empty()) Paragraph(left, indent);
        left = Inline(child, in_footnote);
      } else if (child.name == "LDRFIG") {
        Paragraph(left + " ... " + Inline(child, in_footnote), indent);
        left.clear();
      } else {
        Refuse(child, "inside leader work is not known");
      }
    }
    if (!left.empty()) Paragraph(left, indent);
  } else if (node.name == "EXTRACT") {
    // Tested before the containers, whose set also holds this name; in the other order the two
    // extra spaces of indent would be lost.
    Blocks(node, indent + "  ");
  } else if (ContainerElements().count(node.name)) {
    Blocks(node, indent);
  } else if (node.name == "TABLE" || node.name == "GPOTABLE") {
    Table(node, indent);
  } else if (node.name == "STARS") {
    Paragraph("* * * * *", indent);
  } else if (node.name.rfind("DIV", 0) == 0 && node.name.size() == 4) {
    // The length of 4 means DIV and one more character, such as DIV8. A plain DIV was taken as a
    // container above.
    Division(node);
  } else if (node.name == "HEAD") {
    Heading(node, LineKind::kBody);
  } else if (node.name == "img" || node.name == "MATH") {
    Refuse(node, "cannot be written as text; nothing was written");
  } else if (InlineElements().count(node.name)) {
    // The element is wrapped in a nameless parent because Inline handles only a node's children;
    // this way its own name still counts, as for a superscript.
    Paragraph(Inline(Node{"", "", {}, {node}, node.line}, in_footnote), indent);
  } else {
    Refuse(node, "is not an element kelpod-import knows; nothing was written");
  }
}

void Renderer::Blocks(const Node& parent, const std::string& indent) {
  for (std::size_t i = 0; i < parent.children.size(); ++i) {
    if (IsTextOnlyWhitespace(parent.children[i])) continue;
    Block(parent.children, i, indent);
  }
}

void Renderer::Division(const Node& div) {
  const std::string* type = div.Attribute("TYPE");
  // A division with none of the names or the type below keeps kBody, so its heading is printed but
  // starts no entry and does not enter the list.
  LineKind kind = LineKind::kBody;
  if (div.name == "DIV5") kind = LineKind::kPartHeading;
  if (div.name == "DIV6") kind = LineKind::kSubpartHeading;
  if (div.name == "DIV8") kind = LineKind::kSectionHeading;
  // Tested last, so that the type APPENDIX overrules the kind chosen by name.
  if (div.name == "DIV9" || (type && *type == "APPENDIX")) kind = LineKind::kAppendixHeading;
  // Without its heading a division's text would run on in the entry
  // before it, as if it were that entry's.
  if (std::none_of(div.children.begin(), div.children.end(),
                   [](const Node& child) { return child.name == "HEAD"; })) {
    Refuse(div, "has no heading (<HEAD>), so its text would be read as the end of the "
                "entry before it; nothing was written");
  }
  for (std::size_t i = 0; i < div.children.size(); ++i) {
    const Node& child = div.children[i];
    if (IsTextOnlyWhitespace(child)) continue;
    if (child.name == "HEAD") {
      // The heading gets the division's kind here; a HEAD met by Block elsewhere is plain text.
      Heading(child, kind);
    } else {
      // The indent starts afresh at nothing for a division, and i may move on past a joined
      // paragraph.
      Block(div.children, i, "");
    }
  }
}

// A table as gathered: its heading rows and body rows of cells, and the
// paragraphs before (a title) and after it (notes).
struct TableRows {
  std::vector<std::vector<Cell>> head, body;
  std::vector<std::string> before, after;
  std::size_t columns = 0;  // the most that a row spans
};

// The columns that a row spans at most: as many as a line has room for,
// a column one wide with the gap beside it.
std::size_t MostColumns(std::size_t room) { return (room + kTableGap) / (1 + kTableGap); }

// The columns a cell spans, as its colspan says.
std::size_t SpanOf(const Node& node) {
  for (const char* key : {"colspan", "COLSPAN"}) {
    if (const std::string* span = node.Attribute(key)) {
      // strtol gives 0 for a text that is no number, which counts as 1. The upper bound keeps the
      // row's sum small enough to add up, and GatherRows then refuses the row.
      long n = std::strtol(span->c_str(), nullptr, 10);
      return n < 1 ? 1 : n > 1'000'000 ? 1'000'000 : static_cast<std::size_t>(n);
    }
  }
  return 1;
}

Cell Renderer::CellOf(const Node& node) const {
  Cell cell{Inline(node, false), SpanOf(node)};
  // A cell that cites a section may begin a line of the table: "Sec. "
  // in front keeps kelpod from reading it as a heading.
  if (cell.text.rfind("97.", 0) == 0) cell.text = "Sec. " + cell.text;
  return cell;
}

// Calls itself for THEAD, TBODY and TFOOT, with in_head saying which group the rows found there
// belong to.
void Renderer::GatherRows(const Node& node, bool in_head, TableRows& rows) const {
  for (const Node& child : node.children) {
    if (IsTextOnlyWhitespace(child)) continue;
    const std::string& n = child.name;
    if (n == "THEAD") {
      GatherRows(child, true, rows);
    } else if (n == "TBODY" || n == "TFOOT") {
      GatherRows(child, false, rows);
    } else if (n == "TR" || n == "ROW" || n == "BOXHD") {
      std::vector<Cell> row;
      bool all_th = true;
      for (const Node& c : child.children) {
        if (IsTextOnlyWhitespace(c)) continue;
        if (n == "BOXHD" && c.name != "CHED") Refuse(c, "inside a table's heading is not known");
        if (n != "BOXHD" && c.name != "TH" && c.name != "TD" && c.name != "ENT") {
          Refuse(c, "inside a table row is not known");
        }
        // One cell that is not a TH makes this false, and the row goes to the body unless its
        // group or BOXHD says otherwise.
        all_th = all_th && c.name == "TH";
        row.push_back(CellOf(c));
      }
      std::size_t spanned = 0;
      for (const Cell& cell : row) spanned += cell.span;
      // On a line of 79 columns MostColumns gives (79 + 2) / 3 = 27. A huge span is thus refused
      // before ColumnWidths sets up a vector of that size.
      if (spanned > MostColumns(kWidth)) {
        Refuse(child, "spans " + std::to_string(spanned) + " columns, more than a line of " +
                          std::to_string(kWidth) + " has room for; nothing was written");
      }
      // The widest row sets the number of columns; a shorter row just ends earlier.
      rows.columns = std::max(rows.columns, spanned);
      (n == "BOXHD" || in_head || all_th ? rows.head : rows.body).push_back(std::move(row));
    } else if (n == "TTITLE" || n == "TDESC" || n == "COLGROUP" || n == "COL" || n == "caption") {
      rows.before.push_back(Inline(child, false));
    } else if (n == "TNOTE" || n == "SIG" || n == "TRTEXT") {
      rows.after.push_back(Inline(child, false));
    } else {
      Refuse(child, "inside a table is not known");
    }
  }
}

// Each column as wide as its widest one-column cell, the widest narrowed
// one at a time until the table fits `room`; never below its longest word
// while another column can give.
std::vector<std::size_t> ColumnWidths(const TableRows& rows, std::size_t room) {
  const std::size_t columns = rows.columns;
  // Starting from 1 gives a column without text a width of its own.
  std::vector<std::size_t> width(columns, 1), longest_word(columns, 1);
  for (const auto* group : {&rows.head, &rows.body}) {
    for (const auto& row : *group) {
      std::size_t col = 0;
      for (const Cell& cell : row) {
        // A cell over several columns does not widen them; EmitRow wraps it to their joint width.
        if (cell.span == 1 && col < columns) {
          width[col] = std::max(width[col], cell.text.size());
          for (const std::string& w : Words(cell.text)) {
            longest_word[col] = std::max(longest_word[col], std::min(w.size(), room));
          }
        }
        col += cell.span;
      }
    }
  }
  auto total = [&] {
    // Needs at least one column, as 0 - 1 would wrap round; Table calls this only when there is
    // one.
    std::size_t sum = kTableGap * (columns - 1);
    for (std::size_t w : width) sum += w;
    return sum;
  };
  while (total() > room) {
    std::size_t widest = 0;
    for (std::size_t c = 1; c < columns; ++c) {
      // A width is never below its longest word, so the differences cannot wrap round. On a tie
      // the column further left gives way.
      if (width[c] - longest_word[c] > width[widest] - longest_word[widest]) widest = c;
    }
    // Widths 60 and 30 with longest words 10 and 12 need 92 of 79 columns: the first has more to
    // give (50 against 18) and shrinks 13 times, to 47.
    if (width[widest] > longest_word[widest]) {
      --width[widest];
      continue;
    }
    // Every column is down to its longest word: words must break.
    widest = static_cast<std::size_t>(std::max_element(width.begin(), width.end()) - width.begin());
    // With the widest at 1 nothing is left to take, and without this the loop would not end.
    if (width[widest] <= 1) break;
    --width[widest];
    // The floor sinks with the width, which keeps the subtraction above from wrapping round.
    longest_word[widest] = width[widest];
  }
  return width;
}

void Renderer::EmitRow(const std::vector<Cell>& row, const std::vector<std::size_t>& width,
                       const std::string& indent) {
  const std::size_t columns = width.size();
  std::vector<std::vector<std::string>> cells;
  std::vector<std::size_t> cell_width;
  std::size_t col = 0, height = 0;
  for (const Cell& cell : row) {
    std::size_t w = 0;
    // A cell over columns of 10 and 8 gets 10 + 2 + 8 = 20, since the gap between them is its own
    // too.
    for (std::size_t k = col; k < std::min(col + cell.span, columns); ++k) {
      w += width[k] + (k > col ? kTableGap : 0);
    }
    cells.push_back(Wrap(cell.text, std::max<std::size_t>(w, 1)));
    cell_width.push_back(w);
    // The row is as high as its tallest cell; cells with fewer lines are filled up with blanks.
    height = std::max(height, cells.back().size());
    col += cell.span;
  }
  for (std::size_t l = 0; l < height; ++l) {
    std::string text = indent;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::string piece = l < cells[c].size() ? cells[c][l] : "";
      text += piece;
      if (c + 1 < cells.size()) {
        // Pads to the cell's width plus the gap so that the next cell starts in its column. The
        // last cell needs no padding, and min keeps the subtraction from going below zero.
        text += std::string(cell_width[c] - std::min(piece.size(), cell_width[c]) + kTableGap, ' ');
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Any other line of the table that kelpod would read as a heading
    // gets a bar in front.
    std::size_t at = std::min(text.find_first_not_of(' '), text.size());
    // An empty line gives `at` equal to its size, which substr allows. The bar adds two columns,
    // and ImportDocument measures the line afterwards.
    if (StartsAHeading(text.substr(at))) text.insert(at, "| ");
    lines_.push_back({text});
  }
}

void Renderer::EmitTable(const TableRows& rows, const std::vector<std::size_t>& width,
                         const std::string& indent) {
  for (const auto& row : rows.head) EmitRow(row, width, indent);
  // The rule is drawn only under heading rows, with the gaps left open: widths 5 and 3 give "-----
  // ---".
  if (!rows.head.empty()) {
    std::string rule = indent;
    for (std::size_t c = 0; c < width.size(); ++c) {
      rule += std::string(width[c], '-');
      if (c + 1 < width.size()) rule += std::string(kTableGap, ' ');
    }
    lines_.push_back({rule});
  }
  for (const auto& row : rows.body) EmitRow(row, width, indent);
  Blank();
}

// Rows are gathered in full before a line is emitted, because the widths depend on the longest
// cell of each column.
void Renderer::Table(const Node& table, const std::string& indent) {
  TableRows rows;
  GatherRows(table, false, rows);
  for (const std::string& text : rows.before) Paragraph(text, indent);
  // A table without cells has no columns, and ColumnWidths would subtract one from zero.
  if (rows.columns > 0) EmitTable(rows, ColumnWidths(rows, kWidth - indent.size()), indent);
  for (const std::string& text : rows.after) Paragraph(text, indent);
}

std::vector<Line> Renderer::Run() {
  const Node& root = document_.root;
  if (root.name == "DIV5") {
    Division(root);
  } else {
    // A subpart, section or appendix document: the part's heading first,
    // so that the text reads as a part.
    lines_.push_back({"PART " + document_.part, LineKind::kPartHeading});
    Blank();
    Division(root);
  }
  while (!lines_.empty() && lines_.back().text.empty()) lines_.pop_back();
  return std::move(lines_);
}

}  // namespace

std::vector<std::string> Wrap(const std::string& text, std::size_t width, const std::string& indent) {
  std::vector<std::string> lines;
  std::vector<std::string> words = Words(text);
  // At least 1, even under an indent as wide as the line; with no room the loop that breaks words
  // would never end.
  const std::size_t room = width > indent.size() ? width - indent.size() : 1;
  std::vector<std::string> current;
  std::size_t length = 0;
  auto flush = [&] {
    // Makes flush harmless when no words wait, as before the first word or after a broken piece.
    if (current.empty()) return;
    std::string line = indent;
    for (std::size_t i = 0; i < current.size(); ++i) line += (i ? " " : "") + current[i];
    lines.push_back(line);
    current.clear();
    length = 0;
  };
  for (std::string word : words) {
    // A word longer than a line is broken.
    while (word.size() > room) {
      // What waits is put out first to keep the order. With room for 79, a word of 200 gives
      // pieces of 79 and 79, and the last 42 go on as an ordinary word.
      flush();
      current.push_back(word.substr(0, room));
      flush();
      word = word.substr(room);
    }
    if (!current.empty() && length + 1 + word.size() > room) {
      // The next line would begin with `word`: when kelpod would read that
      // as a heading, words of this line go down with it.
      std::vector<std::string> carried;
      // If the break falls between "under" and "97.113", "under" moves down too and the new line
      // begins with it. The test repeats with each moved word, and one word always stays behind,
      // so the loop ends.
      while (current.size() > 1 && StartsAHeading(carried.empty() ? word : carried.front())) {
        carried.insert(carried.begin(), current.back());
        current.pop_back();
      }
      flush();
      for (std::string& w : carried) {
        length += (current.empty() ? 0 : 1) + w.size();
        current.push_back(w);
      }
    }
    length += (current.empty() ? 0 : 1) + word.size();
    current.push_back(word);
  }
  flush();
  return lines;
}

// DatedTrailer looks for "Part N as of " followed by the date, so a change to this wording must be
// made there as well.
std::string DateLine(const std::string& part, const std::string& date) {
  return "Part " + part + " as of " + date + " (eCFR)";
}

std::vector<Line> RenderPart(const Document& document) { return Renderer(document).Run(); }

std::vector<std::string> SectionList(const std::vector<Line>& text, const std::string& part,
                                     const std::string& date) {
  // The date line leads, then come the headings in the text's order, with a blank line before each
  // subpart. Appendix headings are left out.
  std::vector<std::string> list = {DateLine(part, date)};
  for (const Line& line : text) {
    switch (line.kind) {
      case LineKind::kPartHeading:
        list.push_back(line.text);
        break;
      case LineKind::kSubpartHeading:
        list.push_back("");
        list.push_back(line.text);
        break;
      case LineKind::kSectionHeading:
        list.push_back(line.text);
        break;
      default:
        break;
    }
  }
  return list;
}

}  // namespace kelpod::import
