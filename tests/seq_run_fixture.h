// seq_run_fixture.h - a sequence run held in memory for the tests of what
// is drawn or written from an analysis (timeline, HTML, CSV): files named
// by frame number in the folder "reel", which need not exist.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Sets up the facts of run with two formats (format 1 is format 0, 2048 x
// 1556 10-bit RGB, only 8 wide) and profile with one rule of severity
// error ("creator must be set"), failed by the frames whose profile set is
// 1 (no value kept). The caller points run->facts.profile at profile when
// a case judges it.
inline void seq_run_fixture_facts(seq_run_t *run, dpx_profile_t *profile)
{
    seq_facts_init(&run->facts);
    run->facts.formats.resize(2);
    run->facts.formats[0].width = 2048;
    run->facts.formats[0].height = 1556;
    run->facts.formats[0].number_of_elements = 1;
    run->facts.formats[0].byte_order = 1;
    run->facts.formats[0].element[0].descriptor = 50;
    run->facts.formats[0].element[0].bit_depth = 10;
    run->facts.formats[1] = run->facts.formats[0];
    run->facts.formats[1].width = 8;
    dpx_profile_rule_t rule{};
    rule.id = "fields.creator.required";
    rule.explanation = "creator must be set";
    rule.severity = DPX_SEVERITY_ERROR;
    rule.kind = DPX_PROFILE_FIELD_REQUIRED;
    profile->name = "house";
    profile->checker_severity = DPX_SEVERITY_WARNING;
    profile->rules.push_back(rule);
    run->facts.profile_sets.push_back({uint64_t(SEQ_NONE) << 32});
}

// Gives run MD5 checksums of its files: each picture its own hash, but
// frames 14 to 16 share one; a frame that is not readable has none.
inline void seq_run_fixture_checksums(seq_run_t *run)
{
    seq_sums_init(&run->sums, SEQ_SUM_MD5, run->files.files.size());
    for (uint32_t file = 0; file < run->files.files.size(); file++) {
        uint64_t n = strtoull(seq_files_name(&run->files, file) + 1, nullptr, 10);
        run->sums.state[file] = SEQ_SUM_DONE | (run->frames[file].status == SEQ_FRAME_OK ? SEQ_SUM_IMAGE : 0);
        run->sums.images[size_t(file) * 16] = uint8_t(n >= 14 && n <= 16 ? 14 : n);
    }
}
