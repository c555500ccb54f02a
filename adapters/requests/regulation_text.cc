/*
 * Reads the regulation text and the trailer through a file table that each request makes anew and
 * drops at its end, so no open file or setting carries over between calls. A request first takes
 * the directory and the text's name from KELPOD.CFG, then checks that the text is there, and only
 * then reads it. Both ways of reading the text share that path and differ just in the loop that
 * hands out lines. A RunError on the way becomes a failed result and goes no further.
 */
#include "regulation_text.h"

#include "base/files.h"
#include "base/host.h"
#include "base/run_error.h"
#include "base/texts.h"
#include "driver/startup.h"
#include "lookup/reply_layout.h"

namespace kelpod::requests {

namespace {

// One number serves both files because the settings are closed before the text is opened.
constexpr int kFileNumber = 1;

struct Settings {
  Text directory;
  Text text_name;
};

// The two values of KELPOD.CFG; nothing when it is missing.
std::optional<Settings> ReadSettings(FileTable& files) {
  if (files.FindFile("KELPOD.CFG").empty()) return std::nullopt;
  files.OpenFile("KELPOD.CFG", kFileNumber, FileMode::ForInput);
  Settings settings;
  // The order of these two calls matters: the first setting is the directory, the second the file
  // name.
  settings.directory = NextSetting(files, kFileNumber);
  settings.text_name = NextSetting(files, kFileNumber);
  files.CloseAllFiles();
  return settings;
}

// Calls `each` for the lines of `name` until it returns false.
void ReadLines(FileTable& files, const Text& name,
               const std::function<bool(std::string_view)>& each) {
  files.OpenFile(name, kFileNumber, FileMode::ForInput);
  // One buffer serves every line, so the view given to the callback holds only until the next
  // ReadLine.
  Text line;
  while (!files.AtEndOfFile(kFileNumber)) {
    files.ReadLine(kFileNumber, line);
    // Stopping early still reaches the close below, and the caller still gets true.
    if (!each(line)) break;
  }
  files.CloseAllFiles();
}

// Calls `plain` for the stretches of `name` that the file table hands over
// as they lie, and `each` for the lines it leaves to ReadLine.
void ReadLinesInStretches(FileTable& files, const Text& name,
                          std::initializer_list<std::string_view> beginnings,
                          const std::function<void(std::string_view)>& plain,
                          const std::function<void(std::string_view)>& each) {
  files.OpenFile(name, kFileNumber, FileMode::ForInput);
  Text line;
  // The result of TakePlainLines alone ends this loop: true means one line is left for ReadLine,
  // false that nothing is.
  while (files.TakePlainLines(kFileNumber, beginnings, plain)) {
    files.ReadLine(kFileNumber, line);
    each(line);
  }
  files.CloseAllFiles();
}

}  // namespace

// Only a reference is kept, so the host must outlive this object.
RegulationText::RegulationText(HostFiles& host) : host_(host) {}

bool RegulationText::ForEachLine(const std::function<bool(std::string_view)>& each,
                                 std::string& why) {
  return Read(
      [&each](FileTable& files, const Text& path) { ReadLines(files, path, each); }, why);
}

bool RegulationText::ForEachLine(std::initializer_list<std::string_view> beginnings,
                                 const std::function<void(std::string_view)>& plain,
                                 const std::function<void(std::string_view)>& each,
                                 std::string& why) {
  return Read(
      [&](FileTable& files, const Text& path) {
        ReadLinesInStretches(files, path, beginnings, plain, each);
      },
      why);
}

bool RegulationText::Read(const std::function<void(FileTable&, const Text&)>& read,
                          std::string& why) {
  try {
    FileTable files(host_);
    std::optional<Settings> settings = ReadSettings(files);
    if (!settings) {
      why = kTextUnavailable;
      return false;
    }
    Text path = JoinText(settings->directory, settings->text_name);
    // present only when the search names the configured file exactly
    if (files.FindFile(path) != settings->text_name) {
      why = "Sorry, the Part 97 Database has not been supplied by the sysop";
      return false;
    }
    read(files, path);
    return true;
  } catch (const RunError&) {
    // This can come after some lines were already handed out, so on false a caller must discard
    // what it gathered.
    why = kTextUnavailable;
    return false;
  }
}

std::optional<std::vector<std::string>> RegulationText::TrailerLines() {
  try {
    FileTable files(host_);
    std::optional<Settings> settings = ReadSettings(files);
    if (!settings) return std::nullopt;
    // The qualifier is needed: inside this method the bare name would find the member itself.
    return kelpod::TrailerLines(files, settings->directory);
  } catch (const RunError&) {
    return std::nullopt;
  }
}

}  // namespace kelpod::requests
