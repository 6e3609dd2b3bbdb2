// process_run.h - runs a program as a child process and captures its
// standard output and standard error (apart or merged) and its exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

struct process_result_t {
    std::string out;    // standard output; with merged streams both
    std::string err;    // standard error; empty with merged streams
    int         status; // exit status, or -1 when the program did not exit normally
};

inline std::string process_slurp(FILE *f)
{
    std::string text;
    char        chunk[65536];
    size_t      got;
    rewind(f);
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0)
        text.append(chunk, got);
    return text;
}

// args[0] is the program's path. With merge, standard error goes into the
// same file as standard output, so their order shows.
inline process_result_t process_run(const std::vector<std::string> &args, bool merge = false)
{
    process_result_t result{"", "", -1};
    FILE *out = tmpfile(), *err = tmpfile();
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(merge ? out : err), 2);
    pid_t pid;
    int   wstatus;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    posix_spawn_file_actions_destroy(&actions);

    result.out = process_slurp(out);
    result.err = process_slurp(err);
    fclose(out);
    fclose(err);
    return result;
}
