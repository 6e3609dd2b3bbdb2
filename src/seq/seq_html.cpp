// seq_html.cpp - the HTML report.
#include "seq_html.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include <ctime>

#include <unistd.h>

#include <openssl/evp.h>
#include <stb_image_write.h> // implemented in Debian's libstb

#include "dpx_check.h"
#include "seq_analyse.h"
#include "seq_output.h"
#include "seq_profile.h"
#include "seq_state.h"
#include "seq_store.h"
#include "seq_text.h"
#include "seq_timecode.h"
#include "thumbnail.h"

namespace {

// The timeline's drawing size in SVG units; the page scales it to its width.
const double TIMELINE_WIDTH = 1000.0;
// Tick lines run from BAR_HEIGHT to BAR_HEIGHT + 5 and their labels sit at BAR_HEIGHT + 17, all
// inside the 64-unit high viewBox, with the time codes at y = 60.
const double BAR_HEIGHT = 28.0;
const double RUN_LEAST = 1.0; // a run of problems is drawn at least this wide, over its neighbours
const size_t RANGES_MAX = 20; // frame ranges in a cell of the rule table

// The page's only stylesheet. The security policy in put_head allows inline styles and nothing
// else. In print, each sequence section starts on a new page.
const char STYLE[] =
    "body{font-family:sans-serif;font-size:14px;color:#111;background:#fff;margin:24px;max-width:1200px}"
    "h1{font-size:22px;margin:0 0 8px}h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #ccc}"
    "h3{font-size:15px;margin:16px 0 6px}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 6px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right}"
    ".verdict{font-size:20px;font-weight:bold;padding:8px 12px;display:inline-block;color:#fff;margin:8px 0}"
    ".accept{background:#2ea043}.reject{background:#dc2828}"
    "tr.problem td.v{color:#dc2828;font-weight:bold}tr.fine td.v{color:#2ea043;font-weight:bold}"
    "table.summary{font-size:12px}table.summary td:nth-child(4){min-width:12em}"
    ".findings{font-family:monospace;margin:0;padding-left:20px}.findings li{white-space:pre-wrap}"
    "svg.timeline{width:100%;height:auto;display:block}"
    ".legend span{display:inline-block;margin-right:14px}"
    ".legend i{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:middle;border:1px solid #888}"
    "figure{display:inline-block;margin:0 10px 10px 0;vertical-align:top;max-width:260px}"
    "figure img{display:block;max-width:256px;border:1px solid #888}figcaption{font-size:12px}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "@media print{body{margin:0;max-width:none;font-size:11px}section.sequence{break-before:page}"
    "table.summary{font-size:8px;width:100%}table.summary td,table.summary th{padding:2px 3px}"
    "table.summary td:nth-child(4){min-width:0}"
    "figure,tr{break-inside:avoid}a{color:inherit;text-decoration:none}}"
    "@page{margin:14mm}";

// The page under construction: written to out as it grows, so that only
// one sequence's part stands in memory at a time.
struct page_t {
    FILE       *out;
    std::string text;
    // Base64 bytes of thumbnails across the whole page, checked against SEQ_HTML_IMAGES_TOTAL.
    uint64_t    images; // bytes of images written in all
    void flush()
    {
        // Writes what has been built so far and empties the buffer; seq_html_write calls it after
        // the head and summary, and after each sequence.
        fwrite(text.data(), 1, text.size(), out);
        text.clear();
    }
};

// Only appends to the buffer; nothing reaches out until flush.
void put(page_t *page, const std::string &text)
{
    page->text += text;
}

void put_escaped(page_t *page, const std::string &text)
{
    // Escapes into the page buffer directly, with no temporary string.
    seq_html_escape(text, &page->text);
}

std::string number_text(uint64_t value)
{
    return std::to_string(value);
}

std::string colour_text(const seq_state_style_t *s)
{
    // "#" plus six hex digits plus NUL fits in 8 bytes. For example, r = 255, g = 0, b = 16 gives
    // "#ff0010".
    char text[8];
    snprintf(text, sizeof(text), "#%02x%02x%02x", s->r, s->g, s->b);
    return text;
}

std::string range_text(uint64_t first, uint64_t last)
{
    // Gives "7" for 7..7 and "7-9" for 7..9.
    return first == last ? number_text(first) : number_text(first) + "-" + number_text(last);
}

// At most RANGES_MAX ranges are listed. With 25 ranges, the first 20 appear, followed by ", ...
// (25 ranges, all of them in the CSV report)".
std::string ranges_text(const seq_ranges_t &ranges)
{
    std::string text;
    for (size_t i = 0; i < ranges.size() && i < RANGES_MAX; i++)
        text += (i ? ", " : "") + range_text(ranges[i].first, ranges[i].last);
    if (ranges.size() > RANGES_MAX)
        text += ", ... (" + number_text(ranges.size()) + " ranges, all of them in the CSV report)";
    return text;
}

// The lines a text presenter writes, without their line feeds.
template <typename writer_t> std::vector<std::string> text_lines(writer_t write)
{
    char  *buffer = nullptr;
    size_t size = 0;
    // If the memory stream cannot be opened, no lines are returned.
    FILE  *memory = open_memstream(&buffer, &size);
    std::vector<std::string> lines;
    if (memory == nullptr)
        return lines;
    write(memory);
    // The stream is closed before buffer and size are read, because open_memstream updates them on
    // fclose.
    fclose(memory);
    std::string text(buffer, size);
    free(buffer);
    // Blank lines inside the text are kept as empty strings. A final line feed adds no empty line,
    // because the loop ends when at reaches the size.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Standard base64 alphabet with '=' padding, appended to out.
void base64(const std::string &bytes, std::string *out)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t            i = 0;
    // Encodes each whole group of 3 bytes as 4 digits.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        char     quad[4] = {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
        out->append(quad, 4);
    }
    // A remainder of 1 byte gives two digits and "==" ("M" becomes "TQ=="); a remainder of 2 bytes
    // gives three digits and "=" ("Ma" becomes "TWE=").
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        *out += digits[v >> 18];
        *out += digits[(v >> 12) & 63];
        *out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        *out += '=';
    }
}

