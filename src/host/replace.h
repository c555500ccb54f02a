#pragma once

// Files replaced whole, as one set, so that a program reading them meets
// the old files or the new ones, never half of one.
//
// Each new file is made beside the file it replaces, under a temporary
// name that nothing else uses (".kelpod-new." and the name, created
// O_CREAT|O_EXCL|O_NOFOLLOW, so that no link planted there is followed),
// written, synced, and given the owner, group and mode of the file it
// replaces. Only when every file of the set is made and synced are they
// renamed into place, in the order they were added, and their directories
// synced. Until the first rename nothing is changed: a failure, or the
// set given up, removes the temporary files.
//
// A temporary file is locked (an open file description lock) for as long
// as the set that made it lives. A run killed before its end leaves its
// temporary files unlocked, and the next replacement in that directory
// removes them; it never removes one that a living run holds.
//
// The name replaced may be a symbolic link that the write rule lets a
// write follow (host/write_open.h: one of the user the program runs as, or
// of root): then the file it leads to is replaced, in its own directory (a
// sysop's link to a shared file keeps working). Another user's link, a
// link to nothing, and anything but a regular file are refused.

#include <string>
#include <string_view>
#include <vector>

namespace kelpod {

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Removes the temporary files of the set when it was not put in place.
  ~Replacement();

  // Makes the new `bytes` of `name` in `directory`, ready to be put in
  // place. False, with the reason in `why`, when it cannot be made and
  // synced whole; the set is then still as it was.
  bool Add(const std::string& directory, const std::string& name, std::string_view bytes,
           std::string& why);

  // Renames the files into place, in the order they were added, and syncs
  // their directories. False, with the reason in `why`, when a step fails:
  // when the first rename fails, nothing was changed (`Changed()` says so).
  bool Commit(std::string& why);

  // Whether a file of the set is in place already; whether all are.
  bool Changed() const { return renamed_ > 0; }
  bool Whole() const { return renamed_ == entries_.size(); }

  // What the set could not keep of the files it replaces (an owner that
  // only root may give), one line each, naming the file.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Entry {
    int directory = -1;     // the directory it goes in (ours to close)
    std::string shown;      // its path, for messages
    std::string name;       // its name there
    std::string temporary;  // the temporary file's name there
    int fd = -1;            // the temporary file, open and locked
  };
  void Discard(Entry& entry);

  std::vector<Entry> entries_;
  std::vector<std::string> notes_;
  std::size_t renamed_ = 0;
};

// The prefix of every temporary file a replacement makes.
inline constexpr std::string_view kReplacementPrefix = ".kelpod-new.";

}  // namespace kelpod
