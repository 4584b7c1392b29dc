// SPDX-License-Identifier: MIT
// Names as text: components, directory parts and joins.
#include "src/copy/file_names.h"

#include <stdlib.h>
#include <string.h>

#include "lib/alloc.h"

const char* last_component(const char* name) {
  // Backwards from the end: past the trailing slashes, then to the slash
  // before the component.  Names are scanned once per installed file.
  const char* start = name;
  while (*start == '/') start++;
  const char* end = start + strlen(start);
  while (end > start && end[-1] == '/') end--;
  while (end > start && end[-1] != '/') end--;
  return end;
}

size_t component_length(const char* component) {
  size_t length = strlen(component);
  while (length > 1 && component[length - 1] == '/') length--;
  return length;
}

char* dir_name(const char* name) {
  size_t length = static_cast<size_t>(last_component(name) - name);
  while (length > 0 && name[length - 1] == '/') length--;
  // The root keeps its slash: the directory of /x is /.
  if (length == 0 && name[0] == '/') length = 1;
  if (length == 0) return checked_strdup(".");
  char* result = static_cast<char*>(checked_alloc(length + 1));
  memcpy(result, name, length);
  result[length] = '\0';
  return result;
}

char* join_names(const char* directory, const char* file, char** file_part) {
  const char* component = last_component(directory);
  size_t component_len = component_length(component);
  size_t prefix_len = static_cast<size_t>(component - directory) + component_len;
  const char* separator = "";
  if (component_len == 0) {
    if (file[0] == '/') separator = ".";
  } else if (directory[prefix_len - 1] != '/' && file[0] != '/') {
    separator = "/";
  }
  size_t separator_len = strlen(separator);
  size_t file_len = strlen(file);
  char* result = static_cast<char*>(malloc(prefix_len + separator_len + file_len + 1));
  if (!result) return nullptr;
  memcpy(result, directory, prefix_len);
  memcpy(result + prefix_len, separator, separator_len);
  char* file_start = result + prefix_len + separator_len;
  memcpy(file_start, file, file_len + 1);
  if (file_part) *file_part = file_start;
  return result;
}
