#pragma once

// Who may do what to a file: the account that the BBS runs kelpod as, and
// the permission bits of the files kelpod reads and writes, with kelpod's
// own rule on top that a file whose owner-write bit is clear is read-only
// for everyone, root included.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "host/attributes.h"

namespace kelpod::check {

// The account that kelpod is to run as, with its groups; found as the
// adapters find the user they become (host/accounts.h).
struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // the group it was given with its name
  std::vector<gid_t> groups;
};

// The account of that name, or nothing when there is none.
std::optional<Account> FindAccount(const std::string& name);
// The account this program runs as.
Account CurrentAccount();

bool MayRead(const struct stat& st, const Account& who);
bool MayWrite(const struct stat& st, const Account& who);
bool MaySearch(const struct stat& st, const Account& who);
// Whether `who` may remove an entry owned by `owner` from the directory.
bool MayRemoveFrom(const struct stat& dir, uid_t owner, const Account& who);
// Who besides `who` may write what `st` describes ("every user", "the
// group radio", "its owner sysop"), or nothing. Root is not counted.
std::optional<std::string> OthersMayWrite(const struct stat& st, const Account& who);
// The name of the account with that id, or the id itself.
std::string UserName(uid_t uid);
// The owner of a link on the way from `path` to its file that no write of
// `who` follows (one of another user's than `who` and root), or nothing.
std::optional<uid_t> ForeignLink(const std::string& path, const Account& who);
// The owner-write bit: without it kelpod neither writes nor removes a file.
inline bool OwnerMayWrite(const struct stat& st) { return !IsReadOnly(st); }

}  // namespace kelpod::check
