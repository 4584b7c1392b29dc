// SPDX-License-Identifier: MIT
// Keyword arguments: an option argument that must be one of a fixed list of
// words, where an unambiguous abbreviation is accepted.  A keyword table is
// a null-terminated array of words with a parallel array of int values;
// synonyms share a value and stand next to each other.
#pragma once

// match_keyword results other than an index.
constexpr int keyword_not_found = -1;
constexpr int keyword_ambiguous = -2;

// The index of the keyword the argument names exactly, or of the one it
// abbreviates (abbreviations of synonyms are not ambiguous); -1 when it names
// none, -2 when it abbreviates keywords of different values.
[[nodiscard]] int match_keyword(const char* argument, const char* const* keywords,
                                const int* values);

// "invalid argument %s for %s" (problem -1) or "ambiguous argument %s for %s"
// (problem -2) for the argument given for context.
void report_bad_keyword(const char* context, const char* argument, int problem);

// "Valid arguments are:" and the keywords on standard error, one line per
// group of synonyms.
void list_valid_keywords(const char* const* keywords, const int* values);

// Ends the command after a usage error with the given status.
using usage_fn = void (*)(int status);

// The value of the keyword the argument matches.  Otherwise reports the
// argument, lists the valid keywords and calls usage with a failure status;
// without a usage function it prints the "Try" hint and exits with
// failure_status, as a command's usage function does.
[[nodiscard]] int keyword_value_or_die(const char* context, const char* argument,
                                       const char* const* keywords, const int* values,
                                       usage_fn usage = nullptr);
