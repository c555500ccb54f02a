// Leaving root: one way, for every program that serves users.

#include "host/privileges.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/accounts.h"

namespace kelpod {


bool LeaveRoot(const std::string& user, const std::string& directory, std::string& why) {
  if (geteuid() != 0) return true;
  std::string name = user;
  uid_t owner = 0;
  if (name.empty()) {
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0) {
      why = "cannot look at " + directory + ": " + std::strerror(errno);
      return false;
    }
    owner = st.st_uid;
    // A directory owned by root names no usable user, so the fixed name is taken. With any other
    // owner the name stays empty and the account is looked up by id.
    if (owner == 0) name = kServiceUser;
  }
  std::optional<Account> found = name.empty() ? FindAccount(owner) : FindAccount(name);
  if (!found) {
    why = "will not serve as root, and there is no user " +
          (name.empty() ? "of id " + std::to_string(owner) : name) + " in /etc/passwd";
    return false;
  }
  const Account& account = *found;
  uid_t uid = account.uid;
  gid_t gid = account.gid;
  // Catches a `user` of root given outright, and any other account name whose id is 0.
  if (uid == 0) {
    why = "will not serve as root: the service's user is root";
    return false;
  }
  std::vector<gid_t> groups = GroupsOf(account);
  // Groups come before user ids because setting them needs root, which setresuid gives up. The
  // chain stops at the first failure, with errno still telling why.
  if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    why = "cannot become " + account.name + ": " + std::strerror(errno);
    return false;
  }
  uid_t real, effective, saved;
  // Here setuid(0) has to fail: success would mean root can be had back, so it counts as an error.
  if (getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0 ||
      setuid(0) == 0) {
    why = "still root after becoming " + account.name;
    return false;
  }
  return true;
}

}  // namespace kelpod
