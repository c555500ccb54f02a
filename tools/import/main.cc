// kelpod-import: the eCFR's XML of a part to a regulation text and section
// list in kelpod's layout, checked before it is written.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compare.h"
#include "host/lines.h"
#include "host/names.h"
#include "host/process.h"
#include "host/replace.h"
#include "importer.h"

namespace {

constexpr const char* kUsage =
    "usage: kelpod-import [--part N] [--date YYYY-MM-DD] [--output DIR] [--trailer]\n"
    "                     [--compare OLD.TXT] [--dry-run] [--replace-sections] FILE.xml\n"
    "Writes PARTN.TXT and KELPOD.SEC into DIR (default: the current directory)\n"
    "from the eCFR's XML of part N (a versioner document, or a bulk title file,\n"
    "where N is 97 unless given). --trailer sets the date in DIR/KELPOD.TRL.\n"
    "--compare lists the sections added, removed and changed since OLD.TXT.\n"
    "--replace-sections puts the sections of a subpart, section or appendix\n"
    "document in place of those of the same numbers in DIR's text, the rest kept.\n";

// The lines of a text, each line end (CR LF, CR or LF) taken off.
std::vector<std::string> LinesOf(std::string_view bytes) {
  // The views point into bytes, so each line is copied; ReadLines passes a temporary that is gone
  // once it returns.
  std::vector<std::string> lines;
  for (std::string_view line : kelpod::SplitLines(bytes)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> ReadLines(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  // Set from the opening of the file. The caller must look at it before the lines, since a file
  // that did not open gives only the lines of an empty text.
  ok = static_cast<bool>(in);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return LinesOf(bytes.str());
}

// The file's bytes; nothing when it is not there, and a message in `why`
// when it is there but cannot be read.
std::optional<std::string> ReadBytes(const std::string& path, std::string& why) {
  // Cleared so that a value left by an earlier call is not taken for the reason this file did not
  // open.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A file that is not there leaves `why` untouched, and that is how callers tell it from one
    // that cannot be read; `why` must therefore come in empty.
    if (errno != ENOENT) why = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The input stream is asked, not `bytes`: an empty file sets the failbit of `bytes`, yet it is a
  // good read and must return an empty string.
  if (in.bad()) {
    why = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return bytes.str();
}

// The last line gets its CR LF too, in the same form that ImportDocument built for its byte check.
std::string WithLineEnds(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The name `path` has in its directory.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Gives exit status 1, for an import that was refused or failed; wrong usage and exhausted memory
// give 2.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kelpod-import: %s\n", message.c_str());
  return 1;
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  // Whatever runs out of memory, nothing is then changed: a replacement
  // not put in place removes its files on the way out.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // A fixed string through fputs, because building a message in a std::string could run out of
    // memory again.
    std::fputs("kelpod-import: out of memory; nothing was written (a document this large, "
               "or an element this long, is not a part of the eCFR)\n",
               stderr);
    return 2;
  }
}

namespace {

int Run(int argc, char** argv) {
  kelpod::import::ImportOptions options;
  std::string output = ".", compare, input;
  bool trailer = false, dry_run = false, replace_sections = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the following argument and moves i past it, so the loop does not read the value as an
    // option. It returns false when the option is the last argument, which leads to the usage
    // text.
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
      // When the value is missing, date stays empty and the message below leaves out its ", not
      // ..." part. An invalid date is stored too, but the run ends before it is used.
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
    } else if (arg == "--replace-sections") {
      replace_sections = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
      // Only the first bare argument is the input. A second one, an empty one or an unknown option
      // falls to the last branch and is refused.
      input = arg;
    } else {
      ok = false;
    }
    if (!ok) {
      if (arg == "--date") {
        // "--date 2023-02-30" has the right form but is no day of the calendar, so it is quoted
        // back here, before the usage text.
        std::fprintf(stderr, "kelpod-import: --date wants a date YYYY-MM-DD of the calendar%s\n",
                     date.empty() ? "" : (", not " + date).c_str());
      }
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // This name is needed before the document has been read, to find the text whose sections are
  // replaced. The files written later take their name from the import's result.
  const std::string text_name =
      "PART" + (options.part.empty() ? std::string("97") : options.part) + ".TXT";
  std::vector<std::string> old_text;
  std::string why;
  if (replace_sections) {
    // The text whose sections are replaced: the one in DIR.
    std::string text_path = kelpod::PathOfEntry(output, text_name);
    std::optional<std::string> bytes = ReadBytes(text_path, why);
    if (!bytes) {
      return Fail(why.empty() ? text_path + " is not there, so it has no sections to replace; "
                                            "import the whole part"
                              : why);
    }
    old_text = LinesOf(*bytes);
    // Only a pointer is handed over, so old_text is declared outside this block to live until
    // Import has returned.
    options.replace_in = &old_text;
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
  // Notes go to stderr, which keeps stdout for the comparison and the closing summary.
  for (const std::string& note : imported.notes) {
    std::fprintf(stderr, "kelpod-import: %s\n", note.c_str());
  }

  // This comes before the dry-run exit and the scope refusal, so a document of one subpart can be
  // compared without writing. It also reads the old text before a commit could replace it.
  if (!compare.empty()) {
    bool ok = false;
    std::vector<std::string> old_lines = ReadLines(compare, ok);
    if (!ok) return Fail("cannot read " + compare);
    std::printf("Part %s: %s compared with the text as of %s\n", imported.part.c_str(),
                compare.c_str(), imported.date.c_str());
    for (const std::string& line : kelpod::import::CompareTexts(old_lines, imported.text)) {
      std::printf("%s\n", line.c_str());
    }
  }
  // A dry run reaches this point only when the import passed its checks, so status 0 means the
  // text was accepted.
  if (dry_run) return 0;
  // Without replacement a partial document's text holds its own entries alone, and writing it
  // would lose the rest of the part.
  if (imported.scope != "part" && !replace_sections) {
    return Fail(input + " is a document of " + imported.scope + ", not of the whole part: "
                "written, it would be all of " + imported.text_name + ", and every other "
                "section gone; nothing was written. See what it changes with --compare " +
                imported.text_name + " --dry-run, and replace only its sections in the "
                "text with --replace-sections");
  }

  // Every file is made and synced before the first is put in place: the
  // list and the trailer first, the text last.
  std::string text_path = kelpod::PathOfEntry(output, imported.text_name);
  std::string list_path = kelpod::PathOfEntry(output, "KELPOD.SEC");
  kelpod::Replacement set;
  const std::string unchanged = "; nothing was changed";
  // The order of the Add calls matters: the message for a half-finished commit relies on the text
  // being the last one added.
  if (!set.Add(output, NameOf(list_path), WithLineEnds(imported.list), why)) {
    return Fail(why + unchanged);
  }
  if (trailer) {
    std::string trailer_path = kelpod::PathOfEntry(output, "KELPOD.TRL");
    std::optional<std::string> bytes = ReadBytes(trailer_path, why);
    // A trailer that is not there is no failure: the empty string then makes DatedTrailer return
    // just the date line. Only a filled `why` ends the run.
    if (!bytes && !why.empty()) return Fail(why + unchanged);
    if (!set.Add(output, NameOf(trailer_path),
                 kelpod::import::DatedTrailer(bytes.value_or(""), imported.part, imported.date),
                 why)) {
      return Fail(why + unchanged);
    }
  }
  if (!set.Add(output, NameOf(text_path), WithLineEnds(imported.text), why)) {
    return Fail(why + unchanged);
  }
  if (!set.Commit(why)) {
    // Three outcomes are told apart: nothing changed, all files in place but perhaps not lasting
    // through a crash, and some files new while the text is still the old one.
    return Fail(why + (!set.Changed() ? unchanged
                       : set.Whole()  ? "; the new files are in place, but a crash of the "
                                        "machine may yet take them back: run the import again"
                                      : "; the section list (and trailer) are new, the text is "
                                        "not: run the import again"));
  }
  for (const std::string& note : set.notes()) {
    std::fprintf(stderr, "kelpod-import: %s\n", note.c_str());
  }
  // 1 gives "1 section", while 0 and 2 give "0 sections" and "2 sections".
  auto count = [](std::size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  std::string replaced;
  for (const std::string& key : imported.replaced) {
    replaced += (replaced.empty() ? "" : ", ") + key;
  }
  // The lead-in is added only to a filled list, so the summary of a plain import has no stray ";
  // replaced".
  if (!replaced.empty()) replaced = "; replaced " + replaced;
  std::printf("kelpod-import: Part %s as of %s: %s, %s, %s%s; wrote %s and %s%s\n",
              imported.part.c_str(), imported.date.c_str(),
              count(imported.sections, "section", "sections").c_str(),
              count(imported.subparts, "subpart", "subparts").c_str(),
              count(imported.appendixes, "appendix", "appendixes").c_str(), replaced.c_str(),
              text_path.c_str(), list_path.c_str(), trailer ? " and set the date in KELPOD.TRL" : "");
  return 0;
}

}  // namespace
