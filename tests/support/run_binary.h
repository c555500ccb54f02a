#pragma once

// Runs the built program the way a BBS does: in a directory of its own, the
// request line as its arguments, standard output captured.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelpod {

// A fresh directory under /tmp, removed with everything in it at the end.
class ScratchTree {
 public:
  ScratchTree();
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::string& path() const { return path_; }
  std::string At(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file (its directories made as needed); a name ending in "/"
  // makes a directory.
  void Put(const std::string& relative, const std::string& bytes) const;
  // Clears the owner-write bit: read-only, even for root.
  void MakeReadOnly(const std::string& relative) const;
  // Gives the tree and all it holds to user and group `id`, and what Put
  // writes later too, so that a program that leaves root for the tree's
  // owner may work in it.
  void GiveTo(long id);
  // The file's bytes, or nothing when there is no such regular file.
  std::optional<std::string> Get(const std::string& relative) const;
  // Every file below the tree, relative path to bytes (directories end in
  // "/" and map to "", a link maps to "(a link to <target>)").
  std::map<std::string, std::string> Snapshot() const;

 private:
  std::string path_;
  long owner_ = -1;  // whom Put gives its files to; -1: as made
};

// The bytes of a file outside any tree (a sample, a fixture), or "" when
// it cannot be read.
std::string FileBytes(const std::string& path);

// Whether the programs (built as the tests are) carry a sanitizer: its
// shadow memory leaves no room for an address-space limit, and its runtime
// wants descriptors of its own, so a descriptor limit does not hit where
// it hits the program alone.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

struct RunResult {
  std::string out;  // standard output
  int status = -1;  // exit status, or 128 + signal
};

struct RunLimits {
  long file_size = -1;     // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), -1 none
  long open_files = -1;    // RLIMIT_NOFILE, -1 none
  long user = -1;          // run as this user and group id (root only), -1 as is
  // The working directory (empty) is removed once the program stands in it.
  bool remove_working_directory = false;
};

// The exit status of a child whose set-up (a limit, a descriptor, the
// directory) did not take.
inline constexpr int kChildSetupFailed = 120;

// In a child about to run the program: standard output to `output_fd` (or
// /dev/null when it is -1), standard input and error from /dev/null,
// every other descriptor closed, `directory` the working directory, the
// limits set. Exits with kChildSetupFailed when any step fails.
void PrepareChild(int output_fd, const std::string& directory, const RunLimits& limits);

// Whether `user` (as user and group id) may run `program`: a build inside
// a directory of root's alone (a package build as root) is out of its
// reach.
bool UserMayRun(const std::string& program, long user);

// Runs `program` in `directory` with `arguments`, stdin from /dev/null.
RunResult RunIn(const std::string& program, const std::string& directory,
                const std::vector<std::string>& arguments,
                const RunLimits& limits = {});

}  // namespace kelpod
