// Files replaced as one set in a scratch directory: all of the set or none
// of it, the replaced files' owner and mode kept, no link of another user
// followed, and what a killed run left behind removed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/replace.h"
#include "support/run_binary.h"

namespace kelpod {
namespace {

constexpr uid_t kOther = 65534;  // nobody

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The names in the tree that a replacement made and left.
std::size_t Temporaries(const ScratchTree& tree) {
  std::size_t n = 0;
  for (const auto& [name, bytes] : tree.Snapshot()) {
    n += name.find(std::string(kReplacementPrefix)) != std::string::npos;
  }
  return n;
}

TEST(Replacement, PutsTheWholeSetInPlaceOrNoneOfIt) {
  ScratchTree tree;
  tree.Put("d/LIST", "old list");
  tree.Put("d/TEXT", "old text");
  chmod(tree.At("d/TEXT").c_str(), 0640);
  std::string why;
  {
    Replacement set;
    ASSERT_TRUE(set.Add(tree.At("d"), "LIST", "new list", why)) << why;
    ASSERT_TRUE(set.Add(tree.At("d"), "NEW", "a new file", why)) << why;
    ASSERT_TRUE(set.Add(tree.At("d"), "TEXT", "new text", why)) << why;
    EXPECT_EQ(tree.Get("d/TEXT"), "old text");  // nothing before the commit
    ASSERT_TRUE(set.Commit(why)) << why;
  }
  EXPECT_EQ(tree.Get("d/LIST"), "new list");
  EXPECT_EQ(tree.Get("d/NEW"), "a new file");
  EXPECT_EQ(tree.Get("d/TEXT"), "new text");
  EXPECT_EQ(StatOf(tree.At("d/TEXT")).st_mode & 07777, 0640u);
  EXPECT_EQ(Temporaries(tree), 0u);

  // A file of the set that cannot be made: the set is given up whole.
  tree.Put("d/DIR/", "");
  const auto before = tree.Snapshot();
  {
    Replacement set;
    ASSERT_TRUE(set.Add(tree.At("d"), "LIST", "newer list", why));
    EXPECT_FALSE(set.Add(tree.At("d"), "DIR", "text", why));
    EXPECT_NE(why.find("/d/DIR is not a regular file"), std::string::npos) << why;
    EXPECT_FALSE(set.Add(tree.At("missing"), "TEXT", "text", why));
    EXPECT_NE(why.find("cannot open the directory"), std::string::npos) << why;
  }
  EXPECT_EQ(tree.Snapshot(), before);
}

TEST(Replacement, FollowsOnlyTheRunsOwnLinks) {
  ScratchTree tree;
  tree.Put("shared/TRAILER", "old");
  tree.Put("outside", "not to be written");
  tree.Put("d/", "");
  ASSERT_EQ(symlink("../shared/TRAILER", tree.At("d/TRL").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tree.At("d/DANGLING").c_str()), 0);
  std::string why;
  {
    Replacement set;
    ASSERT_TRUE(set.Add(tree.At("d"), "TRL", "new", why)) << why;
    EXPECT_FALSE(set.Add(tree.At("d"), "DANGLING", "new", why));
    EXPECT_NE(why.find("a link to nothing"), std::string::npos) << why;
    ASSERT_TRUE(set.Commit(why)) << why;
  }
  // The sysop's own link stays a link, to the file replaced.
  EXPECT_TRUE(S_ISLNK(StatOf(tree.At("d/TRL")).st_mode));
  EXPECT_EQ(tree.Get("shared/TRAILER"), "new");
  EXPECT_EQ(Temporaries(tree), 0u);

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  ASSERT_EQ(symlink("../outside", tree.At("d/PLANTED").c_str()), 0);
  ASSERT_EQ(lchown(tree.At("d/PLANTED").c_str(), kOther, kOther), 0);
  Replacement set;
  EXPECT_FALSE(set.Add(tree.At("d"), "PLANTED", "new", why));
  EXPECT_NE(why.find("a symbolic link of another user"), std::string::npos) << why;
  EXPECT_EQ(tree.Get("outside"), "not to be written");
}

TEST(Replacement, KeepsTheOwnerOfWhatItReplaces) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ScratchTree tree;
  tree.Put("d/OLD", "old");
  ASSERT_EQ(chown(tree.At("d").c_str(), kOther, kOther), 0);
  ASSERT_EQ(chown(tree.At("d/OLD").c_str(), kOther, 0), 0);
  ASSERT_EQ(chmod(tree.At("d/OLD").c_str(), 0604), 0);
  std::string why;
  Replacement set;
  ASSERT_TRUE(set.Add(tree.At("d"), "OLD", "new", why)) << why;
  ASSERT_TRUE(set.Add(tree.At("d"), "MADE", "new", why)) << why;
  ASSERT_TRUE(set.Commit(why)) << why;
  struct stat old = StatOf(tree.At("d/OLD")), made = StatOf(tree.At("d/MADE"));
  EXPECT_EQ(old.st_uid, kOther);
  EXPECT_EQ(old.st_gid, 0u);
  EXPECT_EQ(old.st_mode & 07777, 0604u);
  // A file that root makes in another user's directory is that user's.
  EXPECT_EQ(made.st_uid, kOther);
  EXPECT_EQ(made.st_gid, kOther);
}

TEST(Replacement, RemovesWhatAKilledRunLeftButNotWhatARunHolds) {
  ScratchTree tree;
  tree.Put("d/" + std::string(kReplacementPrefix) + "TEXT.killed", "half a text");
  std::string why;
  Replacement held;
  ASSERT_TRUE(held.Add(tree.At("d"), "TEXT", "held", why)) << why;
  EXPECT_EQ(tree.Get("d/" + std::string(kReplacementPrefix) + "TEXT.killed"), std::nullopt);
  EXPECT_EQ(Temporaries(tree), 1u);  // the held one
  {
    Replacement other;
    ASSERT_TRUE(other.Add(tree.At("d"), "LIST", "list", why)) << why;
    EXPECT_EQ(Temporaries(tree), 2u);
  }
  EXPECT_EQ(Temporaries(tree), 1u);
  ASSERT_TRUE(held.Commit(why)) << why;
  EXPECT_EQ(tree.Get("d/TEXT"), "held");
  EXPECT_EQ(Temporaries(tree), 0u);
}

}  // namespace
}  // namespace kelpod