// The sink for stbi_write_png_to_func: context is the std::string that collects the PNG.
void png_append(void *context, void *data, int size)
{
    static_cast<std::string *>(context)->append(static_cast<const char *>(data), size_t(size));
}

// The PNG of the file's thumbnail, empty when none can be made.
std::string thumbnail_png(const std::string &path)
{
    thumbnail_t picture;
    std::string png;
    // When no thumbnail can be made, the PNG is empty, and put_thumbnail then writes a caption
    // only.
    if (!thumbnail_make_from_path(path.c_str(), SEQ_HTML_THUMBNAIL_SIDE, &picture))
        return png;
    // The alpha of a thumbnail is opaque: RGB makes a smaller file.
    size_t               pixels = size_t(picture.width) * size_t(picture.height);
    // Keeps the first three bytes of each 4-byte pixel.
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; i++)
        memcpy(&rgb[i * 3], &picture.pixels[i * 4], 3);
    // The row stride is width * 3; if the write fails, the PNG is emptied.
    if (!stbi_write_png_to_func(png_append, &png, picture.width, picture.height, 3, rgb.data(), picture.width * 3))
        png.clear();
    thumbnail_release(&picture);
    return png;
}

std::string sequence_pattern(const seq_run_t *run, const seq_result_t *r)
{
    std::string pattern;
    seq_group_pattern(&run->files, &run->groups, r->group, &pattern);
    return pattern;
}

// Gives "OK" for 0, "1 problem" for 1 and "3 problems" for 3.
std::string verdict_text(uint64_t problems)
{
    return problems == 0 ? "OK" : number_text(problems) + (problems == 1 ? " problem" : " problems");
}

std::string format_text(const seq_run_t *run, const seq_result_t *r)
{
    char text[SEQ_TEXT_FORMAT_SIZE];
    // SEQ_NONE as the format means no frame was readable.
    if (r->format == SEQ_NONE)
        return "unknown, no frame is readable";
    return seq_text_format(&run->facts.formats[r->format], text, sizeof(text));
}

void put_head_row(page_t *page, const char *name, const std::string &value)
{
    put(page, "<tr><th>");
    // The label is written as markup, unescaped, so callers pass fixed labels; only the value is
    // escaped.
    put(page, name);
    put(page, "</th><td>");
    put_escaped(page, value);
    put(page, "</td></tr>\n");
}

