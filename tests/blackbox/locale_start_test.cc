// SPDX-License-Identifier: MIT
// Both programs start in the C locale and read the locale only when a text
// depends on it. These tests hold the texts to what the locale says: every
// kind of message of both programs in four locales (C, C.UTF-8, and German
// in UTF-8 and ISO-8859-1, built with localedef for the test), including
// getopt_long's and the C library's own translations; and a quiet
// successful run opens no locale file at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch.h"
#include "tests/support/strace_runs.h"

namespace {

// Runs the two programs as child processes and compares exit status, output and error text byte
// for byte with a table, then searches strace records of further runs for paths of locale files.
// Both tests share one fixture, which builds the German locales on the first call of
// locales_built() and remembers the outcome in two static members. Each test makes that call
// before spec_in(), which reads the directory's path through the shared pointer. An index into
// this array also picks the expected text in a table row, so the order here fixes the order of the
// texts there.
const char* const locales[] = {"C", "C.UTF-8", "de_DE.UTF-8", "de_DE.ISO-8859-1"};
// Bounds the loop over locales and sizes the text array of message_row, so it must equal the
// number of names above. A new locale needs a higher count and one more text in each row: a row
// with too few strings still compiles, and its last texts are then empty strings.
constexpr int locale_count = 4;

// The two German locales, built once (when a test first needs them) into a
// directory of the test's own, which runs then name in LOCPATH.
class LocaleFiles : public ::testing::Test {
 protected:
  // Null until locales_built() first runs. It is set even when the build then fails, so a non-null
  // pointer means "already tried", not "ready".
  static scratch_dir* dir;
  // Once locales_built() has run, an empty string means both locales can be used. Otherwise the
  // text becomes the skip message of the tests.
  static std::string missing;  // why the locales cannot be built

