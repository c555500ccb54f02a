#pragma once

// The accounts of this machine, as every program of Kelpod finds them: an
// adapter that leaves root for the service's user, and kelpod-check asked
// whether that user may do what kelpod does. They are read from
// /etc/passwd and /etc/group themselves, not through the name service:
// the programs may be linked statically, where the name service's modules
// would have to be the very glibc they were built with, and the service's
// user is a system account, which lives there.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kelpod {

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // the group it was given with its name
};

// The account of that name, or of that id; nothing when there is none (or
// /etc/passwd cannot be read).
std::optional<Account> FindAccount(const std::string& name);
std::optional<Account> FindAccount(uid_t uid);

// The groups of `account`: its own, then those of /etc/group that name it.
std::vector<gid_t> GroupsOf(const Account& account);

// The name of the group of that id, or nothing.
std::optional<std::string> GroupName(gid_t gid);

// Whether an account other than `who` belongs to the group, as a member
// named in /etc/group or by its own group.
bool GroupHasOthers(gid_t gid, const Account& who);

}  // namespace kelpod
