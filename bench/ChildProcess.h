#pragma once
// Runs a command-line program for the benchmarks that time a reference tool beside our own
// code: its output is thrown away and its CPU time (user + system) returned.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

// CPU seconds of one child process; -1 when it could not run or did not exit with 0.
inline double runChildCpuSeconds(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6 + double(usage.ru_stime.tv_sec) +
           usage.ru_stime.tv_usec * 1e-6;
}

}  // namespace benchsupport
