// SPDX-License-Identifier: MIT
// The hash table of caller-owned entries.  Chain nodes released by removal or
// by a resize are kept on the table's spare list and reused before anything
// new is allocated, so a growth normally allocates only its new slot array.
#include "lib/hash.h"

#include <errno.h>
#include <stdlib.h>

namespace {

// 2^64 and 2^60 as exact values: a slot array of 2^60 or more 16-byte slot
// records could not be addressed.
constexpr float two_to_64 = 18446744073709551616.0f;
constexpr std::uint64_t slot_count_limit = std::uint64_t{1} << 60;

// Primality of an odd candidate of at least 11, by trial division with odd
// divisors whose square is kept up to date by adding the difference of
// consecutive odd squares.
bool is_odd_prime(std::uint64_t candidate) {
  std::uint64_t divisor = 3;
  std::uint64_t square = divisor * divisor;
  while (square < candidate && candidate % divisor != 0) {
    divisor++;
    square += 4 * divisor;
    divisor++;
  }
  return candidate % divisor != 0;
}

// The slot of an entry; a hash function answering outside the array is a
// programming error.
table_slot* slot_of(const hash_table* table, const void* entry) {
  std::uint64_t index = table->hash_fn(entry, table->slot_count);
  if (index >= table->slot_count) abort();
  return table->slots + index;
}

bool same_entry(const hash_table* table, const void* wanted, const void* stored) {
  return wanted == stored || table->equal_fn(wanted, stored);
}

void push_spare(table_slot** spare_list, table_slot* node) {
  node->entry = nullptr;
  node->next = *spare_list;
  *spare_list = node;
}

// A chain node from the spare list, or a new one; null when allocation fails.
table_slot* take_node(hash_table* table) {
  table_slot* node = table->spare_nodes;
  if (node) {
    table->spare_nodes = node->next;
    return node;
  }
  return static_cast<table_slot*>(malloc(sizeof(table_slot)));
}

// The search used by insertion and removal.  *slot_out receives the entry's
// slot whether or not it is found; with detach a found entry is taken out.
void* locate_entry(hash_table* table, const void* entry, table_slot** slot_out, bool detach) {
  table_slot* slot = slot_of(table, entry);
  *slot_out = slot;
  if (!slot->entry) return nullptr;

  if (same_entry(table, entry, slot->entry)) {
    void* stored = slot->entry;
    if (detach) {
      table_slot* first = slot->next;
      if (first) {
        *slot = *first;
        push_spare(&table->spare_nodes, first);
      } else {
        slot->entry = nullptr;
      }
    }
    return stored;
  }

  for (table_slot* previous = slot; previous->next; previous = previous->next) {
    table_slot* node = previous->next;
    if (same_entry(table, entry, node->entry)) {
      void* stored = node->entry;
      if (detach) {
        previous->next = node->next;
        push_spare(&table->spare_nodes, node);
      }
      return stored;
    }
  }
  return nullptr;
}

// Moves every entry of src into dst (only the chained ones with chains_only).
// A node that becomes free goes to dst's spare list; a slot entry that lands
// on an occupied slot takes a node from there first.  False when a node could
// not be allocated; what was moved stays moved.
bool move_entries(hash_table* dst, hash_table* src, bool chains_only) {
  for (table_slot* slot = src->slots; slot < src->slots_end; slot++) {
    if (!slot->entry) continue;

    table_slot* next;
    for (table_slot* node = slot->next; node; node = next) {
      next = node->next;
      table_slot* target = slot_of(dst, node->entry);
      if (target->entry) {
        node->next = target->next;
        target->next = node;
      } else {
        target->entry = node->entry;
        dst->slots_used++;
        push_spare(&dst->spare_nodes, node);
      }
    }
    slot->next = nullptr;
    if (chains_only) continue;

    table_slot* target = slot_of(dst, slot->entry);
    if (target->entry) {
      table_slot* node = take_node(dst);
      if (!node) return false;
      node->entry = slot->entry;
      node->next = target->next;
      target->next = node;
    } else {
      target->entry = slot->entry;
      dst->slots_used++;
    }
    slot->entry = nullptr;
    src->slots_used--;
  }
  return true;
}

}  // namespace

const table_tuning default_table_tuning = {0.0f, 1.0f, 0.8f, 1.414f, false};

std::uint64_t pick_slot_count(std::uint64_t size_hint, bool counts_are_slots, float grow_above) {
  if (!counts_are_slots) {
    float slots = static_cast<float>(size_hint) / grow_above;
    if (slots >= two_to_64) {
      errno = ENOMEM;
      return 0;
    }
    size_hint = static_cast<std::uint64_t>(slots);
  }
  std::uint64_t candidate = (size_hint < 10 ? 10 : size_hint) | 1;
  // Counts at the limit are refused below whatever their primality, so the
  // search stops there rather than trying divisors of huge numbers.
  while (candidate < slot_count_limit && !is_odd_prime(candidate)) candidate += 2;
  if (candidate >= slot_count_limit) {
    errno = ENOMEM;
    return 0;
  }
  return candidate;
}

