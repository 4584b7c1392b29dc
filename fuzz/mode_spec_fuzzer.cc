// SPDX-License-Identifier: MIT
// Mode texts: any bytes are compiled, and a valid text is evaluated with
// file and directory rules.  A reference that applies the chmod notation
// straight from the text, clause by clause, must agree on validity, on the
// mode and on the bits decided; the process creation mask must not matter.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "lib/mode_spec.h"

namespace {

// Starts at zero and is updated edit by edit. valid stays false until the whole text is read, so
// an early return reports a bad text, whose partial mode and decided are not compared.
struct reference_result {
  bool valid;
  std::uint32_t mode;
  std::uint32_t decided;
};

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_operator(char c) { return c == '+' || c == '-' || c == '='; }

// One edit applied to the mode built so far.
void apply(reference_result* r, char op, std::uint32_t who, std::uint32_t value,
           std::uint32_t named, bool for_directory) {
  // On a directory, set-ID bits the text does not name are neither set, cleared nor decided.
  std::uint32_t omit = for_directory ? 06000 & ~named : 0;
  value &= ~omit;
  if (who != 0) value &= who;
  if (op == '=') {
    // Bits outside who survive an assignment. For a file, "u=rw" has who 04700, so kept is 03077,
    // the mode gains 0600 and decided gains 04700.
    std::uint32_t kept = (who != 0 ? 07777 & ~who : 0) | omit;
    r->decided |= 07777 & ~kept;
    r->mode = (r->mode & kept) | value;
  } else if (op == '+') {
    r->decided |= value;
    r->mode |= value;
  } else {
    // Removed bits count as decided even if they were not set: "u-w" gives mode 0 but decided
    // 0200.
    r->decided |= value;
    r->mode &= ~value;
  }
}

// An octal number at text[*i], false once it exceeds 07777.
bool read_number(const std::string& text, size_t* i, std::uint32_t* value, size_t* digits) {
  size_t start = *i;
  *value = 0;
  for (; *i < text.size() && is_octal(text[*i]); (*i)++) {
    *value = *value * 8 + static_cast<std::uint32_t>(text[*i] - '0');
    // Checking after each digit keeps the value far from overflowing, however many digits follow.
    if (*value > 07777) return false;
  }
  *digits = *i - start;
  return true;
}

reference_result reference_mode(const std::string& text, bool for_directory) {
  reference_result r = {false, 0, 0};
  size_t i = 0;
  std::uint32_t number;
  size_t digits;
  if (!text.empty() && is_octal(text[0])) {
    // A leading octal digit makes the whole text a number, so "755,u+x" is invalid.
    if (!read_number(text, &i, &number, &digits) || i != text.size()) return r;
    // Leading zeros count as digits. For a directory "755" names no set-ID bits and decides 01777,
    // while "00755" names all bits and decides 07777.
    std::uint32_t named = digits >= 5 ? 07777 : 01777 | (number & 06000);
    apply(&r, '=', 07777, number, named, for_directory);
    r.valid = true;
    return r;
  }
  for (;;) {
    std::uint32_t who = 0;
    for (; i < text.size(); i++) {
      char c = text[i];
      if (c == 'u')
        who |= 04700;
      else if (c == 'g')
        who |= 02070;
      else if (c == 'o')
        who |= 01007;
      else if (c == 'a')
        who |= 07777;
      else
        break;
    }
    // Each clause needs an operator, which also rejects an empty text and a trailing comma.
    if (i == text.size() || !is_operator(text[i])) return r;
    // Several operators may share one who: "u=r+w" yields 0600 for a file.
    while (i < text.size() && is_operator(text[i])) {
      char op = text[i++];
      // At the end of the text the NUL falls through to the permission letters with none given, so
      // "u=" clears the user bits.
      char c = i < text.size() ? text[i] : '\0';
      if (c == 'u' || c == 'g' || c == 'o') {
        // The class's bits as computed so far, given to every class.
        std::uint32_t shift = c == 'u' ? 6 : c == 'g' ? 3 : 0;
        // In "u=rw,g=u" the mode is 0600 by now, so bits is 6, value 0666, and the group mask
        // leaves 0060, for 0660 in all.
        std::uint32_t bits = (r.mode >> shift) & 7;
        std::uint32_t value = bits * 0111;
        std::uint32_t perm = 07u << shift;
        apply(&r, op, who, value, who ? perm & who : perm, for_directory);
        i++;
      } else if (is_octal(c)) {
        // A number takes no class letters: "+7" is valid, "u+7" is not.
        if (who != 0 || !read_number(text, &i, &number, &digits)) return r;
        if (i < text.size() && text[i] != ',') return r;
        // Naming 07777 makes "=755" decide a directory's set-ID bits too, unlike a plain "755".
        apply(&r, op, 07777, number, 07777, for_directory);
      } else {
        std::uint32_t perm = 0;
        bool exec_if_any = false;
        for (; i < text.size(); i++) {
          char p = text[i];
          if (p == 'r')
            perm |= 0444;
          else if (p == 'w')
            perm |= 0222;
          else if (p == 'x')
            perm |= 0111;
          else if (p == 's')
            perm |= 06000;
          else if (p == 't')
            perm |= 01000;
          else if (p == 'X')
            exec_if_any = true;
          else
            break;
        }
        // With "u+s" on a directory, named is 04000, so the set-group-ID bit stays undecided.
        std::uint32_t named = who ? perm & who : perm;
        std::uint32_t value = perm;
        // X looks at the mode after the earlier edits: for a file "g+X" adds nothing, but
        // "u=x,g+X" gives 0110.
        if (exec_if_any && (for_directory || (r.mode & 0111))) value |= 0111;
        apply(&r, op, who, value, named, for_directory);
      }
    }
    if (i == text.size()) break;
    if (text[i] != ',') return r;
    i++;
  }
  r.valid = true;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  text_and_settings input = split_text(data, size);
  const std::string& text = input.text;
  mode_t mask = input.settings.empty() ? 022 : static_cast<unsigned char>(input.settings[0]) & 0777;

  perm_edit* list = compile_mode_spec(text.c_str());
  reference_result file = reference_mode(text, false);
  reference_result dir = reference_mode(text, true);
  // Validity must depend on the text, not on the kind of file.
  FUZZ_CHECK(file.valid == dir.valid);
  FUZZ_CHECK((list != nullptr) == file.valid);
  if (list == nullptr) return 0;

  mode_t file_mode = compute_mode(list, false, nullptr);
  mode_t file_decided;
  // Asking for the decided bits must not change the mode computed without them.
  FUZZ_CHECK(compute_mode(list, false, &file_decided) == file_mode);
  mode_t dir_decided;
  mode_t dir_mode = compute_mode(list, true, &dir_decided);
  FUZZ_CHECK(file_mode == file.mode);
  FUZZ_CHECK(file_decided == file.decided);
  FUZZ_CHECK(dir_mode == dir.mode);
  FUZZ_CHECK(dir_decided == dir.decided);
  FUZZ_CHECK((file_mode & ~07777u) == 0 && (dir_decided & ~07777u) == 0);

  // The result depends on the text alone, whatever the creation mask.
  mode_t old_mask = umask(mask);
  FUZZ_CHECK(compute_mode(list, false, nullptr) == file_mode);
  mode_t masked_decided;
  FUZZ_CHECK(compute_mode(list, true, &masked_decided) == dir_mode);
  FUZZ_CHECK(masked_decided == dir_decided);
  // The mask belongs to the process, so it is restored before the next input runs.
  umask(old_mask);
  free(list);
  return 0;
}
