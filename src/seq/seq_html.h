// seq_html.h - the HTML report (--html): one self-contained page of a whole
// delivery to read, print and send.
//
// The page needs nothing but itself: the style sheet is inline, the
// timelines are inline SVG and the thumbnails PNG data: URIs; it holds no
// script. It shows the head of the check (what was checked, when, by what,
// with which options and profile), one verdict for the delivery, a summary
// table with one row per sequence, and per sequence its timeline (one
// rectangle per run of frames of the same state, in the colours of
// seq_state_styles), a legend, the findings in the words of the text
// report, thumbnails, the failed rules and the checksums' findings, and
// with --db what changed since the last check ("Since the last check"); then
// what lies outside the sequences, as the text report gives it. Every text
// that comes from a file, a header or the command line is HTML-escaped and
// made valid UTF-8 (seq_output_utf8).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "seq_result.h"

#define SEQ_HTML_THUMBNAIL_SIDE 256                // the longer side of a thumbnail
#define SEQ_HTML_THUMBNAILS_MAX 12                 // thumbnails of problems per sequence, besides first and last
#define SEQ_HTML_IMAGES_SEQUENCE (2u << 20)        // bytes of images of one sequence at most
#define SEQ_HTML_IMAGES_TOTAL    (20u << 20)       // bytes of images of the whole report at most

// What the driver knows of the check, for the head of the page.
struct seq_html_head_t {
    std::vector<std::string> paths;   // the delivery, as given (and the list of --files-from)
    std::string              when;    // date and time of the check, "2026-12-17 14:03:02 UTC"
    std::string              program; // the engine's name and version, "dpxquoseq (DPX Quorvelix) 1.4.0"
    std::string              options; // the options of the check, as a command line gives them
    std::string              host;    // the machine's host name
};

// Sets the head's date and time to now (UTC) and its host to this machine's
// name.
void seq_html_head_now(seq_html_head_t *head);

// The options of a check that change its findings, as a command line gives
// them ("--strict --profile fadgi --checksum sha256"); "none" without any.
std::string seq_html_options(bool strict, const std::string &profile, const std::string &checksum,
                             const std::string &manifest, bool allow_repeats);

// The problems of one sequence by kind, as the summary table shows them;
// other holds what no column names, so that the columns add up to
// result->problems.
struct seq_html_kinds_t {
    uint64_t missing, duplicate, unreadable, truncated, changes, timecode, rules, profile, fixity, since, other;
};
void seq_html_kinds(const seq_run_t *run, const seq_result_t *result, seq_html_kinds_t *kinds);

// Writes the whole page. The thumbnails are made from the files here, at
// most SEQ_HTML_IMAGES_SEQUENCE bytes of them per sequence and
// SEQ_HTML_IMAGES_TOTAL in all; beyond that the captions stand alone.
void seq_html_write(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results,
                    const seq_html_head_t *head);

// Appends text HTML-escaped and made valid UTF-8.
void seq_html_escape(const std::string &text, std::string *out);
