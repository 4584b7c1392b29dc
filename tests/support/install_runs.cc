// SPDX-License-Identifier: MIT
// Runs of install for the black-box tests.
#include "tests/support/install_runs.h"

#include "tests/support/unprivileged_child.h"

// Fields not set here keep the run_spec defaults, so callers can still change the environment,
// user or streams before run_process.
run_spec install_spec(const std::string& cwd, const std::vector<std::string>& args) {
  run_spec spec;
  spec.program = INSTALL_PROGRAM;
  spec.argv = concat({"install"}, args);
  spec.cwd = cwd;
  return spec;
}

run_result run_install(const std::string& cwd, const std::vector<std::string>& args) {
  return run_process(install_spec(cwd, args));
}

run_result run_install_unprivileged(const std::string& cwd, const std::vector<std::string>& args) {
  run_spec spec = install_spec(cwd, args);
  run_as_unprivileged(spec);
  return run_process(spec);
}

void fake_strip(const scratch_dir& dir, std::vector<std::string>& env, const std::string& body) {
  // The directory has to exist first, because write_file aborts when it cannot create its file.
  shell("mkdir -p '" + dir.path + "/bin'");
  write_file(dir / "bin/strip", "#!/bin/sh\n" + body + "\n", 0755);
  // The old PATH is replaced outright; /usr/bin and /bin stay so that the script's body can find
  // ordinary tools.
  set_env(env, "PATH", dir.path + "/bin:/usr/bin:/bin");
}
