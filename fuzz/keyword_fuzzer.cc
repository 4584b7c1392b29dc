// SPDX-License-Identifier: MIT
// Keyword arguments and the backup settings made from them: matching an
// argument against the backup-control table and against tables built from
// the input, the backup kind chosen from --backup or VERSION_CONTROL, the
// messages for a bad argument, and the backup suffix rule.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "lib/keyword.h"
#include "src/copy/copy_options.h"
#include "src/install/options.h"

namespace {

// Matching the slow way: an exact keyword wins (the first one), else the
// keywords the argument abbreviates must all share one value.
int reference_match(const std::string& argument, const char* const* keywords, const int* values) {
  std::vector<int> prefixed;
  for (int i = 0; keywords[i]; i++) {
    std::string keyword = keywords[i];
    if (keyword == argument) return i;
    if (keyword.compare(0, argument.size(), argument) == 0) prefixed.push_back(i);
  }
  if (prefixed.empty()) return keyword_not_found;
  for (int i : prefixed)
    if (values[i] != values[prefixed[0]]) return keyword_ambiguous;
  return prefixed[0];
}

// The suffix rule as the option's description puts it: the suffix stays
// when its last name component (leading slashes skipped, starting after
// the last slash followed by something else) starts the text.
std::string reference_suffix(const char* spec) {
  if (spec == nullptr || *spec == '\0') return "~";
  std::string text = spec;
  size_t i = 0;
  while (i < text.size() && text[i] == '/') i++;
  size_t component = i == text.size() ? text.size() : i;
  for (size_t j = i; j + 1 < text.size(); j++)
    if (text[j] == '/' && text[j + 1] != '/') component = j + 1;
  return component == 0 ? text : "~";
}

size_t count_lines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

void check_messages(const std::string& argument, const char* const* keywords, const int* values,
                    int problem) {
  stderr_capture capture;
  report_bad_keyword("fuzz context", argument.c_str(), problem);
  std::string message = capture.text();
  FUZZ_CHECK(count_lines(message) == 1 && message.back() == '\n');
  const char* expected =
      problem == keyword_ambiguous ? "keyword: ambiguous argument " : "keyword: invalid argument ";
  FUZZ_CHECK(message.compare(0, strlen(expected), expected) == 0);

  // One line for the heading's end and one per group of equal values.
  size_t groups = 0;
  for (int i = 0; keywords[i]; i++)
    if (i == 0 || values[i] != values[i - 1]) groups++;
  stderr_capture list_capture;
  list_valid_keywords(keywords, values);
  std::string list = list_capture.text();
  FUZZ_CHECK(list.compare(0, 20, "Valid arguments are:") == 0);
  FUZZ_CHECK(count_lines(list) == groups + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_invocation_name = const_cast<char*>("keyword");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields = split_fields(data, size);
  std::string argument = fields.empty() ? std::string() : fields[0];

  int backup = match_keyword(argument.c_str(), backup_keywords, backup_keyword_values);
  FUZZ_CHECK(backup == reference_match(argument, backup_keywords, backup_keyword_values));
  if (backup >= 0) {
    int kind = backup_keyword_values[backup];
    FUZZ_CHECK(backup_kind_from(argument.c_str()) == kind);
    setenv("VERSION_CONTROL", argument.c_str(), 1);
    FUZZ_CHECK(backup_kind_from(nullptr) == kind);
    FUZZ_CHECK(backup_kind_from("") == kind);
  }
  if (argument.empty()) {
    unsetenv("VERSION_CONTROL");
    FUZZ_CHECK(backup_kind_from("") == numbered_if_present);
  }

  // A table from the other fields; a keyword's first byte gives its value,
  // so tables with synonyms, duplicates and empty keywords all occur.
  std::vector<const char*> keywords;
  std::vector<int> values;
  for (size_t i = 1; i < fields.size(); i++) {
    keywords.push_back(fields[i].c_str());
    values.push_back(fields[i].empty() ? 0 : static_cast<unsigned char>(fields[i][0]) % 4);
  }
  keywords.push_back(nullptr);
  int match = match_keyword(argument.c_str(), keywords.data(), values.data());
  FUZZ_CHECK(match == reference_match(argument, keywords.data(), values.data()));
  if (match < 0) check_messages(argument, keywords.data(), values.data(), match);
  if (backup < 0) check_messages(argument, backup_keywords, backup_keyword_values, backup);

  std::string expected = reference_suffix(argument.c_str());
  FUZZ_CHECK(backup_suffix_from(argument.c_str()) == expected);
  setenv("SIMPLE_BACKUP_SUFFIX", argument.c_str(), 1);
  FUZZ_CHECK(backup_suffix_from(nullptr) == expected);
  unsetenv("SIMPLE_BACKUP_SUFFIX");
  FUZZ_CHECK(strcmp(backup_suffix_from(nullptr), "~") == 0);
  return 0;
}
