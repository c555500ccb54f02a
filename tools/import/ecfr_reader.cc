/*
 * Turns eCFR XML into a Document: a tree of elements and ASCII text, with the part's number and
 * amendment date. ReadEcfr and ReadEcfrBytes hand Reader::Run a function that fills expat's buffer
 * from a file or from memory. As Run feeds the parser, expat calls back into Start, End and Text,
 * which build the tree. A handler that refuses something records it and stops the parser, and Run
 * then throws it as a ReadFailure. A root that is a part, subpart, section or appendix is kept
 * whole; under any other root only the wanted DIV5 goes into the tree.
 */
#include "ecfr_reader.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "characters.h"
#include "kelpod_view.h"

namespace kelpod::import {

namespace {

// The bounds of what a document of the eCFR holds, with room to spare:
// beyond them a document is refused, never read into memory without end.
constexpr int kDeepest = 100;                          // elements nested
constexpr std::size_t kLongestAttribute = 64 * 1024;   // an attribute's value
constexpr int kMostAttributes = 64;                    // on one element
constexpr std::size_t kLongestText = 1 << 20;          // one element's text
constexpr std::size_t kMostKept = 128u << 20;          // the part kept, in bytes
constexpr std::size_t kLongestUnseen = 32u << 20;      // read without an element or text

// The roots a versioner document may have, and what they hold.
bool IsDocumentRoot(const std::string& name) {
  return name == "DIV5" || name == "DIV6" || name == "DIV8" || name == "DIV9";
}

// The part a section number belongs to: "97" for "97.505" or "§ 97.505".
std::string PartOfSection(std::string n) {
  // A number without a digit gives an empty string, which the callers take as "part not known".
  std::size_t digit = n.find_first_of("0123456789");
  if (digit == std::string::npos) return {};
  n = n.substr(digit);
  return n.substr(0, n.find('.'));
}

// Holds one parse from start to end. The parser keeps a pointer to this object as its user data,
// so the object must stay at one address while the parser lives. Run moves the document out at its
// end, so a Reader serves for one run.
class Reader {
 public:
  Reader(std::string path, std::string part) : path_(std::move(path)), part_(std::move(part)) {
    parser_ = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::OnStart, &Reader::OnEnd);
    XML_SetCharacterDataHandler(parser_, &Reader::OnText);
    // The eCFR's documents have no document type: a declaration of one,
    // of an entity, or a reference to an entity that no one declared is
    // refused where it stands, never expanded or dropped unseen.
    XML_SetStartDoctypeDeclHandler(parser_, &Reader::OnDoctype);
    XML_SetEntityDeclHandler(parser_, &Reader::OnEntity);
    XML_SetSkippedEntityHandler(parser_, &Reader::OnSkippedEntity);
    XML_SetExternalEntityRefHandler(parser_, &Reader::OnExternalEntity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~Reader() { XML_ParserFree(parser_); }

  // Parses what `read` hands over, block by block, until it gives 0.
  Document Run(const std::function<std::size_t(char*, std::size_t)>& read);

 private:
  // Every handler stops the parser when memory runs out, so that nothing
  // is thrown through expat's own frames; Run throws it again.
  template <typename Work>
  static void Guarded(void* self, Work work) {
    Reader* reader = static_cast<Reader*>(self);
    // Every handler passes through here, so any report from expat starts the count of unseen bytes
    // again.
    reader->unseen_ = 0;
    try {
      work(*reader);
    } catch (const std::bad_alloc&) {
      reader->out_of_memory_ = true;
      XML_StopParser(reader->parser_, XML_FALSE);
    }
  }
  static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    Guarded(self, [&](Reader& r) { r.Start(name, attributes); });
  }
  static void OnEnd(void* self, const XML_Char* name) {
    Guarded(self, [&](Reader& r) { r.End(name); });
  }
  static void OnText(void* self, const XML_Char* text, int length) {
    Guarded(self, [&](Reader& r) {
      r.Text(std::string_view(text, static_cast<std::size_t>(length)));
    });
  }
  static void OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Guarded(self, [&](Reader& r) {
      r.Refuse("a document type declaration (<!DOCTYPE>), which no eCFR document has; "
               "nothing was written");
    });
  }
  static void OnEntity(void* self, const XML_Char* name, int, const XML_Char*, int,
                       const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    Guarded(self, [&](Reader& r) {
      r.Refuse("the declaration of the entity \"" + std::string(name) +
               "\", which no eCFR document has; nothing was written");
    });
  }
  static void OnSkippedEntity(void* self, const XML_Char* name, int) {
    Guarded(self, [&](Reader& r) {
      r.Refuse("the entity &" + std::string(name) +
               "; is not declared, so its text is not known; nothing was written");
    });
  }
  static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                      const XML_Char*, const XML_Char*) {
    // Expat gives this handler the parser where the others get the user data, so the Reader has to
    // be fetched from it.
    Guarded(XML_GetUserData(parser), [&](Reader& r) {
      r.Refuse("a reference to an external entity, which is never fetched; nothing was written");
    });
    return XML_STATUS_ERROR;
  }
  void Refuse(const std::string& what) {
    // Expat counts columns from 0, the messages from 1.
    Fail(what, static_cast<long>(XML_GetCurrentLineNumber(parser_)),
         static_cast<long>(XML_GetCurrentColumnNumber(parser_)) + 1);
  }
  // Counts `bytes` more of the part kept; false (and the reading stopped)
  // past the bound.
  bool Keep(std::size_t bytes, long line);

