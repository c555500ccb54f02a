// Leaving root: one way, for every program that serves users.

#include "host/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kelpod {

namespace {

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The accounts are read from /etc/passwd and /etc/group themselves, not
// through the name service: the programs may be linked statically, where
// the name service's modules would have to be the very glibc they were
// built with. The service's user is a system account, which lives there.

// The account of `name`, or of `uid` when `name` is empty.
bool FindUser(const std::string& name, uid_t uid, Account& found, std::string& why) {
  FILE* file = std::fopen("/etc/passwd", "re");
  if (file == nullptr) {
    why = std::string("cannot read /etc/passwd: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* result = nullptr;
  bool found_it = false;
  while (fgetpwent_r(file, &entry, buffer.data(), buffer.size(), &result) == 0) {
    if (name.empty() ? entry.pw_uid == uid : name == entry.pw_name) {
      found = {entry.pw_name, entry.pw_uid, entry.pw_gid};
      found_it = true;
      break;
    }
  }
  std::fclose(file);
  if (!found_it) why = name.empty() ? "no user of id " + std::to_string(uid) : "no user " + name;
  return found_it;
}

// The groups of `account`: its own, and those of /etc/group that name it.
std::vector<gid_t> GroupsOf(const Account& account) {
  std::vector<gid_t> groups{account.gid};
  FILE* file = std::fopen("/etc/group", "re");
  if (file == nullptr) return groups;
  std::vector<char> buffer(65536);
  struct group entry {};
  struct group* result = nullptr;
  while (fgetgrent_r(file, &entry, buffer.data(), buffer.size(), &result) == 0) {
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
      if (account.name == *member && entry.gr_gid != account.gid) groups.push_back(entry.gr_gid);
    }
  }
  std::fclose(file);
  return groups;
}

}  // namespace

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
    if (owner == 0) name = kServiceUser;
  }
  Account account;
  if (!FindUser(name, owner, account, why)) {
    why = "will not serve as root, and " + why;
    return false;
  }
  uid_t uid = account.uid;
  gid_t gid = account.gid;
  if (uid == 0) {
    why = "will not serve as root: the service's user is root";
    return false;
  }
  std::vector<gid_t> groups = GroupsOf(account);
  if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    why = "cannot become " + account.name + ": " + std::strerror(errno);
    return false;
  }
  uid_t real, effective, saved;
  if (getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0 ||
      setuid(0) == 0) {
    why = "still root after becoming " + account.name;
    return false;
  }
  return true;
}

}  // namespace kelpod
