// SPDX-License-Identifier: MIT
// Compiling chmod notation into edit items and evaluating them.  The list is
// sized before parsing by counting the operators, each of which starts at
// most one item, so parsing never reallocates.
#include "lib/mode_spec.h"

#include <stdlib.h>

#include "lib/alloc.h"

namespace {

constexpr std::uint32_t set_user_id = 04000;
constexpr std::uint32_t set_group_id = 02000;
constexpr std::uint32_t all_mode_bits = 07777;
constexpr std::uint32_t read_all = 0444;
constexpr std::uint32_t write_all = 0222;
constexpr std::uint32_t exec_all = 0111;

bool is_octal_digit(char c) { return '0' <= c && c <= '7'; }
bool is_operator(char c) { return c == '+' || c == '-' || c == '='; }

// Reads an octal number at *text, leaving *text after its last digit; false
// once the value exceeds all mode bits.  *digits receives the digit count.
bool read_octal(const char** text, std::uint32_t* value, int* digits) {
  const char* p = *text;
  std::uint32_t number = 0;
  for (; is_octal_digit(*p); p++) {
    number = number * 8 + static_cast<std::uint32_t>(*p - '0');
    if (number > all_mode_bits) return false;
  }
  *digits = static_cast<int>(p - *text);
  *text = p;
  *value = number;
  return true;
}

perm_edit* allocate_list(size_t items) {
  return static_cast<perm_edit*>(checked_alloc(items * sizeof(perm_edit)));
}

perm_edit* compile_octal(const char* text) {
  std::uint32_t value;
  int digits;
  if (!read_octal(&text, &value, &digits) || *text) return nullptr;
  // Up to four digits say nothing about the set-id bits of directories they
  // leave clear; a fifth digit, even a leading zero, decides them too.
  std::uint32_t named =
      digits >= 5 ? all_mode_bits : 01777 | (value & (set_user_id | set_group_id));
  perm_edit* list = allocate_list(2);
  list[0] = {'=', edit_plain, all_mode_bits, value, named};
  list[1] = {0, edit_end, 0, 0, 0};
  return list;
}

std::uint32_t who_letter_bits(char c) {
  switch (c) {
    case 'u': return 04700;
    case 'g': return 02070;
    case 'o': return 01007;
    case 'a': return all_mode_bits;
    default: return 0;
  }
}

std::uint32_t perm_letter_bits(char c) {
  switch (c) {
    case 'r': return read_all;
    case 'w': return write_all;
    case 'x': return exec_all;
    case 's': return set_user_id | set_group_id;
    case 't': return 01000;
    default: return 0;
  }
}

bool is_perm_letter(char c) { return perm_letter_bits(c) != 0 || c == 'X'; }

std::uint32_t copy_class_bits(char c) {
  switch (c) {
    case 'u': return 0700;
    case 'g': return 0070;
    case 'o': return 0007;
    default: return 0;
  }
}

// Parses what follows one operator into *item, leaving *text after it.
bool parse_item(const char** text, std::uint32_t who, perm_edit* item) {
  const char* p = *text;
  *item = {*p++, edit_plain, who, 0, 0};
  if (std::uint32_t copy = copy_class_bits(*p)) {
    item->kind = edit_copy_class;
    item->perm_bits = copy;
    p++;
  } else if (is_octal_digit(*p)) {
    std::uint32_t value;
    int digits;
    if (who || !read_octal(&p, &value, &digits) || (*p && *p != ',')) return false;
    *item = {item->operator_char, edit_plain, all_mode_bits, value, all_mode_bits};
    *text = p;
    return true;
  } else {
    for (; is_perm_letter(*p); p++) {
      if (*p == 'X') item->kind = edit_exec_if_any;
      item->perm_bits |= perm_letter_bits(*p);
    }
  }
  item->named_bits = who ? item->perm_bits & who : item->perm_bits;
  *text = p;
  return true;
}

// Fills list from the clauses of text; false when the text is not valid.
bool compile_clauses(const char* text, perm_edit* list) {
  size_t used = 0;
  for (;;) {
    std::uint32_t who = 0;
    for (; who_letter_bits(*text); text++) who |= who_letter_bits(*text);
    if (!is_operator(*text)) return false;
    while (is_operator(*text))
      if (!parse_item(&text, who, &list[used++])) return false;
    if (*text == '\0') break;
    if (*text != ',') return false;
    text++;
  }
  list[used] = {0, edit_end, 0, 0, 0};
  return true;
}

// The value of one item before its who set and the directory rule reduce it.
std::uint32_t item_value(const perm_edit* item, std::uint32_t mode, bool for_directory) {
  std::uint32_t value = item->perm_bits;
  if (item->kind == edit_copy_class) {
    value &= mode;
    if (value & read_all) value |= read_all;
    if (value & write_all) value |= write_all;
    if (value & exec_all) value |= exec_all;
  } else if (item->kind == edit_exec_if_any) {
    if (for_directory || (mode & exec_all)) value |= exec_all;
  }
  return value;
}

}  // namespace

perm_edit* compile_mode_spec(const char* text) {
  if (is_octal_digit(*text)) return compile_octal(text);

  size_t operators = 0;
  for (const char* p = text; *p; p++)
    if (is_operator(*p)) operators++;
  perm_edit* list = allocate_list(operators + 1);
  if (!compile_clauses(text, list)) {
    free(list);
    return nullptr;
  }
  return list;
}

mode_t compute_mode(const perm_edit* list, bool for_directory, mode_t* named_out) {
  std::uint32_t mode = 0;
  std::uint32_t decided = 0;
  for (const perm_edit* item = list; item->kind != edit_end; item++) {
    // A directory's set-id bits change only when a clause names them.
    std::uint32_t omit = for_directory ? (set_user_id | set_group_id) & ~item->named_bits : 0;
    std::uint32_t value = item_value(item, mode, for_directory) & ~omit;
    if (item->who_bits) value &= item->who_bits;

    switch (item->operator_char) {
      case '=': {
        std::uint32_t preserved = (item->who_bits ? ~item->who_bits : 0) | omit;
        decided |= all_mode_bits & ~preserved;
        mode = (mode & preserved) | value;
        break;
      }
      case '+':
        decided |= value;
        mode |= value;
        break;
      case '-':
        decided |= value;
        mode &= ~value;
        break;
    }
  }
  if (named_out) *named_out = decided;
  return mode;
}
