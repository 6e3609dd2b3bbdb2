// The timeline strip of the folder window: frames to columns at several
// zooms, the worst status of a column, the frame a click opens, zoom and pan.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seq_run_fixture.h"
#include "timeline.h"

namespace {

// A sequence f0001.dpx ... held in memory: every frame readable, of format
// 0, with its frame position equal to its number, unless a case changes it.
struct sequence_t {
    seq_run_t    run;
    seq_result_t result;
    seq_state_table_t table;

    // Adds a file of frame number; returns its index.
    uint32_t add(uint64_t number, const char *name_format = "f%04llu.dpx")
    {
        return seq_run_fixture_add(&run, number, name_format, uint32_t(number));
    }

    void analyse()
    {
        seq_facts_init(&run.facts);
        run.facts.formats.resize(2);
        run.facts.formats[1].width = 8;
        seq_group_run(&run.files, &run.groups);
        ASSERT_EQ(run.groups.groups.size(), 1u);
        seq_analyse(&run, run.groups.groups[0], &result);
        seq_state_build(&run, &result, &table);
    }
};

// Frames 1 to 1000 with one frame of each status; 700 to 709 are missing.
struct planted_t : sequence_t {
    planted_t()
    {
        for (uint64_t n = 1; n <= 1000; n++) {
            if (n >= 700 && n <= 709)
                continue;
            uint32_t file = add(n);
            if (n == 500)
                run.frames[file].status = SEQ_FRAME_NOT_DPX;
            if (n == 900)
                run.frames[file].size = 3000;
            if (n == 300)
                run.frames[file].format = 1;
            if (n == 600)
                run.frames[file].frame_position = 5;
        }
        add(100, "f%03llu.dpx"); // a duplicate of f0100.dpx
        analyse();
    }
};

TEST(Timeline, EachFrameHasTheWorstOfItsFindings)
{
    planted_t s;
    const struct {
        uint64_t frame;
        uint8_t  status;
    } rows[] = {
        {1, SEQ_STATE_FINE},       {100, SEQ_STATE_DUPLICATE}, {300, SEQ_STATE_FORMAT},
        {500, SEQ_STATE_UNREADABLE}, {600, SEQ_STATE_JUMP},    {601, SEQ_STATE_FINE}, // after an outlier
        {700, SEQ_STATE_MISSING},
        {709, SEQ_STATE_MISSING},  {710, SEQ_STATE_FINE},      {900, SEQ_STATE_TRUNCATED},
        {1000, SEQ_STATE_FINE},
    };
    for (const auto &row : rows)
        EXPECT_EQ(seq_state_worst(&s.table, row.frame, row.frame), row.status) << row.frame;
    EXPECT_EQ(seq_state_worst(&s.table, 1, 99), SEQ_STATE_FINE);
    EXPECT_EQ(seq_state_worst(&s.table, 1, 1000), SEQ_STATE_UNREADABLE);
    EXPECT_EQ(seq_state_worst(&s.table, 690, 905), SEQ_STATE_TRUNCATED);
    EXPECT_EQ(seq_state_worst(&s.table, 650, 720), SEQ_STATE_MISSING);
    EXPECT_EQ(seq_state_worst(&s.table, 250, 350), SEQ_STATE_FORMAT);
}

TEST(Timeline, ClickOpensTheFirstFrameOfTheColumnsColour)
{
    planted_t s;
    EXPECT_EQ(seq_state_first_with(&s.table, 1, 1000, SEQ_STATE_UNREADABLE), 500u);
    EXPECT_EQ(seq_state_first_with(&s.table, 650, 720, SEQ_STATE_MISSING), 700u);
    EXPECT_EQ(seq_state_first_with(&s.table, 705, 720, SEQ_STATE_MISSING), 705u);
    EXPECT_EQ(seq_state_first_with(&s.table, 890, 910, SEQ_STATE_TRUNCATED), 900u);
    EXPECT_EQ(seq_state_first_with(&s.table, 40, 60, SEQ_STATE_FINE), 40u); // a fine column: its first frame
    EXPECT_EQ(seq_state_first_with(&s.table, 501, 599, SEQ_STATE_UNREADABLE), 600u); // none: past the end

    // The file behind it, and the report's words for why.
    char text[256];
    uint32_t file = seq_state_file_of(&s.run, &s.result, 900);
    ASSERT_NE(file, SEQ_NONE);
    EXPECT_STREQ(seq_files_name(&s.run.files, file), "f0900.dpx");
    EXPECT_EQ(seq_state_file_of(&s.run, &s.result, 705), SEQ_NONE);
    EXPECT_STREQ(seq_state_reason_text(&s.run, &s.result, 900, SEQ_STATE_TRUNCATED, text, sizeof(text)),
                 "3000 bytes, the image needs 4096");
    EXPECT_STREQ(seq_state_reason_text(&s.run, &s.result, 300, SEQ_STATE_FORMAT, text, sizeof(text)), "width 8 (not 0)");
    EXPECT_STREQ(seq_state_reason_text(&s.run, &s.result, 100, SEQ_STATE_DUPLICATE, text, sizeof(text)),
                 "f0100.dpx f100.dpx");
    EXPECT_STREQ(seq_state_reason_text(&s.run, &s.result, 600, SEQ_STATE_JUMP, text, sizeof(text)),
                 "frame position off: found 5, expected 600");
}

// Every frame of the view in exactly one column, columns side by side over
// the whole width, and the column under each pixel the one drawn there.
void expect_tiling(const timeline_view_t &view, uint64_t width)
{
    uint64_t columns = timeline_columns(&view, width), next_frame = view.first, next_x = 0;
    for (uint64_t c = 0; c < columns; c++) {
        uint64_t a, b, x0, x1;
        timeline_column_frames(&view, width, c, &a, &b);
        timeline_column_pixels(&view, width, c, &x0, &x1);
        ASSERT_EQ(a, next_frame) << c;
        ASSERT_LE(a, b) << c;
        ASSERT_EQ(x0, next_x) << c;
        ASSERT_LT(x0, x1) << c;
        next_frame = b + 1;
        next_x = x1;
        EXPECT_EQ(timeline_column_at(&view, width, x0), c);
        EXPECT_EQ(timeline_column_at(&view, width, x1 - 1), c);
    }
    EXPECT_EQ(next_frame, view.first + view.span);
    EXPECT_EQ(next_x, width);
}

TEST(Timeline, ColumnsCoverTheFramesAtEveryZoom)
{
    const struct {
        timeline_view_t view;
        uint64_t        width, columns;
        uint64_t        column, a, b, x0, x1; // one column checked in full
    } rows[] = {
        {{1, 10}, 400, 10, 3, 4, 4, 120, 160},                  // frames fit: one column per frame
        {{1, 400}, 400, 400, 399, 400, 400, 399, 400},          // one pixel per frame
        {{1, 1000}, 400, 400, 1, 3, 5, 1, 2},                   // 2.5 frames a column
        {{86400, 1000000}, 600, 600, 599, 1084733, 1086399, 599, 600},
        {{1, 7}, 401, 7, 6, 7, 7, 343, 401},
        {{100000000000000000ull, 900000000000000000ull}, 1000, 1000, 999, 999100000000000000ull,
         999999999999999999ull, 999, 1000}, // 18-digit frame numbers
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.view.span);
        EXPECT_EQ(timeline_columns(&row.view, row.width), row.columns);
        uint64_t a, b, x0, x1;
        timeline_column_frames(&row.view, row.width, row.column, &a, &b);
        timeline_column_pixels(&row.view, row.width, row.column, &x0, &x1);
        EXPECT_EQ(a, row.a);
        EXPECT_EQ(b, row.b);
        EXPECT_EQ(x0, row.x0);
        EXPECT_EQ(x1, row.x1);
        if (row.view.span < 10000000)
            expect_tiling(row.view, row.width);
    }
}