  void Start(const std::string& name, const XML_Char** attributes);
  void End(const std::string& name);
  void Text(std::string_view utf8);
  void Fail(const std::string& what, long line, long column);
  std::string Place(long line, long column) const {
    return path_ + ":" + std::to_string(line) + ":" + std::to_string(column);
  }

  // The path is used for messages alone. An empty part means that the caller asked for none in
  // particular.
  std::string path_, part_;
  XML_Parser parser_;
  // Counts all open elements, also those outside the part kept, so the bound on nesting holds for
  // the whole document.
  int depth_ = 0;
  // Set when the root is not one of the kept kinds, so that the part has to be looked for among
  // the elements below it.
  bool bulk_ = false;
  bool done_ = false;
  std::vector<Node*> open_;  // the kept elements now open, innermost last
  Document document_;
  bool kept_ = false;
  bool in_amddate_ = false;
  bool out_of_memory_ = false;
  std::size_t kept_bytes_ = 0;
  // Bytes handed to expat since it last reported something: one token
  // (a comment, a name, an attribute) that expat holds whole until it ends.
  std::size_t unseen_ = 0;
  std::optional<std::string> failure_;
};

// A running total over the whole parse; nothing is ever taken off it. Text counts by its UTF-8
// bytes, before it becomes ASCII.
bool Reader::Keep(std::size_t bytes, long line) {
  kept_bytes_ += bytes;
  if (kept_bytes_ <= kMostKept) return true;
  Fail("the part is more than " + std::to_string(kMostKept >> 20) +
           " MiB of XML, far more than any part of the eCFR; nothing was written",
       line, 1);
  return false;
}

// The first failure wins, since a later one could be a mere result of it. Expat may still make a
// few calls after it is told to stop, which is why Start, End and Text return at once when a
// failure is set.
void Reader::Fail(const std::string& what, long line, long column) {
  if (!failure_) failure_ = Place(line, column) + ": " + what;
  XML_StopParser(parser_, XML_FALSE);
}

void Reader::Start(const std::string& name, const XML_Char** attributes) {
  if (failure_) return;
  ++depth_;
  long line = static_cast<long>(XML_GetCurrentLineNumber(parser_));
  if (depth_ > kDeepest) {
    Fail("<" + name + "> is nested " + std::to_string(depth_) + " elements deep, more than the " +
             std::to_string(kDeepest) + " any eCFR document needs; nothing was written",
         line, 1);
    return;
  }
  std::map<std::string, std::string> kept;
  // The size of a Node is counted too, so a flood of tiny empty elements also reaches the bound on
  // the part kept.
  std::size_t bytes = name.size() + sizeof(Node);
  // Expat gives names and values by turns, with a null at the end, so i / 2 is the number of
  // attributes already taken. The 64th passes with i / 2 at 63; a 65th is refused.
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    std::size_t length = std::strlen(attributes[i + 1]);
    if (i / 2 >= kMostAttributes || length > kLongestAttribute) {
      Fail("<" + name + "> has " +
               (length > kLongestAttribute
                    ? "an attribute " + std::string(attributes[i]) + " of " +
                          std::to_string(length) + " bytes, more than " +
                          std::to_string(kLongestAttribute)
                    : "more than " + std::to_string(kMostAttributes) + " attributes") +
               ", which no eCFR document has; nothing was written",
           line, 1);
      return;
    }
    bytes += std::strlen(attributes[i]) + length;
    kept[attributes[i]] = attributes[i + 1];
  }
  // Elements outside the part kept are not counted, nor is the root of the tree, as nothing is
  // open yet when it starts.
  if (!open_.empty() && !Keep(bytes, line)) return;
  if (open_.empty()) {
    if (depth_ == 1) {
      if (IsDocumentRoot(name)) {
        // A versioner document: its root is what is kept.
        std::string part = name == "DIV5" ? kept["N"] : std::string();
        if (name == "DIV8") part = PartOfSection(kept["N"]);
        // Only two known parts can disagree. A DIV6 or DIV9 root leaves its part empty here, and
        // Run looks for it later among the sections.
        if (!part_.empty() && !part.empty() && part != part_) {
          Fail("this document is of part " + part + ", not of part " + part_, line, 1);
          return;
        }
        if (!part.empty()) document_.part = part;
      } else {
        bulk_ = true;
        // A document of many parts needs one to look for, so without a request it is part 97. The
        // root itself is not kept.
        if (part_.empty()) part_ = "97";
        document_.part = part_;
        return;
      }
    } else if (!(bulk_ && name == "DIV5" && kept["N"] == part_)) {
      // Reached only while no kept element is open, so the date is gathered from an AMDDATE that
      // stands before the part; the parse stops where the part ends.
      in_amddate_ = name == "AMDDATE";
      return;
    }
    document_.root.name = name;
    document_.root.attributes = std::move(kept);
    document_.root.line = line;
    open_.push_back(&document_.root);
    kept_ = true;
    return;
  }
  Node& parent = *open_.back();
  // Children are added only to the innermost open element. No pointer in open_ leads into the list
  // that grows here, so those pointers stay good even if the growth moves its nodes.
  parent.children.push_back(Node{name, {}, std::move(kept), {}, line});
  open_.push_back(&parent.children.back());
}