void put_head(page_t *page, const seq_run_t *run, const std::vector<seq_result_t> &results,
              const seq_html_head_t *head, uint64_t problems)
{
    std::string paths;
    // The delivery paths are joined by single blanks for the title and the Delivery row.
    for (const std::string &p : head->paths)
        paths += (paths.empty() ? "" : " ") + p;
    // The policy lets the page load nothing and run nothing: the browser
    // itself refuses whatever a header string might smuggle in.
    put(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
              "style-src 'unsafe-inline'\">\n"
              "<meta name=\"viewport\" content=\"width=device-width\">\n<title>Acceptance report: ");
    put_escaped(page, paths);
    put(page, "</title>\n<style>");
    put(page, STYLE);
    put(page, "</style>\n</head>\n<body>\n<header>\n<h1>Acceptance report</h1>\n<table class=\"head\">\n");
    put_head_row(page, "Delivery", paths);
    put_head_row(page, "Checked", head->when);
    put_head_row(page, "Program", head->program);
    put_head_row(page, "Options", head->options);
    if (const dpx_profile_t *profile = run->facts.profile) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int  length = 0;
        char          hex[2 * EVP_MAX_MD_SIZE + 1];
        // The SHA-256 of the profile's text identifies exactly which profile judged the delivery;
        // length receives the digest size, and hex leaves room for two digits a byte and a NUL.
        EVP_Digest(profile->text.data(), profile->text.size(), digest, &length, EVP_sha256(), nullptr);
        put_head_row(page, "Profile", profile->name);
        put_head_row(page, "Profile SHA-256", seq_sum_hex(digest, length, hex));
    }
    if (run->sums.algorithm != SEQ_SUM_NONE)
        put_head_row(page, "Checksums", seq_algorithms[run->sums.algorithm].name);
    if (!run->manifest.path.empty())
        put_head_row(page, "Manifest", run->manifest.path);
    put_head_row(page, "Host", head->host);
    // Counts groups.order, so a path given twice counts once.
    put_head_row(page, "Frames checked", number_text(run->groups.order.size()) + " in " + number_text(results.size()) +
                                             (results.size() == 1 ? " sequence" : " sequences"));
    put(page, "</table>\n");
    // ACCEPT appears only when the run has no problems at all.
    if (problems == 0)
        put(page, "<p class=\"verdict accept\" id=\"verdict\">ACCEPT</p>\n");
    else
        put(page, "<p class=\"verdict reject\" id=\"verdict\">REJECT: " + verdict_text(problems) + "</p>\n");
    put(page, "</header>\n");
}

// The column headings of the summary; their order must match the counts array in put_summary,
// eleven entries each.
const char *const KIND_NAMES[] = {"missing", "duplicate", "unreadable", "truncated", "changes",
                                  "time code", "rules", "profile", "fixity", "since", "other"};

void put_summary(page_t *page, const seq_run_t *run, const std::vector<seq_result_t> &results)
{
    put(page, "<section id=\"summary\">\n<h2>Summary</h2>\n<table class=\"summary\">\n<thead><tr><th>Sequence</th>"
              "<th>Frames</th><th>Count</th><th>Format</th><th>Verdict</th>");
    for (const char *name : KIND_NAMES)
        put(page, std::string("<th>") + name + "</th>");
    put(page, "</tr></thead>\n<tbody>\n");
    // Rows with problems first, then the others, each in report order.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 0; i < results.size(); i++) {
            const seq_result_t *r = &results[i];
            if ((r->problems != 0) != (pass == 0))
                continue;
            seq_html_kinds_t kinds;
            seq_html_kinds(run, r, &kinds);
            const uint64_t counts[] = {kinds.missing,  kinds.duplicate, kinds.unreadable, kinds.truncated,
                                       kinds.changes,  kinds.timecode,  kinds.rules,      kinds.profile,
                                       kinds.fixity,   kinds.since,     kinds.other};
            // The link target "seq-" plus i + 1 matches the section id that put_sequence writes
            // for the same result index.
            put(page, std::string("<tr class=\"") + (r->problems ? "problem" : "fine") + "\"><td><a href=\"#seq-" +
                          number_text(i + 1) + "\">");
            put_escaped(page, sequence_pattern(run, r));
            put(page, "</a></td><td>" + range_text(r->first, r->last) + "</td><td class=\"n\">" +
                          number_text(r->count) + "</td><td>");
            put_escaped(page, format_text(run, r));
            put(page, "</td><td class=\"v\">" + verdict_text(r->problems) + "</td>");
            for (uint64_t count : counts)
                put(page, "<td class=\"n\">" + number_text(count) + "</td>");
            put(page, "</tr>\n");
        }
    }
    put(page, "</tbody>\n</table>\n</section>\n");
}

