// The file name rules over arbitrary names: a name comes out in the 8.3 form
// the rules promise or fails with 64 or 68, applying the rules to what they
// wrote changes nothing, and a reply file name (a user's name and ".OUT",
// without drive or directory) never leaves the working directory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_names.h"
#include "fuzz_check.h"

namespace {

using kelpod::FileName;
using kelpod::fuzz::Require;

constexpr const char* kWorkingDirectories[] = {"/BBS", "/", "/home/bbs/work/ports/1", "/tmp/a b/C"};

struct Outcome {
  FileName file;
  int raised = 0;
};

Outcome Apply(std::string_view name, std::string_view working_directory) {
  Outcome outcome;
  try {
    outcome.file = kelpod::ApplyFileNameRules(name, working_directory);
  } catch (const kelpod::RunError& failure) {
    outcome.raised = failure.number();
  }
  return outcome;
}

bool Forbidden(unsigned char c) {
  return c < 32 || std::string_view("\"+,:;<=>[]|\\/").find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether `base` is `directory` or one of its parents.
bool IsAtOrAbove(const std::string& base, std::string_view directory) {
  if (base == "/" || base == directory) return true;
  return directory.substr(0, base.size()) == base && directory.size() > base.size() &&
         directory[base.size()] == '/';
}

void CheckForm(const FileName& file, std::string_view working_directory) {
  Require(IsAtOrAbove(file.path.base, working_directory), "the base is the working directory, a parent or the root");
  Require(file.rewritten.size() <= 129, "the rewritten name holds at most 129 characters");
  bool wildcard = false;
  for (const std::string& part : file.path.parts) {
    Require(!part.empty() && part[0] != '.', "a part is not empty and does not begin with a dot");
    std::size_t dot = part.find('.');
    Require(dot == std::string::npos || part.find('.', dot + 1) == std::string::npos, "at most one dot");
    std::size_t before = dot == std::string::npos ? part.size() : dot;
    Require(before <= 8, "at most 8 characters before the dot");
    Require(dot == std::string::npos || part.size() - dot - 1 <= 3, "at most 3 after it");
    Require(dot == std::string::npos || dot + 1 < part.size(), "no dot at the end");
    for (char c : part) {
      Require(c < 'a' || c > 'z', "upper case");
      Require(!Forbidden(static_cast<unsigned char>(c)), "no forbidden character, no separator");
      if (c == '*' || c == '?') wildcard = true;
    }
  }
  Require(file.has_wildcard == wildcard, "the wildcard mark");
  Require(file.name_part == (file.path.parts.empty() ? std::string() : file.path.parts.back()),
          "the name part is the last part");
}

}  // namespace

// The first byte picks the working directory; the rest is the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view working_directory =
      kWorkingDirectories[data[0] % (sizeof kWorkingDirectories / sizeof *kWorkingDirectories)];
  std::string_view name(reinterpret_cast<const char*>(data) + 1, size - 1);

  Outcome outcome = Apply(name, working_directory);
  bool other_drive = name.size() >= 2 && name[1] == ':' && name[0] != 'c' && name[0] != 'C';
  if (other_drive) {
    Require(outcome.raised == kelpod::kDeviceUnavailable, "a drive other than C is unavailable (68)");
  } else {
    Require(outcome.raised == 0 || outcome.raised == kelpod::kBadFileName, "only Bad file name (64)");
  }
  if (outcome.raised == 0) {
    CheckForm(outcome.file, working_directory);
    // A name of climbs alone is written with a separator at its end
    // ("..\\"), which a name may not end in; it designates a directory.
    std::string rewritten = outcome.file.rewritten;
    if (outcome.file.path.parts.empty() && rewritten.size() >= 3 &&
        rewritten.compare(rewritten.size() - 3, 3, "..\\") == 0) {
      rewritten.pop_back();
    }
    Outcome again = Apply(rewritten, working_directory);
    Require(again.raised == 0 && again.file.path == outcome.file.path, "the rules change nothing in a name they wrote");
  }

  // A user's name as a reply file name: without a drive or directory part
  // it stays in the working directory, as one file ending in .OUT.
  if (name.find_first_of(":\\/") == std::string_view::npos) {
    Outcome reply = Apply(std::string(name) + ".OUT", working_directory);
    Require(reply.raised == 0 || reply.raised == kelpod::kBadFileName, "a reply name fails only with 64");
    if (reply.raised == 0) {
      Require(reply.file.path.base == working_directory, "a reply file lies in the working directory");
      Require(reply.file.path.parts.size() == 1, "as one file, no directory");
      const std::string& part = reply.file.path.parts[0];
      Require(part.size() > 4 && part.substr(part.size() - 4) == ".OUT", "named *.OUT");
    }
  }
  return 0;
}
