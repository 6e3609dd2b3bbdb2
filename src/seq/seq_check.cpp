// seq_check.cpp - one check of frames from start to end.
#include "seq_check.h"

#include <algorithm>
#include <cstdio>

#include "dpx_path.h"
#include "seq_diag.h"
#include "seq_find.h"
#include "seq_group.h"

namespace {

struct check_state_t {
    const seq_check_t  *check;
    seq_check_result_t *result;
    seq_check_step_t    step = SEQ_CHECK_FIND;
};

void check_note(check_state_t *c, const std::string &path, const std::string &reason, unsigned line = 0)
{
    c->result->notes.push_back({c->step, path, line, reason});
    if (c->check->note != nullptr)
        c->check->note(c->result->notes.back(), c->check->context);
}

// What the engine's pieces could not use: a note of the step under way.
void check_said(const seq_diag_t &diag, void *context)
{
    check_note(static_cast<check_state_t *>(context), diag.path, diag.reason, diag.line);
}

void check_step(check_state_t *c, seq_check_step_t step, const seq_run_t *run)
{
    c->step = step;
    if (c->check->step != nullptr)
        c->check->step(step, run, c->check->context);
}

std::string check_printable(const std::string &path)
{
    char printable[4096];
    return dpx_path_printable(path.c_str(), printable, sizeof(printable));
}

// Notes every file of the run that could not be opened or read.
void check_unreadable_files(check_state_t *c, const seq_run_t *run)
{
    std::string path;
    char        reason[512];
    for (uint32_t file : run->groups.order) {
        const seq_frame_t *f = &run->frames[file];
        if (!seq_frame_not_read(f))
            continue;
        seq_files_path(&run->files, file, &path);
        check_note(c, check_printable(path), seq_frame_reason_text(f, reason, sizeof(reason)));
    }
}

// Appends to order the files of list not yet in it (queued: by file, in it).
void order_append(std::vector<uint32_t> *order, std::vector<bool> *queued, const std::vector<uint32_t> &list)
{
    for (uint32_t file : list)
        if (!(*queued)[file]) {
            (*queued)[file] = true;
            order->push_back(file);
        }
}

// With all_files, the other files under the searched folders that the
// manifest cannot list, as not a regular file or not read: noted and kept
// as not checked, a problem each.
void check_other_files_left_out(check_state_t *c, seq_run_t *run, const std::vector<uint32_t> &taken)
{
    std::string path;
    char        reason[512];
    auto        left_out = [&](const char *why) {
        check_note(c, check_printable(path), why);
        run->files.not_checked.push_back({path, why});
    };
    for (size_t i = 0; i < run->files.others.size(); i++) {
        if (run->files.others[i].size != SEQ_OTHER_NO_SIZE)
            continue;
        seq_files_other_path(&run->files, i, &path);
        left_out("not a regular file");
    }
    for (uint32_t file : taken) {
        if (!seq_frame_not_read(&run->frames[file]))
            continue;
        seq_files_path(&run->files, file, &path);
        left_out(seq_frame_reason_text(&run->frames[file], reason, sizeof(reason)));
    }
}

// Reads the manifest to verify and finds what its entries name: the frames,
// and the other files it lists, which are read with them. Then the
// algorithms: the check's, and the manifest's when it is another (both are
// computed in the one read); SEQ_SUM_NONE without either. False for a
// manifest that cannot be used.
bool check_fixity(check_state_t *c, seq_run_t *run, const seq_diag_sink_t &sink, std::vector<uint32_t> *all_files)
{
    const seq_check_t &check = *c->check;
    seq_algorithm_t    algorithm = seq_algorithm_by_name(check.checksum.data(), check.checksum.size());
    run->allow_repeats = check.allow_repeats;
    seq_manifest_t *manifest = &run->manifest;
    if (!check.manifest.empty()) {
        if (seq_manifest_read(check.manifest, algorithm, manifest, sink) != 0)
            return false;
        if (check.manifest_windows_paths)
            for (seq_entry_t &entry : manifest->entries)
                std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
        seq_manifest_match(manifest, &run->files, &run->groups);
        run->others = seq_manifest_add_others(manifest, &run->files, &run->groups, sink);
        // Paths written on Windows: said once, when such a path is not found.
        for (const seq_entry_t &entry : manifest->entries) {
            if (!check.manifest_windows_paths && entry.file == SEQ_NONE &&
                entry.path.find('\\') != std::string::npos) {
                check_note(c, check_printable(check.manifest),
                           "paths use '\\' as a separator; read them as '/' with --manifest-windows-paths");
                break;
            }
        }
        if (algorithm == SEQ_SUM_NONE)
            algorithm = manifest->algorithm;
    }
    // After the manifest's own files, so that a file it names is one file.
    if (check.all_files)
        *all_files = seq_find_take_others(&run->files);
    seq_sums_init(&run->sums, algorithm, algorithm == SEQ_SUM_NONE ? 0 : run->files.files.size());
    if (!check.manifest.empty())
        seq_sums_add_second(&run->sums, manifest->algorithm);
    return true;
}

seq_check_end_t check_steps(check_state_t *c, seq_scan_control_t *control, seq_run_t *run, const seq_diag_sink_t &sink)
{
    const seq_check_t  &check = *c->check;
    seq_check_result_t *result = c->result;
    run->strict = check.strict;
    run->stop = &control->stop;

    check_step(c, SEQ_CHECK_FIND, run);
    for (const std::string &path : check.paths)
        result->input_errors |= seq_find_path_stoppable(&run->files, path, sink, &control->stop) != 0;
    if (!check.files_from.empty()) {
        int listed = seq_find_list(&run->files, check.files_from, sink);
        if (listed == 2)
            return SEQ_CHECK_REFUSED;
        result->input_errors |= listed != 0;
    }
    if (control->stop.load())
        return SEQ_CHECK_STOPPED;
    check_step(c, SEQ_CHECK_FOUND, run);
    if (run->files.files.empty()) {
        check_note(c, std::string(), "no DPX file to check");
        result->input_errors = true;
    }

    // The destination of the manifest is checked, and made, before anything
    // is read: never one of the files read, never after hours of reading.
    check_step(c, SEQ_CHECK_MANIFEST_OUT, run);
    if (!check.write_manifest.empty()) {
        std::vector<std::string> inputs = check.paths;
        inputs.push_back(check.manifest);
        if (!check.profile_name.empty() && dpx_profile_builtin_text(check.profile_name.c_str()) == nullptr)
            inputs.push_back(check.profile_name);
        if (check.files_from != "-")
            inputs.push_back(check.files_from);
        if (seq_manifest_create(check.write_manifest, &run->files, inputs, check.manifest_out, sink) != 0)
            return SEQ_CHECK_REFUSED;
    }
    check_step(c, SEQ_CHECK_PROFILE, run);
    const dpx_profile_t *profile = check.profile;
    if (profile == nullptr && !check.profile_name.empty()) {
        std::string error;
        if (!dpx_profile_load(check.profile_name.c_str(), &result->profile, &error)) {
            check_note(c, std::string(), error);
            return SEQ_CHECK_REFUSED;
        }
        // Strict is a profile whose checker rules are errors.
        if (check.strict)
            result->profile.checker_severity = DPX_SEVERITY_ERROR;
        profile = &result->profile;
    }

    check_step(c, SEQ_CHECK_MANIFEST, run);
    seq_group_run(&run->files, &run->groups);
    seq_facts_init(&run->facts);
    std::vector<uint32_t> all_files; // the other files under the searched folders
    if (!check_fixity(c, run, sink, &all_files))
        return SEQ_CHECK_REFUSED;
    run->facts.profile = profile;
    if (check.keep_headers)
        seq_sums_keep_headers(&run->sums, run->files.files.size());
    // The other files of the manifest, and those of all_files, are read
    // with the frames; the manifest written lists the frames, then those.
    std::vector<bool>     queued(run->files.files.size(), false), listed;
    std::vector<uint32_t> written;
    std::vector<uint32_t> &order = result->order;
    order_append(&order, &queued, run->groups.order);
    listed = queued;
    written = order;
    order_append(&order, &queued, run->others);
    order_append(&order, &queued, all_files);
    order_append(&written, &listed, all_files);
    if (check.watched != nullptr)
        seq_watch_mark_changing(check.watched, &run->files, &run->frames, &order);

    check_step(c, SEQ_CHECK_STORE, run);
    seq_store_t *store = check.store;
    if (store != nullptr) {
        seq_store_rules(store, profile, check.store_version.c_str());
        if (!seq_store_load(store, &run->files, sink)) {
            if (!check.store_optional)
                return SEQ_CHECK_REFUSED;
            store = nullptr;
        }
    }

    control->total.store(order.size());
    check_step(c, SEQ_CHECK_READ, run);
    bool sums = run->sums.algorithm != SEQ_SUM_NONE || !run->sums.heads.empty();
    result->readers = seq_scan_run_controlled(&run->files, order, check.jobs, control, &run->facts, &run->frames,
                                              sums ? &run->sums : nullptr, store);
    if (control->stop.load())
        return SEQ_CHECK_STOPPED;
    if (store != nullptr)
        seq_store_apply(store, &run->files, order, &run->facts, &run->frames, &run->sums);
    if (store != nullptr && check.watched != nullptr)
        seq_store_watched(store, &run->files, order, check.watched->changes, check.watched->seen);
    if (result->readers < check.jobs) {
        char text[160];
        snprintf(text, sizeof(text), "only %d of %d reading threads could be started; the scan used %s",
                 result->readers, check.jobs, result->readers == 1 ? "one" : "those");
        check_note(c, std::string(), text);
    }
    check_unreadable_files(c, run);
    if (check.all_files)
        check_other_files_left_out(c, run, all_files);

    check_step(c, SEQ_CHECK_WRITE_MANIFEST, run);
    if (!check.write_manifest.empty() &&
        seq_manifest_write(check.manifest_out, &run->files, written, &run->sums, sink) != 0)
        result->write_failed = true;

    if (check.analyse) {
        check_step(c, SEQ_CHECK_ANALYSE, run);
        result->results.assign(run->groups.groups.size(), seq_result_t());
        for (size_t i = 0; i < result->results.size(); i++) {
            seq_analyse(run, run->groups.groups[i], &result->results[i]);
            if (control->stop.load())
                return SEQ_CHECK_STOPPED;
            if (check.fixity_only)
                seq_result_fixity_only(run, &result->results[i]);
            if (store != nullptr)
                seq_store_since(store, run, &result->results[i]);
        }
    }
    check_step(c, SEQ_CHECK_RECORD, run);
    if (store != nullptr &&
        !seq_store_record(store, run, order, check.store_arguments, check.store_paths, sink))
        result->write_failed = true;
    if (check.analyse)
        result->problems = seq_analyse_run_problems(run, result->results);
    return SEQ_CHECK_ENDED;
}

} // namespace

std::string seq_check_note_text(const seq_check_note_t &note)
{
    return seq_diag_text(seq_diag_t{note.path, note.line, note.reason});
}

seq_check_end_t seq_check_run(const seq_check_t &check, seq_scan_control_t *control, seq_run_t *run,
                              seq_check_result_t *result)
{
    check_state_t   c{&check, result, SEQ_CHECK_FIND};
    seq_diag_sink_t sink;
    sink.said = check_said;
    sink.context = &c;
    result->end = check_steps(&c, control, run, sink);
    return result->end;
}