std::string coordinate(double x)
{
    char text[32];
    // Three decimals keep the SVG short while positions stay fine enough for a 1000-unit width.
    snprintf(text, sizeof(text), "%.3f", x);
    return text;
}

void put_timeline(page_t *page, const seq_run_t *run, const seq_result_t *r, const seq_state_table_t *states)
{
    char   reason[4096], tc[SEQ_TIMECODE_TEXT_SIZE];
    // The frame span, first to last inclusive: frames 1001 to 1100 give 100.
    double span = double(r->last - r->first + 1);
    put(page, "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + coordinate(TIMELINE_WIDTH) +
                  " 64\" role=\"img\" aria-label=\"timeline\">\n");
    // The fine runs first; the others over them, at least RUN_LEAST wide so
    // that a single frame among a million stays visible.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 0; i < seq_state_runs(states); i++) {
            uint8_t state = states->levels[0][i];
            if ((state == SEQ_STATE_FINE) != (pass == 0))
                continue;
            uint64_t a = states->starts[i], b = seq_state_run_last(states, i);
            // For example, a run starting at 1051 of 1001..1100 begins at x = 50/100 * 1000 = 500.
            double   x = double(a - r->first) / span * TIMELINE_WIDTH;
            double   w = double(b - a + 1) / span * TIMELINE_WIDTH;
            if (state != SEQ_STATE_FINE && w < RUN_LEAST)
                w = RUN_LEAST;
            // A run widened to RUN_LEAST at the right edge is moved left so it stays inside the
            // drawing.
            if (x + w > TIMELINE_WIDTH)
                x = TIMELINE_WIDTH - w;
            const seq_state_style_t *s = &seq_state_styles[state];
            put(page, "<rect x=\"" + coordinate(x) + "\" y=\"0\" width=\"" + coordinate(w) + "\" height=\"" +
                          coordinate(BAR_HEIGHT) + "\" fill=\"" + colour_text(s) + "\" data-state=\"" + s->word +
                          "\"><title>" + range_text(a, b) + ": " + s->word);
            // Missing and fine runs get no reason text. For a longer run, the reason belongs to
            // its first frame a, shown as " (a: reason)".
            if (state != SEQ_STATE_FINE && state != SEQ_STATE_MISSING) {
                seq_state_reason_text(run, r, a, state, reason, sizeof(reason));
                if (reason[0] != '\0') {
                    put(page, a == b ? ": " : " (" + number_text(a) + ": ");
                    put_escaped(page, reason);
                    put(page, a == b ? "" : ")");
                }
            }
            put(page, "</title></rect>\n");
        }
    }
    // The axis: ticks at round frame numbers.
    uint64_t step = seq_state_axis_step(r->last - r->first + 1, 8);
    // Starts at the first multiple of step not below first: first 1001 with step 25 gives 1025.
    // The n >= first test ends the loop if n wraps.
    for (uint64_t n = (r->first + step - 1) / step * step; n <= r->last && n >= r->first; n += step) {
        // The extra 0.5 centres the tick on its frame's slot.
        double x = (double(n - r->first) + 0.5) / span * TIMELINE_WIDTH;
        // Labels near the edges are anchored inward so they are not cut off.
        const char *anchor = x < 40 ? "start" : x > TIMELINE_WIDTH - 40 ? "end" : "middle";
        put(page, "<line x1=\"" + coordinate(x) + "\" y1=\"" + coordinate(BAR_HEIGHT) + "\" x2=\"" + coordinate(x) +
                      "\" y2=\"" + coordinate(BAR_HEIGHT + 5) + "\" stroke=\"#444\"/><text class=\"tick\" x=\"" +
                      coordinate(x) + "\" y=\"" + coordinate(BAR_HEIGHT + 17) + "\" font-size=\"11\" text-anchor=\"" +
                      anchor + "\">" + number_text(n) + "</text>\n");
        // Stops before the next tick would pass last, so n += step cannot wrap.
        if (r->last - n < step)
            break;
    }
    // The time codes of the first and the last frame.
    if (r->timecodes) {
        uint64_t ends[2] = {r->first, r->last};
        for (int k = 0; k < 2; k++) {
            uint32_t file = seq_state_file_of(run, r, ends[k]);
            // A time code is printed only for an end frame with a readable file and a defined time
            // code.
            if (file == SEQ_NONE || run->frames[file].status != SEQ_FRAME_OK ||
                run->frames[file].timecode == DPX_UNDEFINED_U32)
                continue;
            put(page, std::string("<text class=\"timecode\" x=\"") + (k ? coordinate(TIMELINE_WIDTH) : "0") +
                          "\" y=\"60\" font-size=\"11\" text-anchor=\"" + (k ? "end" : "start") + "\">" +
                          seq_timecode_text(run->frames[file].timecode, &r->timecode, tc) + "</text>\n");
        }
    }
    put(page, "</svg>\n<p class=\"legend\">");
    // The legend names only the states that appear in the timeline's runs.
    bool present[SEQ_STATE_COUNT] = {};
    for (uint8_t state : states->levels[0])
        present[state] = true;
    for (int state = 0; state < SEQ_STATE_COUNT; state++)
        if (present[state])
            put(page, "<span><i style=\"background:" + colour_text(&seq_state_styles[state]) + "\"></i>" +
                          seq_state_styles[state].word + "</span>");
    put(page, "</p>\n");
}

