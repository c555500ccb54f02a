// kelpod-import on arbitrary XML: it renders a part or refuses it, and a
// text it accepts keeps the layout: lines of at most 79 columns, plain
// ASCII, and no line that kelpod would read as a heading where the text
// has none.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ecfr_reader.h"
#include "fuzz_check.h"
#include "importer.h"
#include "kelpod_view.h"

using kelpod::fuzz::Require;
namespace import = kelpod::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  import::Imported imported;
  try {
    import::Document document = import::ReadEcfrBytes("input.xml", xml, "");
    imported = import::ImportDocument(document, "input.xml", {"", "2026-11-05"});
  } catch (const import::ReadFailure&) {
    return 0;
  } catch (const import::ImportFailure&) {
    return 0;
  }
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
  return 0;
}