void Reader::End(const std::string&) {
  if (failure_) return;
  --depth_;
  in_amddate_ = false;
  if (open_.empty()) return;
  open_.pop_back();
  if (open_.empty() && bulk_) {
    // The part is complete: the rest of the title is not needed.
    done_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }
}

// Expat may deliver one run of text in several calls, so a piece is joined to the text node before
// it, if that is the parent's last child. An element in between starts a new text node.
void Reader::Text(std::string_view utf8) {
  if (failure_) return;
  if (open_.empty()) {
    // The length is tested before the piece is added, so the text can pass the limit by one piece,
    // but it does not grow without end.
    if (in_amddate_ && document_.amendment_date_as_given.size() < kLongestAttribute) {
      document_.amendment_date_as_given.append(utf8);
    }
    return;
  }
  // Expat's position is that of the start of this piece. The loop moves line and column along with
  // each character, so that a refusal names the exact place.
  long line = static_cast<long>(XML_GetCurrentLineNumber(parser_));
  if (!Keep(utf8.size(), line)) return;
  long column = static_cast<long>(XML_GetCurrentColumnNumber(parser_)) + 1;
  std::string ascii;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80 && (c >= 0x20 || c == '\t' || c == '\r' || c == '\n') && c != 0x7F) {
      ascii += c == '\t' || c == '\r' ? ' ' : static_cast<char>(c);
      if (c == '\n') {
        ++line;
        // The step at the end of this branch makes it 1 for the first character of the next line.
        column = 0;
      }
      ++i;
      ++column;
      continue;
    }
    // The first byte tells the length, and the mask strips its length bits. For the section sign,
    // C2 A7, the length is 2 and C2 leaves 2; shifted by 6 bits and joined with the 0x27 of A7 it
    // gives 0xA7. A control character gets length 1 and goes to the table like the rest, which has
    // no entry for it, so it is refused.
    int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t code = c & (length == 1 ? 0x7F : length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    auto replacement = AsciiFor(code);
    if (!replacement) {
      Fail("the character " + DescribeCharacter(code) +
               " is not in kelpod-import's table of characters, so it cannot be written "
               "in plain ASCII; nothing was written (report it, with this place)",
           line, column);
      return;
    }
    ascii += *replacement;
    i += static_cast<std::size_t>(length);
    ++column;
  }
  Node& parent = *open_.back();
  // A node with an empty name is a text node; elements carry their tag.
  if (!parent.children.empty() && parent.children.back().name.empty()) {
    if (parent.children.back().text.size() + ascii.size() > kLongestText) {
      Fail("<" + parent.name + "> holds more than " + std::to_string(kLongestText >> 20) +
               " MiB of text in one piece, far more than any paragraph of the eCFR; nothing "
               "was written",
           parent.line, 1);
      return;
    }
    parent.children.back().text += ascii;
  } else {
    parent.children.push_back(Node{{}, ascii, {}, {}, line});
  }
}