// A captioned thumbnail of frame number, with its picture while the
// budgets allow it.
void put_thumbnail(page_t *page, const seq_run_t *run, const seq_result_t *r, uint64_t number, const std::string &words,
                   uint64_t *sequence_images, bool *cut)
{
    char        tc[SEQ_TIMECODE_TEXT_SIZE];
    uint32_t    file = seq_state_file_of(run, r, number);
    std::string png;
    // A picture is made only for a readable frame and only until the budget is spent. After that,
    // cut makes every later thumbnail of this sequence a caption only.
    if (file != SEQ_NONE && run->frames[file].status == SEQ_FRAME_OK && !*cut) {
        std::string path;
        seq_files_path(&run->files, file, &path);
        png = thumbnail_png(path);
        // The base64 size of the PNG: 1000 bytes encode to 1336.
        size_t encoded = (png.size() + 2) / 3 * 4;
        // The picture is dropped, and cut is set, if it would exceed either the per-sequence
        // budget or the page budget.
        if (*sequence_images + encoded > SEQ_HTML_IMAGES_SEQUENCE || page->images + encoded > SEQ_HTML_IMAGES_TOTAL) {
            png.clear();
            *cut = true;
        } else {
            *sequence_images += encoded;
            page->images += encoded;
        }
    }
    put(page, "<figure>");
    if (!png.empty()) {
        put(page, "<img alt=\"frame " + number_text(number) + "\" src=\"data:image/png;base64,");
        // Encodes straight into the page buffer.
        base64(png, &page->text);
        put(page, "\">");
    }
    put(page, "<figcaption>frame " + number_text(number));
    if (file != SEQ_NONE && run->frames[file].status == SEQ_FRAME_OK && run->frames[file].timecode != DPX_UNDEFINED_U32)
        put(page, std::string(", ") + seq_timecode_text(run->frames[file].timecode, &r->timecode, tc));
    put(page, ": ");
    put_escaped(page, words);
    put(page, "</figcaption></figure>\n");
}

