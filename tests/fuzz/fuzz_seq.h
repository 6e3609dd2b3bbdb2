// fuzz_seq.h - a sequence of frames as dpxquoseq's analysis sees it, made
// without any file, and its reports checked: the fuzz targets of the
// per-frame judging and the time code arithmetic run their frames through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "seq_analyse.h"
#include "seq_json.h"
#include "seq_text.h"

// Names of count frames f0001.dpx ... in the working directory (""), their
// numbers step apart.
inline void fuzz_seq_files(seq_run_t *run, size_t count, size_t step = 1)
{
    run->files.dirs.assign(1, "");
    for (size_t i = 0; i < count; i++) {
        char name[32];
        int  length = snprintf(name, sizeof(name), "f%04zu.dpx", i * step + 1);
        run->files.files.push_back({run->files.names.size(), 0});
        run->files.names.insert(run->files.names.end(), name, name + length + 1);
    }
    seq_group_run(&run->files, &run->groups);
}

// Analyses every sequence of run (frames filled) and writes both reports:
// the JSON must parse, and no time code text may pass its size.
inline void fuzz_seq_reports(seq_run_t *run)
{
    std::vector<seq_result_t> results(run->groups.groups.size());
    for (size_t i = 0; i < results.size(); i++)
        seq_analyse(run, run->groups.groups[i], &results[i]);

    char  *text = nullptr;
    size_t size = 0;
    FILE  *out = open_memstream(&text, &size);
    for (const seq_result_t &r : results)
        seq_text_sequence(out, run, &r);
    seq_text_summary(out, run, results);
    fclose(out);
    free(text);

    out = open_memstream(&text, &size);
    seq_json_write(out, run, results, true);
    fclose(out);
    nlohmann::json report = nlohmann::json::parse(text, text + size, nullptr, false);
    free(text);
    if (report.is_discarded())
        abort();
}
