// SPDX-License-Identifier: MIT
// The backup-control keywords, the entry functions of the engine's two
// lookup tables, the engine-wide variables and join_names.
#include "src/copy/copy_options.h"

#include <stdlib.h>
#include <string.h>

#include <cstdint>

#include "lib/alloc.h"
#include "lib/hash.h"
#include "src/copy/same_file.h"

const char* const backup_keywords[] = {
    "none", "off", "simple", "never", "existing", "nil", "numbered", "t", nullptr,
};

const int backup_keyword_values[] = {
    without_backups,     without_backups,     suffix_backups,   suffix_backups,
    numbered_if_present, numbered_if_present, numbered_backups, numbered_backups,
};

hash_table* copied_sources = nullptr;
const char* backup_suffix = "~";
const char* top_source_name = nullptr;
const char* top_dest_name = nullptr;

std::size_t written_dest_hash(const void* entry, std::size_t slot_count) {
  const auto* dest = static_cast<const written_dest*>(entry);
  return hash_name_and_inode(dest->name, dest->inode, slot_count);
}

bool written_dest_equal(const void* a, const void* b) {
  const auto* x = static_cast<const written_dest*>(a);
  const auto* y = static_cast<const written_dest*>(b);
  // The names are relative to the one destination directory descriptor, so
  // equal names are the same entry; nothing needs to be looked up (which
  // would also depend on the working directory being searchable).
  return x->inode == y->inode && x->device == y->device && strcmp(x->name, y->name) == 0;
}

// An entry and its name are one allocation (see record_written_dest).
void written_dest_free(void* entry) { free(entry); }

std::size_t copied_source_hash(const void* entry, std::size_t slot_count) {
  return static_cast<const copied_source*>(entry)->inode % slot_count;
}

bool copied_source_equal(const void* a, const void* b) {
  const auto* x = static_cast<const copied_source*>(a);
  const auto* y = static_cast<const copied_source*>(b);
  return x->inode == y->inode && x->device == y->device;
}

void copied_source_free(void* entry) {
  auto* source = static_cast<copied_source*>(entry);
  free(source->name);
  free(source);
}

hash_table* create_written_dests(std::size_t expected) {
  // Sized for every destination of the run at once, so that a long run does
  // not grow the table again and again.
  std::size_t hint = expected > written_dests_size_hint ? expected : written_dests_size_hint;
  hash_table* table = table_create(hint, written_dest_hash, written_dest_equal, written_dest_free);
  if (!table) die_memory_exhausted();
  return table;
}

hash_table* create_copied_sources() {
  hash_table* table = table_create(copied_sources_size_hint, copied_source_hash,
                                   copied_source_equal, copied_source_free);
  if (!table) die_memory_exhausted();
  return table;
}

void record_written_dest(hash_table* table, const char* name, const struct stat* status) {
  // One allocation per destination of a many-files run: the name lives
  // right behind its entry.
  std::size_t name_size = strlen(name) + 1;
  auto* entry = static_cast<written_dest*>(checked_alloc(sizeof(written_dest) + name_size));
  entry->name = reinterpret_cast<char*>(entry + 1);
  memcpy(entry->name, name, name_size);
  entry->inode = status->st_ino;
  entry->device = status->st_dev;
  void* existing = nullptr;
  int inserted = table_insert_unique(table, entry, &existing);
  if (inserted < 0) die_memory_exhausted();
  // An equal entry is already there: the table keeps its own.
  if (inserted == 0) written_dest_free(entry);
}