hash_table* table_create(std::uint64_t size_hint, table_hash_fn hash_fn, table_equal_fn equal_fn,
                         table_free_fn free_fn) {
  auto* table = static_cast<hash_table*>(malloc(sizeof(hash_table)));
  if (!table) return nullptr;
  table->tuning = &default_table_tuning;
  table->slot_count =
      pick_slot_count(size_hint, table->tuning->counts_are_slots, table->tuning->grow_above);
  if (!table->slot_count) {
    free(table);
    return nullptr;
  }
  table->slots = static_cast<table_slot*>(calloc(table->slot_count, sizeof(table_slot)));
  if (!table->slots) {
    int saved_errno = errno;
    free(table);
    errno = saved_errno;
    return nullptr;
  }
  table->slots_end = table->slots + table->slot_count;
  table->slots_used = 0;
  table->entry_count = 0;
  table->hash_fn = hash_fn;
  table->equal_fn = equal_fn;
  table->free_fn = free_fn;
  table->spare_nodes = nullptr;
  return table;
}

void* table_find(const hash_table* table, const void* entry) {
  const table_slot* slot = slot_of(table, entry);
  if (!slot->entry) return nullptr;
  for (; slot; slot = slot->next)
    if (same_entry(table, entry, slot->entry)) return slot->entry;
  return nullptr;
}

int table_insert_unique(hash_table* table, void* entry, void** existing_out) {
  if (!entry) abort();
  table_slot* slot;
  void* stored = locate_entry(table, entry, &slot, false);
  if (stored) {
    if (existing_out) *existing_out = stored;
    return 0;
  }

  // The check uses the counts before this insertion, in single precision.
  const table_tuning* tuning = table->tuning;
  float threshold = static_cast<float>(table->slot_count) * tuning->grow_above;
  if (static_cast<float>(table->slots_used) > threshold) {
    float grown = static_cast<float>(table->slot_count) * tuning->grow_by;
    // The hint is an expected entry count unless counts_are_slots.
    float hint = tuning->counts_are_slots ? grown : grown * tuning->grow_above;
    if (hint >= two_to_64) {
      errno = ENOMEM;
      return -1;
    }
    if (!table_resize(table, static_cast<std::uint64_t>(hint))) return -1;
    if (locate_entry(table, entry, &slot, false)) abort();
  }

  if (!slot->entry) {
    slot->entry = entry;
    table->slots_used++;
    table->entry_count++;
    return 1;
  }
  table_slot* node = take_node(table);
  if (!node) return -1;
  node->entry = entry;
  node->next = slot->next;
  slot->next = node;
  table->entry_count++;
  return 1;
}

void* table_remove(hash_table* table, const void* entry) {
  table_slot* slot;
  void* stored = locate_entry(table, entry, &slot, true);
  if (!stored) return nullptr;
  table->entry_count--;
  // The tuning never shrinks (its threshold is 0), so only the count changes.
  if (!slot->entry) table->slots_used--;
  return stored;
}

bool table_resize(hash_table* table, std::uint64_t size_hint) {
  const table_tuning* tuning = table->tuning;
  std::uint64_t count = pick_slot_count(size_hint, tuning->counts_are_slots, tuning->grow_above);
  if (!count) return false;
  if (count == table->slot_count) return true;

  auto* slots = static_cast<table_slot*>(calloc(count, sizeof(table_slot)));
  if (!slots) return false;
  hash_table fresh = *table;
  fresh.slots = slots;
  fresh.slots_end = slots + count;
  fresh.slot_count = count;
  fresh.slots_used = 0;

  if (move_entries(&fresh, table, false)) {
    free(table->slots);
    table->slots = fresh.slots;
    table->slots_end = fresh.slots_end;
    table->slot_count = fresh.slot_count;
    table->slots_used = fresh.slots_used;
    table->spare_nodes = fresh.spare_nodes;
    return true;
  }

  // A chain node could not be allocated: move everything back.  The nodes
  // freed on the way forward are spare now, so this needs no allocation.
  int saved_errno = errno;
  table->spare_nodes = fresh.spare_nodes;
  if (!move_entries(table, &fresh, true) || !move_entries(table, &fresh, false)) abort();
  free(slots);
  errno = saved_errno;
  return false;
}

size_t hash_name_and_inode(const char* name, std::uint64_t inode, size_t slot_count) {
  std::uint64_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = ((h << 9) | (h >> 55)) + *p;
  h %= slot_count;
  return (h ^ inode) % slot_count;
}
