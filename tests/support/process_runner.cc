// SPDX-License-Identifier: MIT
// The process runner: fork and exec with pipes, poll so large outputs cannot
// deadlock, and a timeout so a hang fails.
#include "tests/support/process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

// Evaluated anew for each run_spec, as the default value of its env. Sanitizer variables that are
// unset are left out rather than passed as empty.
std::vector<std::string> run_spec::base_environment() {
  std::vector<std::string> env = {
      "LC_ALL=C", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  // The sanitizer build's settings reach the programs under test, so that a
  // leak report made after standard error was closed still lands in a log.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

void set_env(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // The "=" belongs to the prefix so that setting PATH does not overwrite an entry such as
  // PATH_INFO=x.
  std::string prefix = name + "=";
  for (auto& entry : env)
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      entry = prefix + value;
      return;
    }
  env.push_back(prefix + value);
}

void set_env_assignments(std::vector<std::string>& env,
                         const std::vector<std::string>& assignments) {
  for (const auto& assignment : assignments) {
    // Only the first "=" splits: "A=b=c" sets A to "b=c". A text without "=" is taken whole as the
    // name and gets an empty value, so "A" becomes "A=".
    size_t eq = assignment.find('=');
    std::string value = eq == std::string::npos ? "" : assignment.substr(eq + 1);
    set_env(env, assignment.substr(0, eq), value);
  }
}

void allow_preload_before_sanitizer(std::vector<std::string>& env) {
  const std::string prefix = "ASAN_OPTIONS=";
  for (auto& entry : env)
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      // Options are separated by colons, so "ASAN_OPTIONS=detect_leaks=0" becomes
      // "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0". Calling set_env here would lose
      // the earlier options.
      entry += ":verify_asan_link_order=0";
      return;
    }
  env.push_back(prefix + "verify_asan_link_order=0");
}

void preload_double(std::vector<std::string>& env, const std::string& name) {
  // This replaces an LD_PRELOAD already in env, so a second call swaps the double instead of
  // adding one.
  set_env(env, "LD_PRELOAD", std::string(DOUBLES_DIR) + "/" + name + ".so");
  allow_preload_before_sanitizer(env);
}

// first is taken by value and extended in place; the caller's own list stays as it was.
std::vector<std::string> concat(std::vector<std::string> first,
                                const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

std::string describe_args(const std::vector<std::string>& args) {
  std::string text = "[";
  // The separator comes before every argument but the first; an empty list gives "[]". Quotes
  // inside an argument are not escaped, as the text is meant for reading only.
  for (size_t i = 0; i < args.size(); i++) text += (i ? ", \"" : "\"") + args[i] + "\"";
  return text + "]";
}

namespace {

void setup_stream(int target, stream_setup how, int pipe_end, int descriptor) {
  switch (how) {
    // The pipes are close-on-exec, but a copy made by dup2 is not, so target stays open across
    // execve.
    case stream_setup::pipe: dup2(pipe_end, target); break;
    case stream_setup::descriptor: dup2(descriptor, target); break;
    case stream_setup::closed: close(target); break;
    case stream_setup::dev_null:
    case stream_setup::dev_full: {
      const char* path = how == stream_setup::dev_null ? "/dev/null" : "/dev/full";
      int fd = open(path, target == 0 ? O_RDONLY : O_WRONLY);
      // open returns the lowest free number, which may be target itself if that was closed. It is
      // then already in place, and closing it would undo the set-up.
      if (fd != target) {
        dup2(fd, target);
        close(fd);
      }
      break;
    }
  }
}

[[noreturn]] void exec_child(const run_spec& spec, int in_read, int out_write, int err_write) {
  // Ignored signals stay ignored across execve, so without this the program would inherit the
  // SIGPIPE setting of run_process. The signal mask is inherited as well and is cleared next.
  for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setup_stream(0, spec.in, in_read, spec.in_descriptor);
  setup_stream(1, spec.out, out_write, -1);
  setup_stream(2, spec.err, err_write, -1);
  // This drops the original pipe ends and whatever else the test had open. It must follow
  // setup_stream, which still needs those descriptors.
  for (int fd = 3; fd < 1024; fd++) close(fd);
  umask(spec.umask_value);
  // The directory is entered before the user changes, so the child can start in a cwd that
  // spec.uid could not enter itself. Status 126 means a failed set-up, 127 a failed execve.
  if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
  if (spec.uid != static_cast<uid_t>(-1)) {
    // Without a gid of its own the run uses the uid's number: uid 65534 alone gives gid 65534.
    // setuid comes last because it takes away the right to change groups.
    gid_t gid = spec.gid != static_cast<gid_t>(-1) ? spec.gid : spec.uid;
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(spec.uid) != 0) _exit(126);
  }
  std::vector<char*> argv, envp;
  if (spec.argv.empty()) argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(spec.program.c_str(), argv.data(), envp.data());
  _exit(127);
}

// The monotonic clock keeps deadlines right when the system time is changed during a run.
double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A result that says why no child ran; the caller's checks of the status
// then fail with this text beside them.
run_result not_started(const char* what) {
  run_result result;
  result.err = std::string(what) + ": " + strerror(errno);
  return result;
}

void close_pipes(int (&pipes)[3][2]) {
  for (auto& ends : pipes)
    for (int& fd : ends)
      if (fd >= 0) close(fd);
}

}  // namespace

