#pragma once

// Names on disk: where a name of the rules lies in this machine's file
// system.
//
// Each part below a path's base is looked up in its directory without
// regard to letter case. An entry spelt exactly as the name wins; failing
// that, among the entries that match without regard to case, the least in
// byte order (so of `Part97.TXT` and `part97.txt`, `Part97.TXT`). A part's
// spelling on disk is looked for in a listing of its directory only when
// the name as written is not there; a directory is listed once a run, and
// the spellings found are remembered (names, never descriptors).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"
#include "host/few.h"

namespace kelpod {

// `directory` and `name` joined by one separator.
std::string JoinPath(const std::string& directory, const std::string& name);

// The path of a name as the rules wrote it, each part spelt as given.
std::string WrittenPath(const HostPath& path);

// Where a name lies on disk.
struct Resolution {
  enum Kind {
    kFound,             // `path` is the entry, a link followed to what exists
    kMissing,           // no entry: `path` is where a new file goes
    kLinkToNothing,     // an entry (`name`), but a link whose target is missing
    kMissingDirectory,  // a directory on the path is missing (or a file)
    kRefused,           // looking was refused (`error`)
  };
  Kind kind = kMissing;
  std::string directory;  // the last directory reached, on disk
  std::string name;       // the entry's own spelling, or the rules' name
  std::string path;
  int error = 0;
};

// The names in the directories listed this run, each directory once. A
// listing is kept as the names one after the other, each ended by a NUL:
// a directory of thousands of files costs one block, not a string each.
class Listings {
 public:
  // The entry of `directory` that matches `part` without regard to case,
  // the first in byte order; nothing when none does or the directory
  // cannot be listed (only the name as written is then found). `no_handle`
  // tells that a listing failed for want of a descriptor.
  std::optional<std::string> Match(const std::string& directory, const std::string& part,
                                   bool& no_handle);

  // A file made, or removed, in a directory that may have been listed.
  void Added(const std::string& directory, const std::string& name);
  void Removed(const std::string& directory, const std::string& name);

 private:
  const std::string* Names(const std::string& directory, bool& no_handle);

  Few<std::string, std::string> by_directory_;
};

// Calls `take` with the name of each entry of `directory` ("." and ".."
// left out), in the order the system lists them. False, with errno, when
// the directory cannot be opened; a listing cut short by an error ends
// where it stopped.
bool EachEntry(const std::string& directory, const std::function<void(std::string_view)>& take);
// The same for the directory open at the descriptor `directory`.
bool EachEntry(int directory, const std::function<void(std::string_view)>& take);

// The host path that `parts` name below `base`, each part found as above;
// nothing when one is missing (or is a link to nothing). No parts name
// `base` itself. Every program that looks for a sysop's file by kelpod's
// name for it looks here, so that all of them mean the same file.
std::optional<std::string> FindOnDisk(const std::string& base,
                                      const std::vector<std::string>& parts);

// The entry of `directory` that a look-up of `name` lands on, a link to
// nothing included (which kelpod then neither reads nor writes through);
// nothing when no entry matches.
std::optional<std::string> EntryMeant(const std::string& directory, const std::string& name);

// The path in `directory` of the file `name`: the entry found as above, or
// else `name` itself there, where a new file goes.
std::string PathOfEntry(const std::string& directory, const std::string& name);

// Resolves names, remembering for the run what it has found.
class NameResolver {
 public:
  // Where the name was found before, or the name as written.
  std::string Spelling(const HostPath& path);

  // Walks the parts below the base, each found as written or, failing
  // that, in a listing of its directory.
  // `written_missing`: the caller has just found no entry at the name as
  // written, which then need not be looked at again.
  Resolution Resolve(const HostPath& path, bool written_missing = false);

  // A file made at `where` (a kMissing resolution).
  void Created(const Resolution& where);

  // The file of `path`, found at `at` on disk, is gone.
  void Removed(const HostPath& path, const std::string& at);

 private:
  Listings listings_;
  // Names found under another spelling: as written, and on disk.
  Few<std::string, std::string> spellings_;
};

}  // namespace kelpod
