// kelpod-import on arbitrary XML: it renders a part or refuses it, and a
// text it accepts keeps the layout: lines of at most 79 columns, plain
// ASCII, and no line that kelpod would read as a heading where the text
// has none. A subpart's or a section's document put in place of the
// sections of a sysop's text keeps the layout and the number of sections.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ecfr_reader.h"
#include "fuzz_check.h"
#include "importer.h"
#include "kelpod_view.h"

using kelpod::fuzz::Require;
namespace import = kelpod::import;

namespace {

// A sysop's text whose sections a subpart's or a section's document may
// replace.
const std::vector<std::string> kSysopText = {
    "PART 97--AMATEUR RADIO SERVICE", "", "SUBPART A--GENERAL PROVISIONS", "",
    "97.1 Basis and purpose.", "", "The rules.", "", "97.3 Definitions.", "", "(a) Words.", "",
    "SUBPART B--STATION OPERATION STANDARDS", "", "97.101 General standards.", "", "Be good.", "",
    "APPENDIX 1 TO PART 97--PLACES", "", "Places."};

void ExpectLayout(const import::Imported& imported) {
  std::size_t headings = 0;
  for (const std::string& line : imported.text) {
    Require(line.size() <= 79, "a line over 79 columns");
    for (char c : line) Require(c >= 32 && c < 127, "a byte outside printable ASCII");
    kelpod::check::LineClass kind = kelpod::check::Classify(line);
    headings += kind == kelpod::check::LineClass::kSectionStart;
  }
  Require(imported.part != "97" || headings == imported.sections,
          "a section start that is no section heading");
  Require(!imported.list.empty(), "no section list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  import::Document document;
  import::Imported imported;
  try {
    document = import::ReadEcfrBytes("input.xml", xml, "");
    imported = import::ImportDocument(document, "input.xml", {"", "2026-11-05"});
  } catch (const import::ReadFailure&) {
    return 0;
  } catch (const import::ImportFailure&) {
    return 0;
  }
  ExpectLayout(imported);
  if (imported.scope == "part") return 0;
  // Its sections in place of the sysop's: as many sections as before, the
  // layout kept.
  import::Imported merged;
  try {
    merged = import::ImportDocument(document, "input.xml", {"", "2026-11-05", &kSysopText});
  } catch (const import::ImportFailure&) {
    return 0;
  }
  ExpectLayout(merged);
  Require(merged.sections == 3, "replacing sections keeps their number");
  Require(merged.replaced.size() <= imported.sections + imported.appendixes,
          "no more entries replaced than the document holds");
  return 0;
}
