// kelpod-import: the eCFR's XML of a part to a regulation text and section
// list in kelpod's layout, checked before it is written.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "host/names.h"
#include "host/process.h"
#include "importer.h"

namespace {

constexpr const char* kUsage =
    "usage: kelpod-import [--part N] [--date YYYY-MM-DD] [--output DIR] [--trailer]\n"
    "                     [--compare OLD.TXT] [--dry-run] FILE.xml\n"
    "Writes PARTN.TXT and KELPOD.SEC into DIR (default: the current directory)\n"
    "from the eCFR's XML of part N (a versioner document, or a bulk title file,\n"
    "where N is 97 unless given). --trailer sets the date in DIR/KELPOD.TRL.\n"
    "--compare lists the sections added, removed and changed since OLD.TXT.\n";

std::vector<std::string> ReadLines(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Writes the lines with CR LF under a scratch name beside the file, then
// puts it in place in one step, so that no run reads half a file.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string scratch = path + ".new";
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    out.flush();
    if (!out) {
      std::fprintf(stderr, "kelpod-import: cannot write %s: %s\n", scratch.c_str(), std::strerror(errno));
      std::remove(scratch.c_str());
      return false;
    }
  }
  if (std::rename(scratch.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "kelpod-import: cannot put %s in place: %s\n", path.c_str(), std::strerror(errno));
    std::remove(scratch.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  kelpod::import::ImportOptions options;
  std::string output = ".", compare, input;
  bool trailer = false, dry_run = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string date;
    bool ok = true;
    if (arg == "--part") {
      ok = value(options.part);
    } else if (arg == "--date") {
      ok = value(date) && kelpod::import::IsIsoDate(date);
      options.date = date;
    } else if (arg == "--output" || arg == "-o") {
      ok = value(output);
    } else if (arg == "--compare") {
      ok = value(compare);
    } else if (arg == "--trailer") {
      trailer = true;
    } else if (arg == "--dry-run" || arg == "-n") {
      dry_run = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
      input = arg;
    } else {
      ok = false;
    }
    if (!ok) {
      if (arg == "--date") std::fprintf(stderr, "kelpod-import: --date wants YYYY-MM-DD\n");
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  kelpod::import::Imported imported;
  try {
    imported = kelpod::import::Import(input, options);
  } catch (const kelpod::import::ImportFailure& failure) {
    for (const std::string& message : failure.messages) {
      std::fprintf(stderr, "kelpod-import: %s\n", message.c_str());
    }
    return 1;
  }
  for (const std::string& note : imported.notes) std::fprintf(stderr, "kelpod-import: %s\n", note.c_str());

  if (!compare.empty()) {
    bool ok = false;
    std::vector<std::string> old_text = ReadLines(compare, ok);
    if (!ok) {
      std::fprintf(stderr, "kelpod-import: cannot read %s\n", compare.c_str());
      return 1;
    }
    std::printf("Part %s: %s compared with the text as of %s\n", imported.part.c_str(),
                compare.c_str(), imported.date.c_str());
    for (const std::string& line : kelpod::import::CompareTexts(old_text, imported.text)) {
      std::printf("%s\n", line.c_str());
    }
  }
  if (dry_run) return 0;

  std::string text_path = kelpod::PathOfEntry(output, imported.text_name);
  std::string list_path = kelpod::PathOfEntry(output, "KELPOD.SEC");
  if (!WriteLines(text_path, imported.text) || !WriteLines(list_path, imported.list)) return 1;
  if (trailer) {
    std::string trailer_path = kelpod::PathOfEntry(output, "KELPOD.TRL");
    bool ok = false;
    std::vector<std::string> lines = ReadLines(trailer_path, ok);
    if (!WriteLines(trailer_path, kelpod::import::DatedTrailer(lines, imported.part, imported.date))) {
      return 1;
    }
  }
  auto count = [](std::size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  std::printf("kelpod-import: Part %s as of %s: %s, %s, %s; wrote %s and %s%s\n",
              imported.part.c_str(), imported.date.c_str(),
              count(imported.sections, "section", "sections").c_str(),
              count(imported.subparts, "subpart", "subparts").c_str(),
              count(imported.appendixes, "appendix", "appendixes").c_str(), text_path.c_str(),
              list_path.c_str(), trailer ? " and set the date in KELPOD.TRL" : "");
  return 0;
}
