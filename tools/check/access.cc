#include "access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "host/write_open.h"

namespace kelpod::check {

namespace {

// The permission class (owner, group, other) that applies to `who`.
mode_t ClassBits(const struct stat& st, const Account& who, mode_t owner, mode_t group,
                 mode_t other) {
  if (st.st_uid == who.uid) return st.st_mode & owner;
  if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end()) {
    return st.st_mode & group;
  }
  return st.st_mode & other;
}

Account MakeAccount(const std::string& name, uid_t uid, gid_t gid) {
  Account account{name, uid, {}};
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    getgrouplist(name.c_str(), gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  if (groups.empty()) groups.push_back(gid);
  account.groups = groups;
  return account;
}

// The group an account was given with its name.
gid_t PrimaryGroup(const Account& who) {
  const struct passwd* entry = getpwuid(who.uid);
  return entry != nullptr ? entry->pw_gid : (who.groups.empty() ? gid_t(-1) : who.groups[0]);
}

// Whether any account but `who` belongs to the group, as a member or by
// its own primary group.
bool GroupHasOthers(gid_t gid, const Account& who) {
  if (const struct group* entry = getgrgid(gid)) {
    for (char** member = entry->gr_mem; *member != nullptr; ++member) {
      if (who.name != *member) return true;
    }
  }
  bool others = false;
  setpwent();
  while (const struct passwd* entry = getpwent()) {
    if (entry->pw_gid == gid && entry->pw_uid != who.uid) {
      others = true;
      break;
    }
  }
  endpwent();
  return others;
}

}  // namespace

std::optional<Account> FindAccount(const std::string& name) {
  struct passwd* entry = getpwnam(name.c_str());
  if (entry == nullptr) return std::nullopt;
  return MakeAccount(name, entry->pw_uid, entry->pw_gid);
}

Account CurrentAccount() {
  uid_t uid = geteuid();
  struct passwd* entry = getpwuid(uid);
  if (entry == nullptr) return Account{std::to_string(uid), uid, {getegid()}};
  return MakeAccount(entry->pw_name, uid, entry->pw_gid);
}

bool MayRead(const struct stat& st, const Account& who) {
  return who.uid == 0 || ClassBits(st, who, S_IRUSR, S_IRGRP, S_IROTH) != 0;
}

bool MayWrite(const struct stat& st, const Account& who) {
  if (S_ISREG(st.st_mode) && !OwnerMayWrite(st)) return false;
  return who.uid == 0 || ClassBits(st, who, S_IWUSR, S_IWGRP, S_IWOTH) != 0;
}

bool MaySearch(const struct stat& st, const Account& who) {
  if (who.uid == 0) return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  return ClassBits(st, who, S_IXUSR, S_IXGRP, S_IXOTH) != 0;
}

std::optional<std::string> OthersMayWrite(const struct stat& st, const Account& who) {
  if ((st.st_mode & S_IWOTH) != 0) return std::string("every user");
  if ((st.st_mode & S_IWGRP) != 0 && (st.st_gid != PrimaryGroup(who) || GroupHasOthers(st.st_gid, who))) {
    const struct group* entry = getgrgid(st.st_gid);
    return "the group " + (entry != nullptr ? std::string(entry->gr_name) : std::to_string(st.st_gid));
  }
  if (st.st_uid != who.uid && st.st_uid != 0 && (st.st_mode & S_IWUSR) != 0) {
    return "its owner " + UserName(st.st_uid);
  }
  return std::nullopt;
}

std::string UserName(uid_t uid) {
  const struct passwd* entry = getpwuid(uid);
  return entry != nullptr ? std::string(entry->pw_name) : std::to_string(uid);
}

std::optional<uid_t> ForeignLink(const std::string& path, const Account& who) {
  return LinkBarringWrites(path, who.uid);
}

bool MayRemoveFrom(const struct stat& dir, uid_t owner, const Account& who) {
  if (!MayWrite(dir, who) || !MaySearch(dir, who)) return false;
  if ((dir.st_mode & S_ISVTX) == 0 || who.uid == 0) return true;
  return owner == who.uid || dir.st_uid == who.uid;
}

}  // namespace kelpod::check
