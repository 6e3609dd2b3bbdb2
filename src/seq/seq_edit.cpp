// seq_edit.cpp - editing header fields over whole sequences.
#include "seq_edit.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "dpx_batch.h"
#include "dpx_extent.h"
#include "dpx_journal.h"
#include "dpx_load.h"
#include "dpx_path.h"
#include "seq_checksum.h"
#include "seq_diag.h"
#include "seq_frame.h"
#include "seq_group.h"
#include "seq_manifest.h"
#include "seq_timecode.h"

namespace {

// Frames prepared at once: while the threads prepare one block, the one
// before is taken in order (printed, journaled).
const size_t PREPARE_BLOCK = 4096;

// One frame as a thread prepared it.
struct prepared_t {
    std::string      path;    // as found
    std::string      refusal; // why it cannot be edited, empty when it can
    dpx_edit_frame_t frame;
};

// What each thread preparing frames keeps for itself.
struct preparer_t {
    // Each worker has its own value list and checksum buffer, so frames are prepared without
    // sharing mutable state.
    std::vector<dpx_edit_value_t> values;
    std::vector<uint8_t>          sum_buffer;
};

// The changes of one field over a sequence that print as one line: the same
// old and new value, or for a value each frame takes from its place, the
// same field.
struct change_group_t {
    // Values below the request's set count are the request's own. Values at or above it are placed
    // values appended by frame_values.
    size_t                                   value;  // index in the frame's values
    std::string                              label;  // "'' -> 'X'", or for a placed value its first new value
    std::string                              last;   // a placed value's last new value
    uint64_t                                 frames = 0;
    std::vector<std::pair<uint64_t, uint64_t>> runs; // frame numbers, first and last of each run
};

// What the sequence-aware options give one sequence.
struct placing_t {
    uint64_t            first = 0, last = 0; // frame numbers
    int64_t             start_frames = 0;    // --timecode-from as a frame count
    bool                drop = false;
    seq_timecode_mode_t mode = {0, SEQ_COUNT_FRAMES, false};
};

// Example: runs {1,5} and {8,8} print as "1-5, 8".
void print_runs(FILE *out, const std::vector<std::pair<uint64_t, uint64_t>> &runs)
{
    for (size_t i = 0; i < runs.size(); i++) {
        fprintf(out, "%s%llu", i ? ", " : "", (unsigned long long)runs[i].first);
        if (runs[i].second != runs[i].first)
            fprintf(out, "-%llu", (unsigned long long)runs[i].second);
    }
}

void add_to_group(std::vector<change_group_t> *groups, const dpx_edit_change_t &change, bool placed, uint64_t number)
{
    // Placed values are grouped by field alone. Fixed values are grouped by field and old-to-new
    // label, so differing old values print as separate lines.
    const std::string label = placed ? "'" + change.new_text + "'" : "'" + change.old_text + "' -> '" + change.new_text + "'";
    change_group_t   *group = nullptr;
    for (change_group_t &g : *groups)
        if (g.value == change.value && (placed || g.label == label))
            group = &g;
    if (!group) {
        groups->push_back({change.value, label, "", 0, {}});
        group = &groups->back();
    }
    // last is overwritten on every add, so for a placed group it ends as the latest frame's new
    // value.
    group->last = "'" + change.new_text + "'";
    group->frames++;
    // A number directly after the run's end extends the run. Otherwise a new run starts. Example:
    // 10, 11, 13 gives 10-11 and 13.
    if (!group->runs.empty() && group->runs.back().second + 1 == number)
        group->runs.back().second = number;
    else
        group->runs.push_back({number, number});
}

void print_groups(FILE *out, const std::vector<change_group_t> &groups, const std::vector<dpx_edit_value_t> &values,
                  size_t set_count)
{
    std::string name;
    for (const change_group_t &g : groups) {
        dpx_field_name(values[g.value].ref, &name);
        // A set value prints its label. A placed value prints one new value when the first and
        // last agree, otherwise "first ... last".
        if (g.value < set_count)
            fprintf(out, "  %s: %s", name.c_str(), g.label.c_str());
        else if (g.label == g.last)
            fprintf(out, "  %s: -> %s", name.c_str(), g.label.c_str());
        else
            fprintf(out, "  %s: -> %s ... %s", name.c_str(), g.label.c_str(), g.last.c_str());
        fprintf(out, ": %llu frame%s: ", (unsigned long long)g.frames, g.frames == 1 ? "" : "s");
        print_runs(out, g.runs);
        fputc('\n', out);
    }
}

// The rate of the sequence for --timecode-from: --rate, else the first
// frame's header. Row of seq_rates, 0 unknown.
uint8_t sequence_rate(const seq_edit_request_t &request, const std::string &first_path)
{
    // --rate takes precedence over the header. Any failure to open or parse the header gives 0,
    // which the caller reports as an unknown rate.
    if (request.rate > 0)
        return seq_rate_find(request.rate);
    struct stat st;
    int         error = 0;
    const int   fd    = dpx_load_open_regular(first_path.c_str(), &st, &error);
    if (fd < 0)
        return 0;
    uint8_t                buffer[2080];
    const size_t           got = dpx_load_read_at(fd, 0, buffer, sizeof(buffer), &error);
    DPX_HEADER             header;
    DPX_HEADER_READ_INFO   info;
    const bool             read = dpx_extent_header_read(buffer, got, uint64_t(st.st_size), &header, &info) == 0;
    close(fd);
    return read ? seq_frame_rate(&header) : 0;
}

// Checks the frame against its manifest entry; empty when it passes.
std::string verify(const seq_manifest_t &manifest, uint32_t file, const std::string &path, std::vector<uint8_t> *buffer)
{
    // first[file] is the file's first manifest entry, or SEQ_NONE when no entry matched it.
    if (manifest.first[file] == SEQ_NONE)
        return "not in the manifest";
    struct stat st;
    int         error = 0;
    const int   fd    = dpx_load_open_regular(path.c_str(), &st, &error);
    if (fd < 0)
        return std::string("cannot read for its checksum: ") + strerror(error);
    uint8_t digest[32];
    error = seq_sum_fd(fd, manifest.algorithm, buffer, digest);
    close(fd);
    if (error != 0)
        return std::string("cannot read for its checksum: ") + strerror(error);
    // Only the chosen algorithm's digest length is compared, out of the 32-byte buffer.
    if (memcmp(digest, manifest.entries[manifest.first[file]].digest, seq_algorithms[manifest.algorithm].bytes) != 0)
        return "its checksum does not match the manifest: refused, so that a new checksum never blesses damage";
    return "";
}

// The printable form of a path for the messages.
std::string shown(const std::string &path)
{
    // The buffer allows four output characters per path byte plus the terminator.
    std::vector<char> buf(path.size() * 4 + 1);
    dpx_path_printable(path.c_str(), buf.data(), buf.size());
    return buf.data();
}

// The values of one frame: the request's, then those of its place.
void frame_values(const seq_edit_request_t &request, const placing_t &placing, uint64_t number, const char *name,
                  std::vector<dpx_edit_value_t> *values)
{
    // values must already begin with request.sets. Resizing drops the placed values of the
    // previous frame and keeps the sets in front. Placed values are then appended in a fixed
    // order: time code, frame position, length, file name.
    values->resize(request.sets.size());
    if (!request.timecode_from.empty()) {
        // The time code counts frames from the sequence's first number. Example: start_frames 100,
        // first 1001, number 1003 gives frame count 102.
        const uint32_t code = seq_timecode_from_frames(placing.start_frames + int64_t(number - placing.first),
                                                       &placing.mode, placing.drop);
        std::string    text;
        dpx_field_timecode_text(code, &text);
        values->push_back({dpx_field_find("smpte_time_code"), text});
    }
    if (request.frame_position)
        values->push_back({dpx_field_find("frame_position_in_sequence"), std::to_string(number)});
    if (request.sequence_length)
        values->push_back({dpx_field_find("sequence_length"), std::to_string(placing.last - placing.first + 1)});
    if (request.image_filename)
        values->push_back({dpx_field_find("image_filename"), name});
}

// Hands the progress to control's callback, when there is one.
void report(const seq_edit_control_t *control, const seq_edit_progress_t &progress)
{
    if (control && control->progress)
        control->progress(control->context, progress);
}

bool stopped(const seq_edit_control_t *control)
{
    // This reads the caller's stop flag; no control or no flag means the run never stops.
    return control && control->stop && control->stop->load();
}

// What dpx_edit_apply's count of frames written goes to.
struct apply_watch_t {
    const seq_edit_control_t *control;
    seq_edit_progress_t      *progress;
};

void apply_done(void *context, uint64_t frames)
{
    apply_watch_t *watch       = static_cast<apply_watch_t *>(context);
    // The written count is updated and the whole progress is handed on, so the callback sees every
    // counter at once.
    watch->progress->written = frames;
    report(watch->control, *watch->progress);
}

int apply_journal(const std::string &journal, dpx_edit_way_t way, FILE *out, FILE *err, apply_watch_t *watch,
                  int jobs);

} // namespace

