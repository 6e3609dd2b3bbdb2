// seq_text.cpp - the text report.
#include "seq_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "dpx_convention.h"
#include "dpx_path.h"
#include "dpx_print.h"
#include "seq_against.h"
#include "seq_profile.h"
#include "seq_store.h"
#include "seq_timecode.h"

namespace {

// Long lists are cut in the text; the JSON report has them whole.
const size_t LIST_LINES_MAX = 20;  // lines of unreadable frames, jumps, ...
const size_t RANGES_MAX     = 10;  // frame ranges on one line

struct short_name_t {
    uint8_t     code;
    const char *text;
};

// Short names of the common descriptors; the others show the full text.
const short_name_t descriptor_names[] = {
    {1, "R"}, {2, "G"}, {3, "B"}, {4, "A"}, {6, "Y"}, {7, "CbCr"}, {8, "Z"},
    {50, "RGB"}, {51, "RGBA"}, {52, "ABGR"},
    {100, "CbYCrY 4:2:2"}, {101, "CbYACrYA 4:2:2:4"}, {102, "CbYCr 4:4:4"}, {103, "CbYCrA 4:4:4:4"},
};

const char *const packing_names[] = {"packed", "filled A", "filled B"};

void put_descriptor(uint8_t code, std::string *line)
{
    for (const short_name_t &row : descriptor_names) {
        if (row.code == code) {
            *line += row.text;
            return;
        }
    }
    char text[72];
    dpx_print_get_descriptor_text(code, text);
    if (text[0] == '\0')
        snprintf(text, sizeof(text), "descriptor %u", unsigned(code));
    *line += text;
}

void put_ranges(FILE *out, const seq_ranges_t &ranges)
{
    for (size_t i = 0; i < ranges.size() && i < RANGES_MAX; i++) {
        const seq_range_t &r = ranges[i];
        if (r.first == r.last)
            fprintf(out, "%s%llu", i ? ", " : "", (unsigned long long)r.first);
        else
            fprintf(out, "%s%llu-%llu", i ? ", " : "", (unsigned long long)r.first, (unsigned long long)r.last);
    }
    if (ranges.size() > RANGES_MAX)
        fprintf(out, ", ... (%zu ranges)", ranges.size());
}

uint64_t range_frames(const seq_ranges_t &ranges)
{
    uint64_t count = 0;
    for (const seq_range_t &r : ranges)
        count += r.last - r.first + 1;
    return count;
}

// The path of a file as printed: control bytes shown as '?'.
const char *printable_path(const seq_run_t *run, uint32_t file, char *buf, size_t size)
{
    std::string path;
    seq_files_path(&run->files, file, &path);
    return dpx_path_printable(path.c_str(), buf, size);
}

// Tells how many lines of a list were left out.
bool list_cut(FILE *out, size_t index, size_t count, const char *what)
{
    if (index < LIST_LINES_MAX)
        return false;
    if (index == LIST_LINES_MAX)
        fprintf(out, "  ... %zu more %s (all of them are in the JSON report)\n", count - index, what);
    return true;
}

// The findings of the checksums, each with its frame and path.
// What changed since the last check that the store (--db) holds.
void put_since(FILE *out, const seq_run_t *run, const seq_since_t *since)
{
    if (since->last == 0)
        return;
    char when[64];
    fprintf(out, "  since the last check on %s:", seq_store_time_text(since->last, false, when, sizeof(when)));
    bool any = false;
    for (int kind = SEQ_SINCE_ADDED; kind <= SEQ_SINCE_KINDS; kind++) {
        const seq_ranges_t &frames = since->frames[kind - 1];
        if (frames.empty())
            continue;
        uint64_t count = range_frames(frames);
        fprintf(out, "\n    %s: %llu frame%s: ", seq_since_texts[kind - 1], (unsigned long long)count,
                count == 1 ? "" : "s");
        put_ranges(out, frames);
        if (kind != SEQ_SINCE_CONTENT && !run->strict)
            fputs(" (not counted without --strict)", out);
        any = true;
    }
    fputs(any ? "\n" : " nothing changed\n", out);
}

void put_fixity(FILE *out, const seq_run_t *run, const seq_result_t *r)
{
    const seq_fixity_t *x = &r->fixity;
    if (!x->checked)
        return;
    const seq_sums_t *sums = &run->sums;
    size_t            bytes = seq_algorithms[run->manifest.algorithm].bytes; // of the mismatches
    char              path[4096], a[65], b[65];
    std::string       shown;
    fprintf(out, "  checksum: %llu frame%s, %s\n", (unsigned long long)x->summed, x->summed == 1 ? "" : "s",
            seq_algorithms[sums->algorithm].name);
    for (size_t i = 0; i < x->mismatched.size(); i++) {
        if (list_cut(out, i, x->mismatched.size(), "mismatches"))
            break;
        const seq_mismatch_t &m = x->mismatched[i];
        fprintf(out, "  mismatch: %llu: %s: expected %s, found %s\n", (unsigned long long)m.frame,
                printable_path(run, m.file, path, sizeof(path)),
                seq_sum_hex(run->manifest.entries[m.entry].digest, bytes, a),
                seq_sum_hex(seq_sums_digest_in(sums, m.file, run->manifest.algorithm), bytes, b));
    }
    for (size_t i = 0; i < x->missing.size(); i++) {
        if (list_cut(out, i, x->missing.size(), "files missing from disk"))
            break;
        const seq_entry_t *e = &run->manifest.entries[x->missing[i]];
        seq_manifest_shown(&run->manifest, e, &shown);
        fprintf(out, "  missing from disk: %llu: %s: %s\n", (unsigned long long)e->number,
                dpx_path_printable(shown.c_str(), path, sizeof(path)), seq_manifest_absent_text(e));
    }
    for (size_t i = 0; i < x->unlisted.size(); i++) {
        if (list_cut(out, i, x->unlisted.size(), "frames not in the manifest"))
            break;
        uint32_t file = x->unlisted[i];
        fprintf(out, "  not in manifest: %llu: %s\n", (unsigned long long)run->groups.names[file].number,
                printable_path(run, file, path, sizeof(path)));
    }
    for (size_t i = 0; i < x->repeated.size(); i++) {
        if (list_cut(out, i, x->repeated.size(), "repeats"))
            break;
        fprintf(out, "  repeated: frames %llu-%llu%s\n", (unsigned long long)x->repeated[i].first,
                (unsigned long long)x->repeated[i].last, run->allow_repeats ? " (not counted with --allow-repeats)" : "");
    }
}

// The files of the manifest that belong to no sequence checked: those
// missing from disk, and the other files it names, read and compared.
void put_orphans(FILE *out, const seq_run_t *run)
{
    uint64_t orphans = seq_fixity_orphans(run);
    if (orphans == 0 && run->others.empty())
        return;
    const seq_manifest_t *m = &run->manifest;
    char                  path[4096], a[65], b[65];
    std::string           shown;
    size_t                from, to;
    seq_manifest_missing_of(m, SEQ_NO_GROUP, &from, &to);
    fprintf(out, "%s\n", dpx_path_printable(m->path.c_str(), path, sizeof(path)));
    for (size_t i = from; i < to; i++) {
        if (list_cut(out, i - from, to - from, "files missing from disk"))
            break;
        const seq_entry_t *e = &m->entries[m->missing[i]];
        seq_manifest_shown(m, e, &shown);
        fprintf(out, "  missing from disk: %s: %s\n", dpx_path_printable(shown.c_str(), path, sizeof(path)),
                seq_manifest_absent_text(e));
    }
    if (!run->others.empty()) {
        seq_fixity_others_t others;
        seq_fixity_others(run, &others);
        size_t bytes = seq_algorithms[m->algorithm].bytes;
        fprintf(out, "other files in the manifest: %llu verified, %llu mismatched\n",
                (unsigned long long)others.verified, (unsigned long long)others.mismatched.size());
        for (size_t i = 0; i < others.mismatched.size(); i++) {
            if (list_cut(out, i, others.mismatched.size(), "mismatches"))
                break;
            uint32_t file = others.mismatched[i];
            fprintf(out, "  mismatch: %s: expected %s, found %s\n", printable_path(run, file, path, sizeof(path)),
                    seq_sum_hex(m->entries[m->first[file]].digest, bytes, a),
                    seq_sum_hex(seq_sums_digest_in(&run->sums, file, m->algorithm), bytes, b));
        }
        char reason[512];
        for (uint32_t file : others.unreadable)
            fprintf(out, "  unreadable: %s: %s\n", printable_path(run, file, path, sizeof(path)),
                    seq_frame_reason_text(&run->frames[file], reason, sizeof(reason)));
    }
    if (orphans == 0)
        fputs("Verdict: OK\n\n", out);
    else
        fprintf(out, "Verdict: %llu problem%s\n\n", (unsigned long long)orphans, orphans == 1 ? "" : "s");
}

// The words for a field that steps frame by frame.
const char *step_name(const char *field)
{
    return strcmp(field, "timecode") == 0 ? "time code" : "frame position";
}

// The names of a directory's other files, others[from] to others[to - 1]:
// the first ten, then how many more.
void put_other_names(FILE *out, const seq_files_t *files, size_t from, size_t to)
{
    char name[4096];
    fprintf(out, "  other files: %zu (", to - from);
    for (size_t i = from; i < to && i < from + RANGES_MAX; i++)
        fprintf(out, "%s%s", i > from ? ", " : "",
                dpx_path_printable(seq_files_other_name(files, i), name, sizeof(name)));
    if (to - from > RANGES_MAX)
        fprintf(out, ", and %zu more", to - from - RANGES_MAX);
    fputc(')', out);
}

// A block for each searched directory with something to say beyond its
// sequences: its other files and the versions it holds side by side.
void put_folders(FILE *out, const seq_run_t *run)
{
    const seq_files_t *files = &run->files;
    // The other files come directory by directory; the directories in path
    // order, as the sequences.
    std::vector<uint32_t> dirs;
    std::vector<size_t>   others_from(files->dirs.size(), SIZE_MAX), others_to(files->dirs.size(), 0);
    for (size_t i = 0; i < files->others.size(); i++) {
        uint32_t dir = files->others[i].dir;
        if (others_from[dir] == SIZE_MAX) {
            others_from[dir] = i;
            dirs.push_back(dir);
        }
        others_to[dir] = i + 1;
    }
    for (const seq_versions_t &v : run->groups.versions)
        if (others_from[v.dir] == SIZE_MAX && std::find(dirs.begin(), dirs.end(), v.dir) == dirs.end())
            dirs.push_back(v.dir);
    std::sort(dirs.begin(), dirs.end(), [&](uint32_t a, uint32_t b) { return files->dirs[a] < files->dirs[b]; });
    const char *uncounted = run->strict ? "\n" : " (not counted without --strict)\n";
    char        path[4096];
    for (uint32_t dir : dirs) {
        fprintf(out, "%s\n", files->dirs[dir].empty() ? "." : dpx_path_printable(files->dirs[dir].c_str(), path, sizeof(path)));
        if (others_from[dir] != SIZE_MAX) {
            put_other_names(out, files, others_from[dir], others_to[dir]);
            fputs(uncounted, out);
        }
        for (const seq_versions_t &v : run->groups.versions) {
            if (v.dir != dir)
                continue;
            fprintf(out, "  note: this folder holds %zu sequences that differ only in ", v.groups.size());
            for (size_t i = 0; i < v.parts.size(); i++)
                fprintf(out, "%s'%s'", i ? "/" : "", dpx_path_printable(v.parts[i].c_str(), path, sizeof(path)));
            fputs(uncounted, out);
        }
        fputc('\n', out);
    }
}

// The block of --against for the sequence r: what differs from its match
// in the earlier delivery. Nothing of it is a problem.
void put_against(FILE *out, const seq_run_t *run, const seq_result_t *r)
{
    const seq_against_t *a = run->against;
    char                 other[4096], path[4096];
    dpx_path_printable(a->other.path.c_str(), other, sizeof(other));
    for (const seq_against_result_t &x : a->results) {
        if (x.group.begin != r->group.begin)
            continue;
        fprintf(out, "  against %s:%s\n", other, x.other == SEQ_NONE ? " no matching sequence" : "");
        if (x.renamed)
            fprintf(out, "    matched by frame number with: %s\n",
                    dpx_path_printable(a->other.sequences[x.other].pattern.c_str(), path, sizeof(path)));
        auto line = [&](const char *label, const char *more, const seq_ranges_t &ranges) {
            if (ranges.empty())
                return;
            fprintf(out, "    %s%s: ", label, more);
            put_ranges(out, ranges);
            fputc('\n', out);
        };
        line("picture changed", "", x.picture_changed);
        for (const seq_header_change_t &c : x.header_changed) {
            fputs("    header changed: ", out);
            put_ranges(out, c.frames);
            for (size_t i = 0; i < c.fields.size(); i++)
                fprintf(out, "%s%s", i ? ", " : " (", c.fields[i].c_str());
            fputs(")\n", out);
        }
        line("only here", "", x.only_here);
        line("only in ", other, x.only_other);
        line("not compared", "", x.not_compared);
        fprintf(out, "    unchanged: %llu frame%s\n", (unsigned long long)x.unchanged, x.unchanged == 1 ? "" : "s");
    }
}

} // namespace