void put_thumbnails(page_t *page, const seq_run_t *run, const seq_result_t *r, const seq_state_table_t *states)
{
    char     reason[4096];
    uint64_t images = 0;
    bool     cut = false;
    // The caption words for a single frame: its worst state, plus its reason when it has one.
    auto     words = [&](uint64_t number) {
        uint8_t     state = seq_state_worst(states, number, number);
        std::string text = seq_state_styles[state].word;
        if (state != SEQ_STATE_FINE && seq_state_reason_text(run, r, number, state, reason, sizeof(reason))[0])
            text += std::string(": ") + reason;
        return text;
    };
    put(page, "<h3>Frames</h3>\n<div class=\"thumbnails\">\n");
    // The first frame is always shown, whatever its state.
    put_thumbnail(page, run, r, r->first, "first frame, " + words(r->first), &images, &cut);
    // The first frame of each run of problems that has a file.
    int shown = 0;
    // At most SEQ_HTML_THUMBNAILS_MAX problem runs get a thumbnail. Runs starting at the first or
    // last frame are skipped because those frames are shown anyway, and missing runs have no file.
    for (size_t i = 0; i < seq_state_runs(states) && shown < SEQ_HTML_THUMBNAILS_MAX; i++) {
        uint64_t a = states->starts[i];
        uint8_t  state = states->levels[0][i];
        if (state == SEQ_STATE_FINE || state == SEQ_STATE_MISSING || a == r->first || a == r->last)
            continue;
        put_thumbnail(page, run, r, a, words(a), &images, &cut);
        shown++;
    }
    // A one-frame sequence shows its only frame once.
    if (r->last != r->first)
        put_thumbnail(page, run, r, r->last, "last frame, " + words(r->last), &images, &cut);
    put(page, "</div>\n");
    // The shift by 20 turns the byte budgets into megabytes.
    if (cut)
        put(page, "<p class=\"cut\">More pictures would pass the size limit of the report (" +
                      number_text(SEQ_HTML_IMAGES_SEQUENCE >> 20) + " MB a sequence, " +
                      number_text(SEQ_HTML_IMAGES_TOTAL >> 20) + " MB in all): the others are captions only.</p>\n");
}

void put_rules(page_t *page, const seq_run_t *run, const seq_result_t *r)
{
    // A sequence that failed no checker rule and no profile rule gets no table.
    if (r->rules_failed.empty() && r->profile_failed.empty())
        return;
    char text[512];
    put(page, "<h3>Rules</h3>\n<table class=\"rules\">\n<thead><tr><th>Id</th><th>Severity</th><th>Message</th>"
              "<th>Frames</th></tr></thead>\n<tbody>\n");
    auto row = [&](const std::string &id, dpx_severity_t severity, const std::string &message,
                   const seq_rule_count_t &failed) {
        put(page, "<tr><td>");
        put_escaped(page, id);
        put(page, std::string("</td><td>") + dpx_severity_text(severity) + "</td><td>");
        put_escaped(page, message);
        put(page, "</td><td>" + number_text(failed.count) + (failed.count == 1 ? " frame: " : " frames: ") +
                      ranges_text(failed.frames) + "</td></tr>\n");
    };
    for (const seq_rule_count_t &failed : r->rules_failed) {
        const seq_rule_t *rule = &run->facts.rules[failed.rule];
        // Checker rules take their severity through seq_profile_rule_severity; profile rules take
        // it from the rule itself.
        row(dpx_check_rules()[rule->rule].id, seq_profile_rule_severity(run, rule),
            seq_text_rule_label(rule, text, sizeof(text)), failed);
    }
    for (const seq_rule_count_t &failed : r->profile_failed) {
        const dpx_profile_rule_t &rule = run->facts.profile->rules[failed.rule];
        row(rule.id, rule.severity, dpx_profile_failure_text(rule, seq_profile_found_text(&failed)), failed);
    }
    put(page, "</tbody>\n</table>\n");
}

void put_fixity(page_t *page, const seq_run_t *run, const seq_result_t *r)
{
    const seq_fixity_t *x = &r->fixity;
    // Without a fixity check, the section is left out.
    if (!x->checked)
        return;
    put(page, "<h3>Fixity</h3>\n<table class=\"fixity\">\n");
    put_head_row(page, "Algorithm", seq_algorithms[run->sums.algorithm].name);
    put_head_row(page, "Frames checksummed", number_text(x->summed));
    // Mismatches, missing files and unlisted files exist only against a manifest, so these rows
    // appear only when one was given.
    if (!run->manifest.path.empty()) {
        put_head_row(page, "Mismatches", number_text(x->mismatched.size()));
        put_head_row(page, "Missing from disk", number_text(x->missing.size()));
        put_head_row(page, "Not in the manifest", number_text(x->unlisted.size()));
    }
    put_head_row(page, "Repeats", number_text(x->repeated.size()));
    put(page, "</table>\n");
}