bool seq_edit_add_set(const std::string &name, const std::string &value, std::vector<dpx_edit_value_t> *values,
                      std::string *error)
{
    // Checks run in order: the field exists, is not refused, its value encodes, and it was not
    // given before. The first failure sets error and returns false.
    const dpx_field_ref_t ref = dpx_field_find(name.c_str());
    if (!ref.field) {
        *error = name + ": no such field (--list-fields lists them)";
        return false;
    }
    if (const char *refusal = dpx_field_refusal(ref.field)) {
        *error = name + " " + refusal;
        return false;
    }
    uint8_t     bytes[256];
    std::string reason;
    if (!dpx_field_encode(ref.field, value, 1, bytes, &reason)) {
        *error = name + ": " + reason;
        return false;
    }
    // Duplicates are matched by field and element together.
    for (dpx_edit_value_t &v : *values)
        if (v.ref.field == ref.field && v.ref.element == ref.element) {
            *error = name + " is given twice";
            return false;
        }
    values->push_back({ref, value});
    return true;
}

bool seq_edit_check_placed(const seq_edit_request_t &request, std::string *error)
{
    const struct {
        bool        on;
        const char *field;
    } placed[] = {{!request.timecode_from.empty(), "smpte_time_code"},
                  {request.frame_position, "frame_position_in_sequence"},
                  {request.sequence_length, "sequence_length"},
                  {request.image_filename, "image_filename"}};
    // A field that a sequence option writes may not also be set explicitly.
    for (const auto &p : placed)
        for (const dpx_edit_value_t &v : request.sets)
            if (p.on && v.ref.field == dpx_field_find(p.field).field) {
                *error = std::string(p.field) + " is both set and written by a sequence edit";
                return false;
            }
    return true;
}