void seq_text_since(FILE *out, const seq_run_t *run, const seq_since_t *since)
{
    put_since(out, run, since);
}

char *seq_text_format(const seq_format_t *format, char *buf, size_t size)
{
    std::string line = std::to_string(format->width) + " x " + std::to_string(format->height) + ", ";
    int elements = format->number_of_elements < 8 ? format->number_of_elements : 8;
    for (int i = 0; i < elements; i++) {
        const seq_element_format_t *e = &format->element[i];
        if (i > 0)
            line += " + ";
        put_descriptor(e->descriptor, &line);
        line += " " + std::to_string(e->bit_depth) + "-bit ";
        line += e->packing < 3 ? packing_names[e->packing] : "packing " + std::to_string(e->packing);
        if (e->encoding == 1)
            line += " RLE";
        else if (e->encoding != 0)
            line += " encoding " + std::to_string(e->encoding);
    }
    if (elements == 0)
        line += "no image element";
    line += format->byte_order == 1 ? ", big-endian" : ", little-endian";
    char convention[128];
    if (dpx_convention_text({format->convention, format->convention_writer}, true, convention, sizeof(convention))[0])
        line += std::string(", ") + convention;
    snprintf(buf, size, "%s", line.c_str());
    return buf;
}

char *seq_text_rule_label(const seq_rule_t *rule, char *buf, size_t size)
{
    // Only the ADX rules name no element; those of the unused slots do.
    if (strncmp(rule->name.c_str(), "[ADX]", 5) == 0 && rule->element > 0)
        snprintf(buf, size, "%s (element %d)", rule->name.c_str(), rule->element);
    else
        snprintf(buf, size, "%s", rule->name.c_str());
    return buf;
}

