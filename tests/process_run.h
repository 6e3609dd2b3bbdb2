// process_run.h - runs a program as a child process and captures its
// standard output and standard error (apart or merged) and its exit status.
// Options give the child a pipe to read, an output that fails, SIGPIPE
// ignored or a limit on its address space.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct process_result_t {
    std::string out;        // standard output; with merged streams both
    std::string err;        // standard error; empty with merged streams
    int         status;     // exit status, or -1 when the program did not exit normally
    int         signal = 0; // the signal that ended the program, 0 when it exited
};

struct process_options_t {
    bool          merge = false;              // standard error into the same file as standard output
    bool          feed  = false;              // standard input is a pipe that carries input, then ends
    std::string   input;                      // what the pipe carries
    const char   *output = nullptr;           // a file standard output goes to instead of being captured
    bool          output_reader_gone = false; // standard output is a pipe whose reader has gone
    bool          ignore_sigpipe = false;     // the program starts with SIGPIPE ignored
    unsigned long address_space = 0;          // limit of the address space in bytes, 0 for none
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

// Writes text into fd and closes it. A reader that leaves early is no error:
// SIGPIPE is blocked in this thread, so the write just fails.
inline void process_feed(int fd, std::string text)
{
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (size_t done = 0; done < text.size();) {
        ssize_t got = write(fd, text.data() + done, text.size() - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
}

// args[0] is the program; a name without '/' is searched in PATH.
inline process_result_t process_run_with(const std::vector<std::string> &args, const process_options_t &options)
{
    process_result_t result{"", "", -1};
    FILE *out = tmpfile(), *err = tmpfile();
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    // Pipe ends are closed on exec; dup2 gives the child its own copies.
    int in[2] = {-1, -1}, gone[2] = {-1, -1};
    if (options.feed && pipe2(in, O_CLOEXEC) != 0)
        return result;
    if (options.output_reader_gone) {
        if (pipe2(gone, O_CLOEXEC) != 0)
            return result;
        close(gone[0]);
    }
    int output    = options.output ? open(options.output, O_WRONLY | O_CLOEXEC) : -1;
    int stdout_fd = options.output_reader_gone ? gone[1] : output >= 0 ? output : fileno(out);
    int stderr_fd = options.merge ? stdout_fd : fileno(err);

    pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe after fork in a threaded program.
        dup2(stdout_fd, 1);
        dup2(stderr_fd, 2);
        if (options.feed)
            dup2(in[0], 0);
        signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (options.address_space != 0) {
            struct rlimit limit = {options.address_space, options.address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    std::thread feeder;
    if (options.feed) {
        close(in[0]);
        if (pid > 0)
            feeder = std::thread(process_feed, in[1], options.input);
        else
            close(in[1]);
    }
    if (gone[1] >= 0)
        close(gone[1]);
    if (output >= 0)
        close(output);
    int wstatus;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
        if (WIFEXITED(wstatus))
            result.status = WEXITSTATUS(wstatus);
        else if (WIFSIGNALED(wstatus))
            result.signal = WTERMSIG(wstatus);
    }
    if (feeder.joinable())
        feeder.join();

    result.out = process_slurp(out);
    result.err = process_slurp(err);
    fclose(out);
    fclose(err);
    return result;
}

// With merge, standard error goes into the same file as standard output, so
// their order shows.
inline process_result_t process_run(const std::vector<std::string> &args, bool merge = false)
{
    process_options_t options;
    options.merge = merge;
    return process_run_with(args, options);
}
