// SPDX-License-Identifier: MIT
// The version text for different numbers of authors, the usage-error hint
// and the help trailer with and without its translation-bugs line.
#include "lib/version.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "config.h"
#include "lib/program.h"
#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"

namespace {

std::string version_text(const char* const* authors) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream) abort();
  print_version_text_list(stream, "install", PACKAGE_DISPLAY_NAME, PACKAGE_VERSION, authors);
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// The part of the version text after its fixed paragraphs.
std::string written_by(const std::string& text) {
  size_t last_blank = text.rfind("\n\n");
  return last_blank == std::string::npos ? "<no paragraphs>" : text.substr(last_blank + 2);
}

TEST(VersionText, NamesTheCommandPackageAndVersionFirst) {
  const char* saved = command_name;
  command_name = "/tmp/renamed-install";
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  print_version_text(stream, "install", "Vek quenlo", "9.4", "Ada Lovelace", nullptr);
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  command_name = saved;

  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "install (Vek quenlo) 9.4\n");
  EXPECT_EQ(written_by(text), "Written by Ada Lovelace.\n");
  // The rights notice follows the first line at once, and the licence
  // paragraph follows it; the one empty line is the one before "Written by".
  size_t notice = text.find('\n') + 1;
  EXPECT_EQ(text.compare(notice, 10, "Copyright "), 0) << text;
  // The licence paragraph names the licence the LICENSE file holds.
  const std::string licence_line = "License MIT: <https://opensource.org/license/mit>.\n";
  EXPECT_EQ(text.compare(text.find('\n', notice) + 1, licence_line.size(), licence_line), 0)
      << text;
  EXPECT_EQ(text.find("\n\n"), text.rfind("\n\n")) << text;
  EXPECT_EQ(text.find("\n\n", notice), text.find("\nWritten by") - 1) << text;
}

TEST(VersionText, WrittenByLineForEachAuthorCount) {
  const char* names[] = {"A1", "A2", "A3", "A4",  "A5",  "A6",
                         "A7", "A8", "A9", "A10", "A11", nullptr};
  const struct {
    int count;
    const char* line;
  } cases[] = {
      {0, ""},
      {1, "Written by A1.\n"},
      {2, "Written by A1 and A2.\n"},
      {3, "Written by A1, A2, and A3.\n"},
      {4, "Written by A1, A2, A3,\nand A4.\n"},
      {5, "Written by A1, A2, A3,\nA4, and A5.\n"},
      {6, "Written by A1, A2, A3,\nA4, A5, and A6.\n"},
      {7, "Written by A1, A2, A3,\nA4, A5, A6, and A7.\n"},
      {8, "Written by A1, A2, A3,\nA4, A5, A6, A7,\nand A8.\n"},
      {9, "Written by A1, A2, A3,\nA4, A5, A6, A7,\nA8, and A9.\n"},
      {10, "Written by A1, A2, A3,\nA4, A5, A6, A7,\nA8, A9, and others.\n"},
      {11, "Written by A1, A2, A3,\nA4, A5, A6, A7,\nA8, A9, and others.\n"},
  };
  for (const auto& c : cases) {
    const char* authors[12] = {};
    for (int i = 0; i < c.count; i++) authors[i] = names[i];
    EXPECT_EQ(written_by(version_text(authors)), c.line) << c.count << " authors";
  }
  // Only ten entries are examined: a list without a terminator among them
  // is read no further.
  const char* unterminated[10] = {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10"};
  EXPECT_EQ(written_by(version_text(unterminated)), cases[10].line);
}

TEST(TryHelp, NamesTheProgramAsStarted) {
  const char* saved = command_name;
  command_name = "./bin/inst";
  EXPECT_EQ(capture_output([] { print_try_help(); }).err,
            "Try './bin/inst --help' for more information.\n");
  command_name = saved;
}

const std::string trailer_start =
    std::string("\n" PACKAGE_DISPLAY_NAME " online help: <" PACKAGE_HOME_PAGE ">\n");
const std::string translation_line =
    "Report any translation bugs to <" PACKAGE_TRANSLATION_TEAM ">\n";
const std::string trailer_end = "Full documentation <" PACKAGE_HOME_PAGE
                                "install>\n"
                                "or available locally via: info '(quenlo) install invocation'\n";

TEST(HelpTrailer, PosixLocaleAsksForTranslationBugs) {
  ASSERT_NE(setlocale(LC_MESSAGES, "C"), nullptr);
  EXPECT_EQ(capture_output([] { print_help_trailer("install"); }).out,
            trailer_start + translation_line + trailer_end);
}

TEST(HelpTrailer, EnglishLocaleOmitsTheTranslationLine) {
  // A message locale named en_US.UTF-8, built for this test alone.
  scratch_dir scratch;
  write_file(scratch / "en.src", "LC_MESSAGES\ncopy \"en_US\"\nEND LC_MESSAGES\n");
  shell("localedef -c -i '" + (scratch / "en.src") + "' -f UTF-8 '" + (scratch / "en_US.UTF-8") +
        "' >/dev/null 2>&1");
  std::string locale_path = scratch.path;
  child_output english = run_in_child([&] {
    setenv("LOCPATH", locale_path.c_str(), 1);
    if (!setlocale(LC_MESSAGES, "en_US.UTF-8")) return 77;
    print_help_trailer("install");
    return 0;
  });
  if (english.status == 77) GTEST_SKIP() << "no en_US.UTF-8 message locale could be built";
  EXPECT_EQ(english.status, 0);
  EXPECT_EQ(english.out, trailer_start + trailer_end);
}

}  // namespace
