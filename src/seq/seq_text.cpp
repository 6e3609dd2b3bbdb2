// seq_text.cpp - the text report.
#include "seq_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "dpx_convention.h"
#include "dpx_path.h"
#include "dpx_print.h"
#include "seq_against.h"
#include "seq_analyse.h"
#include "seq_profile.h"
#include "seq_store.h"
#include "seq_timecode.h"

namespace {

// Long lists are cut in the text; the JSON report has them whole.
const size_t LIST_LINES_MAX = 20;  // lines of unreadable frames, jumps, ...
// Also caps the file names put_other_names lists for one directory, so at most ten ranges or ten
// names share one line.
const size_t RANGES_MAX     = 10;  // frame ranges on one line

// One row of descriptor_names; put_descriptor scans the rows in order and takes the first whose
// code matches.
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

// Indexed by the element's packing value; seq_text_format checks packing < 3 before indexing and
// prints "packing N" for any other value.
const char *const packing_names[] = {"packed", "filled A", "filled B"};

// Appends the short name when the code is in descriptor_names. Otherwise it appends the text from
// dpx_print_get_descriptor_text, or "descriptor N" when that text comes back empty. For example,
// code 51 appends "RGBA" and code 50 appends "RGB".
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
    // An empty text means the descriptor printer had no name for the code, so the number is shown
    // instead.
    if (text[0] == '\0')
        snprintf(text, sizeof(text), "descriptor %u", unsigned(code));
    *line += text;
}

