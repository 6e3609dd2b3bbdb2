// timeline.cpp - the timeline strip of a sequence.
#include "timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "seq_text.h"

typedef unsigned __int128 wide_t; // frame numbers of 18 digits times pixels

const timeline_style_t timeline_styles[TIMELINE_STATUS_COUNT] = {
    {46, 160, 67, "fine"},
    {60, 120, 230, "format change"},
    {110, 110, 110, "missing"},
    {255, 220, 0, "jump"},
    {170, 80, 220, "duplicate"},
    {255, 140, 0, "truncated"},
    {220, 40, 40, "unreadable"},
};

namespace {

void table_add(timeline_table_t *table, uint64_t number, uint8_t status)
{
    std::vector<uint8_t> &runs = table->levels[0];
    if (!runs.empty() && runs.back() == status)
        return;
    table->starts.push_back(number);
    runs.push_back(status);
}

// The run that frame number falls in.
size_t table_run(const timeline_table_t *table, uint64_t number)
{
    return size_t(std::upper_bound(table->starts.begin(), table->starts.end(), number) - table->starts.begin()) - 1;
}

// The highest status of runs i to j - 1.
uint8_t table_max(const timeline_table_t *table, size_t i, size_t j)
{
    uint8_t best = 0;
    for (size_t k = 0; i < j; k++, i >>= 1, j >>= 1) {
        const std::vector<uint8_t> &level = table->levels[k];
        if (i & 1)
            best = std::max(best, level[i++]);
        if (j & 1)
            best = std::max(best, level[--j]);
    }
    return best;
}

uint64_t clamp_first(long double first, uint64_t span, const timeline_table_t *table)
{
    long double highest = (long double)(table->last - (span - 1));
    if (first > highest)
        first = highest;
    if (first < (long double)table->first)
        first = (long double)table->first;
    return uint64_t(first + 0.5L);
}

} // namespace

void timeline_table_build(const seq_run_t *run, const seq_result_t *result, timeline_table_t *table)
{
    const std::vector<uint32_t>   &order = run->groups.order;
    const std::vector<seq_name_t> &names = run->groups.names;
    *table = timeline_table_t();
    table->first = result->first;
    table->last = result->last;
    table->levels.resize(1);

    std::vector<uint64_t> jumps;
    for (const seq_jump_t &j : result->jumps)
        jumps.push_back(j.frame);
    // An outlier colours its own frames only: the frame after it continues
    // the run.
    for (const seq_outlier_t &o : result->outliers)
        for (uint64_t n = o.first; n <= o.last && n >= o.first; n++)
            jumps.push_back(n);
    // A time code that does not exist is a time code fault like a jump.
    for (const seq_invalid_t &v : result->timecode_invalid)
        for (const seq_range_t &r : v.frames)
            for (uint64_t n = r.first; n <= r.last && n >= r.first; n++)
                jumps.push_back(n);
    std::sort(jumps.begin(), jumps.end());

    size_t i = result->group.begin, end = result->group.end;
    while (i < end) {
        uint64_t           number = names[order[i]].number;
        const seq_frame_t *frame = &run->frames[order[i]];
        uint8_t            status = TIMELINE_FINE;
        if (frame->status != SEQ_FRAME_OK)
            status = TIMELINE_UNREADABLE;
        else if (seq_frame_is_truncated(frame))
            status = TIMELINE_TRUNCATED;
        else if (result->format != SEQ_NONE && frame->format != result->format)
            status = TIMELINE_FORMAT;
        size_t next = i + 1;
        while (next < end && names[order[next]].number == number)
            next++;
        if (next - i > 1)
            status = std::max<uint8_t>(status, TIMELINE_DUPLICATE);
        if (std::binary_search(jumps.begin(), jumps.end(), number))
            status = std::max<uint8_t>(status, TIMELINE_JUMP);
        table_add(table, number, status);
        if (next < end && names[order[next]].number > number + 1)
            table_add(table, number + 1, TIMELINE_MISSING);
        i = next;
    }
    // The pyramid: each level holds the maxima of pairs of the one below.
    while (table->levels.back().size() > 1) {
        const std::vector<uint8_t> &below = table->levels.back();
        std::vector<uint8_t>        level((below.size() + 1) / 2);
        for (size_t k = 0; k < level.size(); k++)
            level[k] = 2 * k + 1 < below.size() ? std::max(below[2 * k], below[2 * k + 1]) : below[2 * k];
        table->levels.push_back(std::move(level));
    }
}

uint8_t timeline_worst(const timeline_table_t *table, uint64_t a, uint64_t b)
{
    if (table->starts.empty())
        return TIMELINE_FINE;
    return table_max(table, table_run(table, a), table_run(table, b) + 1);
}

uint64_t timeline_first_with(const timeline_table_t *table, uint64_t a, uint64_t b, uint8_t status)
{
    if (table->starts.empty())
        return b + 1;
    size_t i = table_run(table, a), j = table_run(table, b);
    // Step over whole aligned blocks whose maximum is lower; go down into a
    // block that holds the status.
    while (i <= j) {
        size_t k = 0;
        while (k + 1 < table->levels.size() && (i & ((size_t(2) << k) - 1)) == 0 && i + (size_t(2) << k) - 1 <= j)
            k++;
        for (;;) {
            if (table->levels[k][i >> k] >= status) {
                if (k == 0)
                    return std::max(a, table->starts[i]);
                k--;
                continue;
            }
            i += size_t(1) << k;
            break;
        }
    }
    return b + 1;
}

