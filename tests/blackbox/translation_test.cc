// SPDX-License-Identifier: MIT
// Both programs in a German UTF-8 locale with the build tree's catalogues:
// a usage error, diagnostics that quote with the German marks, and the help
// text with its translation-bugs line. The locale is built for the test with
// localedef; a test double binds the domain to the staged catalogues and
// records the directory the program itself asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch.h"

namespace {

class GermanMessages : public ::testing::Test {
 protected:
  scratch_dir locales;
  std::string log = locales / "bindings";

  void SetUp() override {
    shell("localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8") + "' >/dev/null 2>&1");
    if (access((locales / "de_DE.UTF-8/LC_CTYPE").c_str(), R_OK) != 0)
      GTEST_SKIP() << "no de_DE.UTF-8 locale could be built (locales package missing?)";
  }

  run_result run(const std::string& program, const std::vector<std::string>& argv) {
    run_spec spec;
    spec.program = program;
    spec.argv = argv;
    spec.cwd = locales.path;
    set_env(spec.env, "LC_ALL", "de_DE.UTF-8");
    set_env(spec.env, "LOCPATH", locales.path);
    preload_double(spec.env, "staged_catalogues");
    set_env(spec.env, "STAGED_CATALOGUES_DIR", CATALOGUE_DIR);
    set_env(spec.env, "STAGED_CATALOGUES_LOG", log);
    return run_process(spec);
  }
};

TEST_F(GermanMessages, InstallReportsUsageErrorsAndHelpInGerman) {
  run_result r = run(INSTALL_PROGRAM, {"install"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "install: fehlender Dateioperand\n"
            "„install --help“ liefert weitere Informationen.\n");

  r = run(INSTALL_PROGRAM, {"install", "-m", "a+q", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: ungültiger Modus „a+q“\n");

  r = run(INSTALL_PROGRAM, {"install", "--backup=n", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "install: mehrdeutiges Argument „n“ für „Art der Sicherung“\n");

  r = run(INSTALL_PROGRAM, {"install", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "Aufruf: install [OPTION]... [-T] QUELLE ZIEL\n");
  // The translation-bugs id carries the configured address.
  EXPECT_NE(r.out.find("\nMelden Sie Übersetzungsfehler an <" PACKAGE_TRANSLATION_TEAM ">\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");

  // Every run asked for the directory the catalogues are installed in.
  const std::string binding = "quenlo " EXPECTED_CATALOGUE_DIR "\n";
  EXPECT_EQ(read_file(log), binding + binding + binding + binding);
}

TEST_F(GermanMessages, TestReportsSyntaxErrorsInGerman) {
  run_result r = run(TEST_PROGRAM, {"test", "a", "b", "c"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: „b“: binärer Operator erwartet\n");

  r = run(TEST_PROGRAM, {"test", "1x", "-eq", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: ungültige ganze Zahl „1x“\n");

  EXPECT_EQ(read_file(log),
            "quenlo " EXPECTED_CATALOGUE_DIR "\nquenlo " EXPECTED_CATALOGUE_DIR "\n");
}

}  // namespace
