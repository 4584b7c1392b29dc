// SPDX-License-Identifier: MIT
// Tests of the quoting engine: each style over a table of texts in the C and
// UTF-8 locales, the buffer-length contract on arbitrary bytes, the shell
// forms read back by a real shell, the result slots, and catalogue marks.
#include "lib/quote.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <libintl.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "config.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch.h"

namespace {

// Sets LC_ALL for one test and returns to "C" afterwards, so tests do not
// depend on each other's locale.
struct locale_scope {
  bool available;
  explicit locale_scope(const char* name) : available(setlocale(LC_ALL, name) != nullptr) {}
  // A locale built into the directory locpath instead of installed.
  locale_scope(const char* name, const std::string& locpath) {
    const char* old_locpath = getenv("LOCPATH");
    std::string saved_locpath = old_locpath ? old_locpath : "";
    setenv("LOCPATH", locpath.c_str(), 1);
    available = setlocale(LC_ALL, name) != nullptr;
    if (old_locpath)
      setenv("LOCPATH", saved_locpath.c_str(), 1);
    else
      unsetenv("LOCPATH");
  }
  ~locale_scope() { setlocale(LC_ALL, "C"); }
};

// Builds the locale name from a locale source and a character map into dir.
bool build_locale(const scratch_dir& dir, const char* source, const char* charmap,
                  const char* name) {
  return shell(std::string("localedef -i ") + source + " -f " + charmap + " '" + (dir / name) +
               "' >/dev/null 2>&1") == 0;
}

#define REQUIRE_LOCALE(scope, name)                               \
  do {                                                            \
    if (!(scope).available) {                                     \
      GTEST_SKIP() << "locale " << (name) << " is not installed"; \
    }                                                             \
  } while (0)

const char* const utf8_locale = "C.UTF-8";

// ':' as the only extra quoted byte.
const uint32_t colon_set[8] = {0, 1u << (':' % 32), 0, 0, 0, 0, 0, 0};

std::string quoted(int style, const std::string& text, int flags = 0,
                   const uint32_t* extra = nullptr, const char* left = nullptr,
                   const char* right = nullptr) {
  size_t length = quote_into_buffer(nullptr, 0, text.c_str(), style, flags, extra, left, right);
  std::vector<char> buffer(length + 1);
  EXPECT_EQ(quote_into_buffer(buffer.data(), buffer.size(), text.c_str(), style, flags, extra, left,
                              right),
            length);
  return std::string(buffer.data(), length);
}

struct style_case {
  int style;
  const char* text;
  const char* expected;
  int flags = 0;
  const uint32_t* extra = nullptr;
};

void check_cases(const std::vector<style_case>& cases) {
  for (const style_case& c : cases) {
    EXPECT_EQ(quoted(c.style, c.text, c.flags, c.extra), c.expected)
        << "style " << c.style << ", flags " << c.flags << ", text \"" << c.text << "\"";
  }
}

// The locale's marks in a UTF-8 locale.
#define LQ "\xe2\x80\x98"
#define RQ "\xe2\x80\x99"

TEST(QuoteStyles, EachStyleInTheCLocale) {
  locale_scope scope("C");
  check_cases({
      {quote_locale_marks, "", "''"},
      {quote_locale_marks, "abc", "'abc'"},
      {quote_locale_marks, "it's", "'it\\'s'"},
      {quote_locale_marks, "a\\b\tc", "'a\\\\b\\tc'"},
      {quote_locale_marks, "a\"b c$*`", "'a\"b c$*`'"},
      {quote_locale_marks, "\x01\x7f\xe9\r", "'\\001\\177\\351\\r'"},
      {quote_locale_marks, "a:b", "'a\\:b'", 0, colon_set},
      {quote_locale_marks, "ab", "ab", omit_outer_quotes},
      {quote_locale_marks, "a'b:", "'a\\'b:'", omit_outer_quotes, colon_set},
      {quote_c_locale_marks, "it's", "\"it's\""},
      {quote_c_locale_marks, "a\"b", "\"a\\\"b\""},

      {quote_shell_escape, "a b", "'a b'"},
      {quote_shell_escape, "it's", "\"it's\""},
      {quote_shell_escape, "it's$", "'it'\\''s$'"},
      {quote_shell_escape, "a\nb", "'a'$'\\n''b'"},
      {quote_shell_escape, "x\x01", "'x'$'\\001'"},
      {quote_shell_escape, "", "''"},
      {quote_shell_escape, "a:b", "'a:b'"},
      {quote_shell_escape, "\n'", "''$'\\n'\\'''"},
      {quote_shell_escape,
       "a\x01\x02"
       "b",
       "'a'$'\\001\\002''b'"},
      {quote_shell_escape, "#it's", "\"#it's\""},
      {quote_shell_escape, "it's#", "'it'\\''s#'"},
      {quote_shell_escape, "it's{", "'it'\\''s{'"},
      {quote_shell_escape, "\xe9", "''$'\\351'"},
      {quote_shell_escape, "ab", "ab", omit_outer_quotes},

      {quote_shell_escape_if_needed, "dir/file.txt", "dir/file.txt"},
      {quote_shell_escape_if_needed, "a:b", "a:b"},
      {quote_shell_escape_if_needed, "a:b", "'a:b'", 0, colon_set},
      {quote_shell_escape_if_needed, "it's:", "\"it's:\"", 0, colon_set},
      {quote_shell_escape_if_needed, "-x?", "'-x?'"},
      {quote_shell_escape_if_needed, "", "''"},
      {quote_shell_escape_if_needed, "~x", "'~x'"},
      {quote_shell_escape_if_needed, "#", "'#'"},
      {quote_shell_escape_if_needed, "x~#{}@%+,]_", "x~#{}@%+,]_"},
      {quote_shell_escape_if_needed, "{", "'{'"},
      {quote_shell_escape_if_needed, "}", "'}'"},
      {quote_shell_escape_if_needed, "a\tb", "'a'$'\\t''b'"},
      {quote_shell_escape_if_needed, "\x80", "''$'\\200'"},

      {quote_shell, "a\nb", "'a\nb'"},
      {quote_shell, "x'\x01", "'x'\\''\x01'"},
      {quote_shell, "it's", "\"it's\""},
      {quote_shell_if_needed, "ab", "ab"},
      {quote_shell_if_needed, "a\x01", "'a\x01'"},
      {quote_shell_if_needed, "", "''"},

      {quote_c_string, "a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
      {quote_c_string, "it's \xff", "\"it's \\377\""},
      {quote_c_string, "?\?=", "\"?\?=\""},
      {quote_c_string, "?\?=x", "\"?\"\"?=x\"", split_trigraphs},
      {quote_c_string, "?\?\?'", "\"?\?\"\"?'\"", split_trigraphs},
      {quote_c_string, "??a", "\"??a\"", split_trigraphs},
      {quote_c_string_if_needed, "a b'", "a b'"},
      {quote_c_string_if_needed, "a\tb", "\"a\\tb\""},
      {quote_c_string_if_needed, "", ""},
      {quote_c_string, "ab", "ab", omit_outer_quotes},
      {quote_backslash, "a b\n\"\\", "a b\\n\\\"\\\\"},
      {quote_backslash, "a:b", "a\\:b", omit_outer_quotes, colon_set},
      {quote_plain, "a\n\x01'", "a\n\x01'"},
  });
}

TEST(QuoteStyles, EachStyleInAUtf8Locale) {
  locale_scope scope(utf8_locale);
  REQUIRE_LOCALE(scope, utf8_locale);
  check_cases({
      {quote_locale_marks, "abc", LQ "abc" RQ},
      {quote_locale_marks, "", LQ RQ},
      {quote_locale_marks, "it's", LQ "it's" RQ},
      {quote_locale_marks, "a" RQ "b", LQ "a\\" RQ "b" RQ},
      {quote_locale_marks, "\xc3\xa9", LQ "\xc3\xa9" RQ},
      {quote_locale_marks, "\xff", LQ "\\377" RQ},
      {quote_locale_marks, "a\xc3", LQ "a\\303" RQ},
      {quote_locale_marks, "\xe2\x80", LQ "\\342\\200" RQ},
      {quote_locale_marks,
       "\xe2\x80"
       "a",
       LQ "\\342\\200a" RQ},
      {quote_locale_marks, "\xc3\xa9\xe2", LQ "\xc3\xa9\\342" RQ},
      {quote_locale_marks, "\xc2\x85", LQ "\\302\\205" RQ},  // U+0085, a control
      {quote_c_locale_marks, "x", LQ "x" RQ},

      {quote_shell_escape_if_needed, "\xc3\xa9", "\xc3\xa9"},
      {quote_shell_escape_if_needed, "\xff", "''$'\\377'"},
      {quote_shell_escape_if_needed, "\xc3\xa9's", "\"\xc3\xa9's\""},
      {quote_shell_escape, "\xc3\xa9\n", "'\xc3\xa9'$'\\n'"},
      {quote_shell_escape, "a\xe2\x80", "'a'$'\\342\\200'"},
      {quote_shell, "\xff'", "'\xff'\\'''"},
      {quote_c_string, "\xc3\xa9\xff", "\"\xc3\xa9\\377\""},
  });
}

// What dash, which reads bytes, makes of the names quoted in style: each
// name followed by a NUL.
std::string read_back_by_dash(const std::vector<std::string>& names, int style) {
  std::string script = "printf '%s\\0'";
  for (const std::string& name : names) script += " " + quoted(style, name);
  run_spec spec;
  spec.program = "/bin/dash";
  spec.argv = {"dash", "-s"};
  spec.input = script + "\n";
  run_result result = run_process(spec);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

// Big5 has multibyte characters whose second byte is '\\' (0xB3 0x5C) or '`'
// (0xA4 0x60). A shell that reads bytes sees those as shell syntax, so such
// a name is quoted, and in single quotes, where they stay literal.
TEST(QuoteStyles, Big5TrailingBytesStayInSingleQuotes) {
  if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "dash is not installed";
  scratch_dir dir;
  if (!build_locale(dir, "zh_TW", "BIG5", "zh_TW.BIG5"))
    GTEST_SKIP() << "a Big5 locale cannot be built here";
  locale_scope scope("zh_TW.BIG5", dir.path);
  REQUIRE_LOCALE(scope, "zh_TW.BIG5");

  const std::vector<std::string> names = {"a\xb3\x5c", "it's\xb3\x5c", "it's\xa4\x60 x",
                                          "\xb3\x5c'"};
  check_cases({
      {quote_shell_escape_if_needed, names[0].c_str(), "'a\xb3\x5c'"},
      {quote_shell_escape_if_needed, names[1].c_str(), "'it'\\''s\xb3\x5c'"},
      {quote_shell_escape, names[1].c_str(), "'it'\\''s\xb3\x5c'"},
  });
  std::string expected;
  for (const std::string& name : names) expected += name + '\0';
  EXPECT_EQ(read_back_by_dash(names, quote_shell_escape_if_needed), expected);
}

// EUC-TW has four-byte characters, and the C library calls one cut short by
// the end of the text incomplete without looking at its third byte, so the
// rest of the text, a single quote included, is one unprintable run.
// quote_shell copies such a run raw, but that quote must not end the quotes.
TEST(QuoteStyles, QuoteInsideACutCharacterStaysQuoted) {
  if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "dash is not installed";
  scratch_dir dir;
  if (!build_locale(dir, "zh_TW", "EUC-TW", "zh_TW.EUC-TW"))
    GTEST_SKIP() << "an EUC-TW locale cannot be built here";
  locale_scope scope("zh_TW.EUC-TW", dir.path);
  REQUIRE_LOCALE(scope, "zh_TW.EUC-TW");

  const std::string name = "\x8e\xa2'";
  check_cases({
      {quote_shell, name.c_str(), "'\x8e\xa2'\\'''"},
      {quote_shell_if_needed, name.c_str(), "'\x8e\xa2'\\'''"},
      {quote_shell_escape, name.c_str(), "''$'\\216\\242\\047'"},
  });
  EXPECT_EQ(read_back_by_dash({name}, quote_shell), name + '\0');
}

// "??" at the very end starts no trigraph: the terminator is not one of the
// characters that may follow it.
TEST(QuoteStyles, TrigraphSplitNeedsAThirdCharacter) {
  locale_scope scope("C");
  check_cases({
      {quote_c_string, "a??", "\"a??\"", split_trigraphs},
      {quote_c_string, "??", "\"??\"", split_trigraphs},
      {quote_c_string, "???", "\"???\"", split_trigraphs},
      {quote_c_string, "a?\?=", "\"a?\"\"?=\"", split_trigraphs},
  });
}

TEST(QuoteStyles, CustomMarksAndAbsentOnes) {
  locale_scope scope("C");
  EXPECT_EQ(quoted(quote_custom_marks, "a>>b\\", 0, nullptr, "<<", ">>"), "<<a\\>>b\\\\>>");
  EXPECT_EQ(quoted(quote_custom_marks, "ab", omit_outer_quotes, nullptr, "<<", ">>"), "ab");
  // A closing mark that gets an escape of its own for another reason (an
  // extra quoted byte, a byte unprintable here) gets no second backslash.
  const uint32_t mark_set[8] = {0, 1u << ('>' % 32), 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(quoted(quote_custom_marks, "a>b", 0, mark_set, "<", ">"), "<a\\>b>");
  EXPECT_EQ(quoted(quote_custom_marks, "a\xbb", 0, nullptr, "\xab", "\xbb"),
            "\xab"
            "a\\273\xbb");
  // Absent marks count as empty, and an empty closing mark matches nothing.
  EXPECT_EQ(quoted(quote_custom_marks, "a'b", 0, nullptr, nullptr, nullptr), "a'b");
}

TEST(QuoteStyles, EntryPointsUseTheirStyles) {
  locale_scope scope("C");
  struct entry_case {
    char* (*quote)(const char*);
    const char* text;
    const char* expected;
  };
  const entry_case cases[] = {
      {quote_name, "a:b", "'a:b'"},
      {quote_name, "ab", "ab"},
      {quote_name, "it's", "\"it's\""},
      {quote_name, "it's!", "'it'\\''s!'"},
      {quote_name, "a b", "'a b'"},
      {quote_name, "a\nb", "'a'$'\\n''b'"},
      {quote_name_always, "a:b", "'a:b'"},
      {quote_name_always, "ab", "'ab'"},
      {quote_locale, "", "''"},
      {quote_locale, "x\\\t", "'x\\\\\\t'"},
  };
  for (const entry_case& c : cases) EXPECT_STREQ(c.quote(c.text), c.expected) << c.text;
  EXPECT_STREQ(quote_n_style(1, quote_c_string, "a\"b"), "\"a\\\"b\"");
}

TEST(QuoteStyles, StyleOutOfRangeAborts) {
  EXPECT_DEATH((void)quote_n_style(0, quote_custom_marks + 1, "x"), "");
  EXPECT_DEATH((void)quote_n_style(0, -1, "x"), "");
}

TEST(QuoteMarks, FallbackMarksAndLocaleNames) {
  {
    locale_scope scope("C");
    EXPECT_STREQ(translated_quote_mark("`", quote_locale_marks), "'");
    EXPECT_STREQ(translated_quote_mark("'", quote_locale_marks), "'");
    EXPECT_STREQ(translated_quote_mark("`", quote_c_locale_marks), "\"");
    EXPECT_FALSE(locale_is_nonstandard());
  }
  {
    locale_scope scope("POSIX");
    EXPECT_FALSE(locale_is_nonstandard());
  }
  locale_scope scope(utf8_locale);
  REQUIRE_LOCALE(scope, utf8_locale);
  EXPECT_STREQ(translated_quote_mark("`", quote_c_locale_marks), LQ);
  EXPECT_STREQ(translated_quote_mark("'", quote_locale_marks), RQ);
  EXPECT_TRUE(locale_is_nonstandard());
}

// A catalogue that translates the two mark ids decides the marks, whatever
// the codeset would choose.
TEST(QuoteMarks, CatalogueTranslationsWin) {
  if (shell("command -v msgfmt >/dev/null") != 0) GTEST_SKIP() << "msgfmt is not installed";
  scratch_dir dir;
  write_file(dir / "quenlo.po",
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
             "msgid \"`\"\nmsgstr \"<<\"\n"
             "msgid \"'\"\nmsgstr \">>\"\n");
  std::string catalogue_dir = dir / "C.UTF-8/LC_MESSAGES";
  ASSERT_EQ(shell("mkdir -p '" + catalogue_dir + "' && msgfmt -o '" + catalogue_dir +
                  "/quenlo.mo' '" + (dir / "quenlo.po") + "'"),
            0);
  const char* language = getenv("LANGUAGE");
  std::string saved_language = language ? language : "";
  unsetenv("LANGUAGE");
  ASSERT_NE(bindtextdomain(TEXT_DOMAIN, dir.path.c_str()), nullptr);
  {
    locale_scope scope(utf8_locale);
    if (scope.available) {
      EXPECT_STREQ(quote_locale("a>>b'"), "<<a\\>>b'>>");
      // An ASCII character type: the translation still wins over "'".
      setlocale(LC_CTYPE, "C");
      EXPECT_STREQ(quote_locale("it's"), "<<it's>>");
    }
  }
  bindtextdomain(TEXT_DOMAIN, LOCALEDIR);
  if (language) setenv("LANGUAGE", saved_language.c_str(), 1);
  EXPECT_STREQ(quote_locale("x"), "'x'");
}

// ---- Result slots ----

// Slot 0 starts with a buffer of 256 bytes, which a result of 256 bytes
// does not fit with its terminator. (It must run before anything here grows
// the slot; CTest runs each test in a process of its own anyway.)
TEST(QuoteSlots, ResultAsLongAsTheFirstBufferIsTerminated) {
  locale_scope scope("C");
  const std::string text(256, 'q');
  const char* result = quote_n_style(0, quote_plain, text.c_str());
  EXPECT_EQ(strlen(result), 256u);
  EXPECT_EQ(result, text);
}

TEST(QuoteSlots, LongTextGrowsSlotZero) {
  locale_scope scope("C");
  std::string name(300, 'a');
  EXPECT_EQ(quote_name(name.c_str()), name);
  std::string spaced = name + " x";
  EXPECT_EQ(quote_name(spaced.c_str()), "'" + spaced + "'");
  std::string big(5000, 'b');
  EXPECT_EQ(quote_name_always(big.c_str()), "'" + big + "'");
  EXPECT_STREQ(quote_name("short"), "short");
}

TEST(QuoteSlots, TwoNamesAliveInOneMessage) {
  locale_scope scope("C");
  char* first = quote_n_style(0, quote_shell_escape, "one");
  char* second = quote_n_style(1, quote_locale_marks, "two words");
  EXPECT_STREQ(first, "'one'");
  EXPECT_STREQ(second, "'two words'");
  EXPECT_STREQ(quote_name("three x"), "'three x'");
  EXPECT_STREQ(second, "'two words'");

  // Slot 1 outgrowing its buffer leaves slot 0's text alone, and so does a
  // far slot that grows the slot vector.
  char* zero = quote_locale("zero");
  std::string long_name(1000, 'l');
  char* one = quote_n_style(1, quote_shell_escape, long_name.c_str());
  char* far = quote_n_style(40, quote_plain, "far");
  EXPECT_STREQ(zero, "'zero'");
  EXPECT_EQ(one, "'" + long_name + "'");
  EXPECT_STREQ(far, "far");
  EXPECT_STREQ(quote_n_style(39, quote_plain, "near"), "near");
  EXPECT_STREQ(far, "far");
}

TEST(QuoteSlots, ErrnoIsPreserved) {
  locale_scope scope(utf8_locale);  // so the mark lookups consult the catalogue
  std::string long_name(2000, 'e');
  errno = EXDEV;
  (void)quote_locale("x");
  EXPECT_EQ(errno, EXDEV);
  (void)quote_n_style(70, quote_shell_escape, long_name.c_str());  // new slots and a new buffer
  EXPECT_EQ(errno, EXDEV);
  (void)quote_name(long_name.c_str());
  EXPECT_EQ(errno, EXDEV);
}

// ---- Arbitrary input ----

std::string random_text(std::mt19937& rng) {
  // Bytes that exercise the special paths, mixed with any byte at all.
  static const unsigned char interesting[] = {
      '\'', '\\', '"',  '?',  '?',  '=',  ':',  '#',  '~',  '{',  '}',  ' ',  '$', '\n', '\t',
      0x01, 0x7f, 0x80, 0xc3, 0xa9, 0xe2, 0x80, 0x98, 0x99, 0xff, 0xf0, 0x9f, 'a', 'b',  '/'};
  std::uniform_int_distribution<int> length_of(0, 24);
  std::uniform_int_distribution<int> any_byte(1, 255);
  std::uniform_int_distribution<size_t> pick(0, sizeof interesting - 1);
  std::string text;
  for (int i = length_of(rng); i > 0; i--) {
    text += static_cast<char>(rng() % 2 ? interesting[pick(rng)] : any_byte(rng));
  }
  return text;
}

bool shows_raw_controls(int style) {
  return style == quote_plain || style == quote_shell || style == quote_shell_if_needed;
}

// Every style on arbitrary bytes: the full length is reported whatever the
// buffer size, nothing is written past the buffer, a short buffer gets a
// prefix of the full result, and the escaping styles show no raw control
// bytes and nothing the locale cannot display.
void check_buffer_contract(const char* locale_name) {
  locale_scope scope(locale_name);
  if (!scope.available) return;
  bool utf8 = MB_CUR_MAX > 1;
  std::mt19937 rng(12345);
  const int flag_sets[] = {0, omit_outer_quotes, split_trigraphs};
  for (int round = 0; round < 800; round++) {
    std::string text = random_text(rng);
    for (int style = quote_plain; style <= quote_custom_marks; style++) {
      for (int flags : flag_sets) {
        const uint32_t* extra = round % 2 ? colon_set : nullptr;
        size_t length = quote_into_buffer(nullptr, 0, text.c_str(), style, flags, extra, "<", ">");
        std::vector<char> full(length + 1, 'X');
        ASSERT_EQ(quote_into_buffer(full.data(), full.size(), text.c_str(), style, flags, extra,
                                    "<", ">"),
                  length);
        ASSERT_EQ(strlen(full.data()), length) << "style " << style;

        size_t short_size = rng() % (length + 1);
        std::vector<char> part(short_size + 8, 'U');
        ASSERT_EQ(
            quote_into_buffer(part.data(), short_size, text.c_str(), style, flags, extra, "<", ">"),
            length);
        ASSERT_EQ(memcmp(part.data(), full.data(), short_size), 0) << "style " << style;
        ASSERT_EQ(std::string(part.data() + short_size, 8), std::string(8, 'U'))
            << "style " << style << " wrote past a buffer of " << short_size;

        if (shows_raw_controls(style)) continue;
        for (size_t i = 0; i < length; i++) {
          unsigned char b = static_cast<unsigned char>(full[i]);
          ASSERT_TRUE(b >= 0x20 && b != 0x7f && (utf8 || b < 0x80))
              << "style " << style << " shows a raw byte " << int(b);
        }
        if (utf8) {
          ASSERT_NE(mbstowcs(nullptr, full.data(), 0), static_cast<size_t>(-1))
              << "style " << style << " shows an invalid character";
        }
      }
    }
  }
}

TEST(QuoteArbitraryInput, BufferContractInTheCLocale) { check_buffer_contract("C"); }

TEST(QuoteArbitraryInput, BufferContractInAUtf8Locale) {
  locale_scope scope(utf8_locale);
  REQUIRE_LOCALE(scope, utf8_locale);
  check_buffer_contract(utf8_locale);
}

// The shell forms must read back as the very same bytes. bash serves as the
// reader because it understands $'...' segments; brace expansion, which a
// POSIX shell does not have, is switched off.
void check_shell_reads_back(const char* locale_name) {
  locale_scope scope(locale_name);
  if (!scope.available) return;
  std::vector<std::string> names = {"a b",        "it's",  "it's$", "a\nb", "x\x01", "",
                                    "a:b",        "\n'",   "#x",    "~x",   "x~",    "{",
                                    "}",          "{a,b}", "-x?",   "a\\b", "\xe9",  "\xc3\xa9's",
                                    "$(echo hi)", "`x`",   "!x"};
  std::mt19937 rng(777);
  for (int i = 0; i < 200; i++) names.push_back(random_text(rng));

  std::vector<std::string> quoted_names;
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    for (int style :
         {quote_shell, quote_shell_if_needed, quote_shell_escape, quote_shell_escape_if_needed}) {
      quoted_names.push_back(quoted(style, name));
      expected.push_back(name);
    }
    quoted_names.push_back(quote_name(name.c_str()));
    expected.push_back(name);
    quoted_names.push_back(quote_name_always(name.c_str()));
    expected.push_back(name);
  }
  std::string script = "set +B\nprintf '%s\\0'";
  for (const std::string& q : quoted_names) script += " " + q;
  script += "\n";

  run_spec spec;
  spec.program = "/bin/bash";
  spec.argv = {"bash", "-s"};
  spec.input = script;
  run_result result = run_process(spec);
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> read_back;
  size_t start = 0;
  for (size_t end; (end = result.out.find('\0', start)) != std::string::npos; start = end + 1)
    read_back.push_back(result.out.substr(start, end - start));
  ASSERT_EQ(read_back.size(), expected.size()) << result.err;
  for (size_t i = 0; i < expected.size(); i++)
    EXPECT_EQ(read_back[i], expected[i]) << "quoted as " << quoted_names[i];
}

TEST(QuoteArbitraryInput, ShellReadsNamesBackInTheCLocale) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  check_shell_reads_back("C");
}

TEST(QuoteArbitraryInput, ShellReadsNamesBackInAUtf8Locale) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  locale_scope scope(utf8_locale);
  REQUIRE_LOCALE(scope, utf8_locale);
  check_shell_reads_back(utf8_locale);
}

}  // namespace