void put_lines(page_t *page, const std::vector<std::string> &lines, size_t from)
{
    put(page, "<ul class=\"findings\">\n");
    for (size_t i = from; i < lines.size(); i++) {
        // Blank lines of the text report are not turned into list items.
        if (lines[i].empty())
            continue;
        // The text report indents the lines of a sequence by two blanks.
        size_t indent = lines[i].compare(0, 2, "  ") == 0 ? 2 : 0;
        put(page, "<li>");
        put_escaped(page, lines[i].substr(indent));
        put(page, "</li>\n");
    }
    put(page, "</ul>\n");
}

// With --db, what changed since the last check, in the words of the text
// report: its first line, then one item a kind of change.
void put_since(page_t *page, const std::vector<std::string> &lines)
{
    if (lines.empty())
        return;
    // A line of blanks only becomes empty, because npos is clamped to the line's size.
    auto unindented = [](const std::string &line) { return line.substr(std::min(line.find_first_not_of(' '), line.size())); };
    put(page, "<h3>Since the last check</h3>\n<p class=\"since\">");
    put_escaped(page, unindented(lines[0]));
    put(page, "</p>\n");
    // Without a second non-empty line, the paragraph stands alone.
    if (lines.size() < 2 || lines[1].empty())
        return;
    put(page, "<ul class=\"findings\">\n");
    for (size_t i = 1; i < lines.size(); i++) {
        if (lines[i].empty())
            continue;
        put(page, "<li>");
        put_escaped(page, unindented(lines[i]));
        put(page, "</li>\n");
    }
    put(page, "</ul>\n");
}

void put_sequence(page_t *page, const seq_run_t *run, const seq_result_t *r, size_t index)
{
    seq_state_table_t states;
    // The state table is built once here and shared by the timeline and the thumbnails.
    seq_state_build(run, r, &states);
    put(page, "<section class=\"sequence\" id=\"seq-" + number_text(index + 1) + "\">\n<h2>");
    put_escaped(page, sequence_pattern(run, r));
    put(page, std::string(" <span class=\"") + (r->problems ? "reject" : "accept") + " verdict\">" +
                  verdict_text(r->problems) + "</span></h2>\n");
    put_timeline(page, run, r, &states);
    put(page, "<h3>Findings</h3>\n");
    // The text report's block, but for its first line, the pattern, and for
    // what changed since the last check, which has a block of its own.
    seq_text_block_t block;
    seq_text_block(run, r, &block);
    // The lines before since_from and from since_to on, then the verdict; the lines in between go
    // to put_since.
    std::vector<std::string> findings(block.lines.begin(), block.lines.begin() + std::ptrdiff_t(block.since_from));
    findings.insert(findings.end(), block.lines.begin() + std::ptrdiff_t(block.since_to), block.lines.end());
    findings.push_back(block.verdict);
    std::vector<std::string> since(block.lines.begin() + std::ptrdiff_t(block.since_from),
                                   block.lines.begin() + std::ptrdiff_t(block.since_to));
    put_lines(page, findings, 0);
    put_since(page, since);
    put_thumbnails(page, run, r, &states);
    put_rules(page, run, r);
    put_fixity(page, run, r);
    put(page, "</section>\n");
}

} // namespace

void seq_html_escape(const std::string &text, std::string *out)
{
    // The text is first made valid UTF-8, then the five markup characters are escaped: a<b & "c"
    // becomes a&lt;b &amp; &quot;c&quot;.
    std::string valid;
    seq_output_utf8(text.data(), text.size(), &valid);
    for (char c : valid) {
        switch (c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"': *out += "&quot;"; break;
        case '\'': *out += "&#39;"; break;
        default: *out += c; break;
        }
    }
}