char *seq_text_field_value(const char *field, int64_t value, char *buf, size_t size)
{
    if (strcmp(field, "byte_order") == 0) {
        snprintf(buf, size, "%s", value == 1 ? "big-endian" : "little-endian");
    } else if (strcmp(field, "convention") == 0) {
        const dpx_convention_t *convention = dpx_convention_of({uint8_t(value), 0});
        snprintf(buf, size, "%s", convention ? convention->short_name : "none");
    } else {
        snprintf(buf, size, "%lld", (long long)value);
    }
    return buf;
}

const std::string &seq_text_change(const seq_change_t *change, std::string *text)
{
    char value[64], expected[64];
    text->clear();
    for (const seq_difference_t &d : change->fields) {
        if (!text->empty())
            *text += ", ";
        if (d.element > 0)
            *text += "element " + std::to_string(d.element) + " ";
        *text += std::string(d.field) + " " + seq_text_field_value(d.field, d.value, value, sizeof(value)) + " (not " +
                 seq_text_field_value(d.field, d.expected, expected, sizeof(expected)) + ")";
    }
    return *text;
}

char *seq_text_step_value(const char *field, uint32_t value, const seq_timecode_mode_t *mode, char *buf,
                          size_t size)
{
    if (strcmp(field, "timecode") == 0 && size >= SEQ_TIMECODE_TEXT_SIZE)
        return seq_timecode_text(value, mode, buf);
    snprintf(buf, size, "%u", unsigned(value));
    return buf;
}