  // Returns whether both German locales are ready. The first call does the work and later calls
  // repeat its answer, so a machine without the tools is probed once and not again for each test.
  static bool locales_built() {
    if (dir) return missing.empty();
    // Created before the checks below, so that their early returns also count as a finished
    // attempt.
    dir = new scratch_dir;
    if (access("/usr/bin/localedef", X_OK) != 0) {
      missing = "no localedef (libc-bin)";
      return false;
    }
    // Checking the inputs first lets the skip message name the package to install, where a failed
    // build could only say that a locale is absent.
    for (const char* source : {"/usr/share/i18n/locales/de_DE", "/usr/share/i18n/charmaps/UTF-8.gz",
                               "/usr/share/i18n/charmaps/ISO-8859-1.gz"})
      if (access(source, R_OK) != 0) {
        missing = std::string("no locale source ") + source + " (locales package)";
        return false;
      }
    // An output name without a slash would be added to the system's locale
    // archive instead.
    shell("cd '" + dir->path + "' && localedef -i de_DE -f UTF-8 ./de_DE.UTF-8 >/dev/null 2>&1;" +
          " localedef -i de_DE -f ISO-8859-1 ./de_DE.ISO-8859-1 >/dev/null 2>&1");
    // The output of localedef is thrown away and the two commands are joined by ";", so the second
    // runs even if the first fails. Success is therefore judged by the result: a built locale is a
    // directory with an LC_CTYPE file in it. If both are absent, the message names the ISO-8859-1
    // one, as the later assignment wins.
    for (const char* name : {"de_DE.UTF-8", "de_DE.ISO-8859-1"})
      if (access((*dir / name + "/LC_CTYPE").c_str(), R_OK) != 0)
        missing = std::string("localedef could not build ") + name;
    return missing.empty();
  }
  // googletest calls this once after the last test of the suite. If no test asked for the locales
  // the pointer is still null, and deleting null does nothing. Resetting it makes a later
  // locales_built() start afresh instead of using a deleted object.
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  // A run in the given locale with the build tree's catalogues.
  static run_spec spec_in(const char* locale, const std::string& program,
                          const std::vector<std::string>& argv, const std::string& cwd) {
    // The directory pointer is dereferenced below, so locales_built() must have run before.
    run_spec spec;
    spec.program = program;
    spec.argv = argv;
    spec.cwd = cwd;
    // LC_ALL overrides LANG and the single LC_ variables, so this one setting decides all
    // categories of the run.
    set_env(spec.env, "LC_ALL", locale);
    // The C library looks in LOCPATH for a directory named like the locale, which is why the build
    // uses the names from the locales array as its output names.
    set_env(spec.env, "LOCPATH", dir->path);
    preload_double(spec.env, "staged_catalogues");
    set_env(spec.env, "STAGED_CATALOGUES_DIR", CATALOGUE_DIR);
    return spec;
  }
};

scratch_dir* LocaleFiles::dir = nullptr;
std::string LocaleFiles::missing;

// Selects both the path of the program to run and the word passed as its argv[0].
enum program_kind { install, test };
// Where the expected text is: the whole standard error or output (the other
// stream stays empty), the first line of the output, or standard error with
// the output going to /dev/full.
enum text_kind { err, out, out_first_line, on_full_output };

// One command line with its expected result. The exit status is the same in all four locales; the
// text alone may differ.
struct message_row {
  program_kind program;
  // Without the program name, which the test puts in front.
  std::vector<std::string> args;
  int status;
  text_kind kind;
  // Texts are raw bytes in the charset of their locale, and so are the arguments. The byte \xa0 is
  // no valid UTF-8 by itself, so both UTF-8 locales expect it escaped as \240 (octal for 160),
  // while in ISO-8859-1 it is a no-break space and is expected unchanged. The argument "é" is the
  // two bytes \303\251: escaped in C, but two printable characters in ISO-8859-1, so the same
  // bytes are expected there.
  std::string text[locale_count];  // in the order of locales
};

// The usage-error hint in English and German, and texts the same in all
// four locales or in both English ones.
const std::string try_en = "Try 'install --help' for more information.\n";
// The marks „ and “ do not exist in ISO-8859-1, so the text for that locale has other quotation
// marks, not just another encoding of these.
const std::string try_de = "„install --help“ liefert weitere Informationen.\n";
// \xbb and \xab are » and « in ISO-8859-1. A hex escape in C++ takes in all hex digits that follow
// it, so "\xbba+q" would be read as one escape, \xbba. Texts in the table where a digit or a
// letter from a to f comes next are therefore split into adjacent literals. Here "i" follows,
// which ends the escape by itself.
const std::string try_latin1 = "\xbbinstall --help\xab liefert weitere Informationen.\n";
const std::string debug_lines =
    "'src' -> 'x'\n"
    "copy offload: yes, reflink: unsupported, sparse detection: no\n";
// English keeps "(C)" in C.UTF-8 too, although that charset has the sign ©. The sign is expected
// in the German texts alone, as the single byte \xa9 in ISO-8859-1.
const std::string version_en =
    "install (Vek quenlo) 9.4\n"
    "Copyright (C) 2026 the Vek quenlo developers.\n"
    "License MIT: <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n"
    "\n"
    "Written by the Vek quenlo developers.\n";

// Each run is in a directory holding a file "src" and a directory "dir".
const message_row message_rows[] = {
    {install,
     {},
     1,
     err,
     {"install: missing file operand\n" + try_en, "install: missing file operand\n" + try_en,
      "install: fehlender Dateioperand\n" + try_de,
      "install: fehlender Dateioperand\n" + try_latin1}},
    {install,
     {"src"},
     1,
     err,
     {"install: missing destination file operand after 'src'\n" + try_en,
      "install: missing destination file operand after 'src'\n" + try_en,
      "install: fehlender Zieldatei-Operand nach 'src'\n" + try_de,
      "install: fehlender Zieldatei-Operand nach 'src'\n" + try_latin1}},
    {install,
     {"--bogus", "src", "x"},
     1,
     err,
     {"install: unrecognized option '--bogus'\n" + try_en,
      "install: unrecognized option '--bogus'\n" + try_en,
      "install: Unbekannte Option »--bogus«\n" + try_de,
      "install: Unbekannte Option \xbb--bogus\xab\n" + try_latin1}},
    {install,
     {"src", "x", "-m"},
     1,
     err,
     {"install: option requires an argument -- 'm'\n" + try_en,
      "install: option requires an argument -- 'm'\n" + try_en,
      "install: Diese Option benötigt ein Argument -- »m«\n" + try_de,
      "install: Diese Option ben\xf6tigt ein Argument -- \xbbm\xab\n" + try_latin1}},
    {install,
     {"--ver"},
     1,
     err,
     {"install: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n" + try_en,
      "install: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n" + try_en,
      "install: Die Option »--ver« ist nicht eindeutig; möglich wären: '--verbose' '--version'\n" +
          try_de,
      "install: Die Option \xbb--ver\xab ist nicht eindeutig; m\xf6glich w\xe4ren: '--verbose' "
      "'--version'\n" +
          try_latin1}},
    {install,
     {"-Q", "src", "x"},
     1,
     err,
     {"install: invalid option -- 'Q'\n" + try_en, "install: invalid option -- 'Q'\n" + try_en,
      "install: Ungültige Option -- Q\n" + try_de,
      "install: Ung\xfcltige Option -- Q\n" + try_latin1}},
    {install,
     {"--context=x", "-Q", "src", "x"},
     1,
     err,
     {"install: warning: ignoring --context; it requires an SELinux-enabled kernel\n"
      "install: invalid option -- 'Q'\n" +
          try_en,
      "install: warning: ignoring --context; it requires an SELinux-enabled kernel\n"
      "install: invalid option -- 'Q'\n" +
          try_en,
      "install: Warnung: --context wird ignoriert; es erfordert einen SELinux-Kernel\n"
      "install: Ungültige Option -- Q\n" +
          try_de,
      "install: Warnung: --context wird ignoriert; es erfordert einen SELinux-Kernel\n"
      "install: Ung\xfcltige Option -- Q\n" +
          try_latin1}},
    {install,
     {"-m", "a+q", "src", "x"},
     1,
     err,
     {"install: invalid mode 'a+q'\n", "install: invalid mode ‘a+q’\n",
      "install: ungültiger Modus „a+q“\n",
      "install: ung\xfcltiger Modus \xbb"
      "a+q\xab\n"}},
    {install,
     {"-o", "no_such_user", "src", "x"},
     1,
     err,
     {"install: invalid user 'no_such_user'\n", "install: invalid user 'no_such_user'\n",
      "install: ungültiger Benutzer 'no_such_user'\n",
      "install: ung\xfcltiger Benutzer 'no_such_user'\n"}},
    {install,
     {"-o",
      "\xa0"
      "5",
      "src", "x"},
     1,
     err,
     {"install: invalid user ''$'\\240''5'\n", "install: invalid user ''$'\\240''5'\n",
      "install: ungültiger Benutzer ''$'\\240''5'\n",
      "install: ung\xfcltiger Benutzer '\xa0"
      "5'\n"}},
    {install,
     {"--backup=n", "src", "x"},
     1,
     err,
     {"install: ambiguous argument 'n' for 'backup type'\n"
      "Valid arguments are:\n"
      "  - 'none', 'off'\n"
      "  - 'simple', 'never'\n"
      "  - 'existing', 'nil'\n"
      "  - 'numbered', 't'\n" +
          try_en,
      "install: ambiguous argument ‘n’ for ‘backup type’\n"
      "Valid arguments are:\n"
      "  - ‘none’, ‘off’\n"
      "  - ‘simple’, ‘never’\n"
      "  - ‘existing’, ‘nil’\n"
      "  - ‘numbered’, ‘t’\n" +
          try_en,
      "install: mehrdeutiges Argument „n“ für „Art der Sicherung“\n"
      "Gültige Argumente sind:\n"
      "  - „none“, „off“\n"
      "  - „simple“, „never“\n"
      "  - „existing“, „nil“\n"
      "  - „numbered“, „t“\n" +
          try_de,
      "install: mehrdeutiges Argument \xbbn\xab f\xfcr \xbb"
      "Art der Sicherung\xab\n"
      "G\xfcltige Argumente sind:\n"
      "  - \xbbnone\xab, \xbboff\xab\n"
      "  - \xbbsimple\xab, \xbbnever\xab\n"
      "  - \xbb"
      "existing\xab, \xbbnil\xab\n"
      "  - \xbbnumbered\xab, \xbbt\xab\n" +
          try_latin1}},
    {install,
     {"missing", "dir"},
     1,
     err,
     {"install: cannot stat 'missing': No such file or directory\n",
      "install: cannot stat 'missing': No such file or directory\n",
      "install: Status von 'missing' kann nicht ermittelt werden: Datei oder Verzeichnis nicht "
      "gefunden\n",
      "install: Status von 'missing' kann nicht ermittelt werden: Datei oder Verzeichnis nicht "
      "gefunden\n"}},
    {install,
     {"é", "dir"},
     1,
     err,
     {"install: cannot stat ''$'\\303\\251': No such file or directory\n",
      "install: cannot stat 'é': No such file or directory\n",
      "install: Status von 'é' kann nicht ermittelt werden: Datei oder Verzeichnis nicht "
      "gefunden\n",
      "install: Status von 'é' kann nicht ermittelt werden: Datei oder Verzeichnis nicht "
      "gefunden\n"}},
    {install,
     {"a\x01"
      "b",
      "dir"},
     1,
     err,
     {"install: cannot stat 'a'$'\\001''b': No such file or directory\n",
      "install: cannot stat 'a'$'\\001''b': No such file or directory\n",
      "install: Status von 'a'$'\\001''b' kann nicht ermittelt werden: Datei oder Verzeichnis "
      "nicht gefunden\n",
      "install: Status von 'a'$'\\001''b' kann nicht ermittelt werden: Datei oder Verzeichnis "
      "nicht gefunden\n"}},
    {install,
     {"-v", "src", "é"},
     0,
     out,
     {"'src' -> ''$'\\303\\251'\n", "'src' -> 'é'\n", "'src' -> 'é'\n", "'src' -> 'é'\n"}},
    {install,
     {"--debug", "src", "x"},
     0,
     out,
     {debug_lines, debug_lines, debug_lines, debug_lines}},
    {install,
     {"-v", "-d", "dir/a/b"},
     0,
     out,
     {"install: creating directory 'dir/a'\n"
      "install: creating directory 'dir/a/b'\n",
      "install: creating directory 'dir/a'\n"
      "install: creating directory 'dir/a/b'\n",
      "install: Verzeichnis 'dir/a' wird angelegt\n"
      "install: Verzeichnis 'dir/a/b' wird angelegt\n",
      "install: Verzeichnis 'dir/a' wird angelegt\n"
      "install: Verzeichnis 'dir/a/b' wird angelegt\n"}},
    {install,
     {"--help"},
     0,
     out_first_line,
     {"Usage: install [OPTION]... [-T] SOURCE DEST\n",
      "Usage: install [OPTION]... [-T] SOURCE DEST\n",
      "Aufruf: install [OPTION]... [-T] QUELLE ZIEL\n",
      "Aufruf: install [OPTION]... [-T] QUELLE ZIEL\n"}},
    {install,
     {"--version"},
     0,
     out,
     {version_en, version_en,
      "install (Vek quenlo) 9.4\n"
      "Copyright © 2026 die Entwickler von Vek quenlo.\n"
      "Lizenz MIT: <https://opensource.org/license/mit>.\n"
      "Dies ist freie Software: Sie dürfen sie verändern und weitergeben.\n"
      "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n"
      "\n"
      "Geschrieben von den Entwicklern von Vek quenlo.\n",
      "install (Vek quenlo) 9.4\n"
      "Copyright \xa9 2026 die Entwickler von Vek quenlo.\n"
      "Lizenz MIT: <https://opensource.org/license/mit>.\n"
      "Dies ist freie Software: Sie d\xfcrfen sie ver\xe4ndern und weitergeben.\n"
      "Es gibt KEINE GARANTIE, soweit gesetzlich zul\xe4ssig.\n"
      "\n"
      "Geschrieben von den Entwicklern von Vek quenlo.\n"}},
    {install,
     {"--context=x", "src", "x"},
     0,
     err,
     {"install: warning: ignoring --context; it requires an SELinux-enabled kernel\n",
      "install: warning: ignoring --context; it requires an SELinux-enabled kernel\n",
      "install: Warnung: --context wird ignoriert; es erfordert einen SELinux-Kernel\n",
      "install: Warnung: --context wird ignoriert; es erfordert einen SELinux-Kernel\n"}},
    {install,
     {"-v", "src", "x"},
     1,
     on_full_output,
     {"install: write error: No space left on device\n",
      "install: write error: No space left on device\n",
      "install: Schreibfehler: Auf dem Gerät ist kein Speicherplatz mehr verfügbar\n",
      "install: Schreibfehler: Auf dem Ger\xe4t ist kein Speicherplatz mehr verf\xfcgbar\n"}},
    {test,
     {"a", "b", "c"},
     2,
     err,
     {"test: 'b': binary operator expected\n", "test: ‘b’: binary operator expected\n",
      "test: „b“: binärer Operator erwartet\n",
      "test: \xbb"
      "b\xab: bin\xe4rer Operator erwartet\n"}},
    {test,
     {"1x", "-eq", "1"},
     2,
     err,
     {"test: invalid integer '1x'\n", "test: invalid integer ‘1x’\n",
      "test: ungültige ganze Zahl „1x“\n",
      "test: ung\xfcltige ganze Zahl \xbb"
      "1x\xab\n"}},
    {test,
     {"5\xc2\xa0", "-eq", "5"},
     2,
     err,
     {"test: invalid integer '5\\302\\240'\n", "test: invalid integer ‘5\xc2\xa0’\n",
      "test: ungültige ganze Zahl „5\xc2\xa0“\n",
      "test: ung\xfcltige ganze Zahl \xbb"
      "5\xc2\xa0\xab\n"}},
    {test,
     {"\xa0"
      "5",
      "-eq", "5"},
     2,
     err,
     {"test: invalid integer '\\2405'\n", "test: invalid integer ‘\\2405’\n",
      "test: ungültige ganze Zahl „\\2405“\n",
      "test: ung\xfcltige ganze Zahl \xbb\xa0"
      "5\xab\n"}},
    {test, {" \t5\t", "-eq", "5"}, 0, err, {"", "", "", ""}},
    {test,
     {"a", "b"},
     2,
     err,
     {"test: missing argument after 'b'\n", "test: missing argument after ‘b’\n",
      "test: fehlendes Argument nach „b“\n",
      "test: fehlendes Argument nach \xbb"
      "b\xab\n"}},
    {test,
     {"-t", "x"},
     2,
     err,
     {"test: invalid integer 'x'\n", "test: invalid integer ‘x’\n",
      "test: ungültige ganze Zahl „x“\n", "test: ung\xfcltige ganze Zahl \xbbx\xab\n"}},
    {test,
     {"-q", "x"},
     2,
     err,
     {"test: '-q': unary operator expected\n", "test: ‘-q’: unary operator expected\n",
      "test: „-q“: unärer Operator erwartet\n", "test: \xbb-q\xab: un\xe4rer Operator erwartet\n"}},
    {test,
     {"(", "a", ")", "b"},
     2,
     err,
     {"test: extra argument 'b'\n", "test: extra argument ‘b’\n",
      "test: zusätzliches Argument „b“\n",
      "test: zus\xe4tzliches Argument \xbb"
      "b\xab\n"}},
};

TEST_F(LocaleFiles, MessagesOfBothProgramsInFourLocales) {
  // Skips the whole test, the C and C.UTF-8 runs included.
  if (!locales_built()) GTEST_SKIP() << missing;
  for (int l = 0; l < locale_count; l++) {
    for (const message_row& row : message_rows) {
      // Names the locale and the command line in any failure below, which the shared expectations
      // could not tell apart.
      SCOPED_TRACE(std::string(locales[l]) + " " + (row.program == install ? "install " : "test ") +
                   describe_args(row.args));
      // A new directory for each run, because rows leave files behind. The row for "-v -d dir/a/b"
      // expects both directories to be reported as created in all four locales, so neither may be
      // left over from the run before.
      scratch_dir work;
      write_file(work / "src", "data\n");
      // A failure here ends the whole test, not just this row, since the runs that follow would
      // rest on a wrong setup.
      ASSERT_EQ(mkdir((work / "dir").c_str(), 0755), 0);
      const char* name = row.program == install ? "install" : "test";
      run_spec spec = spec_in(locales[l], row.program == install ? INSTALL_PROGRAM : TEST_PROGRAM,
                              concat({name}, row.args), work.path);
      // Writes to /dev/full fail with "No space left on device", so the verbose line of that row
      // is lost and the program has to report this on standard error with status 1.
      if (row.kind == on_full_output) spec.out = stream_setup::dev_full;
      run_result r = run_process(spec);
      // Does not stop the row on a mismatch, so the texts are compared as well and show why the
      // status differs.
      EXPECT_EQ(r.status, row.status);
      switch (row.kind) {
        case err:
        // Shares the checks for err: the message is on standard error, and nothing is captured
        // from standard output, which went to the device.
        case on_full_output:
          EXPECT_EQ(r.err, row.text[l]);
          EXPECT_EQ(r.out, "");
          break;
        case out:
          EXPECT_EQ(r.out, row.text[l]);
          EXPECT_EQ(r.err, "");
          break;
        case out_first_line:
          // The + 1 keeps the newline, as the expected texts end in one. Without any newline
          // find() returns npos, npos + 1 wraps to 0 and the result is empty, so output lacking a
          // complete first line fails the comparison.
          EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), row.text[l]);
          EXPECT_EQ(r.err, "");
          break;
      }
    }
  }
}