// Starts the child, serves its pipes until both outputs are closed or time runs out, then reaps
// it. One deadline covers both phases, and output gathered before a timeout is kept in the result.
run_result run_process(const run_spec& spec) {
  // A child that closes its input early must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  for (auto& ends : pipes) {
    if (pipe2(ends, O_CLOEXEC) != 0) {
      run_result result = not_started("cannot make a pipe");
      close_pipes(pipes);
      return result;
    }
  }
  auto& in_pipe = pipes[0];
  auto& out_pipe = pipes[1];
  auto& err_pipe = pipes[2];
  pid_t pid = fork();
  // exec_child never returns, so everything below runs in the parent only.
  if (pid == 0) exec_child(spec, in_pipe[0], out_pipe[1], err_pipe[1]);
  if (pid < 0) {
    // No child: waitpid(-1) and kill(-1) would reach every process there is.
    run_result result = not_started("cannot fork");
    close_pipes(pipes);
    return result;
  }
  // The parent must give up the child's ends: while it held a write end itself, reading that pipe
  // would never reach end of file and the loop would last until the deadline.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  run_result result;
  int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
  size_t input_done = 0;
  // With nothing to send, closing the pipe at once lets a child that reads standard input see end
  // of file instead of waiting.
  if (spec.in != stream_setup::pipe || spec.input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // POLLOUT promises only some room. A blocking write of a large input could stall here while
    // the child waits for its output to be read, and neither would go on.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  double deadline = now_seconds() + spec.timeout_seconds;
  // Zero means no signal is due; it is set back to zero once the signal is sent, so the signal
  // goes out once.
  double interrupt_at = spec.interrupt_signal ? now_seconds() + spec.interrupt_after_seconds : 0;
  // Input does not keep the loop alive: once both outputs are closed, unsent input is dropped.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // Less than a full millisecond left truncates to 0 and counts as a timeout.
    int left_ms = static_cast<int>((deadline - now_seconds()) * 1000);
    if (left_ms <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (interrupt_at > 0) {
      int until_interrupt_ms = static_cast<int>((interrupt_at - now_seconds()) * 1000);
      if (until_interrupt_ms <= 0) {
        kill(pid, spec.interrupt_signal);
        interrupt_at = 0;
      } else if (until_interrupt_ms < left_ms) {
        // Shortens the wait so that poll wakes in time for the signal: with 60 s left and the
        // signal due in 0.5 s, it sleeps at most 500 ms.
        left_ms = until_interrupt_ms;
      }
    }
    // After EINTR the revents fields are still 0, so the pass below does nothing and the times are
    // worked out afresh.
    if (poll(fds, n, left_ms) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        ssize_t w = write(in_fd, spec.input.data() + input_done, spec.input.size() - input_done);
        if (w > 0) input_done += static_cast<size_t>(w);
        // Closing after the last byte gives the child its end of file. A failed write, as when the
        // child has closed its input, also ends the sending without failing the run.
        if (w < 0 || input_done == spec.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fd, buf, sizeof buf);
      std::string& sink = fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        // End of file and a read error both retire the stream; -1 keeps it out of the next poll
        // and lets the loop end.
        close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
  // A child may close its output and still run: the deadline holds for it too.
  int wstatus = 0;
  for (;;) {
    // WNOHANG with a short sleep is used instead of a blocking wait, so that the deadline can
    // still be checked.
    pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (done == 0 && now_seconds() > deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    if (done == 0) usleep(200);
  }
  // A child killed by a signal, including the SIGKILL of a timeout, leaves status at -1.
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

// program must be a path, since execve does not search PATH. The other settings are the run_spec
// defaults, such as the 60-second limit.
run_result run_program(const std::string& program, const std::vector<std::string>& args) {
  run_spec spec;
  spec.program = program;
  spec.argv = concat({program}, args);
  return run_process(spec);
}