void seq_html_head_now(seq_html_head_t *head)
{
    char      text[64];
    time_t    now = time(nullptr);
    struct tm utc;
    // The time is given in UTC, so it reads the same whatever the host's time zone.
    gmtime_r(&now, &utc);
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &utc);
    head->when = text;
    char host[256] = "";
    // On failure the host is left empty. The last byte is set to NUL because a truncated name may
    // have no terminator.
    if (gethostname(host, sizeof(host) - 1) != 0)
        host[0] = '\0';
    host[sizeof(host) - 1] = '\0';
    head->host = host;
}

std::string seq_html_options(bool strict, const std::string &profile, const std::string &checksum,
                             const std::string &manifest, bool allow_repeats)
{
    std::string text;
    auto        add = [&](const char *option, const std::string &value) {
        // Each option is added with its value when it has one. For example, strict with profile
        // p.yaml gives "--strict --profile p.yaml", and no options give "none".
        text += (text.empty() ? "" : " ") + std::string(option) + (value.empty() ? "" : " " + value);
    };
    if (strict)
        add("--strict", "");
    if (!profile.empty())
        add("--profile", profile);
    if (!checksum.empty())
        add("--checksum", checksum);
    if (!manifest.empty())
        add("--manifest", manifest);
    if (allow_repeats)
        add("--allow-repeats", "");
    return text.empty() ? "none" : text;
}

void seq_html_kinds(const seq_run_t *, const seq_result_t *r, seq_html_kinds_t *k)
{
    // The column of each kind of finding that counts; null for those that
    // go to other. Outliers are time code findings that the table has never
    // named, so they stay in other.
    typedef uint64_t seq_html_kinds_t::*column_t;
    // Indexed by finding kind, so the table must have an entry for every kind in kind order.
    static const column_t columns[SEQ_FINDING_KINDS] = {
        &seq_html_kinds_t::missing,    &seq_html_kinds_t::duplicate, &seq_html_kinds_t::unreadable,
        &seq_html_kinds_t::truncated,  nullptr /* still changing */, nullptr /* unchecked */,
        &seq_html_kinds_t::changes,    &seq_html_kinds_t::timecode,  &seq_html_kinds_t::timecode,
        nullptr /* outlier */,         &seq_html_kinds_t::timecode,  &seq_html_kinds_t::rules,
        &seq_html_kinds_t::profile,    nullptr /* not judged */,     &seq_html_kinds_t::since,
        &seq_html_kinds_t::since,      &seq_html_kinds_t::since,     &seq_html_kinds_t::since,
        &seq_html_kinds_t::since,      &seq_html_kinds_t::since,     &seq_html_kinds_t::fixity,
        &seq_html_kinds_t::fixity,     &seq_html_kinds_t::fixity,    &seq_html_kinds_t::fixity,
    };
    *k = seq_html_kinds_t();
    for (const seq_finding_t &f : r->findings)
        if (columns[f.kind] != nullptr)
            k->*columns[f.kind] += seq_finding_problems(f);
    uint64_t named = k->missing + k->duplicate + k->unreadable + k->truncated + k->changes + k->timecode + k->rules +
                     k->profile + k->fixity + k->since;
    // Whatever the named columns do not cover goes to other, which is clamped at 0 if they add up
    // to more than the sequence's problems.
    k->other = r->problems > named ? r->problems - named : 0;
}

void seq_html_write(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results,
                    const seq_html_head_t *head)
{
    page_t   page{out, std::string(), 0};
    // This total decides ACCEPT or REJECT in the head.
    uint64_t problems = seq_analyse_run_problems(run, results);
    put_head(&page, run, results, head, problems);
    put_summary(&page, run, results);
    // The head and summary are written before any sequence, so only one sequence's markup is held
    // at a time.
    page.flush();
    for (size_t i = 0; i < results.size(); i++) {
        put_sequence(&page, run, &results[i], i);
        page.flush();
    }
    // What lies outside the sequences, and the summary line, as the text
    // report gives them.
    put(&page, "<section class=\"outside\">\n<h2>Outside the sequences</h2>\n");
    // The text summary is captured through a memory stream and shown as a list.
    put_lines(&page, text_lines([&](FILE *out) { seq_text_summary(out, run, results); }), 0);
    put(&page, "</section>\n</body>\n</html>\n");
    page.flush();
}