// The files a run opened, one a line, from strace's record of open and
// openat.
std::string opened_files(run_spec spec, const scratch_dir& log_dir) {
  // In the test below this is also the directory the program runs in. strace starts the file anew
  // each time, so the text returned belongs to this run alone.
  const std::string log = log_dir / "opened";
  // Leaves signal reports out of the log. Failed opens are still recorded, so a mere search for a
  // locale file that does not exist counts as well.
  run_under_strace(spec, {"-o", log, "-e", "trace=open,openat", "-e", "signal=none"});
  run_result r = run_process(spec);
  // A run that failed would have had a message to print and so a reason to read the locale. This
  // is EXPECT because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(log);
}

// A plain text search of the strace record, true at the first mark found: the system's locales,
// those built for the test, the system's message catalogues, or a catalogue in any other place.
bool opens_locale_file(const std::string& trace, const std::string& locale_dir) {
  // The slash after locale_dir keeps a directory whose name merely begins the same, such as
  // /tmp/a12 for /tmp/a1, from matching. strace prints paths in double quotes, so .mo" matches a
  // path that ends in .mo and not one with .mo in the middle.
  for (const std::string& mark : {std::string("/usr/lib/locale/"), locale_dir + "/",
                                  std::string("/usr/share/locale/"), std::string(".mo\"")})
    if (trace.find(mark) != std::string::npos) return true;
  return false;
}

