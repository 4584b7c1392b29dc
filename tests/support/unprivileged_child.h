// SPDX-License-Identifier: MIT
// Children that run as the unprivileged user 65534. Such a child cannot
// execute anything that lies under a directory only its owner may enter, as
// a build tree in root's home does, so it runs copies of its program and of
// its preloaded test doubles, made in a directory every user can reach.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "tests/support/process_runner.h"

constexpr uid_t unprivileged_uid = 65534;

// Why this process cannot start a child as uid 65534, or empty when it
// can: only root may change to another user, and the scratch directories
// must be reachable by that user.
std::string why_no_unprivileged_child();

#define SKIP_WITHOUT_UNPRIVILEGED_CHILD()              \
  do {                                                 \
    std::string why_not = why_no_unprivileged_child(); \
    if (!why_not.empty()) GTEST_SKIP() << why_not;     \
  } while (0)

// The path of a copy of the file at path (mode 0755), in a directory of
// this test process that every user can enter. Each file is copied once.
std::string reachable_copy(const std::string& path);

// Makes spec run as uid and gid 65534, from reachable copies of its program
// and of every library in its LD_PRELOAD. The child's argv[0] stays what
// spec says (the original program path when spec gives no argv). Call it
// after the environment is complete.
void run_as_unprivileged(run_spec& spec);
