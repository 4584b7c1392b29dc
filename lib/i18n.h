// SPDX-License-Identifier: MIT
// Message lookup: every user-visible text is a message id of the "quenlo"
// domain. _() translates at the point of use; N_() only marks a text for
// extraction (xgettext --keyword=_ --keyword=N_) where it is translated later.
//
// Most runs print nothing, so the programs start in the C locale and read
// the locale and bind the catalogue only when a result depends on them:
// _(), the quoting functions, every diagnostic through error() and the
// output helpers call use_locale() first.
#pragma once

#include <libintl.h>
#include <locale.h>

#include "config.h"

// Arms use_locale(); start_program calls it. Code that never calls it (the
// unit tests) keeps whatever locale it sets itself.
void defer_locale();

// The first call after defer_locale() runs setlocale(LC_ALL, "") and binds
// the catalogue; later calls do nothing. errno is preserved.
void use_locale();

// dcgettext in the programs' domain, after use_locale().
[[nodiscard]] char* translate(const char* msgid) __attribute__((format_arg(1)));

#define _(msgid) translate(msgid)
#define N_(msgid) msgid