TEST_F(LocaleFiles, QuietRunsOpenNoLocaleFile) {
  // Comes before locales_built(), so that no locales are built for a test that cannot run.
  SKIP_WITHOUT_STRACE();
  if (!locales_built()) GTEST_SKIP() << missing;
  scratch_dir work;
  write_file(work / "src", std::string(4096, 'x'));
  ASSERT_EQ(mkdir((work / "dir").c_str(), 0755), 0);
  // Plain C is left out because it needs no locale files, so finding none there would prove
  // nothing. The directory is shared by both rounds: in the second, dir/f and dir/g already exist
  // and install has to replace them and still succeed.
  for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::string trace = opened_files(
        spec_in(locale, INSTALL_PROGRAM, {"install", "-m", "644", "src", "dir/f"}, work.path),
        work);
    EXPECT_FALSE(opens_locale_file(trace, dir->path)) << trace;
    // Shows that the quiet run really copied the file and did not pass by doing nothing.
    EXPECT_EQ(read_file(work / "dir/f"), std::string(4096, 'x'));
    // src is a regular file, so the answer is true and the status is the 0 that opened_files()
    // expects.
    trace = opened_files(spec_in(locale, TEST_PROGRAM, {"test", "-f", "src"}, work.path), work);
    EXPECT_FALSE(opens_locale_file(trace, dir->path)) << trace;
    // A run that speaks reads the locale, which the check above would see.
    trace = opened_files(
        spec_in(locale, INSTALL_PROGRAM, {"install", "-v", "src", "dir/g"}, work.path), work);
    // An empty log, or marks that no longer fit the paths in use, would satisfy both checks for
    // silence above but fail here.
    EXPECT_TRUE(opens_locale_file(trace, dir->path)) << trace;
  }
}

}  // namespace