void seq_text_sequence(FILE *out, const seq_run_t *run, const seq_result_t *r)
{
    char        path[4096], text[SEQ_TEXT_FORMAT_SIZE], a[32], b[32];
    std::string pattern, line;
    seq_group_pattern(&run->files, &run->groups, r->group, &pattern);
    fprintf(out, "%s\n", dpx_path_printable(pattern.c_str(), path, sizeof(path)));
    fprintf(out, "  frames %llu to %llu, %llu file%s\n", (unsigned long long)r->first,
            (unsigned long long)r->last, (unsigned long long)r->count, r->count == 1 ? "" : "s");
    if (r->format != SEQ_NONE)
        fprintf(out, "  format: %s\n", seq_text_format(&run->facts.formats[r->format], text, sizeof(text)));
    else
        fprintf(out, "  format: unknown, no frame is readable\n");

    if (!r->missing.empty()) {
        uint64_t count = range_frames(r->missing);
        fprintf(out, "  missing: %llu frame%s: ", (unsigned long long)count, count == 1 ? "" : "s");
        put_ranges(out, r->missing);
        fputc('\n', out);
    }
    for (size_t i = 0; i < r->duplicates.size(); i++) {
        if (list_cut(out, i, r->duplicates.size(), "duplicates"))
            break;
        fprintf(out, "  duplicate: %llu:", (unsigned long long)r->duplicates[i].frame);
        for (uint32_t file : r->duplicates[i].files)
            fprintf(out, " %s", dpx_path_printable(seq_files_name(&run->files, file), path, sizeof(path)));
        fputc('\n', out);
    }
    for (size_t i = 0; i < r->unreadable.size(); i++) {
        if (list_cut(out, i, r->unreadable.size(), "unreadable frames"))
            break;
        const seq_damaged_t &d = r->unreadable[i];
        fprintf(out, "  unreadable: %llu: %s: %s\n", (unsigned long long)d.frame,
                printable_path(run, d.file, path, sizeof(path)),
                seq_frame_reason_text(&run->frames[d.file], text, sizeof(text)));
    }
    for (size_t i = 0; i < r->truncated.size(); i++) {
        if (list_cut(out, i, r->truncated.size(), "truncated frames"))
            break;
        const seq_damaged_t &d = r->truncated[i];
        const seq_frame_t   *f = &run->frames[d.file];
        fprintf(out, "  truncated: %llu: %s: %llu bytes, the image needs %llu\n", (unsigned long long)d.frame,
                printable_path(run, d.file, path, sizeof(path)), (unsigned long long)f->size,
                (unsigned long long)f->needed);
    }
    for (size_t i = 0; i < r->still_changing.size(); i++) {
        if (list_cut(out, i, r->still_changing.size(), "frames still changing"))
            break;
        const seq_damaged_t &d = r->still_changing[i];
        fprintf(out, "  still changing: %llu: %s: %llu bytes when the watch ended\n", (unsigned long long)d.frame,
                printable_path(run, d.file, path, sizeof(path)), (unsigned long long)run->frames[d.file].size);
    }
    for (size_t i = 0; i < r->unchecked.size(); i++) {
        if (list_cut(out, i, r->unchecked.size(), "reasons"))
            break;
        const seq_unchecked_t &u = r->unchecked[i];
        fprintf(out, "  unchecked: %llu frame%s: ", (unsigned long long)u.count, u.count == 1 ? "" : "s");
        put_ranges(out, u.frames);
        fprintf(out, ": %s%s\n", u.reason.c_str(), run->strict ? "" : " (not counted without --strict)");
    }
    for (size_t i = 0; i < r->changes.size(); i++) {
        if (list_cut(out, i, r->changes.size(), "changes"))
            break;
        const seq_change_t &c = r->changes[i];
        fputs("  change: ", out);
        put_ranges(out, c.frames);
        fprintf(out, ": %s\n", seq_text_change(&c, &line).c_str());
    }
    for (const seq_invalid_t &v : r->timecode_invalid) {
        fprintf(out, "  invalid time code: %llu frame%s: ", (unsigned long long)v.count, v.count == 1 ? "" : "s");
        put_ranges(out, v.frames);
        fprintf(out, " (first: %s)\n", seq_text_step_value("timecode", v.first_value, &r->timecode, a, sizeof(a)));
    }
    for (size_t i = 0; i < r->jumps.size(); i++) {
        if (list_cut(out, i, r->jumps.size(), "jumps"))
            break;
        const seq_jump_t &j = r->jumps[i];
        fprintf(out, "  %s jump: %llu: expected %s, found %s\n",
                step_name(j.field), (unsigned long long)j.frame,
                seq_text_step_value(j.field, j.expected, &r->timecode, a, sizeof(a)),
                seq_text_step_value(j.field, j.found, &r->timecode, b, sizeof(b)));
    }
    for (size_t i = 0; i < r->outliers.size(); i++) {
        if (list_cut(out, i, r->outliers.size(), "outliers"))
            break;
        const seq_outlier_t &o = r->outliers[i];
        fprintf(out, "  %s off: %llu", step_name(o.field), (unsigned long long)o.first);
        if (o.last != o.first)
            fprintf(out, "-%llu", (unsigned long long)o.last);
        fprintf(out, ": found %s, expected %s\n", seq_text_step_value(o.field, o.found, &r->timecode, a, sizeof(a)),
                seq_text_step_value(o.field, o.expected, &r->timecode, b, sizeof(b)));
    }
    for (const seq_constant_t &c : r->constants) {
        fprintf(out, "  constant %s: %s on frames ", step_name(c.field),
                seq_text_step_value(c.field, c.value, &r->timecode, a, sizeof(a)));
        put_ranges(out, c.frames);
        fputs(run->strict ? "\n" : " (not counted without --strict)\n", out);
    }
    for (const seq_rule_count_t &rule : r->rules_failed) {
        fprintf(out, "  rule failed: %s: %llu frame%s: ", seq_text_rule_label(&run->facts.rules[rule.rule], text, sizeof(text)),
                (unsigned long long)rule.count, rule.count == 1 ? "" : "s");
        put_ranges(out, rule.frames);
        dpx_severity_t severity = seq_profile_rule_severity(run, &run->facts.rules[rule.rule]);
        if (run->facts.profile == nullptr)
            fputs(run->strict ? "\n" : " (not counted without --strict)\n", out);
        else if (severity == DPX_SEVERITY_ERROR)
            fputc('\n', out);
        else
            fprintf(out, " (%s, not counted)\n", dpx_severity_text(severity));
    }
    for (const seq_rule_count_t &failed : r->profile_failed) {
        const dpx_profile_rule_t &rule = run->facts.profile->rules[failed.rule];
        fprintf(out, "  profile: %s (%s): %s: %llu frame%s: ", rule.id.c_str(), dpx_severity_text(rule.severity),
                dpx_profile_failure_text(rule, seq_profile_found_text(&failed)).c_str(), (unsigned long long)failed.count,
                failed.count == 1 ? "" : "s");
        put_ranges(out, failed.frames);
        fputc('\n', out);
    }
    for (const seq_rule_count_t &undecided : r->profile_undecided) {
        const dpx_profile_rule_t &rule = run->facts.profile->rules[seq_profile_entry_rule(undecided.rule)];
        fprintf(out, "  profile: %s could not be judged on %llu frame%s: %s: ", rule.id.c_str(),
                (unsigned long long)undecided.count, undecided.count == 1 ? "" : "s",
                dpx_profile_reason_text(seq_profile_entry_reason(undecided.rule)));
        put_ranges(out, undecided.frames);
        if (rule.severity != DPX_SEVERITY_ERROR)
            fprintf(out, " (%s, not counted)\n", dpx_severity_text(rule.severity));
        else
            fputs(run->strict ? "\n" : " (not counted without --strict)\n", out);
    }
    put_since(out, run, &r->since);
    put_fixity(out, run, r);
    if (run->against != nullptr)
        put_against(out, run, r);
    if (r->problems == 0)
        fputs("Verdict: OK", out);
    else
        fprintf(out, "Verdict: %llu problem%s", (unsigned long long)r->problems, r->problems == 1 ? "" : "s");
    if (r->unchecked_frames > 0)
        fprintf(out, " (%llu frame%s not fully checked)", (unsigned long long)r->unchecked_frames,
                r->unchecked_frames == 1 ? "" : "s");
    fputs("\n\n", out);
}

