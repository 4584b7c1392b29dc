// SPDX-License-Identifier: MIT
// The copy engine's options record, the backup-control keywords that choose
// its backup kind, the two lookup tables the engine keeps (destinations
// already written in this run, sources already copied) and the engine-wide
// variables.  The record is filled once by its caller and only read by the
// engine; the tables live until the process ends.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct hash_table;
struct selabel_handle;

// Which backup is made of a destination that is replaced.
enum backup_kind : int {
  without_backups = 0,
  suffix_backups = 1,
  numbered_if_present = 2,
  numbered_backups = 3,
};

// Whether a source that is a symbolic link is followed.
enum follow_kind : int {
  FOLLOW_NEVER = 2,
  FOLLOW_ARGS_ONLY = 3,
  FOLLOW_ALWAYS = 4,
};

// What happens to an existing destination.
enum overwrite_kind : int {
  OVERWRITE_REFUSE = 2,
  OVERWRITE_SKIP = 3,
  OVERWRITE_ASK = 4,
  OVERWRITE_UNSET = 5,
};

// Hole handling in the data copy.
enum sparse_kind : int {
  SPARSE_NEVER = 1,
  SPARSE_AUTO = 2,
  SPARSE_ALWAYS = 3,
};

// Copy-on-write cloning.
enum reflink_kind : int {
  REFLINK_NEVER = 0,
  REFLINK_AUTO = 1,
  REFLINK_ALWAYS = 2,
};

struct copy_options {
  backup_kind backup_type;
  follow_kind follow_links;
  overwrite_kind overwrite_policy;
  sparse_kind sparse_mode;
  mode_t fixed_mode;
  bool specials_as_regular;
  bool remove_existing_first;
  bool remove_after_failed_open;
  bool hard_link;
  bool moving;
  bool no_copy_across_devices;
  bool called_by_install;
  bool may_chown;
  bool acts_as_owner;
  bool single_device;
  bool keep_owner;
  bool keep_mode;
  bool keep_times;
  bool mode_from_umask;
  selabel_handle* label_handle;
  bool keep_hard_links;
  bool copy_data;
  bool attr_failure_fatal;
  bool keep_context;
  bool context_failure_fatal;
  bool keep_xattrs;
  bool xattr_failure_fatal;
  bool quiet_attr_errors;
  bool descend_dirs;
  bool use_fixed_mode;
  bool symbolic_link;
  bool only_if_newer;
  bool announce;
  bool report_copy_method;
  bool input_is_terminal;
  bool create_through_dangling_link;
  bool forget_moved;
  int prior_rename_errno;
  reflink_kind reflink_mode;
  hash_table* written_dests;
  hash_table* seen_sources;
};

// The backup-control keywords, null-terminated, in the order in which
// "Valid arguments are:" lists them, and their values (synonyms adjacent).
extern const char* const backup_keywords[];
extern const int backup_keyword_values[];

// An entry of a destination table: a destination written in this run.
struct written_dest {
  char* name;  // relative to the destination directory descriptor; owned
  ino_t inode;
  dev_t device;
};

// An entry of the source table: a source already copied, and where to.
struct copied_source {
  ino_t inode;
  dev_t device;
  char* name;  // the destination name; owned
};

// Size hints of the two tables.
inline constexpr std::size_t written_dests_size_hint = 61;
inline constexpr std::size_t copied_sources_size_hint = 103;

// Hash, equality and release functions of destination-table entries.
[[nodiscard]] std::size_t written_dest_hash(const void* entry, std::size_t slot_count);
[[nodiscard]] bool written_dest_equal(const void* a, const void* b);
void written_dest_free(void* entry);

// Hash, equality and release functions of source-table entries.
[[nodiscard]] std::size_t copied_source_hash(const void* entry, std::size_t slot_count);
[[nodiscard]] bool copied_source_equal(const void* a, const void* b);
void copied_source_free(void* entry);

// A new, empty destination table for about expected entries (at least the
// size hint); memory exhaustion ends the process.
[[nodiscard]] hash_table* create_written_dests(std::size_t expected = 0);

// A new, empty source table; memory exhaustion ends the process.
[[nodiscard]] hash_table* create_copied_sources();

// Adds {copy of name, status's inode and device} to a destination table.
// An equal entry already present leaves the table unchanged.  Memory
// exhaustion ends the process.
void record_written_dest(hash_table* table, const char* name, const struct stat* status);

// Engine-wide variables.
// The source table; created by the caller before the first copy.
extern hash_table* copied_sources;
// The suffix of simple backups; set by the caller before the first copy.
extern const char* backup_suffix;
// The two operands of the current copy_operand call.
extern const char* top_source_name;
extern const char* top_dest_name;
