/*
 * Builds a scratch directory on the real file system, runs a program in it as a child process and
 * reads back what it left. RunIn forks; the child goes through PrepareChild and then execv, while
 * the parent collects the pipe until it ends and then takes the exit status. ScratchTree fills the
 * directory before a run and lists it afterwards through Snapshot, which gets file contents from
 * Get. Set-up errors in the parent are thrown, those in the child become exit statuses.
 */
#include "run_binary.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelpod {

namespace {

// Uses lstat so that a link is unlinked itself and its target is left alone. Children go first
// because rmdir takes only an empty directory. Failures are passed over.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// For "/tmp/a/b" this tries "/", "/tmp", "/tmp/a" and then the whole path. Results are ignored
// because mkdir also fails for a directory that already exists; a real failure shows when the file
// is opened.
void MakeDirectories(const std::string& path) {
  for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
    mkdir(path.substr(0, at).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
}

// `relative` is "" at the top and grows by one name per level, so the keys are relative to `root`.
void Collect(const std::string& root, const std::string& relative,
             std::map<std::string, std::string>& into, const ScratchTree& tree) {
  DIR* dir = opendir((root + "/" + relative).c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (lstat((root + "/" + child).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      into[child + "/"] = "";
      Collect(root, child, into, tree);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink((root + "/" + child).c_str(), target, sizeof target);
      // readlink adds no closing NUL, so the length must come from `n`.
      into[child] = "(a link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0) + ")";
    } else {
      into[child] = tree.Get(child).value_or("");
    }
  }
  closedir(dir);
}

// Changes a link itself, not its target. The slash is dropped because Snapshot's directory names
// end in one.
void Own(const std::string& path, long id) {
  std::string at = path;
  if (at.size() > 1 && at.back() == '/') at.pop_back();
  if (lchown(at.c_str(), static_cast<uid_t>(id), static_cast<gid_t>(id)) != 0) {
    throw std::runtime_error("cannot give " + at + " away");
  }
}

}  // namespace

// The order matters: descriptors first, then the directory, then the limits, and the user last,
// since the earlier steps may need rights that the new user lacks. Failures leave by _exit, which
// does not flush stdio buffers copied from the parent.
void PrepareChild(int output_fd, const std::string& directory, const RunLimits& limits) {
  // Each step must take: a limit that does not take effect would test
  // something else. The exit status tells which one failed.
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) _exit(kChildSetupFailed);
  int out = output_fd >= 0 ? output_fd : null_fd;
  if (dup2(out, 1) != 1 || dup2(null_fd, 0) != 0 || dup2(null_fd, 2) != 2) _exit(kChildSetupFailed);
  // Nothing else of the test leaks into the program: a descriptor limit
  // then counts the program's own files only.
  if (close_range(3, ~0U, 0) != 0) _exit(kChildSetupFailed);
  if (chdir(directory.c_str()) != 0) _exit(kChildSetupFailed);
  if (limits.file_size >= 0) {
    // By default this signal would kill the program at the limit. Ignored, which lasts through
    // execv, it lets the write fail with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kChildSetupFailed);
  }
  if (limits.open_files >= 0) {
    rlimit limit{static_cast<rlim_t>(limits.open_files), static_cast<rlim_t>(limits.open_files)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(kChildSetupFailed);
  }
  if (limits.remove_working_directory && rmdir(directory.c_str()) != 0) _exit(kChildSetupFailed);
  if (limits.user >= 0) {
    // Groups before user: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(limits.user)) != 0 ||
        setuid(static_cast<uid_t>(limits.user)) != 0) {
      _exit(kChildSetupFailed);
    }
  }
}

ScratchTree::ScratchTree() {
  // Must be a writable array, since mkdtemp puts the chosen name over the X's.
  char name[] = "/tmp/kelpod-test-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

ScratchTree::~ScratchTree() {
  // read-only files are removed all the same (we run as their owner)
  RemoveTree(path_);
}

void ScratchTree::Put(const std::string& relative, const std::string& bytes) const {
  std::string full = At(relative);
  if (!relative.empty() && relative.back() == '/') {
    MakeDirectories(full.substr(0, full.size() - 1));
    return;
  }
  std::size_t slash = full.rfind('/');
  MakeDirectories(full.substr(0, slash));
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + full);
  std::size_t done = 0;
  // write may take only part of the bytes, so this goes on from `done`; an interrupted call is
  // tried again.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // close stands first in the test so that it runs even after a short write.
  if (close(fd) != 0 || done != bytes.size()) throw std::runtime_error("short write to " + full);
  if (owner_ >= 0) {
    // For "/tmp/T/a/b" in tree "/tmp/T" this gives away "/tmp/T" and "/tmp/T/a"; the file itself
    // follows after the loop. Starting at the tree's own length keeps "/tmp" out of it.
    for (std::size_t at = path_.size(); at != std::string::npos; at = full.find('/', at + 1)) {
      Own(full.substr(0, at), owner_);
    }
    Own(full, owner_);
  }
}

void ScratchTree::GiveTo(long id) {
  owner_ = id;
  for (const auto& [relative, bytes] : Snapshot()) Own(At(relative), id);
  Own(path_, id);
}

void ScratchTree::MakeReadOnly(const std::string& relative) const {
  if (chmod(At(relative).c_str(), 0444) != 0) throw std::runtime_error("cannot chmod " + At(relative));
}

std::optional<std::string> ScratchTree::Get(const std::string& relative) const {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
  // turns it away.
  int fd = open(At(relative).c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::map<std::string, std::string> ScratchTree::Snapshot() const {
  std::map<std::string, std::string> files;
  Collect(path_, "", files, *this);
  return files;
}

// Asks in a child because the change of user cannot be taken back. A failed fork, or a child that
// ends by a signal, counts as no.
bool UserMayRun(const std::string& program, long user) {
  const pid_t child = fork();
  if (child == 0) {
    const bool may = setgid(static_cast<gid_t>(user)) == 0 && setuid(static_cast<uid_t>(user)) == 0 &&
                     access(program.c_str(), X_OK) == 0;
    _exit(may ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunResult RunIn(const std::string& program, const std::string& directory,
                const std::vector<std::string>& arguments, const RunLimits& limits) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    PrepareChild(pipe_fds[1], directory, limits);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; 127 is also what a shell gives for a command it cannot find.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never see the end of the
  // output.
  close(pipe_fds[1]);
  RunResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child blocked on a full pipe would never exit.
  waitpid(child, &status, 0);
  // A child killed by signal 9 gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace kelpod
