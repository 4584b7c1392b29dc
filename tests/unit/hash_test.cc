// SPDX-License-Identifier: MIT
// The hash table: slot counts, growth points, duplicates, chains and their
// spare nodes, and the roll-back of a resize whose node allocation fails.
#include "lib/hash.h"

#include <errno.h>
#include <stdlib.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#if !SANITIZED
// Node allocations can be made to fail on demand; the slot arrays come from
// calloc, which is left alone, so a resize gets its array and then runs out
// of nodes.
extern "C" void* __libc_malloc(size_t size);
static bool fail_malloc = false;
extern "C" void* malloc(size_t size) {
  if (fail_malloc) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
#endif

namespace {

struct key {
  std::uint64_t value;
};

int equal_calls = 0;

size_t key_hash(const void* entry, size_t slot_count) {
  return static_cast<const key*>(entry)->value % slot_count;
}
size_t one_slot_hash(const void*, size_t) { return 0; }
bool key_equal(const void* a, const void* b) {
  equal_calls++;
  return static_cast<const key*>(a)->value == static_cast<const key*>(b)->value;
}

// Tables have no destroy operation; the tests release theirs so that leak
// checking sees only real leaks.
void release(hash_table* table) {
  for (table_slot* slot = table->slots; slot < table->slots_end; slot++) {
    table_slot* next;
    for (table_slot* node = slot->next; node; node = next) {
      next = node->next;
      free(node);
    }
  }
  table_slot* next;
  for (table_slot* node = table->spare_nodes; node; node = next) {
    next = node->next;
    free(node);
  }
  free(table->slots);
  free(table);
}

size_t spare_count(const hash_table* table) {
  size_t count = 0;
  for (const table_slot* node = table->spare_nodes; node; node = node->next) count++;
  return count;
}

// Every entry sits in the slot its hash names, the counts match the slots,
// and every stored entry is found.
void expect_consistent(const hash_table* table) {
  std::uint64_t used = 0;
  std::uint64_t entries = 0;
  for (const table_slot* slot = table->slots; slot < table->slots_end; slot++) {
    if (!slot->entry) {
      EXPECT_EQ(slot->next, nullptr);
      continue;
    }
    used++;
    for (const table_slot* node = slot; node; node = node->next) {
      entries++;
      EXPECT_EQ(table->slots + table->hash_fn(node->entry, table->slot_count), slot);
      EXPECT_EQ(table_find(table, node->entry), node->entry);
    }
  }
  EXPECT_EQ(used, table->slots_used);
  EXPECT_EQ(entries, table->entry_count);
}

hash_table* make_table(std::uint64_t hint, table_hash_fn hash = key_hash) {
  hash_table* table = table_create(hint, hash, key_equal, nullptr);
  if (!table) abort();
  return table;
}

TEST(HashTable, SlotCountsArePrimesForTheHint) {
  const struct {
    std::uint64_t hint;
    std::uint64_t slots;
  } cases[] = {{0, 11}, {1, 11}, {8, 11}, {16, 23}, {61, 79}, {103, 131}};
  for (const auto& c : cases) {
    hash_table* table = make_table(c.hint);
    EXPECT_EQ(table->slot_count, c.slots) << "hint " << c.hint;
    EXPECT_EQ(table->slots_end - table->slots, static_cast<ptrdiff_t>(c.slots));
    EXPECT_EQ(table->slots_used, 0u);
    EXPECT_EQ(table->entry_count, 0u);
    release(table);
  }
}

TEST(HashTable, HintsTooLargeForASlotArrayFailWithNoMemory) {
  for (std::uint64_t hint : {std::uint64_t{1} << 60, UINT64_MAX}) {
    errno = 0;
    EXPECT_EQ(table_create(hint, key_hash, key_equal, nullptr), nullptr) << hint;
    EXPECT_EQ(errno, ENOMEM) << hint;
  }
}

TEST(HashTable, GrowsOnTheInsertionThatFindsEightyPercentUsed) {
  hash_table* table = make_table(61);
  ASSERT_EQ(table->slot_count, 79u);
  // Keys 0..63 fill 64 distinct slots without growing: 64 > 79 * 0.8 is
  // only judged by the next insertion.
  std::vector<key> keys(200);
  for (std::uint64_t i = 0; i < keys.size(); i++) keys[i].value = i;
  for (int i = 0; i < 64; i++) ASSERT_EQ(table_insert_unique(table, &keys[i], nullptr), 1);
  EXPECT_EQ(table->slot_count, 79u);
  EXPECT_EQ(table->slots_used, 64u);
  ASSERT_EQ(table_insert_unique(table, &keys[64], nullptr), 1);
  EXPECT_EQ(table->slot_count, 113u);
  EXPECT_EQ(table->entry_count, 65u);
  expect_consistent(table);
  release(table);
}

TEST(HashTable, EqualEntryIsReportedAndTableUnchanged) {
  hash_table* table = make_table(0);
  key stored{5}, twin{5}, other{16};  // 16 shares slot 5 of 11
  ASSERT_EQ(table_insert_unique(table, &stored, nullptr), 1);
  ASSERT_EQ(table_insert_unique(table, &other, nullptr), 1);
  void* existing = nullptr;
  EXPECT_EQ(table_insert_unique(table, &twin, &existing), 0);
  EXPECT_EQ(existing, &stored);
  EXPECT_EQ(table->entry_count, 2u);
  EXPECT_EQ(table->slots_used, 1u);
  EXPECT_EQ(table_find(table, &twin), &stored);
  release(table);
}

TEST(HashTable, SamePointerIsRecognisedWithoutTheEqualityFunction) {
  hash_table* table = make_table(0, one_slot_hash);
  key first{1}, second{2};
  ASSERT_EQ(table_insert_unique(table, &first, nullptr), 1);
  ASSERT_EQ(table_insert_unique(table, &second, nullptr), 1);
  equal_calls = 0;
  void* existing = nullptr;
  EXPECT_EQ(table_insert_unique(table, &first, &existing), 0);
  EXPECT_EQ(existing, &first);
  EXPECT_EQ(equal_calls, 0);  // the slot's own entry matched by identity
  EXPECT_EQ(table_insert_unique(table, &second, &existing), 0);
  EXPECT_EQ(existing, &second);
  EXPECT_EQ(table->entry_count, 2u);
  release(table);
}

TEST(HashTable, RemovingASlotEntryPromotesItsChainAndSparesTheNode) {
  hash_table* table = make_table(0, one_slot_hash);
  key a{1}, b{2}, c{3}, d{4}, absent{9};
  for (key* k : {&a, &b, &c}) ASSERT_EQ(table_insert_unique(table, k, nullptr), 1);
  // A new chain node goes first: slot a, chain c, b.
  table_slot* slot = table->slots;
  ASSERT_EQ(slot->entry, &a);
  table_slot* first_node = slot->next;
  ASSERT_EQ(first_node->entry, &c);

  key a_twin{1};
  EXPECT_EQ(table_remove(table, &a_twin), &a);
  EXPECT_EQ(slot->entry, &c);
  EXPECT_EQ(slot->next->entry, &b);
  EXPECT_EQ(table->spare_nodes, first_node);
  EXPECT_EQ(first_node->entry, nullptr);
  EXPECT_EQ(table->slots_used, 1u);
  EXPECT_EQ(table->entry_count, 2u);
  EXPECT_EQ(table_remove(table, &absent), nullptr);
  EXPECT_EQ(table_find(table, &a), nullptr);

  ASSERT_EQ(table_insert_unique(table, &d, nullptr), 1);
  EXPECT_EQ(slot->next, first_node);  // the spare node, not a new one
  EXPECT_EQ(first_node->entry, &d);
  EXPECT_EQ(table->spare_nodes, nullptr);

  // Removing from the middle of the chain and then the rest empties the slot.
  EXPECT_EQ(table_remove(table, &c), &c);
  EXPECT_EQ(table_remove(table, &d), &d);
  EXPECT_EQ(table_remove(table, &b), &b);
  EXPECT_EQ(slot->entry, nullptr);
  EXPECT_EQ(table->slots_used, 0u);
  EXPECT_EQ(table->entry_count, 0u);
  EXPECT_EQ(spare_count(table), 2u);
  release(table);
}

TEST(HashTable, EntriesStayFindableAcrossGrowthsAndRemovalNeverShrinks) {
  // Dividing the key first makes chains of three, so growths move chain
  // nodes as well as slot entries.
  auto chained_hash = [](const void* entry, size_t slot_count) -> size_t {
    return static_cast<const key*>(entry)->value / 3 % slot_count;
  };
  hash_table* table = make_table(61, chained_hash);
  std::vector<key> keys(5000);
  std::vector<std::uint64_t> counts_seen;
  for (std::uint64_t i = 0; i < keys.size(); i++) {
    keys[i].value = i;
    ASSERT_EQ(table_insert_unique(table, &keys[i], nullptr), 1);
    if (counts_seen.empty() || counts_seen.back() != table->slot_count)
      counts_seen.push_back(table->slot_count);
  }
  ASSERT_GE(counts_seen.size(), 5u);
  EXPECT_EQ(counts_seen[0], 79u);
  EXPECT_EQ(counts_seen[1], 113u);
  expect_consistent(table);
  for (const key& k : keys) {
    key probe{k.value};
    EXPECT_EQ(table_find(table, &probe), &k);
  }

  std::uint64_t slots = table->slot_count;
  for (std::uint64_t i = 0; i < keys.size(); i += 2)
    ASSERT_EQ(table_remove(table, &keys[i]), &keys[i]);
  EXPECT_EQ(table->slot_count, slots);
  EXPECT_EQ(table->entry_count, keys.size() / 2);
  expect_consistent(table);
  for (std::uint64_t i = 0; i < keys.size(); i++)
    EXPECT_EQ(table_find(table, &keys[i]), i % 2 ? &keys[i] : nullptr);
  release(table);
}

TEST(HashTable, ResizeThatRunsOutOfNodesRollsBack) {
#if SANITIZED
  GTEST_SKIP() << "the failing allocator cannot replace the sanitizer's";
#else
  // Keys that are multiples of 127 spread over 11 slots but all land in
  // slot 0 of 127, so the move needs a node per key after the first.
  hash_table* table = make_table(0);
  std::vector<key> keys;
  for (std::uint64_t i = 0; i < 8; i++) keys.push_back({i * 127});
  key chained{11}, spare_maker{22};  // slot 0 of 11, chained behind key 0
  for (key& k : keys) ASSERT_EQ(table_insert_unique(table, &k, nullptr), 1);
  ASSERT_EQ(table_insert_unique(table, &chained, nullptr), 1);
  ASSERT_EQ(table_insert_unique(table, &spare_maker, nullptr), 1);
  ASSERT_EQ(table_remove(table, &spare_maker), &spare_maker);
  ASSERT_EQ(spare_count(table), 1u);
  ASSERT_EQ(table->slot_count, 11u);
  table_slot* old_slots = table->slots;

  fail_malloc = true;
  errno = 0;
  bool resized = table_resize(table, 100);
  int resize_errno = errno;
  fail_malloc = false;
  EXPECT_FALSE(resized);
  EXPECT_EQ(resize_errno, ENOMEM);
  EXPECT_EQ(table->slot_count, 11u);
  EXPECT_EQ(table->slots, old_slots);
  EXPECT_EQ(table->entry_count, 9u);
  EXPECT_EQ(spare_count(table), 1u);  // every node is back where it was needed
  expect_consistent(table);

  // A spare node serves without any allocation; the next chained insertion
  // needs a new node, and failing to get one leaves the table as it was.
  key colliding{33};
  fail_malloc = true;
  int inserted = table_insert_unique(table, &colliding, nullptr);
  fail_malloc = false;
  EXPECT_EQ(inserted, 1);

  key another{44};
  fail_malloc = true;
  int failed = table_insert_unique(table, &another, nullptr);
  fail_malloc = false;
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(table_find(table, &another), nullptr);
  EXPECT_EQ(table->entry_count, 10u);
  expect_consistent(table);

  ASSERT_TRUE(table_resize(table, 100));
  EXPECT_EQ(table->slot_count, 127u);
  expect_consistent(table);
  release(table);
#endif
}

}  // namespace