// Feeds the parser in blocks of 64 KiB. Exceptions are thrown here, between calls to expat, where
// no frame of expat's lies on the stack.
Document Reader::Run(const std::function<std::size_t(char*, std::size_t)>& read) {
  constexpr std::size_t kBlock = 1 << 16;
  for (;;) {
    void* buffer = XML_GetBuffer(parser_, kBlock);
    if (buffer == nullptr) throw std::bad_alloc();
    std::size_t got = read(static_cast<char*>(buffer), kBlock);
    unseen_ += got;
    // Tested before the block is parsed. Within one endless comment, 512 full blocks make exactly
    // 32 MiB and still pass; the next one is refused.
    if (unseen_ > kLongestUnseen) {
      throw ReadFailure{Place(static_cast<long>(XML_GetCurrentLineNumber(parser_)),
                              static_cast<long>(XML_GetCurrentColumnNumber(parser_)) + 1) +
                        ": more than " + std::to_string(kLongestUnseen >> 20) +
                        " MiB without an element or text (one comment, name or attribute "
                        "that long), which no eCFR document has; nothing was written"};
    }
    // The empty last block must still go to expat: only then does it report a document that breaks
    // off in the middle.
    bool last = got == 0;
    if (XML_ParseBuffer(parser_, static_cast<int>(got), last) == XML_STATUS_ERROR) {
      // A stop by a handler also arrives as an error, so the order matters: memory first, then a
      // recorded refusal, then the wanted stop after the part. Only what is left is bad XML.
      if (out_of_memory_ || XML_GetErrorCode(parser_) == XML_ERROR_NO_MEMORY) {
        throw std::bad_alloc();
      }
      if (failure_) throw ReadFailure{*failure_};
      if (done_) break;
      throw ReadFailure{Place(static_cast<long>(XML_GetCurrentLineNumber(parser_)),
                              static_cast<long>(XML_GetCurrentColumnNumber(parser_)) + 1) +
                        ": not well-formed XML: " + XML_ErrorString(XML_GetErrorCode(parser_))};
    }
    if (last) break;
  }
  if (failure_) throw ReadFailure{*failure_};
  if (!kept_) {
    throw ReadFailure{path_ + ": " +
                      (bulk_ ? "holds no part " + part_ + " (no DIV5 with N=\"" + part_ + "\")"
                             : std::string("is no eCFR document of a part, subpart, section or appendix"))};
  }
  if (document_.part.empty()) {
    // A subpart or appendix document: its sections tell the part.
    std::vector<const Node*> todo = {&document_.root};
    while (!todo.empty() && document_.part.empty()) {
      const Node* node = todo.back();
      todo.pop_back();
      if (node->name == "DIV8") {
        if (const std::string* n = node->Attribute("N")) document_.part = PartOfSection(*n);
      }
      for (const Node& child : node->children) todo.push_back(&child);
    }
    if (document_.part.empty()) document_.part = part_.empty() ? "97" : part_;
  }
  if (!document_.amendment_date_as_given.empty()) {
    // The text as given stays in the document beside the date, also when IsoDate can make nothing
    // of it.
    document_.date = IsoDate(document_.amendment_date_as_given);
  }
  return std::move(document_);
}

}  // namespace

// Reads a month by its first three letters, then the day and year from the first digit on: "Dec.
// 5, 2023" becomes "2023-12-05". The comma between day and year is required. Text without a month
// at its start, or with a number out of range, gives nothing.
std::optional<std::string> IsoDate(const std::string& text) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::string upper = check::Upper(text);
  std::size_t start = upper.find_first_not_of(" \n\t");
  if (start == std::string::npos) return std::nullopt;
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (upper.compare(start, 3, kMonths[m]) == 0) month = m + 1;
  }
  int day = 0, year = 0;
  std::size_t at = upper.find_first_of("0123456789", start);
  if (month == 0 || at == std::string::npos) return std::nullopt;
  if (std::sscanf(upper.c_str() + at, "%d, %d", &day, &year) != 2 || day < 1 || day > 31 ||
      year < 1900) {
    return std::nullopt;
  }
  char iso[48];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
  return std::string(iso);
}

Document ReadEcfr(const std::string& path, const std::string& part) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw ReadFailure{path + ": cannot open it: " + std::strerror(errno)};
  Reader reader(path, part);
  // Run calls this outside expat, so it may throw; the file and the parser are released on the way
  // out. A short read is no end: only 0 bytes ends the loop, and ferror tells a failed read from
  // the end of the file.
  return reader.Run([&](char* into, std::size_t room) {
    std::size_t got = std::fread(into, 1, room, file.get());
    if (got == 0 && std::ferror(file.get())) {
      throw ReadFailure{path + ": cannot read it: " + std::strerror(errno)};
    }
    return got;
  });
}

Document ReadEcfrBytes(const std::string& name, std::string_view xml, const std::string& part) {
  Reader reader(name, part);
  return reader.Run([&](char* into, std::size_t room) {
    // Each call takes the front of the view and shortens it, so the call after the last byte
    // returns 0 and ends the run. The bytes behind the view must last until this function returns.
    std::size_t n = std::min(room, xml.size());
    std::memcpy(into, xml.data(), n);
    xml.remove_prefix(n);
    return n;
  });
}

}  // namespace kelpod::import