int seq_edit_run(const seq_edit_request_t &request, const std::vector<std::string> &paths, FILE *out, FILE *err,
                 const seq_edit_control_t *control)
{
    seq_files_t files;
    bool        unreadable = false;
    for (const std::string &path : paths)
        unreadable = seq_find_path(&files, path, seq_diag_printer(err)) != 0 || unreadable;
    if (unreadable && !request.skip_bad) {
        seq_diag(err, "nothing was written\n");
        return 2;
    }
    seq_groups_t groups;
    seq_group_run(&files, &groups);
    seq_edit_progress_t progress;
    // total counts every grouped file, and progress.validated is meant to reach it.
    progress.total = groups.order.size();
    report(control, progress);

    seq_manifest_t manifest;
    if (!request.manifest.empty()) {
        const int read = seq_manifest_read(request.manifest, SEQ_SUM_NONE, &manifest, seq_diag_printer(err));
        if (read != 0)
            return 2;
        seq_manifest_match(&manifest, &files, &groups);
        // The manifest is replaced only after the frames are written: its
        // place is tried now, so that a refusal comes before any frame is.
        seq_manifest_out_t tried;
        seq_files_t        none;
        if (request.update_manifest && !request.dry_run) {
            // Creating a manifest with no files tests that its place can be written; the attempt
            // is discarded at once.
            if (seq_manifest_create(request.manifest, &none, {}, &tried, seq_diag_printer(err)) != 0) {
                seq_diag(err, "nothing was written\n");
                return 2;
            }
            seq_manifest_discard(&tried);
        }
    }
    std::vector<uint8_t> sum_buffer;
    const int            jobs = request.jobs < 1 ? 1 : request.jobs;

    dpx_journal_t journal;
    std::string   error;
    // A dry run makes no journal, so every journal call below is guarded by !request.dry_run.
    if (!request.dry_run) {
        journal.path = request.journal;
        if ((journal.path.empty() && !dpx_journal_default_path(&journal.path, &error))
            || !dpx_journal_create(journal.path, &journal, &error)) {
            seq_diag(err, "%s\n", error.c_str());
            return 2;
        }
    }

    std::vector<std::string>      bad;
    std::vector<uint32_t>         edited; // files in the journal
    std::vector<dpx_edit_value_t> values = request.sets;
    // Two blocks of slots let workers fill one while the loop below consumes the other.
    std::vector<prepared_t>       slots[2] = {std::vector<prepared_t>(PREPARE_BLOCK),
                                              std::vector<prepared_t>(PREPARE_BLOCK)};
    // There is one preparer per worker index, each starting as a copy of request.sets, as
    // frame_values requires.
    std::vector<preparer_t>       preparers(size_t(jobs) + 1, preparer_t{request.sets, {}});
    std::string                   path, pattern;
    for (const seq_group_t &group : groups.groups) {
        placing_t placing;
        // The first and last numbers come from the group's first and last files in run order.
        placing.first = groups.names[groups.order[group.begin]].number;
        placing.last  = groups.names[groups.order[group.end - 1]].number;
        seq_group_pattern(&files, &groups, group, &pattern);
        fprintf(out, "%s\n", shown(pattern).c_str());
        if (!request.timecode_from.empty()) {
            uint32_t start = 0;
            dpx_field_timecode_parse(request.timecode_from.c_str(), &start);
            seq_files_path(&files, groups.order[group.begin], &path);
            placing.mode.rate = sequence_rate(request, path);
            // The drop flag comes from bit 0x40 of the parsed start code.
            placing.drop      = (start & 0x40) != 0;
            // When the rate is unknown or the start does not exist at that rate, the whole
            // sequence is refused and counted as validated, so progress still reaches the total.
            if (placing.mode.rate == 0 || !seq_timecode_to_frames(start, &placing.mode, &placing.start_frames)) {
                bad.push_back(shown(pattern) + ": "
                              + (placing.mode.rate == 0 ? "the frame rate is not known: give --rate"
                                                        : "the start time code does not exist at this rate"));
                progress.validated += group.end - group.begin;
                report(control, progress);
                continue;
            }
        }
        std::vector<change_group_t> changes;
        uint64_t                    unchanged = 0;
        // The fields of every frame (for the printed lines): the first frame's.
        frame_values(request, placing, placing.first, seq_files_name(&files, groups.order[group.begin]), &values);
        // A thread's share of a block: a frame it finds stopped is left for
        // the check below, which then sees the stop too.
        auto prepare = [&](size_t i, prepared_t *slot, preparer_t *own) {
            if (stopped(control))
                return;
            const uint32_t file = groups.order[i];
            seq_files_path(&files, file, &slot->path);
            frame_values(request, placing, groups.names[file].number, seq_files_name(&files, file), &own->values);
            // The manifest check runs before preparation; a checksum refusal means the frame is
            // never prepared.
            slot->refusal = request.manifest.empty() ? "" : verify(manifest, file, slot->path, &own->sum_buffer);
            if (slot->refusal.empty()
                && !dpx_edit_prepare(slot->path.c_str(), own->values.data(), own->values.size(), &slot->frame))
                slot->refusal = slot->frame.error;
        };
        // The batch is declared after prepare and preparers so that it is destroyed first and its
        // threads finish before the objects they use go away.
        dpx_batch_t batch; // after what its threads use, so that a return waits for them first
        auto        start_block = [&](size_t begin, std::vector<prepared_t> *block) {
            dpx_batch_start(&batch, std::min(PREPARE_BLOCK, group.end - begin), jobs,
                            [&prepare, &preparers, begin, block](size_t k, int worker) {
                                prepare(begin + k, &(*block)[k], &preparers[size_t(worker)]);
                            });
        };
        start_block(group.begin, &slots[0]);
        // Each pass finishes the current block, starts the next into the other slots, then
        // consumes the current one. Example: 10000 frames give blocks at 0, 4096 and 8192, with
        // now alternating 0, 1, 0.
        for (size_t begin = group.begin, now = 0; begin < group.end; begin += PREPARE_BLOCK, now = 1 - now) {
            dpx_batch_finish(&batch);
            if (begin + PREPARE_BLOCK < group.end)
                start_block(begin + PREPARE_BLOCK, &slots[1 - now]);
            for (size_t i = begin; i < std::min(begin + PREPARE_BLOCK, group.end); i++) {
                // The stop is checked per frame. Nothing has been applied yet, so discarding the
                // journal leaves every file untouched.
                if (stopped(control)) {
                    seq_diag(err, "stopped: nothing was written\n");
                    if (!request.dry_run)
                        dpx_journal_discard(&journal);
                    return 2;
                }
                const uint32_t          file  = groups.order[i];
                const prepared_t       &slot  = slots[now][i - begin];
                const dpx_edit_frame_t &frame = slot.frame;
                progress.validated++;
                report(control, progress);
                if (!slot.refusal.empty()) {
                    bad.push_back(shown(slot.path) + ": " + slot.refusal);
                    continue;
                }
                // No byte ranges means the frame already holds the values.
                if (frame.ranges.empty()) {
                    unchanged++;
                    continue;
                }
                for (const dpx_edit_change_t &change : frame.changes)
                    add_to_group(&changes, change, change.value >= request.sets.size(), groups.names[file].number);
                // A journal failure discards the journal and ends with status 2 before anything is
                // written.
                if (!request.dry_run && !dpx_journal_add(&journal, frame, &error)) {
                    seq_diag(err, "%s\n", error.c_str());
                    dpx_journal_discard(&journal);
                    return 2;
                }
                edited.push_back(file);
            }
        }
        print_groups(out, changes, values, request.sets.size());
        if (unchanged > 0)
            fprintf(out, "  unchanged: %llu frame%s already hold%s the values\n", (unsigned long long)unchanged,
                    unchanged == 1 ? "" : "s", unchanged == 1 ? "s" : "");
    }

    progress.changing = edited.size();
    report(control, progress);
    for (const std::string &reason : bad)
        seq_diag(err, "%s\n", reason.c_str());
    // Unless skip_bad is given, any refusal stops the whole edit before writing.
    if (!bad.empty() && !request.skip_bad) {
        seq_diag(err, "nothing was written\n");
        if (!request.dry_run)
            dpx_journal_discard(&journal);
        return 2;
    }
    // The status is 1 when something was unreadable or left alone but the rest goes ahead.
    int status = bad.empty() && !unreadable ? 0 : 1;
    if (!bad.empty())
        seq_diag(err, "%zu frame%s left alone\n", bad.size(), bad.size() == 1 ? "" : "s");
    if (request.dry_run) {
        fprintf(out, "dry run: %zu frame%s would be written\n", edited.size(), edited.size() == 1 ? "" : "s");
        return status;
    }
    // With nothing to write, the empty journal is discarded rather than applied.
    if (edited.empty()) {
        dpx_journal_discard(&journal);
        fprintf(out, "nothing to change\n");
        return status;
    }
    // The journal is sealed before it is applied; a failure here still leaves every frame
    // unwritten.
    if (!dpx_journal_seal(&journal, &error)) {
        seq_diag(err, "%s\n", error.c_str());
        dpx_journal_discard(&journal);
        seq_diag(err, "nothing was written\n");
        return 2;
    }
    fprintf(out, "journal: %s\n", shown(journal.path).c_str());
    // The flush makes the journal's path appear before the apply step's own output.
    fflush(out);
    apply_watch_t watch{control, &progress};
    const int     applied = apply_journal(journal.path, DPX_EDIT_FORWARD, out, err, &watch, jobs);
    // A failed apply returns before the manifest is touched.
    if (applied == 2)
        return 2;
    // The overall status is the worse of the apply result and the earlier one.
    status = applied > status ? applied : status;

    if (request.update_manifest && !request.manifest.empty()) {
        // Digests are indexed by manifest entry. Only entries of edited files that could be read
        // again get one.
        std::vector<std::vector<uint8_t>> digests(manifest.entries.size());
        for (uint32_t file : edited) {
            seq_files_path(&files, file, &path);
            struct stat st;
            int         error_number = 0;
            const int   fd           = dpx_load_open_regular(path.c_str(), &st, &error_number);
            std::vector<uint8_t> digest(seq_algorithms[manifest.algorithm].bytes);
            // When the open fails, error_number holds the open's error; otherwise it holds the
            // checksum's error.
            if (fd < 0 || (error_number = seq_sum_fd(fd, manifest.algorithm, &sum_buffer, digest.data())) != 0) {
                seq_diag(err, "%s: cannot read for its new checksum: %s\n", shown(path).c_str(),
                        strerror(error_number));
                status = 1;
            } else {
                // Every entry chained to the file through next gets the same new digest.
                for (uint32_t e = manifest.first[file]; e != SEQ_NONE; e = manifest.entries[e].next)
                    digests[e] = digest;
            }
            if (fd >= 0)
                close(fd);
        }
        if (seq_manifest_update(&manifest, digests, seq_diag_printer(err)) != 0)
            return 2;
        fprintf(out, "manifest updated: %s\n", shown(request.manifest).c_str());
    }
    return status;
}

