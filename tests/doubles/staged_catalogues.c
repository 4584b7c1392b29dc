/* SPDX-License-Identifier: MIT
   Binds the programs' message domain to a staged catalogue directory (the
   build tree's, laid out as the installed one) instead of the directory
   compiled into them, and records the directory they asked for, so that a
   test can also check that one. Loaded with LD_PRELOAD by the translation
   tests only; the programs themselves never read these variables.

   STAGED_CATALOGUES_DIR  the directory to bind to
   STAGED_CATALOGUES_LOG  a file that receives "DOMAIN DIRECTORY\n" per call */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef char* (*bind_function)(const char*, const char*);

char* bindtextdomain(const char* domain, const char* directory) {
  bind_function real = (bind_function)dlsym(RTLD_NEXT, "bindtextdomain");
  const char* log_name = getenv("STAGED_CATALOGUES_LOG");
  if (log_name && domain) {
    FILE* log = fopen(log_name, "a");
    if (log) {
      fprintf(log, "%s %s\n", domain, directory ? directory : "(null)");
      fclose(log);
    }
  }
  const char* staged = getenv("STAGED_CATALOGUES_DIR");
  return real(domain, directory && staged ? staged : directory);
}
