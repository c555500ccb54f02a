#include "host/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/names.h"
#include "host/write_open.h"

namespace kelpod {

namespace {

// How many links are followed to the file replaced, as the system's own
// limit.
constexpr int kLinksFollowed = 40;

std::string Because(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// A whole-file lock of this open file description, without waiting.
bool LockWhole(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Removes the temporary files in `directory` that no living replacement
// holds: a run killed before its end left them.
void RemoveStale(int directory) {
  EachEntry(directory, [&](std::string_view entry) {
    if (entry.substr(0, kReplacementPrefix.size()) != kReplacementPrefix) return;
    const std::string name(entry);
    struct stat seen;
    if (::fstatat(directory, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(seen.st_mode)) {
      return;
    }
    int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened;
    // Removed only while it is locked here, and only if the name is still
    // the file that was locked.
    if (::fstat(fd, &opened) == 0 && opened.st_ino == seen.st_ino &&
        opened.st_dev == seen.st_dev && LockWhole(fd, F_RDLCK)) {
      struct stat again;
      if (::fstatat(directory, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
          again.st_ino == opened.st_ino && again.st_dev == opened.st_dev) {
        ::unlinkat(directory, name.c_str(), 0);
      }
    }
    ::close(fd);
  });
}

// The file that writing `name` in `directory` replaces, links followed by
// the write rule: its directory (a descriptor the caller closes), its name
// there and its path. `exists` says whether there is one and `st` what it
// is. The rename that replaces it never follows a link, so a name swapped
// after this look can only be replaced, never written through.
struct Target {
  int directory = -1;
  std::string name, shown;
  bool exists = false;
  struct stat st = {};
};

bool FindTarget(const std::string& directory, const std::string& name, Target& target,
                std::string& why) {
  std::string path = JoinPath(directory.empty() ? "." : directory, name);
  for (int followed = 0;; ++followed) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        why = Because("cannot look at " + path, errno);
        return false;
      }
      if (followed > 0) {
        why = path + " is missing: a link to nothing is never written through; remove the "
                     "link or make the file it names";
        return false;
      }
      break;
    }
    if (S_ISREG(st.st_mode)) {
      target.exists = true;
      target.st = st;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      why = path + " is not a regular file; remove it or move it away";
      return false;
    }
    std::string to;
    if (followed == kLinksFollowed) {
      why = path + ": too many links in a row";
      return false;
    }
    if (!FollowableLink(path, to)) {
      if (errno == EAGAIN) continue;  // no link any more: looked at anew
      why = errno == EPERM ? path + " is a symbolic link of another user, which is never "
                                    "written through; remove it"
                           : Because("cannot read the link " + path, errno);
      return false;
    }
    path = to;
  }
  std::size_t slash = path.rfind('/');
  std::string in = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  target.name = slash == std::string::npos ? path : path.substr(slash + 1);
  target.shown = path;
  target.directory = ::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (target.directory < 0) {
    why = Because("cannot open the directory " + in, errno);
    return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// A new temporary file in `directory`, beside `name`, created and locked
// (a stale file's removal running at the same time cannot take it).
int MakeTemporary(int directory, const std::string& name, std::string& temporary) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (unsigned char& c : random) c = static_cast<unsigned char>(::getpid() + tries + c);
    }
    temporary = std::string(kReplacementPrefix) + name + ".";
    for (unsigned char c : random) temporary += kLetters[c % (sizeof kLetters - 1)];
    int fd = ::openat(directory, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat st;
    if (LockWhole(fd, F_WRLCK) && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Gives the new file the owner, group and mode of the file it replaces; a
// new file made by root the directory's owner and group, so that the
// service's user can still write what root made in its directory.
void KeepOwner(int fd, const Target& target, const std::string& shown,
               std::vector<std::string>& notes) {
  struct stat mine;
  if (::fstat(fd, &mine) != 0) return;
  if (!target.exists) {
    struct stat dir;
    if (::geteuid() == 0 && ::fstat(target.directory, &dir) == 0) {
      (void)::fchown(fd, dir.st_uid, dir.st_gid);
    }
    return;
  }
  const struct stat& old = target.st;
  if (old.st_uid != mine.st_uid || old.st_gid != mine.st_gid) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      notes.push_back(shown + " now belongs to user " + std::to_string(mine.st_uid) +
                      " (it belonged to user " + std::to_string(old.st_uid) +
                      "): only root may give a file away; its mode is kept");
    }
  }
  (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

Replacement::~Replacement() {
  for (Entry& entry : entries_) Discard(entry);
}

void Replacement::Discard(Entry& entry) {
  if (!entry.temporary.empty()) ::unlinkat(entry.directory, entry.temporary.c_str(), 0);
  entry.temporary.clear();
  if (entry.fd >= 0) ::close(entry.fd);
  entry.fd = -1;
  if (entry.directory >= 0) ::close(entry.directory);
  entry.directory = -1;
}

bool Replacement::Add(const std::string& directory, const std::string& name,
                      std::string_view bytes, std::string& why) {
  Target target;
  bool found = FindTarget(directory, name, target, why);
  Entry entry;
  entry.directory = target.directory;
  entry.shown = target.shown;
  entry.name = target.name;
  if (!found) {
    Discard(entry);
    return false;
  }
  RemoveStale(entry.directory);
  entry.fd = MakeTemporary(entry.directory, entry.name, entry.temporary);
  if (entry.fd < 0) {
    why = Because("cannot create a file beside " + entry.shown, errno);
    entry.temporary.clear();
    Discard(entry);
    return false;
  }
  KeepOwner(entry.fd, target, entry.shown, notes_);
  if (!WriteAll(entry.fd, bytes) || ::fsync(entry.fd) != 0) {
    why = Because("cannot write " + entry.shown, errno);
    Discard(entry);
    return false;
  }
  entries_.push_back(std::move(entry));
  return true;
}

bool Replacement::Commit(std::string& why) {
  for (; renamed_ < entries_.size(); ++renamed_) {
    Entry& entry = entries_[renamed_];
    if (::renameat(entry.directory, entry.temporary.c_str(), entry.directory,
                   entry.name.c_str()) != 0) {
      why = Because("cannot put " + entry.shown + " in place", errno);
      return false;
    }
    entry.temporary.clear();
  }
  for (Entry& entry : entries_) {
    if (::fsync(entry.directory) != 0 && errno != EINVAL) {
      why = Because("cannot sync the directory of " + entry.shown, errno);
      return false;
    }
  }
  return true;
}

}  // namespace kelpod