namespace {

// Applies the journal and reports (seq_edit_journal), counting the frames
// written into watch when it is not null.
int apply_journal(const std::string &journal, dpx_edit_way_t way, FILE *out, FILE *err, apply_watch_t *watch,
                  int jobs)
{
    dpx_edit_outcome_t outcome;
    std::string        error;
    // The progress callback is passed only when watch is given.
    const bool         applied = dpx_edit_apply(journal, way, &outcome, &error, watch ? apply_done : nullptr, watch, jobs);
    for (const std::string &left : outcome.left)
        seq_diag(err, "left alone: %s\n", shown(left).c_str());
    if (!applied) {
        seq_diag(err, "%s\n", error.c_str());
        return 2;
    }
    // A journal whose edit never started reports nothing done and returns 0.
    if (!outcome.started) {
        fprintf(out, "the edit of this journal stopped before it wrote any frame: nothing to %s\n",
                way == DPX_EDIT_FORWARD ? "resume" : "undo");
        return 0;
    }
    fprintf(out, "%s %llu frame%s, %llu already %s, %zu left alone; image data: not written (writes lie inside the headers)\n",
            way == DPX_EDIT_FORWARD ? "wrote" : "restored", (unsigned long long)outcome.written,
            outcome.written == 1 ? "" : "s", (unsigned long long)outcome.already,
            way == DPX_EDIT_FORWARD ? "done" : "restored", outcome.left.size());
    // The result is 1 when some frame was left alone.
    return outcome.left.empty() ? 0 : 1;
}

} // namespace

int seq_edit_journal(const std::string &journal, dpx_edit_way_t way, FILE *out, FILE *err, int jobs)
{
    // jobs below 1 are raised to 1, as in seq_edit_run.
    return apply_journal(journal, way, out, err, nullptr, jobs < 1 ? 1 : jobs);
}
