#pragma once

// What the end-to-end tests of kelpod-session share: a working directory
// for the server with a small Part 97 text, the replies that the server
// itself gives there, and ways to hold a session over a pipe, a packet
// socket or loopback TCP.

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kelpod {

// The session's own lines, as the user sees them (CR line ends).
std::string Greeting(const std::string& call);
inline const std::string kPrompt = "97>\r";
// What a session started with -f asks first.
inline const std::string kCallsignPrompt = "Callsign:\r";
inline const std::string kNotAvailable = "Sorry, the Part 97 server is not available just now.\r";
inline const std::string kRefused =
    "Sorry, callsign not accepted: it must be 1 to 6 letters and digits\r";
inline const std::string kFarewell = "73, bye\r";
inline const std::string kIdle = "*** Idle too long, disconnecting\r";
inline const std::string kTooLong = "*** Line too long, ignored\r";

// The sections of the test text, 97.1 to 97.119, all with replies of their own.
std::vector<std::string> Sections();

// A working directory for the server, and a twin of it that only answers
// what the server says to a request run there directly.
class ServerTree {
 public:
  ServerTree();
  const ScratchTree& tree() const { return tree_; }
  // Writes a file into both trees.
  void PutBoth(const std::string& relative, const std::string& bytes) const {
    tree_.Put(relative, bytes);
    twin_.Put(relative, bytes);
  }
  std::string path() const { return tree_.path(); }
  // The reply that the server itself gives `call` for the request `line`,
  // with the host's line ends: what the session must send for that line.
  std::string Reply(const std::string& call, const std::string& line,
                    const std::string& line_end = "\r") const;
  // The sysop's log of the sessions, as far as it is written.
  std::string Log() const { return tree_.Get("kelpod-session.log").value_or(""); }

 private:
  ScratchTree tree_;
  ScratchTree twin_;
};

// The real server as the sessions run it: as root, a copy of it that the
// user a session becomes may reach (a build tree may be root's alone).
const std::string& ServerProgram();

// kelpod-session's arguments for a session in `tree`: the real server and
// its working directory, then `more`.
std::vector<std::string> SessionArguments(const ServerTree& tree,
                                          const std::vector<std::string>& more);

enum class Channel { kPipes, kPacketSocket, kLoopback };
void PrintTo(Channel channel, std::ostream* out);

struct Conversation {
  std::string out;                  // every byte the session sent
  std::vector<std::size_t> writes;  // on a packet socket: each message's size
  int status = -1;                  // exit status (not known over loopback)
  double seconds = 0;               // from start to the end of the output
};

// Holds one session over `channel` with `arguments`: sends `input` at once,
// ends the input unless `keep_open`, and takes everything until the session
// ends its output.
Conversation Converse(Channel channel, const std::vector<std::string>& arguments,
                      const std::string& input, bool keep_open = false);

// An inetd-style launcher on 127.0.0.1 that serves each connection with
// kelpod-session `arguments`; stopped by its process id when it goes.
class Loopback {
 public:
  explicit Loopback(const std::vector<std::string>& arguments);
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  int port() const { return port_; }
  // A fresh connection to it.
  int Connect() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A session held line by line over `channel` (pipes or loopback): what it
// sends is read up to a point before the next line goes in.
class Live {
 public:
  Live(Channel channel, const std::vector<std::string>& arguments);
  ~Live();
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;
  // Sends `line`, then reads until what came ends with `until`; a failure
  // of the test when it does not within 10 s.
  std::string Say(const std::string& line, const std::string& until);
  void Send(const std::string& bytes);
  // What comes within `seconds`, up to `until` ("": up to the session's end).
  std::string Read(const std::string& until, double seconds = 10);
  // Ends the input, as a client that has sent everything does.
  void EndInput();
  // Whether the session has ended its output.
  bool ended() const { return ended_; }

 private:
  std::unique_ptr<Loopback> launcher_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool ended_ = false;
};

// Starts kelpod-session with `arguments` on the descriptors given (its
// standard input and output), in a child of its own.
pid_t StartSession(const std::vector<std::string>& arguments, int in, int out);

// Sends all of `bytes` on `fd`.
void SendAll(int fd, const std::string& bytes);
// Reads from `fd` into `into` until it ends with `suffix` (true) or the
// input ends or `seconds` pass (false).
bool ReadUntil(int fd, std::string& into, const std::string& suffix, double seconds);

}  // namespace kelpod
