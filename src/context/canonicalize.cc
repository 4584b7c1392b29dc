// SPDX-License-Identifier: MIT
// Making a name absolute before the file it names exists: the components
// are walked one by one, existing symbolic links are replaced by their
// text, and a component that is no link (or does not exist) simply stays.
// A chain of links that never ends is cut: past a number of free
// expansions, each link expanded is remembered by the unresolved text and
// the directory it was met in, and a link met again in the same state is
// left as it is, and a walk that meets too many links fails.
#include "src/context/canonicalize.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "lib/alloc.h"
#include "lib/hash.h"

namespace {

// Link expansions allowed before loops are looked for.
constexpr int free_link_expansions = 20;
// Link expansions allowed in all, as the kernel allows in one lookup: a link
// such as a -> a/. never meets the same state again, yet never ends.
constexpr int max_link_expansions = 40;
constexpr std::uint64_t visited_table_size_hint = 7;

// A growable NUL-terminated text. Its growth goes through the checked
// allocator, so running out of memory ends in "memory exhausted".
struct text_buffer {
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  text_buffer() = default;
  text_buffer(const text_buffer&) = delete;
  text_buffer& operator=(const text_buffer&) = delete;
  ~text_buffer() { free(data); }
};

// Room for at least n bytes of text and its NUL.
void reserve(text_buffer* t, size_t n) {
  if (n < t->capacity) return;
  if (n > SIZE_MAX / 2 - 64) die_memory_exhausted();
  size_t capacity = n + 1 > 2 * t->capacity ? n + 64 : 2 * t->capacity;
  void* grown = realloc(t->data, capacity);
  if (!grown) die_memory_exhausted();
  t->data = static_cast<char*>(grown);
  t->capacity = capacity;
}

void truncate(text_buffer* t, size_t length) {
  t->length = length;
  t->data[length] = '\0';
}

void assign(text_buffer* t, const char* text, size_t length) {
  reserve(t, length);
  memmove(t->data, text, length);
  truncate(t, length);
}

void append(text_buffer* t, const char* text, size_t length) {
  reserve(t, t->length + length);
  memcpy(t->data + t->length, text, length);
  truncate(t, t->length + length);
}

// A link expansion remembered during one call: the text still to resolve
// from the link's component on, and the directory that holds the link.
struct visited_link {
  char* text;
  dev_t device;
  ino_t inode;
  visited_link* next_in_call;  // the call's list, for removal at its end
};

size_t hash_visited_link(const void* entry, size_t slot_count) {
  auto link = static_cast<const visited_link*>(entry);
  return hash_name_and_inode(link->text, link->inode, slot_count);
}

bool visited_links_equal(const void* a, const void* b) {
  auto x = static_cast<const visited_link*>(a);
  auto y = static_cast<const visited_link*>(b);
  return x->inode == y->inode && x->device == y->device && strcmp(x->text, y->text) == 0;
}

void free_visited_link(void* entry) {
  auto link = static_cast<visited_link*>(entry);
  free(link->text);
  free(link);
}

// Made on first need and kept, like every table of the program; each call
// takes its own entries out again, so no call sees another's history.
hash_table* visited_links;

// The expansions remembered by one call, forgotten when it ends.
struct visit_record {
  visited_link* first = nullptr;
  visit_record() = default;
  visit_record(const visit_record&) = delete;
  visit_record& operator=(const visit_record&) = delete;
  ~visit_record() {
    int saved = errno;
    while (first) {
      visited_link* link = first;
      first = link->next_in_call;
      table_remove(visited_links, link);
      free_visited_link(link);
    }
    errno = saved;
  }
};

// True when this link expansion was already made in the same state;
// otherwise it is remembered and the result is false.  *failed is set, with
// errno, when the directory holding the link cannot be examined.
bool seen_before(const char* text, const char* directory, visit_record* record, bool* failed) {
  struct stat status;
  if (stat(directory, &status) != 0) {
    *failed = true;
    return false;
  }
  if (!visited_links) {
    visited_links = table_create(visited_table_size_hint, hash_visited_link, visited_links_equal,
                                 free_visited_link);
    if (!visited_links) die_memory_exhausted();
  }
  auto link = static_cast<visited_link*>(checked_alloc(sizeof(visited_link)));
  link->text = checked_strdup(text);
  link->device = status.st_dev;
  link->inode = status.st_ino;
  link->next_in_call = nullptr;
  int inserted = table_insert_unique(visited_links, link, nullptr);
  if (inserted < 0) die_memory_exhausted();
  if (inserted == 0) {
    free_visited_link(link);
    return true;
  }
  link->next_in_call = record->first;
  record->first = link;
  return false;
}

// The working directory; false with errno when it cannot be had.
bool get_working_directory(text_buffer* result) {
  for (size_t size = 1024;; size *= 2) {
    reserve(result, size);
    if (getcwd(result->data, result->capacity)) {
      result->length = strlen(result->data);
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// The text of the symbolic link name; false when name is no link or cannot
// be read.
bool read_link_text(const char* name, text_buffer* text) {
  for (size_t size = 1024;; size *= 2) {
    reserve(text, size);
    ssize_t length = readlink(name, text->data, text->capacity);
    if (length < 0) return false;
    if (static_cast<size_t>(length) < text->capacity) {
      truncate(text, static_cast<size_t>(length));
      return true;
    }
  }
}

// Drops the last component of an absolute name, never going above "/".
void remove_last_component(text_buffer* name) {
  const char* slash = static_cast<const char*>(memrchr(name->data, '/', name->length));
  truncate(name,
           slash == nullptr || slash == name->data ? 1 : static_cast<size_t>(slash - name->data));
}

}  // namespace

char* canonicalize_name(const char* name) {
  if (!name) {
    errno = EINVAL;
    return nullptr;
  }
  if (!*name) {
    errno = ENOENT;
    return nullptr;
  }

  text_buffer result;
  if (name[0] == '/')
    assign(&result, "/", 1);
  else if (!get_working_directory(&result))
    return nullptr;

  visit_record record;
  text_buffer remaining;
  assign(&remaining, name, strlen(name));
  text_buffer link_text;
  int expansions = 0;
  size_t position = 0;
  for (;;) {
    const char* text = remaining.data;
    while (position < remaining.length && text[position] == '/') position++;
    if (position == remaining.length) break;
    size_t start = position;
    while (position < remaining.length && text[position] != '/') position++;
    size_t length = position - start;

    if (length == 1 && text[start] == '.') continue;
    if (length == 2 && text[start] == '.' && text[start + 1] == '.') {
      remove_last_component(&result);
      continue;
    }

    if (result.data[result.length - 1] != '/') append(&result, "/", 1);
    append(&result, text + start, length);
    if (!read_link_text(result.data, &link_text)) continue;

    if (expansions == max_link_expansions) {
      errno = ELOOP;
      return nullptr;
    }
    if (++expansions > free_link_expansions) {
      text_buffer directory;
      assign(&directory, result.data, result.length);
      remove_last_component(&directory);
      bool failed = false;
      if (seen_before(text + start, directory.data, &record, &failed)) continue;
      if (failed) return nullptr;
    }

    if (link_text.length == 0 || link_text.data[0] != '/')
      remove_last_component(&result);
    else
      truncate(&result, 1);
    text_buffer next;
    assign(&next, link_text.data, link_text.length);
    append(&next, text + position, remaining.length - position);
    std::swap(remaining.data, next.data);
    std::swap(remaining.length, next.length);
    std::swap(remaining.capacity, next.capacity);
    position = 0;
  }

  if (result.length > 1 && result.data[result.length - 1] == '/')
    truncate(&result, result.length - 1);
  return checked_strdup(result.data);
}
