// seq_json.h - the JSON report (--json), with one record per frame on
// request (--frames).
#pragma once

#include <cstdio>
#include <vector>

#include "seq_result.h"

// Writes the whole report. Every entry of every list (and with frames every
// frame record) is made and written on its own, so that a million frames
// never stand in memory as one document. Bytes of paths that are not UTF-8 are replaced
// by U+FFFD, so the output is always valid JSON.
void seq_json_write(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results, bool frames);