timeline_view_t timeline_fit(const timeline_table_t *table)
{
    return {table->first, table->last - table->first + 1};
}

uint64_t timeline_columns(const timeline_view_t *view, uint64_t width)
{
    return std::min(view->span, width);
}

void timeline_column_frames(const timeline_view_t *view, uint64_t width, uint64_t column, uint64_t *a, uint64_t *b)
{
    uint64_t n = timeline_columns(view, width);
    *a = view->first + uint64_t(wide_t(column) * view->span / n);
    *b = view->first + uint64_t(wide_t(column + 1) * view->span / n) - 1;
}

void timeline_column_pixels(const timeline_view_t *view, uint64_t width, uint64_t column, uint64_t *x0, uint64_t *x1)
{
    uint64_t n = timeline_columns(view, width);
    *x0 = uint64_t(wide_t(column) * width / n);
    *x1 = uint64_t(wide_t(column + 1) * width / n);
}

uint64_t timeline_column_at(const timeline_view_t *view, uint64_t width, uint64_t x)
{
    uint64_t n = timeline_columns(view, width);
    return uint64_t((wide_t(x + 1) * n - 1) / width);
}

void timeline_zoom(timeline_view_t *view, const timeline_table_t *table, uint64_t width, uint64_t x, float steps)
{
    uint64_t    total = table->last - table->first + 1;
    uint64_t    least = std::min(total, std::max<uint64_t>(1, width / TIMELINE_COLUMN_MAX));
    long double at = (long double)view->first + (long double)x * (long double)view->span / (long double)width;
    long double span = (long double)view->span * powl(0.8L, steps);
    if (span < (long double)least)
        span = (long double)least;
    if (span > (long double)total)
        span = (long double)total;
    view->span = uint64_t(span + 0.5L);
    view->first = clamp_first(at - (long double)x * (long double)view->span / (long double)width, view->span, table);
}

void timeline_pan(timeline_view_t *view, const timeline_view_t *start, const timeline_table_t *table, uint64_t width,
                  double dx)
{
    view->span = start->span;
    long double first = (long double)start->first - (long double)dx * (long double)start->span / (long double)width;
    view->first = clamp_first(first, view->span, table);
}

uint32_t timeline_file_of(const seq_run_t *run, const seq_result_t *result, uint64_t number)
{
    const std::vector<uint32_t>   &order = run->groups.order;
    const std::vector<seq_name_t> &names = run->groups.names;
    auto begin = order.begin() + ptrdiff_t(result->group.begin), end = order.begin() + ptrdiff_t(result->group.end);
    auto found = std::lower_bound(begin, end, number, [&](uint32_t file, uint64_t n) { return names[file].number < n; });
    return found != end && names[*found].number == number ? *found : SEQ_NONE;
}

char *timeline_reason_text(const seq_run_t *run, const seq_result_t *result, uint64_t number, uint8_t status,
                           char *buf, size_t size)
{
    char        a[32], b[32];
    std::string text;
    uint32_t    file = timeline_file_of(run, result, number);
    const seq_frame_t *frame = file != SEQ_NONE ? &run->frames[file] : nullptr;
    buf[0] = '\0';
    switch (status) {
    case TIMELINE_UNREADABLE:
        return seq_frame_reason_text(frame, buf, size);
    case TIMELINE_TRUNCATED:
        snprintf(buf, size, "%llu bytes, the image needs %llu", (unsigned long long)frame->size,
                 (unsigned long long)frame->needed);
        return buf;
    case TIMELINE_DUPLICATE:
        for (const seq_duplicate_t &d : result->duplicates)
            if (d.frame == number)
                for (uint32_t f : d.files)
                    text += (text.empty() ? "" : " ") + std::string(seq_files_name(&run->files, f));
        break;
    case TIMELINE_JUMP:
        for (const seq_invalid_t &v : result->timecode_invalid)
            for (const seq_range_t &r : v.frames)
                if (r.first <= number && number <= r.last)
                    text = "invalid time code";
        for (const seq_jump_t &j : result->jumps)
            if (j.frame == number)
                text += (text.empty() ? "" : "; ") +
                        std::string(strcmp(j.field, "timecode") == 0 ? "time code" : "frame position") +
                        " expected " + seq_text_step_value(j.field, j.expected, &result->timecode, a, sizeof(a)) +
                        ", found " + seq_text_step_value(j.field, j.found, &result->timecode, b, sizeof(b));
        for (const seq_outlier_t &o : result->outliers)
            if (o.first <= number && number <= o.last)
                text += (text.empty() ? "" : "; ") +
                        std::string(strcmp(o.field, "timecode") == 0 ? "time code" : "frame position") +
                        " off: found " + seq_text_step_value(o.field, o.found, &result->timecode, a, sizeof(a)) +
                        ", expected " + seq_text_step_value(o.field, o.expected, &result->timecode, b, sizeof(b));
        break;
    case TIMELINE_FORMAT:
        for (const seq_change_t &c : result->changes)
            for (const seq_range_t &r : c.frames)
                if (r.first <= number && number <= r.last)
                    seq_text_change(&c, &text);
        break;
    case TIMELINE_MISSING:
        text = "no file has this frame number";
        break;
    default:
        break;
    }
    snprintf(buf, size, "%s", text.c_str());
    return buf;
}
