// SPDX-License-Identifier: MIT
// The "--version" text, the ending of "--help" and the usage-error hint.
#include "lib/version.h"

#include <locale.h>
#include <stdarg.h>
#include <string.h>

#include "config.h"
#include "lib/i18n.h"
#include "lib/program.h"

namespace {

// The "Written by" forms can name at most nine authors; a tenth entry that
// is not the terminator stands for "others".
constexpr int max_named_authors = 9;

void print_authors(FILE* stream, const char* const* authors, int count) {
  const char* name[max_named_authors];
  for (int i = 0; i < count && i < max_named_authors; i++) name[i] = _(authors[i]);
  switch (count) {
    case 0: break;
    case 1: fprintf(stream, _("Written by %s.\n"), name[0]); break;
    case 2: fprintf(stream, _("Written by %s and %s.\n"), name[0], name[1]); break;
    case 3: fprintf(stream, _("Written by %s, %s, and %s.\n"), name[0], name[1], name[2]); break;
    case 4:
      fprintf(stream, _("Written by %s, %s, %s,\nand %s.\n"), name[0], name[1], name[2], name[3]);
      break;
    case 5:
      fprintf(stream, _("Written by %s, %s, %s,\n%s, and %s.\n"), name[0], name[1], name[2],
              name[3], name[4]);
      break;
    case 6:
      fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, and %s.\n"), name[0], name[1], name[2],
              name[3], name[4], name[5]);
      break;
    case 7:
      fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, and %s.\n"), name[0], name[1], name[2],
              name[3], name[4], name[5], name[6]);
      break;
    case 8:
      fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, %s,\nand %s.\n"), name[0], name[1],
              name[2], name[3], name[4], name[5], name[6], name[7]);
      break;
    case 9:
      fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, and %s.\n"), name[0], name[1],
              name[2], name[3], name[4], name[5], name[6], name[7], name[8]);
      break;
    default:
      fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, %s, and others.\n"), name[0],
              name[1], name[2], name[3], name[4], name[5], name[6], name[7], name[8]);
      break;
  }
}

}  // namespace

void print_version_text_list(FILE* stream, const char* command, const char* package,
                             const char* version, const char* const* authors) {
  int count = 0;
  while (count <= max_named_authors && authors[count]) count++;

  fprintf(stream, "%s (%s) %s\n", command, package, version);
  fprintf(stream, _("Copyright %s %d the %s developers.\n"), _("(C)"), 2026, package);
  fputs(_("License MIT: <https://opensource.org/license/mit>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n"),
        stream);
  fputs("\n", stream);
  print_authors(stream, authors, count);
}

void print_version_text(FILE* stream, const char* command, const char* package, const char* version,
                        ...) {
  // Only the first ten entries are ever looked at; the eleventh slot keeps
  // the copied list terminated.
  const char* authors[max_named_authors + 2] = {};
  va_list args;
  va_start(args, version);
  for (int i = 0; i <= max_named_authors; i++) {
    authors[i] = va_arg(args, const char*);
    if (!authors[i]) break;
  }
  va_end(args);
  print_version_text_list(stream, command, package, version, authors);
}

void print_try_help() {
  fprintf(stderr, _("Try '%s --help' for more information.\n"), command_name);
}

void print_help_trailer(const char* command) {
  printf(_("\n%s online help: <%s>\n"), PACKAGE_DISPLAY_NAME, PACKAGE_HOME_PAGE);
  // Readers of an English catalogue have nothing to report to translators.
  const char* messages_locale = setlocale(LC_MESSAGES, nullptr);
  if (messages_locale && strncmp(messages_locale, "en_", 3) != 0)
    fputs(_("Report any translation bugs to <" PACKAGE_TRANSLATION_TEAM ">\n"), stdout);
  printf(_("Full documentation <%s%s>\n"), PACKAGE_HOME_PAGE, command);
  // The node name is the manual's own, so it is not translated.
  printf(_("or available locally via: info '(quenlo) %s%s'\n"), command, " invocation");
}
