#include "base/file_names.h"

#include <cstddef>
#include <vector>

#include "base/run_error.h"

namespace kelpod {

// Choices made where the rules leave room:
//  - An empty part (two separators in a row, or a separator at the end)
//    is skipped, as the host skips it. "\" alone (or "C:\") is the root
//    itself, and "" or "C:" the working directory itself: a name without
//    parts, which designates a directory and never a file.
//  - A dot that ends a part with nothing behind it is dropped: "ABC." is
//    ABC. "ABCDEFGHI." still raises 64, since the dot put in front of the
//    ninth character makes the last one a second dot.
//  - Bytes above 127 pass unchanged: they are neither letters nor forbidden.
//  - Characters that the 3-character cut drops are never looked at, so
//    "ABC.OUTX" and "ABC.OUT+" both are ABC.OUT; the character and wildcard
//    tests look at the parts as rewritten.
//  - No name is reserved for a device.
//  - The rewritten name that the length limit counts is "C:" when the name
//    gave a drive, "\" when it begins at the root, one "..\" for every climb
//    out of the working directory, and the parts joined by "\".

namespace {

inline constexpr std::size_t kMaxNameLength = 129;
inline constexpr std::size_t kMaxBaseLength = 8;
inline constexpr std::size_t kMaxExtensionLength = 3;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsForbidden(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '"': case '+': case ',': case ':': case ';':
    case '<': case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

// At most 8 characters before the dot (a ninth gets a dot in front of it),
// at most 3 after it (the rest dropped); a second dot is a bad name.
Text RewriteEightThree(std::string_view part) {
  Text out;
  bool has_dot = false;
  std::size_t before = 0;
  std::size_t after = 0;
  for (char c : part) {
    if (c == '.') {
      if (has_dot) throw RunError(kBadFileName);
      has_dot = true;
      out += '.';
      continue;
    }
    if (!has_dot) {
      if (before == kMaxBaseLength) {
        has_dot = true;
        out += '.';
      } else {
        ++before;
        out += c;
        continue;
      }
    }
    if (after < kMaxExtensionLength) out += c;
    ++after;
  }
  if (!out.empty() && out.back() == '.') out.pop_back();  // "ABC." is ABC
  return out;
}

}  // namespace

std::vector<std::string_view> HostComponents(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) components.push_back(path.substr(start, i - start));
  }
  return components;
}

namespace {

std::string JoinHostComponents(const std::vector<std::string_view>& components) {
  if (components.empty()) return "/";
  std::string path;
  for (std::string_view component : components) {
    path += '/';
    path += component;
  }
  return path;
}

}  // namespace

FileName ApplyFileNameRules(std::string_view name,
                            std::string_view working_directory) {
  // The drive: only C exists, and it is the root of the host.
  bool has_drive = name.size() >= 2 && name[1] == ':';
  if (has_drive) {
    if (AsciiUpper(name[0]) != 'C') throw RunError(kDeviceUnavailable);
    name.remove_prefix(2);
  }

  // A name from the root, or one that stands in the working directory.
  bool from_root = !name.empty() && IsSeparator(name[0]);
  if (from_root) name.remove_prefix(1);

  // Cut into parts; "." and ".." are taken out here.
  std::vector<Text> parts;
  std::size_t climbs = 0;
  if (!name.empty()) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (i < name.size() && !IsSeparator(name[i])) continue;
      std::string_view piece = name.substr(start, i - start);
      start = i + 1;
      if (piece.empty()) continue;  // two separators in a row are one
      if (piece == ".") continue;
      if (piece == "..") {
        if (!parts.empty()) {
          parts.pop_back();
        } else if (from_root) {
          throw RunError(kBadFileName);  // above the root
        } else {
          ++climbs;  // into the real parents of the working directory
        }
        continue;
      }
      if (piece[0] == '.') throw RunError(kBadFileName);  // ".OUT", "..."
      Text upper(piece);
      for (char& c : upper) c = AsciiUpper(c);
      parts.push_back(std::move(upper));
    }
  }

  FileName result;
  if (from_root) {
    result.path.base.assign(1, '/');
  } else {
    std::vector<std::string_view> components = HostComponents(working_directory);
    if (climbs > components.size()) throw RunError(kBadFileName);
    components.resize(components.size() - climbs);
    result.path.base = climbs == 0 && !working_directory.empty()
                           ? std::string(working_directory)
                           : JoinHostComponents(components);
  }

  Text& rewritten = result.rewritten;
  if (has_drive) rewritten += "C:";
  if (from_root) rewritten += '\\';
  for (std::size_t i = 0; i < climbs; ++i) rewritten += "..\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Text part = RewriteEightThree(parts[i]);
    for (char c : part) {
      if (IsForbidden(static_cast<unsigned char>(c))) throw RunError(kBadFileName);
      if (c == '*' || c == '?') result.has_wildcard = true;
    }
    if (i > 0) result.rewritten += '\\';
    result.rewritten += part;
    result.path.parts.push_back(std::move(part));
  }
  if (result.rewritten.size() > kMaxNameLength) throw RunError(kBadFileName);

  if (!result.path.parts.empty()) result.name_part = result.path.parts.back();
  return result;
}

}  // namespace kelpod
