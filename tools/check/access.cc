/*
 * Works out from a file's stat data and an account's ids what that account may do, without trying
 * it. Accounts come from the host look-ups with their group list filled in, and ClassBits searches
 * that list to pick one permission class. Root is treated apart, and a regular file's clear
 * owner-write bit overrides even root.
 */
#include "access.h"

#include <unistd.h>

#include <algorithm>

#include "host/accounts.h"
#include "host/write_open.h"

namespace kelpod::check {

namespace {

// The permission class (owner, group, other) that applies to `who`.
mode_t ClassBits(const struct stat& st, const Account& who, mode_t owner, mode_t group,
                 mode_t other) {
  // The first class that fits decides alone, as in the kernel: with mode 0040 the owner may not
  // read, though the owner's group may.
  if (st.st_uid == who.uid) return st.st_mode & owner;
  if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end()) {
    return st.st_mode & group;
  }
  return st.st_mode & other;
}

// The account as the checks use it: with every group it is in.
Account Checked(const kelpod::Account& account) {
  return Account{account.name, account.uid, account.gid, GroupsOf(account)};
}

}  // namespace

std::optional<Account> FindAccount(const std::string& name) {
  std::optional<kelpod::Account> found = kelpod::FindAccount(name);
  if (!found) return std::nullopt;
  return Checked(*found);
}

Account CurrentAccount() {
  uid_t uid = geteuid();
  std::optional<kelpod::Account> found = kelpod::FindAccount(uid);
  // An id without an account entry still gets checked, under its number as name and with its
  // effective group only.
  if (!found) return Account{std::to_string(uid), uid, getegid(), {getegid()}};
  return Checked(*found);
}

bool MayRead(const struct stat& st, const Account& who) {
  return who.uid == 0 || ClassBits(st, who, S_IRUSR, S_IRGRP, S_IROTH) != 0;
}

bool MayWrite(const struct stat& st, const Account& who) {
  if (S_ISREG(st.st_mode) && !OwnerMayWrite(st)) return false;
  return who.uid == 0 || ClassBits(st, who, S_IWUSR, S_IWGRP, S_IWOTH) != 0;
}

bool MaySearch(const struct stat& st, const Account& who) {
  // Root needs one execute bit, of whichever class.
  if (who.uid == 0) return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  return ClassBits(st, who, S_IXUSR, S_IXGRP, S_IXOTH) != 0;
}

std::optional<std::string> OthersMayWrite(const struct stat& st, const Account& who) {
  if ((st.st_mode & S_IWOTH) != 0) return std::string("every user");
  // The account's own group counts only when it has other members.
  if ((st.st_mode & S_IWGRP) != 0 &&
      (st.st_gid != who.gid || GroupHasOthers(st.st_gid, kelpod::Account{who.name, who.uid, who.gid}))) {
    return "the group " + GroupName(st.st_gid).value_or(std::to_string(st.st_gid));
  }
  if (st.st_uid != who.uid && st.st_uid != 0 && (st.st_mode & S_IWUSR) != 0) {
    return "its owner " + UserName(st.st_uid);
  }
  return std::nullopt;
}

std::string UserName(uid_t uid) {
  std::optional<kelpod::Account> found = kelpod::FindAccount(uid);
  return found ? found->name : std::to_string(uid);
}

std::optional<uid_t> ForeignLink(const std::string& path, const Account& who) {
  return LinkBarringWrites(path, who.uid);
}

bool MayRemoveFrom(const struct stat& dir, uid_t owner, const Account& who) {
  if (!MayWrite(dir, who) || !MaySearch(dir, who)) return false;
  // In a sticky directory only the entry's owner, the directory's owner or root removes entries.
  if ((dir.st_mode & S_ISVTX) == 0 || who.uid == 0) return true;
  return owner == who.uid || dir.st_uid == who.uid;
}

}  // namespace kelpod::check
