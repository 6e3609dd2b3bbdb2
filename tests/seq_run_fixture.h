// seq_run_fixture.h - a sequence run held in memory for the tests of what
// is drawn or written from an analysis (timeline, HTML, CSV): files named
// by frame number in the folder "reel", which need not exist.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "seq_analyse.h"

// Adds the file of frame number, named by name_format, to run: readable,
// 4096 bytes as its image needs, of format 0, no failed rule, no time code,
// and the given frame position. Returns the file's index.
inline uint32_t seq_run_fixture_add(seq_run_t *run, uint64_t number, const char *name_format, uint32_t frame_position)
{
    char name[128];
    snprintf(name, sizeof(name), name_format, (unsigned long long)number);
    if (run->files.dirs.empty())
        run->files.dirs.push_back("reel");
    run->files.files.push_back({uint64_t(run->files.names.size()), 0});
    run->files.names.insert(run->files.names.end(), name, name + strlen(name) + 1);
    seq_frame_t frame{};
    frame.size           = 4096;
    frame.needed         = 4096;
    frame.timecode       = DPX_UNDEFINED_U32;
    frame.frame_position = frame_position;
    run->frames.push_back(frame);
    return uint32_t(run->files.files.size() - 1);
}