TEST(Timeline, ZoomKeepsTheFrameUnderThePointerAndStopsAtTheEnds)
{
    sequence_t s;
    for (uint64_t n = 1; n <= 100000; n++)
        s.add(n);
    s.analyse();
    timeline_view_t view = timeline_fit(&s.table);
    EXPECT_EQ(view.first, 1u);
    EXPECT_EQ(view.span, 100000u);

    const uint64_t width = 800, x = 200;
    uint64_t a, b;
    timeline_column_frames(&view, width, timeline_column_at(&view, width, x), &a, &b);
    timeline_zoom(&view, &s.table, width, x, 5.0f);
    EXPECT_LT(view.span, 100000u);
    uint64_t a2, b2;
    timeline_column_frames(&view, width, timeline_column_at(&view, width, x), &a2, &b2);
    EXPECT_NEAR(double(a2), double(a), 130.0); // one column before the zoom
    expect_tiling(view, width);

    // In to the end: one frame a column, TIMELINE_COLUMN_MAX pixels wide.
    timeline_zoom(&view, &s.table, width, x, 1000.0f);
    EXPECT_EQ(view.span, width / TIMELINE_COLUMN_MAX);
    EXPECT_EQ(timeline_columns(&view, width), view.span);
    // Out to the end: the whole sequence again.
    timeline_zoom(&view, &s.table, width, x, -1000.0f);
    EXPECT_EQ(view.first, 1u);
    EXPECT_EQ(view.span, 100000u);
}

TEST(Timeline, PanMovesByThePixelsDraggedAndStaysInside)
{
    sequence_t s;
    for (uint64_t n = 1001; n <= 2000; n++)
        s.add(n);
    s.analyse();
    const timeline_view_t start{1401, 100};
    timeline_view_t       view;
    timeline_pan(&view, &start, &s.table, 400, -200.0); // dragged left: later frames
    EXPECT_EQ(view.first, 1451u);
    EXPECT_EQ(view.span, 100u);
    timeline_pan(&view, &start, &s.table, 400, 1e6);
    EXPECT_EQ(view.first, 1001u);
    timeline_pan(&view, &start, &s.table, 400, -1e6);
    EXPECT_EQ(view.first, 1901u);
}

TEST(Timeline, ASequenceOfOneFrame)
{
    sequence_t s;
    s.add(7);
    s.analyse();
    timeline_view_t view = timeline_fit(&s.table);
    EXPECT_EQ(timeline_columns(&view, 400), 1u);
    expect_tiling(view, 400);
    timeline_zoom(&view, &s.table, 400, 100, 3.0f);
    EXPECT_EQ(view.first, 7u);
    EXPECT_EQ(view.span, 1u);
    EXPECT_EQ(seq_state_worst(&s.table, 7, 7), SEQ_STATE_FINE);
}

} // namespace