void seq_text_summary(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results)
{
    char path[4096];
    put_folders(out, run);
    for (const seq_not_checked_t &n : run->files.not_checked)
        fprintf(out, "not checked: %s: %s\n", dpx_path_printable(n.path.c_str(), path, sizeof(path)), n.reason.c_str());
    if (!run->files.not_checked.empty())
        fputc('\n', out);

    uint64_t problems = 0, failing = 0, unchecked = 0;
    for (const seq_result_t &r : results) {
        problems += r.problems;
        failing += r.problems != 0;
        unchecked += r.unchecked_frames;
    }
    uint64_t orphans = seq_fixity_orphans(run);
    put_orphans(out, run);
    size_t frames = run->groups.order.size();
    fprintf(out, "Summary: %zu sequence%s, %zu frame%s checked, ", results.size(), results.size() == 1 ? "" : "s",
            frames, frames == 1 ? "" : "s");
    if (unchecked > 0)
        fprintf(out, "%llu not fully, ", (unsigned long long)unchecked);
    // Paths not checked and files of the manifest missing from disk are
    // problems of their own, outside any sequence.
    uint64_t not_checked = run->files.not_checked.size();
    uint64_t folders = seq_analyse_folder_problems(run);
    uint64_t total = problems + not_checked + orphans + folders;
    if (total == 0) {
        fputs("no problems\n", out);
        return;
    }
    if (total == problems) {
        fprintf(out, "%llu problem%s in %llu sequence%s\n", (unsigned long long)problems, problems == 1 ? "" : "s",
                (unsigned long long)failing, failing == 1 ? "" : "s");
        return;
    }
    fprintf(out, "%llu problem%s:", (unsigned long long)total, total == 1 ? "" : "s");
    const char *sep = " ";
    if (problems != 0) {
        fprintf(out, "%s%llu in %llu sequence%s", sep, (unsigned long long)problems, (unsigned long long)failing,
                failing == 1 ? "" : "s");
        sep = ", ";
    }
    if (not_checked != 0) {
        fprintf(out, "%s%llu path%s not checked", sep, (unsigned long long)not_checked, not_checked == 1 ? "" : "s");
        sep = ", ";
    }
    size_t from, to;
    seq_manifest_missing_of(&run->manifest, SEQ_NO_GROUP, &from, &to);
    uint64_t absent = run->manifest.path.empty() ? 0 : to - from;
    if (absent != 0) {
        fprintf(out, "%s%llu file%s of the manifest missing from disk", sep, (unsigned long long)absent,
                absent == 1 ? "" : "s");
        sep = ", ";
    }
    if (orphans > absent)
        fprintf(out, "%s%llu other file%s of the manifest not matching", sep, (unsigned long long)(orphans - absent),
                orphans - absent == 1 ? "" : "s");
    if (folders != 0)
        fprintf(out, "%s%llu in the folders", sep, (unsigned long long)folders);
    fputc('\n', out);
}

void seq_text_against_unmatched(FILE *out, const seq_run_t *run)
{
    const seq_against_t *a = run->against;
    char                 other[4096], pattern[4096];
    for (uint32_t j : a->unmatched) {
        const seq_against_sequence_t &s = a->other.sequences[j];
        fprintf(out, "against %s: only there: %s (%zu frame%s)\n",
                dpx_path_printable(a->other.path.c_str(), other, sizeof(other)),
                dpx_path_printable(s.pattern.c_str(), pattern, sizeof(pattern)), s.frames.size(),
                s.frames.size() == 1 ? "" : "s");
    }
    if (!a->unmatched.empty())
        fputc('\n', out);
}
