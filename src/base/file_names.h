#pragma once

// The file name rules: one pure function that turns a name the program is
// given into the name it uses, knowing nothing of the host but the working
// directory's path.

#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"
#include "base/texts.h"

namespace kelpod {

struct FileName {
  // The host's view of the name.
  HostPath path;
  // The name as the rules rewrote it (drive, separators and parts), the text
  // the length limit counts.
  Text rewritten;
  // The last part, e.g. "ABC.OUT": what the existence test yields.
  Text name_part;
  // Whether a part holds "*" or "?".
  bool has_wildcard = false;
};

// The directories of an absolute host path, from the root down ("/a//b/"
// gives a and b).
std::vector<std::string_view> HostComponents(std::string_view path);

// Applies the rules in order:
//  - a drive ("X:" in front) other than C raises 68; drive C is the root;
//  - a name that does not begin with "\" or "/" stands in the working
//    directory (an absolute host path, taken as it is);
//  - a to z become A to Z; "\" and "/" both separate parts;
//  - "." is dropped, ".." drops the part before it (climbing from the working
//    directory into its real parents) and raises 64 above the root; a part
//    that begins with "." and goes on, or "...", raises 64;
//  - at most 8 characters before the dot (a ninth gets a dot put in front of
//    it) and 3 after it (further ones are dropped); a second dot raises 64;
//  - a character below code 32 or one of  " + , : ; < = > [ ] |  raises 64;
//  - a rewritten name longer than 129 characters raises 64.
// Wildcards are only noted; what they mean is the caller's rule.
FileName ApplyFileNameRules(std::string_view name,
                            std::string_view working_directory);

}  // namespace kelpod
