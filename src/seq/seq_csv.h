// seq_csv.h - the CSV report (--csv): one row per frame number from the
// first to the last of every sequence, missing numbers included.
//
// Columns: pattern, frame, path, size, status, reason, width, height,
// descriptor, bit_depth, byte_order, timecode, checksum, failed_rules,
// last_check, since. The status is the frame's state in the words of
// seq_state_styles (csv), the reason the state's reason; the format columns are those of the first
// image element. Of duplicate numbers the first file's facts are given, the
// reason names all of them. failed_rules lists the failed quality rule ids,
// then the failed profile rule ids, separated by ';'.
//
// With --db, last_check is the time of the last check that saw the
// sequence (ISO 8601 UTC, as the JSON's since.last_check; empty when the
// store held none of its frames) and since how the frame number changed
// since then, by the JSON's names of the kinds (added, removed, replaced,
// modified, moved, content_changed; several separated by ';', empty when
// unchanged): the text's "since the last check" lines, row by row, which
// a spreadsheet filters. A number the last check saw beyond the sequence's
// first or last frame now gets a row of its own, in number order before or
// after the others, with the status "removed" and only its number, reason
// and change: the table holds every frame the text names.
//
// RFC 4180: a header row, fields quoted when they hold a comma, a quote or
// a line break, lines ended by CR LF. Texts are made valid UTF-8 by
// seq_output_utf8 ("\xNN" for other bytes).
#pragma once

#include <cstdio>
#include <vector>

#include "seq_result.h"

// Writes the whole report; its memory does not grow with the number of
// frames.
void seq_csv_write(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results);
