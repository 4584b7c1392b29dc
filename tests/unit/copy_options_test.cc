// SPDX-License-Identifier: MIT
// The copy engine's table of written destinations and its backup keywords.
#include "src/copy/copy_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lib/hash.h"
#include "tests/support/scratch.h"

namespace {

TEST(WrittenDests, AnEqualEntryLeavesTheTableUnchanged) {
  scratch_dir dir;
  write_file(dir / "f", "x");
  ASSERT_EQ(link((dir / "f").c_str(), (dir / "g").c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);

  // Tables are never destroyed; a static keeps this one reachable.
  static hash_table* table = create_written_dests();
  std::string name = dir / "f";
  record_written_dest(table, name.c_str(), &st);
  std::string copy = name;  // equal by content, not by pointer
  record_written_dest(table, copy.c_str(), &st);
  EXPECT_EQ(table->entry_count, 1u);

  written_dest probe{const_cast<char*>(copy.c_str()), st.st_ino, st.st_dev};
  written_dest* found = static_cast<written_dest*>(table_find(table, &probe));
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found->name, copy.c_str());  // the entry owns its own copy

  // A second hard link is a different name for the same file.
  std::string other = dir / "g";
  record_written_dest(table, other.c_str(), &st);
  EXPECT_EQ(table->entry_count, 2u);

  // Same name, another file (inode differs): not equal.
  struct stat changed = st;
  changed.st_ino += 1;
  written_dest stranger{const_cast<char*>(name.c_str()), changed.st_ino, changed.st_dev};
  EXPECT_EQ(table_find(table, &stranger), nullptr);
}

TEST(WrittenDests, HashFollowsTheNameAndInode) {
  struct hash_case {
    const char* name;
    ino_t inode;
    size_t slot_count;
    size_t hash;
  };
  const hash_case cases[] = {
      {"ab", 5, 79, 66},
      {"abcdefghijkl", 0, 101, 70},  // long enough for the rotation to wrap
      {"t/f", 1000, 79, 68},         // an inode beyond the slot count
      {"", 7, 13, 7},
  };
  for (const auto& c : cases) {
    written_dest entry{const_cast<char*>(c.name), c.inode, 0};
    EXPECT_EQ(written_dest_hash(&entry, c.slot_count), c.hash) << '"' << c.name << '"';
  }
}

TEST(BackupKeywords, FixedOrderWithSynonymsAdjacent) {
  const char* expected[] = {"none", "off", "simple", "never", "existing", "nil", "numbered", "t"};
  const int values[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(backup_keywords[i], expected[i]);
    EXPECT_EQ(backup_keyword_values[i], values[i]);
  }
  EXPECT_EQ(backup_keywords[8], nullptr);
}

}  // namespace
