// dpxquocui.cpp - the command-line analyser. For every path it is given it
// prints the header report and the quality check to standard output, framed
// per file; progress lines and the summary go to standard error.
#include <cinttypes>
#include <cstdio>

#include "dpx_check.h"
#include "dpx_io.h"
#include "dpx_load.h"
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
    " Documentation and how to read the report: see README.md",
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

// Loads, decodes, reports and checks one file. Returns 0 when the file was
// opened, whether or not its header could be decoded, and 1 when it could
// not be opened or loaded.
int32_t file(const char *path)
{
    dpx_load_t load;
    if (dpx_load_path(path, &load) != 0)
        return 1;

    DPX_HEADER           header;
    DPX_HEADER_READ_INFO read_info;
    fputs(RULE_EQUALS_114, stdout);
    if (dpx_io_header_read(load.buffer, load.length, &header, &read_info) != 0) {
        printf(">>>[%s] Read failed\n", path);
    } else {
        int32_t passed = 0, failed = 0;
        printf(">>>[%s] Actual file byte size (%" PRIu64 " bytes)\n", path, load.file_size);
        dpx_print(stdout, &header, load.length);
        dpx_header_quality_check(stdout, &header, load.file_size, &passed, &failed);
    }
    printf("<<<[%s]\n\n", path);
    // The report is complete on standard output before the next progress
    // line goes to standard error.
    fflush(stdout);

    dpx_load_release(&load);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        banner(stderr);
        return 1;
    }

    // A report without user data is about 26 KB: with this buffer each file
    // leaves in one or a few large writes, at the flush after the file.
    static char stdout_buffer[1 << 16];
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof(stdout_buffer));

    int done = 0, failed = 0;
    for (int i = 1; i < argc; i++) {
        fprintf(stderr, "Analyzing: (%d/%d: %s)\n", i, argc - 1, argv[i]);
        if (file(argv[i]) == 0)
            done++;
        else
            failed++;
    }
    fprintf(stderr, "Finished : (done=%d, failed=%d)\n", done, failed);
    return 0;
}
