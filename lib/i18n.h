// SPDX-License-Identifier: MIT
// Message lookup: every user-visible text is a message id of the "quenlo"
// domain. _() translates at the point of use; N_() only marks a text for
// extraction (xgettext --keyword=_ --keyword=N_) where it is translated later.
#pragma once

#include <libintl.h>
#include <locale.h>

#include "config.h"

#define _(msgid) dcgettext(TEXT_DOMAIN, msgid, LC_MESSAGES)
#define N_(msgid) msgid
