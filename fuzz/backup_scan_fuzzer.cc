// SPDX-License-Identifier: MIT
// The numbered-backup scan and its carry.  The first field is the
// destination's relative name; the other fields are directory entries, fed
// to the scan through a list instead of a directory, so nothing touches the
// disk.  An empty field ends one scan and starts another over the rest,
// with the candidate the first one left, as a retry after a lost race does.
// A reference that finds the highest number with digit vectors and adds one
// by carrying must agree on the new name and on what the scan reports.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/slow_decimal.h"
#include "src/copy/backup.h"
#include "src/copy/file_names.h"

namespace {

// A directory made of a list of names.
struct name_list {
  const std::vector<std::string>* names;
  size_t next;
};

const char* next_listed_name(void* source) {
  auto list = static_cast<name_list*>(source);
  if (list->next == list->names->size()) return nullptr;
  return (*list->names)[list->next++].c_str();
}

// The number of a numbered backup of base: base, ".~", digits without a
// leading zero, "~" and nothing more.
bool reference_number(const std::string& name, const std::string& base, std::string* digits) {
  if (name.compare(0, base.size(), base) != 0) return false;
  std::string rest = name.substr(base.size());
  if (rest.size() < 4 || rest[0] != '.' || rest[1] != '~' || rest.back() != '~') return false;
  *digits = rest.substr(2, rest.size() - 3);
  if ((*digits)[0] < '1' || (*digits)[0] > '9') return false;
  for (char c : *digits)
    if (c < '0' || c > '9') return false;
  return true;
}

bool all_nines(const std::string& digits) {
  return digits.find_first_not_of('9') == std::string::npos;
}

// One scan over names, checked against the reference.
void check_scan(numbered_candidate* candidate, const std::string& prefix, const std::string& base,
                const std::vector<std::string>& names) {
  std::string before(candidate->buffer + prefix.size() + 2, candidate->digits);
  slow_integer incoming = slow_from_digits(before);
  bool found = false;
  slow_integer highest;
  std::string highest_digits;
  for (const std::string& name : names) {
    std::string digits;
    if (!reference_number(name, base, &digits)) continue;
    slow_integer value = slow_from_digits(digits);
    if (!found || slow_compare(value, highest) > 0) {
      highest = value;
      highest_digits = digits;
    }
    found = true;
  }
  numbered_scan expected = scan_none_found;
  std::string after = before;
  if (found) {
    expected = scan_found;
    if (slow_compare(highest, incoming) >= 0) {
      after = slow_text(slow_successor(highest));
      if (all_nines(highest_digits)) expected = scan_found_longer;
    }
  }

  name_list list = {&names, 0};
  numbered_scan scanned = scan_numbered_names(candidate, next_listed_name, &list);
  FUZZ_CHECK(list.next == names.size());
  FUZZ_CHECK(scanned == expected);
  std::string name = candidate->buffer;
  FUZZ_CHECK(name == prefix + ".~" + after + "~");
  FUZZ_CHECK(candidate->digits == after.size());
  FUZZ_CHECK(candidate->capacity > name.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields = split_fields(data, size);
  if (fields.empty()) return 0;
  const std::string& relname = fields[0];
  const char* base = last_component(relname.c_str());
  size_t base_offset = static_cast<size_t>(base - relname.c_str());
  size_t base_length = component_length(base);
  if (base_length == 0) return 0;
  std::string prefix = relname.substr(0, base_offset + base_length);

  // The buffer as backup_rename starts it: room for a short ending only.
  numbered_candidate candidate;
  candidate.capacity = prefix.size() + 10;
  candidate.buffer = static_cast<char*>(malloc(candidate.capacity));
  FUZZ_CHECK(candidate.buffer != nullptr);
  memcpy(candidate.buffer, prefix.c_str(), prefix.size());
  memcpy(candidate.buffer + prefix.size(), ".~1~", 5);
  candidate.base_offset = base_offset;
  candidate.base_length = base_length;
  candidate.digits = 1;

  std::string component = prefix.substr(base_offset);
  std::vector<std::string> names;
  for (size_t i = 1; i <= fields.size(); i++) {
    if (i == fields.size() || fields[i].empty()) {
      check_scan(&candidate, prefix, component, names);
      names.clear();
    } else {
      names.push_back(fields[i]);
    }
  }
  free(candidate.buffer);
  return 0;
}
