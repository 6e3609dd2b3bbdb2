// dpxquocui.cpp - the command-line analyser. For every path it is given it
// prints the header report and the quality check to standard output, framed
// per file; progress lines and the summary go to standard error.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dpx_check.h"
#include "dpx_io.h"
#include "dpx_load.h"
#include "dpx_path.h"
#include "dpx_print.h"

namespace {

const char RULE_EQUALS_114[] =
    "==================================================================================================================\n";

// The banner lines between its two empty lines; each is printed padded to 78
// characters. The version line is made from the build's version numbers.
const char *const banner_lines[] = {
    "==============================================================================",
    nullptr, // the version
    " A DPX header investigation tool for the professional video creation workflow ",
    "------------------------------------------------------------------------------",
    " Copyright (C) 2026 the DPX Quorvelix developers",
    " Thanks to the GNU toolchain, CMake, GoogleTest and Dear ImGui projects",
    "",
    " Usage : dpxquocui [DPX file] ...",
    "",
    " Documentation and how to read the report: man dpxquocui",
    "==============================================================================",
};

void banner(FILE *stream)
{
    char version[80];
    snprintf(version, sizeof(version), " DPX Quorvelix (Version %d.%d.%d)", DPXQ_VERSION_MAJOR, DPXQ_VERSION_MINOR,
             DPXQ_VERSION_PATCH);
    fputs("\n", stream);
    for (const char *line : banner_lines)
        fprintf(stream, "%-78s\n", line ? line : version);
    fputs("\n", stream);
}

const char HELP[] = "Usage: dpxquocui [--] FILE...\n"
                   "Prints the header report and the quality check of each DPX FILE to standard output.\n"
                   "\n"
                   "  --help     print this help and exit\n"
                   "  --version  print the version and exit\n"
                   "  --         take every argument after it as a FILE, even one that begins with '-'\n"
                   "\n"
                   "Every other argument is a FILE. Documentation and how to read the report: man dpxquocui\n";

// What the command line asks for: the paths, or the help or the version.
// "--help" and "--version" before a "--" are options; the first "--" only
// ends the options; every other argument is a path.
enum class request_t { REPORT, HELP, VERSION };

request_t arguments(int argc, char **argv, std::vector<char *> *paths)
{
    bool options = true;
    for (int i = 1; i < argc; i++) {
        if (options && strcmp(argv[i], "--") == 0)
            options = false;
        else if (options && strcmp(argv[i], "--help") == 0)
            return request_t::HELP;
        else if (options && strcmp(argv[i], "--version") == 0)
            return request_t::VERSION;
        else
            paths->push_back(argv[i]);
    }
    return request_t::REPORT;
}

// Writes "dpxquocui: PATH: REASON" to standard error.
void say_why(const char *shown, int error)
{
    fprintf(stderr, "dpxquocui: %s: %s\n", shown, strerror(error));
}

// Loads, decodes, reports and checks one file; shown is its path as printed.
// Returns 0 when the file was opened, whether or not its header could be
// decoded, and 1 when it could not be opened or loaded. Why a file could not
// be opened or read goes to standard error before its report.
int32_t file(const char *path, const char *shown)
{
    dpx_load_t load;
    if (dpx_load_path(path, &load) != 0) {
        say_why(shown, load.error);
        return 1;
    }
    if (load.error != 0)
        say_why(shown, load.error);

    DPX_HEADER           header;
    DPX_HEADER_READ_INFO read_info;
    fputs(RULE_EQUALS_114, stdout);
    if (dpx_io_header_read(load.buffer, load.length, &header, &read_info) != 0) {
        printf(">>>[%s] Read failed\n", shown);
    } else {
        int32_t passed = 0, failed = 0;
        printf(">>>[%s] Actual file byte size (%" PRIu64 " bytes)\n", shown, load.file_size);
        dpx_print(stdout, &header, load.length);
        dpx_header_quality_check(stdout, &header, load.file_size, &passed, &failed);
    }
    printf("<<<[%s]\n\n", shown);
    dpx_load_release(&load);
    return 0;
}

// Flushes standard output. Returns 0 when everything written to it has left,
// else the errno of the failed write (EIO when none was kept).
int output_flush(void)
{
    if (fflush(stdout) == 0 && !ferror(stdout))
        return 0;
    return errno != 0 ? errno : EIO;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> paths;
    switch (arguments(argc, argv, &paths)) {
    case request_t::HELP:
        fputs(HELP, stdout);
        return output_flush() == 0 ? 0 : 2;
    case request_t::VERSION:
        printf("dpxquocui (DPX Quorvelix) %d.%d.%d\n", DPXQ_VERSION_MAJOR, DPXQ_VERSION_MINOR, DPXQ_VERSION_PATCH);
        return output_flush() == 0 ? 0 : 2;
    case request_t::REPORT: break;
    }
    if (paths.empty()) {
        banner(stderr);
        return 1;
    }

    // A report without user data is about 26 KB: with this buffer each file
    // leaves in one or a few large writes, at the flush after the file.
    static char stdout_buffer[1 << 16];
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof(stdout_buffer));

    int done = 0, failed = 0, error = 0;
    for (size_t i = 0; i < paths.size() && error == 0; i++) {
        std::vector<char> shown(strlen(paths[i]) + 1);
        dpx_path_printable(paths[i], shown.data(), shown.size());
        fprintf(stderr, "Analyzing: (%zu/%zu: %s)\n", i + 1, paths.size(), shown.data());
        int32_t result = file(paths[i], shown.data());
        // The report is complete on standard output before the next progress
        // line goes to standard error. A report that cannot be written ends
        // the run, and its file counts as failed.
        error = output_flush();
        if (result == 0 && error == 0)
            done++;
        else
            failed++;
    }
    // Some file systems tell of a lost write only when the file is closed. A
    // standard output that was never open (EBADF) had nothing to carry: any
    // write to it would have failed at a flush.
    if (error == 0 && fclose(stdout) != 0 && errno != EBADF)
        error = errno;
    if (error != 0)
        fprintf(stderr, "dpxquocui: cannot write the report: %s\n", strerror(error));
    fprintf(stderr, "Finished : (done=%d, failed=%d)\n", done, failed);
    return error != 0 ? 2 : 0;
}
