// SPDX-License-Identifier: MIT
// The primaries: string equality, integer comparison of decimal texts (with
// the "-l STRING" length form on either side), file-time and same-file
// comparisons, and the one-operand file, string and terminal tests. A file
// that cannot be examined makes its test false; it is never an error.
#include "src/test/primaries.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/test/arguments.h"
#include "src/test/integers.h"

int compare_timestamps(timespec t1, timespec t2) {
  if (t1.tv_sec != t2.tv_sec) return t1.tv_sec < t2.tv_sec ? -1 : 1;
  if (t1.tv_nsec != t2.tv_nsec) return t1.tv_nsec < t2.tv_nsec ? -1 : 1;
  return 0;
}

namespace {

// The operands of a binary primary as found on the command line.
struct binary_operands {
  const char* left;
  const char* oper;
  const char* right;
  bool left_is_length;
  bool right_is_length;
};

bool compare_integers(const binary_operands& b) {
  char left_buffer[length_text_size];
  char right_buffer[length_text_size];
  // The left operand is checked first, so it is the one named when both
  // are invalid.
  const char* left =
      b.left_is_length ? length_text(b.left, left_buffer) : parse_integer_arg(b.left);
  const char* right =
      b.right_is_length ? length_text(b.right, right_buffer) : parse_integer_arg(b.right);
  int order = compare_decimal_strings(left, right);
  const char* op = b.oper + 1;  // after the '-'
  if (strcmp(op, "eq") == 0) return order == 0;
  if (strcmp(op, "ne") == 0) return order != 0;
  if (strcmp(op, "lt") == 0) return order < 0;
  if (strcmp(op, "le") == 0) return order <= 0;
  if (strcmp(op, "gt") == 0) return order > 0;
  return order >= 0;  // "-ge"
}

bool compare_files(const binary_operands& b) {
  if (b.left_is_length || b.right_is_length) {
    if (strcmp(b.oper, "-nt") == 0) report_syntax_error(_("-nt does not accept -l"));
    if (strcmp(b.oper, "-ot") == 0) report_syntax_error(_("-ot does not accept -l"));
    report_syntax_error(_("-ef does not accept -l"));
  }
  struct stat left, right;
  bool have_left = stat(b.left, &left) == 0;
  bool have_right = stat(b.right, &right) == 0;
  if (strcmp(b.oper, "-nt") == 0)
    return have_left && (!have_right || compare_timestamps(left.st_mtim, right.st_mtim) > 0);
  if (strcmp(b.oper, "-ot") == 0)
    return have_right && (!have_left || compare_timestamps(left.st_mtim, right.st_mtim) < 0);
  return have_left && have_right && left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

}  // namespace

bool binary_operator(bool left_is_length) {
  if (left_is_length) arg_pos++;
  int op = arg_pos + 1;
  binary_operands b;
  b.left = arg_list[arg_pos];
  b.oper = arg_list[op];
  b.left_is_length = left_is_length;
  b.right_is_length = op < arg_count - 2 && strcmp(arg_list[op + 1], "-l") == 0;
  if (b.right_is_length) {
    b.right = arg_list[op + 2];
    // The advance of three below then lands after the string.
    arg_pos = op;
  } else {
    b.right = arg_list[op + 1];
  }
  bool value;
  if (strcmp(b.oper, "-nt") == 0 || strcmp(b.oper, "-ot") == 0 || strcmp(b.oper, "-ef") == 0)
    value = compare_files(b);
  else if (b.oper[0] == '-')
    value = compare_integers(b);
  else if (strcmp(b.oper, "!=") == 0)
    // A string operator ignores "-l" on either side and compares the strings.
    value = strcmp(b.left, b.right) != 0;
  else
    value = strcmp(b.left, b.right) == 0;  // "=" and "=="
  arg_pos += 3;
  return value;
}

namespace {

// stat of the operand, false when it cannot be examined.
bool examine(const char* name, struct stat* st) { return stat(name, st) == 0; }

bool has_type(const char* name, mode_t type) {
  struct stat st;
  return examine(name, &st) && (st.st_mode & S_IFMT) == type;
}

bool has_mode_bit(const char* name, mode_t bit) {
  struct stat st;
  return examine(name, &st) && (st.st_mode & bit) != 0;
}

bool owned_by_effective_user(const char* name) {
  struct stat st;
  if (!examine(name, &st)) return false;
  errno = 0;
  uid_t euid = geteuid();
  if (euid == static_cast<uid_t>(-1) && errno != 0) return false;
  return st.st_uid == euid;
}

bool in_effective_group(const char* name) {
  struct stat st;
  if (!examine(name, &st)) return false;
  errno = 0;
  gid_t egid = getegid();
  if (egid == static_cast<gid_t>(-1) && errno != 0) return false;
  return st.st_gid == egid;
}

bool is_terminal(const char* operand) {
  const char* text = parse_integer_arg(operand);
  errno = 0;
  long fd = strtol(text, nullptr, 10);
  if (errno == ERANGE || fd < 0 || fd > INT_MAX) return false;
  return isatty(static_cast<int>(fd)) != 0;
}

bool modified_since_read(const char* name) {
  struct stat st;
  return examine(name, &st) && compare_timestamps(st.st_mtim, st.st_atim) > 0;
}

}  // namespace

bool unary_test() {
  int p = arg_pos;
  char letter = arg_list[p][1];
  if (letter == '\0' || strchr("bcdefgGhLknNOprsStuwxz", letter) == nullptr)
    report_syntax_error(_("%s: unary operator expected"), quote_locale(arg_list[p]));
  arg_pos = p + 1;
  if (arg_pos == arg_count) fail_missing_argument();
  arg_pos = p + 2;
  const char* x = arg_list[p + 1];
  struct stat st;
  switch (letter) {
    case 'b': return has_type(x, S_IFBLK);
    case 'c': return has_type(x, S_IFCHR);
    case 'd': return has_type(x, S_IFDIR);
    case 'e': return examine(x, &st);
    case 'f': return has_type(x, S_IFREG);
    case 'g': return has_mode_bit(x, S_ISGID);
    case 'G': return in_effective_group(x);
    case 'h':
    case 'L': return lstat(x, &st) == 0 && S_ISLNK(st.st_mode);
    case 'k': return has_mode_bit(x, S_ISVTX);
    case 'n': return x[0] != '\0';
    case 'N': return modified_since_read(x);
    case 'O': return owned_by_effective_user(x);
    case 'p': return has_type(x, S_IFIFO);
    case 'r': return euidaccess(x, R_OK) == 0;
    case 's': return examine(x, &st) && st.st_size > 0;
    case 'S': return has_type(x, S_IFSOCK);
    case 't': return is_terminal(x);
    case 'u': return has_mode_bit(x, S_ISUID);
    case 'w': return euidaccess(x, W_OK) == 0;
    case 'x': return euidaccess(x, X_OK) == 0;
    default: return x[0] == '\0';  // 'z'
  }
}