// Appends text made as printf makes it to line.
void appendf(std::string *line, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 1024-byte stack buffer first. vsnprintf returns the full length the text needs,
// so when that is 1024 or more the same arguments are formatted again into a heap string of length
// + 1 bytes. A negative length, which is an encoding error, appends nothing.
void appendf(std::string *line, const char *format, ...)
{
    char    text[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length < 0)
        return;
    if (size_t(length) < sizeof(text)) {
        line->append(text, size_t(length));
        return;
    }
    std::string longer(size_t(length) + 1, '\0');
    // The first vsnprintf used up args, so va_start must run again before the second pass; reusing
    // the spent list is undefined.
    va_start(args, format);
    vsnprintf(&longer[0], longer.size(), format, args);
    va_end(args);
    // Appends exactly length bytes, so the terminating NUL that vsnprintf wrote into the extra
    // last byte is not copied into line.
    line->append(longer.c_str(), size_t(length));
}

// Returns the suffix "s" for every count except 1, so zero reads "0 frames".
const char *plural(uint64_t count)
{
    return count == 1 ? "" : "s";
}

// A single-frame range prints as "5" and a longer one as "5-9", separated by ", ". Only the first
// RANGES_MAX ranges are written, then the total: 12 ranges give ten, then ", ... (12 ranges)".
// Empty ranges append nothing.
void add_ranges(std::string *line, const seq_ranges_t &ranges)
{
    for (size_t i = 0; i < ranges.size() && i < RANGES_MAX; i++) {
        const seq_range_t &r = ranges[i];
        if (r.first == r.last)
            appendf(line, "%s%llu", i ? ", " : "", (unsigned long long)r.first);
        else
            appendf(line, "%s%llu-%llu", i ? ", " : "", (unsigned long long)r.first, (unsigned long long)r.last);
    }
    if (ranges.size() > RANGES_MAX)
        appendf(line, ", ... (%zu ranges)", ranges.size());
}

// The path of a file as printed: control bytes shown as '?'.
const char *printable_path(const seq_run_t *run, uint32_t file, char *buf, size_t size)
{
    // Builds the full path of file number file in a temporary string, then returns what
    // dpx_path_printable gives for the caller's buf and size.
    std::string path;
    seq_files_path(&run->files, file, &path);
    return dpx_path_printable(path.c_str(), buf, size);
}

// Tells how many lines of a list were left out.
bool list_cut(FILE *out, size_t index, size_t count, const char *what)
{
    // Returns false for the first LIST_LINES_MAX indexes, so the caller prints them. At index 20
    // it prints one "... N more" line, and from then on it returns true, which callers use to
    // leave their loop. With 25 entries, 20 are printed, then "... 5 more".
    if (index < LIST_LINES_MAX)
        return false;
    if (index == LIST_LINES_MAX)
        fprintf(out, "  ... %zu more %s (all of them are in the JSON report)\n", count - index, what);
    return true;
}

// What changed since the last check that the store (--db) holds: its
// first line, then one a kind of change, from the findings of r
// findings[from] to findings[to - 1].
void since_lines(const seq_result_t *r, size_t from, size_t to, std::vector<std::string> *lines)
{
    // A zero time means the store held no earlier check of this sequence, so the block gets no
    // lines at all.
    if (r->since.last == 0)
        return;
    char        when[64];
    std::string head = "  since the last check on ";
    head += seq_store_time_text(r->since.last, false, when, sizeof(when));
    head += ':';
    // Remembers where the head line sits, so " nothing changed" can be added to it when no change
    // line follows.
    size_t at = lines->size();
    lines->push_back(head);
    // i is advanced by the inner loop, not the for header. Each pass takes one run of consecutive
    // findings of the same kind and makes one line of it; a kind that appears again later gets a
    // second line.
    for (size_t i = from; i < to;) {
        const seq_finding_t &f = r->findings[i];
        seq_ranges_t         frames;
        for (; i < to && r->findings[i].kind == f.kind; i++)
            frames.push_back({r->findings[i].first, r->findings[i].last});
        // Counts the frames across the collected ranges: 9-10 and 15 give 3.
        uint64_t    count = seq_ranges_frames(frames);
        std::string line;
        appendf(&line, "    %s: %llu frame%s: ", seq_finding_words[f.kind].label, (unsigned long long)count,
                plural(count));
        add_ranges(&line, frames);
        // The counted flag is taken from the run's first finding, f, and stands for the whole
        // line.
        if (!f.counted)
            line += " (not counted without --strict)";
        lines->push_back(line);
    }
    // Only the head was pushed, so the span from..to was empty.
    if (lines->size() == at + 1)
        (*lines)[at] += " nothing changed";
}

// The line of one finding of r, as the text gives it.
std::string finding_line(const seq_run_t *run, const seq_result_t *r, const seq_finding_t &f)
{
    // a and b hold the two sides of a comparison, so both values can be passed to one appendf call
    // without overwriting each other.
    char        path[4096], text[SEQ_TEXT_FORMAT_SIZE], a[65], b[65];
    std::string line = std::string("  ") + seq_finding_words[f.kind].label;
    // Appends ": N frame(s): " and the ranges; used by the kinds whose one finding covers many
    // frames.
    auto        frames_of = [&](uint64_t count, const seq_ranges_t &ranges) {
        appendf(&line, ": %llu frame%s: ", (unsigned long long)count, plural(count));
        add_ranges(&line, ranges);
    };
    const seq_fixity_t *x = &r->fixity;
    switch (f.kind) {
    // Only the label is built here. findings_lines writes the missing frames itself from
    // r->missing and never calls finding_line for them.
    case SEQ_FINDING_MISSING:
        break; // the presenter gives them all on one line
    // f.row indexes the kind's own array in r (duplicates here). The line gives the frame number,
    // then the name of every file that carries it.
    case SEQ_FINDING_DUPLICATE:
        appendf(&line, ": %llu:", (unsigned long long)f.first);
        for (uint32_t file : r->duplicates[f.row].files)
            appendf(&line, " %s", dpx_path_printable(seq_files_name(&run->files, file), path, sizeof(path)));
        break;
    case SEQ_FINDING_UNREADABLE: {
        uint32_t file = r->unreadable[f.row].file;
        appendf(&line, ": %llu: %s: %s", (unsigned long long)f.first, printable_path(run, file, path, sizeof(path)),
                seq_frame_reason_text(&run->frames[file], text, sizeof(text)));
        break;
    }
    case SEQ_FINDING_TRUNCATED: {
        uint32_t           file = r->truncated[f.row].file;
        const seq_frame_t *frame = &run->frames[file];
        appendf(&line, ": %llu: %s: %llu bytes, the image needs %llu", (unsigned long long)f.first,
                printable_path(run, file, path, sizeof(path)), (unsigned long long)frame->size,
                (unsigned long long)frame->needed);
        break;
    }
    case SEQ_FINDING_STILL_CHANGING: {
        uint32_t file = r->still_changing[f.row].file;
        appendf(&line, ": %llu: %s: %llu bytes when the watch ended", (unsigned long long)f.first,
                printable_path(run, file, path, sizeof(path)), (unsigned long long)run->frames[file].size);
        break;
    }
    case SEQ_FINDING_UNCHECKED: {
        const seq_unchecked_t &u = r->unchecked[f.row];
        frames_of(u.count, u.frames);
        appendf(&line, ": %s%s", u.reason.c_str(), f.counted ? "" : " (not counted without --strict)");
        break;
    }
    case SEQ_FINDING_CHANGE: {
        std::string change;
        line += ": ";
        add_ranges(&line, r->changes[f.row].frames);
        // seq_text_change fills change and returns a reference to it. change lives until the end
        // of this case, so the reference stays valid for the +=.
        line += ": " + seq_text_change(&r->changes[f.row], &change);
        break;
    }
    case SEQ_FINDING_TIMECODE_INVALID:
        frames_of(r->timecode_invalid[f.row].count, r->timecode_invalid[f.row].frames);
        // Shows f.found, the first invalid value, as time code text in r's time code mode.
        appendf(&line, " (first: %s)", seq_text_step_value(SEQ_STEP_TIMECODE, f.found, &r->timecode, a, sizeof(a)));
        break;
    // The label is replaced by the field's word, so the line names which step (time code or frame
    // position) jumped. It gives expected before found, while the outlier case gives found first.
    case SEQ_FINDING_JUMP:
        line = std::string("  ") + seq_step_field_words[f.field] + " jump";
        appendf(&line, ": %llu: expected %s, found %s", (unsigned long long)f.first,
                seq_text_step_value(f.field, f.expected, &r->timecode, a, sizeof(a)),
                seq_text_step_value(f.field, f.found, &r->timecode, b, sizeof(b)));
        break;
    case SEQ_FINDING_OUTLIER:
        line = std::string("  ") + seq_step_field_words[f.field] + " off";
        appendf(&line, ": %llu", (unsigned long long)f.first);
        // An outlier over several frames shows its range, for example "off: 10-12".
        if (f.last != f.first)
            appendf(&line, "-%llu", (unsigned long long)f.last);
        appendf(&line, ": found %s, expected %s", seq_text_step_value(f.field, f.found, &r->timecode, a, sizeof(a)),
                seq_text_step_value(f.field, f.expected, &r->timecode, b, sizeof(b)));
        break;
    // Gives the field and its one value, then every frame range where that value stays constant.
    case SEQ_FINDING_CONSTANT:
        appendf(&line, " %s: %s on frames ", seq_step_field_words[f.field],
                seq_text_step_value(f.field, f.found, &r->timecode, a, sizeof(a)));
        add_ranges(&line, r->constants[f.row].frames);
        if (!f.counted)
            line += " (not counted without --strict)";
        break;
    case SEQ_FINDING_RULE: {
        const seq_rule_count_t &rule = r->rules_failed[f.row];
        appendf(&line, ": %s", seq_text_rule_label(&run->facts.rules[rule.rule], text, sizeof(text)));
        frames_of(rule.count, rule.frames);
        if (f.counted)
            break;
        // With no profile loaded, an uncounted rule is one that --strict would count. With a
        // profile, the line names the rule's severity instead.
        if (run->facts.profile == nullptr)
            line += " (not counted without --strict)";
        else
            appendf(&line, " (%s, not counted)", dpx_severity_text(f.severity));
        break;
    }
    case SEQ_FINDING_PROFILE_FAILED: {
        const seq_rule_count_t   &failed = r->profile_failed[f.row];
        // Reads the rule from run->facts.profile, so a profile must be loaded whenever a finding
        // of this kind exists.
        const dpx_profile_rule_t &rule = run->facts.profile->rules[failed.rule];
        appendf(&line, ": %s (%s): %s", rule.id.c_str(), dpx_severity_text(rule.severity),
                dpx_profile_failure_text(rule, seq_profile_found_text(&failed)).c_str());
        frames_of(failed.count, failed.frames);
        break;
    }
    case SEQ_FINDING_PROFILE_UNDECIDED: {
        const seq_rule_count_t   &undecided = r->profile_undecided[f.row];
        // The single value undecided.rule gives both the profile rule, through
        // seq_profile_entry_rule, and the reason, through seq_profile_entry_reason.
        const dpx_profile_rule_t &rule = run->facts.profile->rules[seq_profile_entry_rule(undecided.rule)];
        appendf(&line, ": %s could not be judged on %llu frame%s: %s: ", rule.id.c_str(),
                (unsigned long long)undecided.count, plural(undecided.count),
                dpx_profile_reason_text(seq_profile_entry_reason(undecided.rule)));
        add_ranges(&line, undecided.frames);
        if (f.counted)
            break;
        // An undecided rule below error severity shows that severity; an error-level one goes
        // uncounted only without --strict.
        if (f.severity != DPX_SEVERITY_ERROR)
            appendf(&line, " (%s, not counted)", dpx_severity_text(f.severity));
        else
            line += " (not counted without --strict)";
        break;
    }
    case SEQ_FINDING_CHECKSUM_MISMATCH: {
        const seq_mismatch_t &m = x->mismatched[f.row];
        // The digest length of the manifest's algorithm. Both digests below are shown as hex of
        // that many bytes: the expected one from manifest entry m.entry, the found one from the
        // sums of m.file in the same algorithm.
        size_t                bytes = seq_algorithms[run->manifest.algorithm].bytes;
        appendf(&line, ": %llu: %s: expected %s, found %s", (unsigned long long)f.first,
                printable_path(run, m.file, path, sizeof(path)),
                seq_sum_hex(run->manifest.entries[m.entry].digest, bytes, a),
                seq_sum_hex(seq_sums_digest_in(&run->sums, m.file, run->manifest.algorithm), bytes, b));
        break;
    }
    case SEQ_FINDING_CHECKSUM_MISSING: {
        // A manifest entry with no file on disk, shown as the manifest gives its path, with the
        // text saying why it is absent.
        const seq_entry_t *e = &run->manifest.entries[x->missing[f.row]];
        std::string        shown;
        seq_manifest_shown(&run->manifest, e, &shown);
        appendf(&line, ": %llu: %s: %s", (unsigned long long)f.first,
                dpx_path_printable(shown.c_str(), path, sizeof(path)), seq_manifest_absent_text(e));
        break;
    }
    case SEQ_FINDING_CHECKSUM_UNLISTED:
        appendf(&line, ": %llu: %s", (unsigned long long)f.first,
                printable_path(run, x->unlisted[f.row], path, sizeof(path)));
        break;
    // Frames repeat from f.first to f.last. Such findings go uncounted under --allow-repeats.
    case SEQ_FINDING_REPEAT:
        appendf(&line, ": frames %llu-%llu%s", (unsigned long long)f.first, (unsigned long long)f.last,
                f.counted ? "" : " (not counted with --allow-repeats)");
        break;
    default:
        break; // the changes since the last check: a block of their own (since_lines)
    }
    return line;
}

// The lines of the findings of r from from to to (not included), in their
// order: a long list of one kind is cut, the missing frames are one line.
void findings_lines(const seq_run_t *run, const seq_result_t *r, size_t from, size_t to,
                    std::vector<std::string> *lines)
{
    // Each pass finds the end of a run of one kind, so end - i is that kind's count. Kinds with a
    // "more" word are cut after LIST_LINES_MAX lines, while kinds whose more is null are never
    // cut. For example, 23 jumps give 20 lines, then "... 3 more".
    const seq_findings_t &findings = r->findings;
    for (size_t i = from; i < to;) {
        seq_finding_kind_t kind = findings[i].kind;
        size_t             end = i;
        while (end < to && findings[end].kind == kind)
            end++;
        if (kind == SEQ_FINDING_MISSING) {
            uint64_t    count = seq_ranges_frames(r->missing);
            std::string line;
            appendf(&line, "  missing: %llu frame%s: ", (unsigned long long)count, plural(count));
            add_ranges(&line, r->missing);
            lines->push_back(line);
            // Skips the whole run, since the one line already covers every missing frame.
            i = end;
            continue;
        }
        const char *more = seq_finding_words[kind].more;
        for (size_t k = i; k < end; k++) {
            if (more != nullptr && k - i == LIST_LINES_MAX) {
                std::string line;
                appendf(&line, "  ... %zu more %s (all of them are in the JSON report)", end - k, more);
                lines->push_back(line);
                break;
            }
            lines->push_back(finding_line(run, r, findings[k]));
        }
        i = end;
    }
}

// The block of --against for the sequence r: what differs from its match
// in the earlier delivery. Nothing of it is a problem.
void against_lines(const seq_run_t *run, const seq_result_t *r, std::vector<std::string> *lines)
{
    // run->against is dereferenced, so seq_text_block calls this only when it is set. A result
    // belongs to r when both start at the same group.begin.
    const seq_against_t *a = run->against;
    char                 other[4096], path[4096];
    dpx_path_printable(a->other.path.c_str(), other, sizeof(other));
    for (const seq_against_result_t &x : a->results) {
        if (x.group.begin != r->group.begin)
            continue;
        // When x.other is SEQ_NONE, the head says so. The range lines below still follow, though
        // the lambda skips every empty list.
        lines->push_back(std::string("  against ") + other + ":" + (x.other == SEQ_NONE ? " no matching sequence" : ""));
        if (x.renamed)
            lines->push_back(std::string("    matched by frame number with: ") +
                             dpx_path_printable(a->other.sequences[x.other].pattern.c_str(), path, sizeof(path)));
        auto line = [&](const char *label, const char *more, const seq_ranges_t &ranges) {
            if (ranges.empty())
                return;
            std::string text = std::string("    ") + label + more + ": ";
            add_ranges(&text, ranges);
            lines->push_back(text);
        };
        line("picture changed", "", x.picture_changed);
        for (const seq_header_change_t &c : x.header_changed) {
            std::string text = "    header changed: ";
            add_ranges(&text, c.frames);
            for (size_t i = 0; i < c.fields.size(); i++)
                text += (i ? ", " : " (") + c.fields[i];
            lines->push_back(text + ")");
        }
        line("only here", "", x.only_here);
        // The label is "only in " followed by the other delivery's printable path, passed as the
        // lambda's more.
        line("only in ", other, x.only_other);
        line("not compared", "", x.not_compared);
        std::string text;
        // The unchanged count is printed even when it is 0, so each matched block ends with this
        // line.
        appendf(&text, "    unchanged: %llu frame%s", (unsigned long long)x.unchanged, plural(x.unchanged));
        lines->push_back(text);
    }
}

// The files of the manifest that belong to no sequence checked: those
// missing from disk, and the other files it names, read and compared.
void put_orphans(FILE *out, const seq_run_t *run)
{
    // Nothing is printed when no manifest file lies outside the sequences and there are no other
    // files. The block opens with the manifest path, lists the entries of no group that are
    // missing from disk (cut after 20), then the other files. The verdict counts only orphans.
    uint64_t orphans = seq_fixity_orphans(run);
    if (orphans == 0 && run->others.empty())
        return;
    const seq_manifest_t *m = &run->manifest;
    char                  path[4096], a[65], b[65];
    std::string           shown;
    size_t                from, to;
    // Sets from and to to the span of m->missing that holds entries belonging to no group.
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
            // m->first[file] gives the manifest entry for the file, whose digest is the expected
            // value.
            fprintf(out, "  mismatch: %s: expected %s, found %s\n", printable_path(run, file, path, sizeof(path)),
                    seq_sum_hex(m->entries[m->first[file]].digest, bytes, a),
                    seq_sum_hex(seq_sums_digest_in(&run->sums, file, m->algorithm), bytes, b));
        }
        char reason[512];
        // Unreadable other files are listed in full, with no cut.
        for (uint32_t file : others.unreadable)
            fprintf(out, "  unreadable: %s: %s\n", printable_path(run, file, path, sizeof(path)),
                    seq_frame_reason_text(&run->frames[file], reason, sizeof(reason)));
    }
    if (orphans == 0)
        fputs("Verdict: OK\n\n", out);
    else
        fprintf(out, "Verdict: %llu problem%s\n\n", (unsigned long long)orphans, orphans == 1 ? "" : "s");
}

