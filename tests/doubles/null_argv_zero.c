// SPDX-License-Identifier: MIT
/* Hands the program's main a null argv[0], as an exec with an empty argument
   vector did before kernels began to substitute an empty string for it.
   Loaded with LD_PRELOAD by test's start-up tests. */
#include <dlfcn.h>
#include <stddef.h>

typedef int (*main_function)(int, char**, char**);
typedef int (*start_function)(main_function, int, char**, void (*)(void), void (*)(void),
                              void (*)(void), void*);

int __libc_start_main(main_function main, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  start_function real = (start_function)dlsym(RTLD_NEXT, "__libc_start_main");
  argv[0] = NULL;
  return real(main, argc, argv, init, fini, rtld_fini, stack_end);
}
