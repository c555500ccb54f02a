// Names on disk: the look-up of each part of a path, as written or in a
// listing of its directory.

#include "host/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/texts.h"

namespace kelpod {

namespace {

// The length test comes first so that `b[i]` stays in range.
bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Follows links, so a link to nothing fails with ENOENT like a missing entry; Resolve reads the
// errno left here.
bool Stat(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// Where `name` starts in `names`, or npos.
std::size_t FindName(const std::string& names, const std::string& name) {
  // Steps from name to name rather than searching the block, so that `a.txt` is not found inside
  // `ba.txt`. Each name has its NUL, so `end` is always found.
  for (std::size_t at = 0; at < names.size();) {
    std::size_t end = names.find('\0', at);
    if (names.compare(at, end - at, name) == 0) return at;
    at = end + 1;
  }
  return std::string::npos;
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  // Keeps a base of `/` from giving `//name`.
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string WrittenPath(const HostPath& path) {
  std::string full = path.base;
  for (const std::string& part : path.parts) full = JoinPath(full, part);
  return full;
}

std::optional<std::string> Listings::Match(const std::string& directory, const std::string& part,
                                           bool& no_handle) {
  const std::string* names = Names(directory, no_handle);
  if (names == nullptr) return std::nullopt;
  std::optional<std::string_view> best;
  for (std::size_t at = 0; at < names->size();) {
    std::size_t end = names->find('\0', at);
    std::string_view name(names->data() + at, end - at);
    at = end + 1;
    // Keeps the least match whatever order the system lists in. `best` is a view into the stored
    // listing, copied into a string on return.
    if (SameWithoutCase(name, part) && (!best || name < *best)) best = name;
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

void Listings::Added(const std::string& directory, const std::string& name) {
  std::string* names = by_directory_.Find(directory);
  // A directory not listed yet needs no entry: its listing, when taken, will show the file. A name
  // already there is not added twice.
  if (names == nullptr || FindName(*names, name) != std::string::npos) return;
  names->append(name).push_back('\0');
}

void Listings::Removed(const std::string& directory, const std::string& name) {
  std::string* names = by_directory_.Find(directory);
  if (names == nullptr) return;
  std::size_t at = FindName(*names, name);
  // The extra byte is the name's NUL: removing `a` from `a\0b\0` leaves `b\0`. Left behind, it
  // would read as an empty name.
  if (at != std::string::npos) names->erase(at, name.size() + 1);
}

namespace {

// The listing of the directory open at `fd`, which it then closes.
void ListAndClose(int fd, const std::function<void(std::string_view)>& take) {
  // The records are read in place as dirent64, whose 64-bit fields need this alignment.
  alignas(8) char buffer[8192];
  for (;;) {
    long n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Moves on before the test below, since its `continue` would otherwise meet the same record
      // for ever.
      at += entry->d_reclen;
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      take(name);
    }
  }
  ::close(fd);
}

}  // namespace

bool EachEntry(const std::string& directory, const std::function<void(std::string_view)>& take) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ListAndClose(fd, take);
  return true;
}

bool EachEntry(int directory, const std::function<void(std::string_view)>& take) {
  // Opens the directory anew instead of using the caller's descriptor, which thus keeps its read
  // position and stays open when ListAndClose closes its own.
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ListAndClose(fd, take);
  return true;
}

// The pointer leads into `by_directory_`, where listing another directory may move the entries, so
// it is good only until the next call. A failed listing is not stored.
const std::string* Listings::Names(const std::string& directory, bool& no_handle) {
  if (const std::string* names = by_directory_.Find(directory)) return names;
  std::string names;
  if (!EachEntry(directory, [&](std::string_view name) { names.append(name).push_back('\0'); })) {
    no_handle = errno == EMFILE || errno == ENFILE;  // tried again next time
    return nullptr;
  }
  return &by_directory_.Put(directory, std::move(names));
}

// Answers from memory without looking at the disk.
std::string NameResolver::Spelling(const HostPath& path) {
  std::string written = WrittenPath(path);
  const std::string* found = spellings_.Find(written);
  return found == nullptr ? written : *found;
}

// Goes down one part at a time, `directory` being the path on disk reached so far. With base `/d`,
// parts `SUB` and `a.txt`, and only `sub/A.TXT` on disk, it steps to `/d/sub` and ends with the
// path `/d/sub/A.TXT`.
Resolution NameResolver::Resolve(const HostPath& path, bool written_missing) {
  Resolution found;
  std::string directory = path.base;
  bool as_written = true;  // every directory so far found as written
  struct stat st;
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    const std::string& part = path.parts[i];
    bool last = i + 1 == path.parts.size();
    std::string entry = JoinPath(directory, part);
    std::string name = part;
    bool exists = false;
    // The caller's look counts only if every directory was found as written; under another
    // spelling, the last part has not been tried there yet. Setting ENOENT leads on to the
    // listing.
    if (last && as_written && written_missing) {
      errno = ENOENT;
    } else {
      exists = Stat(entry, st);
    }
    if (!exists && errno != ENOENT) {
      // Comes up when the base itself is a file, as later directories are checked at the end of
      // each round.
      if (errno == ENOTDIR) {
        found.kind = Resolution::kMissingDirectory;
      } else {
        found.kind = Resolution::kRefused;
        found.error = errno;
      }
      return found;
    }
    if (!exists) {
      // Not there as written (or a link to nothing): another spelling?
      bool no_handle = false;
      std::optional<std::string> other = listings_.Match(directory, part, no_handle);
      if (no_handle) {
        // Not knowing is no answer to an opening; an existence test
        // takes it as no file.
        found.kind = Resolution::kRefused;
        // Stands for ENFILE too; FailureNumber gives both the same number for an opening.
        found.error = EMFILE;
        return found;
      }
      if (other) {
        name = *other;
        entry = JoinPath(directory, name);
        exists = Stat(entry, st);
        struct stat link;
        // lstat looks at the link itself, so it succeeds where stat could not follow. If it fails
        // too, the entry went after the listing was taken, and the name counts as missing.
        if (!exists && last && ::lstat(entry.c_str(), &link) == 0) {
          found.kind = Resolution::kLinkToNothing;
          found.directory = directory;
          found.name = name;
          return found;
        }
      }
    }
    if (last) {
      found.kind = exists ? Resolution::kFound : Resolution::kMissing;
      found.directory = directory;
      // A new file takes the rules' spelling, but in the directory as spelt on disk.
      found.name = exists ? name : part;
      found.path = exists ? entry : JoinPath(directory, part);
      if (exists) spellings_.Put(WrittenPath(path), entry);
      return found;
    }
    // `st` is filled only when `exists` is true, so that is tested first.
    if (!exists || !S_ISDIR(st.st_mode)) {
      found.kind = Resolution::kMissingDirectory;
      return found;
    }
    if (name != part) as_written = false;
    directory = entry;
  }
  // Reached only when there are no parts, with the kind still kMissing and the path empty;
  // FindOnDisk answers that case itself beforehand.
  return found;
}

std::optional<std::string> FindOnDisk(const std::string& base,
                                      const std::vector<std::string>& parts) {
  if (parts.empty()) return base;
  // A fresh resolver for each call, so the answer comes from the disk as it is now and not from an
  // earlier listing.
  Resolution found = NameResolver().Resolve(HostPath{base, parts});
  if (found.kind != Resolution::kFound) return std::nullopt;
  return found.path;
}

std::optional<std::string> EntryMeant(const std::string& directory, const std::string& name) {
  Resolution found = NameResolver().Resolve(HostPath{directory, {name}});
  if (found.kind != Resolution::kFound && found.kind != Resolution::kLinkToNothing) {
    return std::nullopt;
  }
  return found.name;
}

// A link to nothing also gets the name as passed in, since FindOnDisk reports only what exists.
std::string PathOfEntry(const std::string& directory, const std::string& name) {
  std::optional<std::string> found = FindOnDisk(directory, {name});
  return found ? *found : JoinPath(directory, name);
}

void NameResolver::Created(const Resolution& where) { listings_.Added(where.directory, where.name); }

// Both memories must forget the file: otherwise Spelling would go on giving the old path, and
// Match the old name.
void NameResolver::Removed(const HostPath& path, const std::string& at) {
  std::size_t slash = at.rfind('/');
  // `/data/a.txt` splits into `/data` and `a.txt`; for `/a.txt` the slash is at 0, and one
  // character is kept so that the directory is `/` and not empty.
  listings_.Removed(at.substr(0, slash == 0 ? 1 : slash), at.substr(slash + 1));
  spellings_.Erase(WrittenPath(path));
}

}  // namespace kelpod
