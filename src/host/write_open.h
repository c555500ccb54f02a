#pragma once

// Opening a file to write it, by the one rule that every program of Kelpod
// keeps for every file it writes (replies, ERROR.LOG, the trailer, the
// adapters' logs, FBB's MAIL.IN, the rotated logs): no one can turn a
// write onto a file of their choosing with a symbolic link.
//  - A file is made with O_CREAT|O_EXCL|O_NOFOLLOW: never through a link.
//  - One that is there is opened without following a link, and must be a
//    regular file.
//  - A link is followed only when it belongs to the user this program runs
//    as, or to root (a sysop's own link to a shared file keeps working);
//    its owner and its target are read from the link itself (opened
//    O_PATH|O_NOFOLLOW), never from a second look-up of the name that
//    could meet another link. Each link of a chain is held to the rule.
// Reading is not bound by it: a file to read may be reached through any
// link.

#include <sys/types.h>

#include <optional>
#include <string>

namespace kelpod {

// Opens `path` with `access` (O_RDWR, O_WRONLY, with O_APPEND or not; the
// rule's flags, O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added) by the rule above, making it with
// `mode` when it is missing and `create` says so (`created` then tells
// whether it was made). -1 with errno when it cannot be: EPERM for a link
// of another user's, EINVAL for what is not a regular file, ELOOP for a
// chain of links too long, ENOENT for a link to nothing, or the system's
// own error.
int OpenToWrite(const std::string& path, int access, bool create, mode_t mode,
                bool* created = nullptr);

// The same for a log, which may also be a character device that the sysop
// names (/dev/null, a terminal).
int OpenLogToWrite(const std::string& path);

// Where the link at `path` points, read from the link itself, when the
// rule lets a write follow it; false with errno when not: EPERM for a link
// of another user's, EAGAIN when `path` is no link (any longer), or the
// system's own error. For a program that replaces the file a link leads
// to rather than writing through it.
bool FollowableLink(const std::string& path, std::string& target);

// The owner of the first link on the way from `path` that a write by the
// program running as `user` would not follow (a link that belongs to
// neither `user` nor root); nothing when there is none. For a program that
// tells whether another user's writes will be refused there.
std::optional<uid_t> LinkBarringWrites(const std::string& path, uid_t user);

}  // namespace kelpod
