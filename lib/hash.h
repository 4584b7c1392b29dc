// SPDX-License-Identifier: MIT
// A hash table of caller-owned entries: separate chaining over a prime number
// of slots, growth by 1.414 once 80 % of the slots are in use, and recycling of
// chain nodes.  The first entry of a slot lives in the slot itself, so a
// sparsely used table allocates nothing beyond its slot array.  Tables are
// never destroyed: they live until the process exits.
#pragma once

#include <stddef.h>

#include <cstdint>

// Returns the slot index of an entry; must be below slot_count.
using table_hash_fn = size_t (*)(const void* entry, size_t slot_count);
// True when two entries stand for the same key.
using table_equal_fn = bool (*)(const void* a, const void* b);
// Recorded at creation; no operation here calls it.
using table_free_fn = void (*)(void* entry);

// Growth parameters, in single precision as the growth arithmetic uses them.
struct table_tuning {
  float shrink_below;
  float shrink_by;
  float grow_above;
  float grow_by;
  bool counts_are_slots;
};

// A slot record and a chain node share this layout.  entry is null when the
// slot or node is empty.
struct table_slot {
  void* entry;
  table_slot* next;
};

struct hash_table {
  table_slot* slots;
  table_slot* slots_end;
  std::uint64_t slot_count;
  std::uint64_t slots_used;
  std::uint64_t entry_count;
  const table_tuning* tuning;
  table_hash_fn hash_fn;
  table_equal_fn equal_fn;
  table_free_fn free_fn;
  table_slot* spare_nodes;
};

// The tuning every table uses.
extern const table_tuning default_table_tuning;

// The slot count for a size hint: a prime of at least 11.  Without
// counts_are_slots the hint is an expected entry count and is divided by
// grow_above first.  Returns 0 with errno ENOMEM when the count would not fit.
[[nodiscard]] std::uint64_t pick_slot_count(std::uint64_t size_hint, bool counts_are_slots,
                                            float grow_above);

// The slot of an entry known by a name and an inode number, for tables of
// files: the name's bytes are mixed by rotating left 9 bits and adding each,
// then the inode number is folded in.
[[nodiscard]] size_t hash_name_and_inode(const char* name, std::uint64_t inode, size_t slot_count);

// Null on allocation failure (errno set).
[[nodiscard]] hash_table* table_create(std::uint64_t size_hint, table_hash_fn hash_fn,
                                       table_equal_fn equal_fn, table_free_fn free_fn);

// The stored entry equal to entry, or null.
[[nodiscard]] void* table_find(const hash_table* table, const void* entry);

// 1: inserted.  0: an equal entry is stored; it is written to *existing_out
// (when existing_out is not null) and the table is unchanged.  -1: allocation
// failed, the table is unchanged.  A null entry aborts.
[[nodiscard]] int table_insert_unique(hash_table* table, void* entry, void** existing_out);

// Removes and returns the stored entry equal to entry, or returns null.  The
// entry itself is the caller's to release.
void* table_remove(hash_table* table, const void* entry);

// Moves every entry to a slot array sized for size_hint.  On allocation
// failure the table is left as it was and false is returned.
[[nodiscard]] bool table_resize(hash_table* table, std::uint64_t size_hint);