// The names of a directory's other files, others[from] to others[to - 1]:
// the first ten, then how many more.
void put_other_names(FILE *out, const seq_files_t *files, size_t from, size_t to)
{
    // Writes the count and at most RANGES_MAX names, without a line end; the caller appends the
    // "not counted" suffix. With 13 names, ten are shown, then ", and 3 more)".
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
    // SIZE_MAX in others_from marks a directory with no other files; others_to is one past its
    // last one. The loop relies on each directory's other files lying next to each other in
    // files->others.
    std::vector<size_t>   others_from(files->dirs.size(), SIZE_MAX), others_to(files->dirs.size(), 0);
    for (size_t i = 0; i < files->others.size(); i++) {
        uint32_t dir = files->others[i].dir;
        if (others_from[dir] == SIZE_MAX) {
            others_from[dir] = i;
            dirs.push_back(dir);
        }
        others_to[dir] = i + 1;
    }
    // Adds directories that hold versions but no other files. The find keeps a directory with
    // several version sets from being added twice.
    for (const seq_versions_t &v : run->groups.versions)
        if (others_from[v.dir] == SIZE_MAX && std::find(dirs.begin(), dirs.end(), v.dir) == dirs.end())
            dirs.push_back(v.dir);
    // Sorts by the directories' path strings, so blocks come in path order whatever order they
    // were found in.
    std::sort(dirs.begin(), dirs.end(), [&](uint32_t a, uint32_t b) { return files->dirs[a] < files->dirs[b]; });
    // Under --strict these notes are counted, so the suffix is only the line end.
    const char *uncounted = run->strict ? "\n" : " (not counted without --strict)\n";
    char        path[4096];
    for (uint32_t dir : dirs) {
        // An empty directory path is the current directory, printed as ".".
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

} // namespace

// seq_findings_spans fills from[k] with where kind k starts in r->findings; kinds SINCE_FIRST to
// SINCE_LAST make the span given to since_lines.
void seq_text_since(FILE *out, const seq_result_t *r)
{
    size_t from[SEQ_FINDING_KINDS + 1];
    seq_findings_spans(r->findings, from);
    std::vector<std::string> lines;
    since_lines(r, from[SEQ_FINDING_SINCE_FIRST], from[SEQ_FINDING_SINCE_LAST + 1], &lines);
    for (const std::string &line : lines)
        fprintf(out, "%s\n", line.c_str());
}

// Caps the elements at eight, appends the byte order, and adds the convention only when
// dpx_convention_text gives non-empty text. For example, width 2048, height 1556 and one element
// with descriptor 50, bit depth 10, packing 1, encoding 0 and byte order 1 give "2048 x 1556, RGB
// 10-bit filled A, big-endian". snprintf cuts the text to size.
char *seq_text_format(const seq_format_t *format, char *buf, size_t size)
{
    std::string line = std::to_string(format->width) + " x " + std::to_string(format->height) + ", ";
    // The cap keeps element[] indexing within eight entries; zero elements give "no image
    // element".
    int elements = format->number_of_elements < 8 ? format->number_of_elements : 8;
    for (int i = 0; i < elements; i++) {
        const seq_element_format_t *e = &format->element[i];
        if (i > 0)
            line += " + ";
        put_descriptor(e->descriptor, &line);
        line += " " + std::to_string(e->bit_depth) + "-bit ";
        line += e->packing < 3 ? packing_names[e->packing] : "packing " + std::to_string(e->packing);
        // Encoding 1 is shown as RLE and encoding 0 as nothing; any other value is shown as its
        // number.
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

// Byte order 1 is big-endian and anything else little-endian. A convention is looked up with
// writer 0, and no match prints "none". Every other field prints as a decimal number.
char *seq_text_field_value(dpx_format_key_id_t field, int64_t value, char *buf, size_t size)
{
    if (field == DPX_FORMAT_BYTE_ORDER) {
        snprintf(buf, size, "%s", value == 1 ? "big-endian" : "little-endian");
    } else if (field == DPX_FORMAT_CONVENTION) {
        const dpx_convention_t *convention = dpx_convention_of({uint8_t(value), 0});
        snprintf(buf, size, "%s", convention ? convention->short_name : "none");
    } else {
        snprintf(buf, size, "%lld", (long long)value);
    }
    return buf;
}

// Clears text first, so a string can be reused across calls. Each difference adds "field value
// (not expected)", prefixed by "element N " only when element > 0. Returning *text lets callers
// concatenate the result directly.
const std::string &seq_text_change(const seq_change_t *change, std::string *text)
{
    char value[64], expected[64];
    text->clear();
    for (const seq_difference_t &d : change->fields) {
        if (!text->empty())
            *text += ", ";
        if (d.element > 0)
            *text += "element " + std::to_string(d.element) + " ";
        *text += std::string(d.field) + " " + seq_text_field_value(d.key, d.value, value, sizeof(value)) + " (not " +
                 seq_text_field_value(d.key, d.expected, expected, sizeof(expected)) + ")";
    }
    return *text;
}

char *seq_text_step_value(seq_step_field_t field, uint32_t value, const seq_timecode_mode_t *mode, char *buf,
                          size_t size)
{
    // Time code text is written only when the buffer holds SEQ_TIMECODE_TEXT_SIZE bytes; a smaller
    // buffer gets the raw number instead.
    if (field == SEQ_STEP_TIMECODE && size >= SEQ_TIMECODE_TEXT_SIZE)
        return seq_timecode_text(value, mode, buf);
    snprintf(buf, size, "%u", unsigned(value));
    return buf;
}

// The findings are laid out as ordinary ones [0, since), changes since the last check [since,
// fixity), then checksum ones [fixity, end). Lines follow that order, then the --against block.
// For example, 3 problems and 1 frame not fully checked give "Verdict: 3 problems (1 frame not
// fully checked)".
void seq_text_block(const seq_run_t *run, const seq_result_t *r, seq_text_block_t *block)
{
    char        path[4096], text[SEQ_TEXT_FORMAT_SIZE];
    std::string pattern;
    seq_group_pattern(&run->files, &run->groups, r->group, &pattern);
    // The printable path is copied from the local buffer into block->pattern.
    block->pattern = dpx_path_printable(pattern.c_str(), path, sizeof(path));
    std::vector<std::string> *lines = &block->lines;
    lines->clear();
    std::string line;
    appendf(&line, "  frames %llu to %llu, %llu file%s", (unsigned long long)r->first, (unsigned long long)r->last,
            (unsigned long long)r->count, plural(r->count));
    lines->push_back(line);
    // SEQ_NONE means no frame could be read for a format.
    if (r->format != SEQ_NONE)
        lines->push_back(std::string("  format: ") + seq_text_format(&run->facts.formats[r->format], text, sizeof(text)));
    else
        lines->push_back("  format: unknown, no frame is readable");
    // The findings of the sequence, what changed since the last check, then
    // the checksums' findings under their own line.
    size_t from[SEQ_FINDING_KINDS + 1];
    seq_findings_spans(r->findings, from);
    const size_t since = from[SEQ_FINDING_SINCE_FIRST], fixity = from[SEQ_FINDING_FIXITY_FIRST];
    findings_lines(run, r, 0, since, lines);
    // since_from and since_to come out equal when since_lines added nothing, which is the case
    // with no earlier check.
    block->since_from = lines->size();
    since_lines(r, since, fixity, lines);
    block->since_to = lines->size();
    // The checksum line and its findings appear only when checksums were checked for the sequence.
    if (r->fixity.checked) {
        line.clear();
        appendf(&line, "  checksum: %llu frame%s, %s", (unsigned long long)r->fixity.summed, plural(r->fixity.summed),
                seq_algorithms[run->sums.algorithm].name);
        lines->push_back(line);
        findings_lines(run, r, fixity, r->findings.size(), lines);
    }
    if (run->against != nullptr)
        against_lines(run, r, lines);
    block->verdict.clear();
    if (r->problems == 0)
        block->verdict = "Verdict: OK";
    else
        appendf(&block->verdict, "Verdict: %llu problem%s", (unsigned long long)r->problems, plural(r->problems));
    if (r->unchecked_frames > 0)
        appendf(&block->verdict, " (%llu frame%s not fully checked)", (unsigned long long)r->unchecked_frames,
                plural(r->unchecked_frames));
}

// Prints the pattern, then each line, then the verdict and an empty line.
void seq_text_sequence(FILE *out, const seq_run_t *run, const seq_result_t *r)
{
    seq_text_block_t block;
    seq_text_block(run, r, &block);
    fprintf(out, "%s\n", block.pattern.c_str());
    for (const std::string &line : block.lines)
        fprintf(out, "%s\n", line.c_str());
    fprintf(out, "%s\n\n", block.verdict.c_str());
}

// Writes the folder blocks, the unchecked paths, and the manifest orphans before the Summary line.
// The total adds four sources of problems; when they are all sequence problems, the line takes the
// short form. For example, 4 problems in 2 sequences plus 1 path not checked give "5 problems: 4
// in 2 sequences, 1 path not checked".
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
        // The bool adds 0 or 1, so failing counts sequences with at least one problem.
        failing += r.problems != 0;
        unchecked += r.unchecked_frames;
    }
    uint64_t orphans = seq_fixity_orphans(run);
    put_orphans(out, run);
    // The frame count is the number of entries in groups.order.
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
    // Manifest entries of no group missing from disk; zero when no manifest was given.
    uint64_t absent = run->manifest.path.empty() ? 0 : to - from;
    if (absent != 0) {
        fprintf(out, "%s%llu file%s of the manifest missing from disk", sep, (unsigned long long)absent,
                absent == 1 ? "" : "s");
        sep = ", ";
    }
    // Orphans beyond the absent ones are the other files that failed to match. For example, 5
    // orphans with 2 absent give "3 other files of the manifest not matching".
    if (orphans > absent)
        fprintf(out, "%s%llu other file%s of the manifest not matching", sep, (unsigned long long)(orphans - absent),
                orphans - absent == 1 ? "" : "s");
    if (folders != 0)
        fprintf(out, "%s%llu in the folders", sep, (unsigned long long)folders);
    fputc('\n', out);
}

// Dereferences run->against, so it must be set. Writes one line per unmatched sequence of the
// earlier delivery, and an empty line only when there was at least one.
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
