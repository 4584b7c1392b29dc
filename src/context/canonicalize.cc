// Making a name absolute before the file it names exists: the components
// are walked one by one, existing symbolic links are replaced by their
// text, and a component that is no link (or does not exist) simply stays.
// A chain of links that never ends is cut: past a number of free
// expansions, each link expanded is remembered by the unresolved text and
// the directory it was met in, and a link met again in the same state is
// left as it is.
#include "src/context/canonicalize.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/alloc.h"
#include "lib/hash.h"

namespace {

// Link expansions allowed before loops are looked for.
constexpr int free_link_expansions = 20;
constexpr std::uint64_t visited_table_size_hint = 7;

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
  std::uint64_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(link->text); *p; p++)
    h = ((h << 9) | (h >> 55)) + *p;
  h %= slot_count;
  return (h ^ link->inode) % slot_count;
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
bool seen_before(const std::string& text, const char* directory, visit_record* record,
                 bool* failed) {
  struct stat status;
  if (stat(directory, &status) != 0) {
    *failed = true;
    return false;
  }
  if (!visited_links) {
    visited_links = table_create(visited_table_size_hint, hash_visited_link,
                                 visited_links_equal, free_visited_link);
    if (!visited_links) die_memory_exhausted();
  }
  auto link = static_cast<visited_link*>(checked_alloc(sizeof(visited_link)));
  link->text = checked_strdup(text.c_str());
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
bool get_working_directory(std::string* result) {
  size_t size = 1024;
  for (;;) {
    heap_block buffer(checked_alloc(size));
    if (getcwd(static_cast<char*>(buffer.data), size)) {
      *result = static_cast<char*>(buffer.data);
      return true;
    }
    if (errno != ERANGE) return false;
    if (size > SIZE_MAX / 2) die_memory_exhausted();
    size *= 2;
  }
}

// The text of the symbolic link name; false when name is no link or cannot
// be read.
bool read_link_text(const char* name, std::string* text) {
  size_t size = 1024;
  for (;;) {
    heap_block buffer(checked_alloc(size));
    ssize_t length = readlink(name, static_cast<char*>(buffer.data), size);
    if (length < 0) return false;
    if (static_cast<size_t>(length) < size) {
      text->assign(static_cast<char*>(buffer.data), static_cast<size_t>(length));
      return true;
    }
    if (size > SIZE_MAX / 2) die_memory_exhausted();
    size *= 2;
  }
}

// Drops the last component of an absolute name, never going above "/".
void remove_last_component(std::string* name) {
  size_t slash = name->rfind('/');
  name->resize(slash == 0 || slash == std::string::npos ? 1 : slash);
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

  std::string result;
  if (name[0] == '/')
    result = "/";
  else if (!get_working_directory(&result))
    return nullptr;

  visit_record record;
  std::string remaining = name;
  std::string link_text;
  int expansions = 0;
  size_t position = 0;
  for (;;) {
    while (position < remaining.size() && remaining[position] == '/') position++;
    if (position == remaining.size()) break;
    size_t start = position;
    while (position < remaining.size() && remaining[position] != '/') position++;
    size_t length = position - start;

    if (length == 1 && remaining[start] == '.') continue;
    if (length == 2 && remaining[start] == '.' && remaining[start + 1] == '.') {
      remove_last_component(&result);
      continue;
    }

    if (result.back() != '/') result += '/';
    result.append(remaining, start, length);
    if (!read_link_text(result.c_str(), &link_text)) continue;

    if (++expansions > free_link_expansions) {
      std::string directory = result;
      remove_last_component(&directory);
      bool failed = false;
      if (seen_before(remaining.substr(start), directory.c_str(), &record, &failed)) continue;
      if (failed) return nullptr;
    }

    if (link_text.empty() || link_text[0] != '/')
      remove_last_component(&result);
    else
      result = "/";
    remaining = link_text + remaining.substr(position);
    position = 0;
  }

  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return checked_strdup(result.c_str());
}
