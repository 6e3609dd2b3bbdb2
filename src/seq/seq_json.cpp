// seq_json.cpp - the JSON report.
#include "seq_json.h"

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "seq_against.h"
#include "seq_analyse.h"
#include "seq_profile.h"
#include "seq_store.h"
#include "seq_text.h"
#include "seq_timecode.h"

namespace {

// nlohmann's ordered_json keeps object members in the order they are inserted, so every record is
// written with its members in the order the code adds them rather than sorted by name.
typedef nlohmann::ordered_json json_t;

// Compact text of value; bytes that are not UTF-8 become U+FFFD instead of
// an exception.
std::string json_text(const json_t &value)
{
    return value.dump(-1, ' ', false, json_t::error_handler_t::replace);
}

// The text of an object without its closing brace, so that more members can
// be written behind it piece by piece.
std::string json_open(const json_t &object)
{
    // The caller must pass an object, so the text ends in '}'. Every member written behind it
    // starts with a comma, as json_list does, so the object should already hold at least one
    // member.
    std::string text = json_text(object);
    text.pop_back();
    return text;
}

// Turns each range into a two-element array [first, last], e.g. frames 5 to 9 and 12 become
// [[5,9],[12,12]].
json_t json_ranges(const seq_ranges_t &ranges)
{
    json_t list = json_t::array();
    for (const seq_range_t &r : ranges)
        list.push_back({r.first, r.last});
    return list;
}

// The path of file as seq_files_path builds it from run->files, returned by value for direct use
// in a record.
std::string file_path(const seq_run_t *run, uint32_t file)
{
    std::string path;
    seq_files_path(&run->files, file, &path);
    return path;
}

// Byte order is always written as its text. A convention of 0 becomes null and any other
// convention becomes its text. Every other field stays the raw number.
json_t json_field_value(dpx_format_key_id_t field, int64_t value)
{
    char text[64];
    if (field == DPX_FORMAT_BYTE_ORDER || (field == DPX_FORMAT_CONVENTION && value != 0))
        return seq_text_field_value(field, value, text, sizeof(text));
    if (field == DPX_FORMAT_CONVENTION)
        return nullptr;
    return value;
}

// Only the time code is turned into text, using the sequence's timecode mode. Every other step
// field, such as a frame position, stays a number.
json_t json_step_value(seq_step_field_t field, uint32_t value, const seq_timecode_mode_t *mode)
{
    char text[SEQ_TIMECODE_TEXT_SIZE];
    if (field == SEQ_STEP_TIMECODE)
        return seq_text_step_value(field, value, mode, text, sizeof(text));
    return value;
}

// Fields not marked per_element are read with element index 0 into the object itself. Per-element
// fields go into one object per element, under "elements".
json_t json_format(const seq_format_t *format)
{
    json_t object = json_t::object();
    json_t elements = json_t::array();
    for (size_t i = 0; i < seq_format_field_count; i++) {
        const seq_format_field_t &field = seq_format_fields[i];
        if (!field.per_element)
            object[field.name] = json_field_value(field.key, field.get(format, 0));
    }
    // Elements are numbered from 1, and the loop stops at number_of_elements or 8, whichever is
    // smaller. A count of 0 or less yields an empty "elements" list.
    for (int e = 1; e <= format->number_of_elements && e <= 8; e++) {
        json_t element = {{"element", e}};
        for (size_t i = 0; i < seq_format_field_count; i++) {
            const seq_format_field_t &field = seq_format_fields[i];
            if (field.per_element)
                element[field.name] = field.get(format, e);
        }
        elements.push_back(element);
    }
    object["elements"] = elements;
    return object;
}

// Writes `,"name":[` and the entries make(0) to make(count - 1), each made
// and written on its own, so that a list of a million entries never stands
// in memory as one document.
template <typename Make>
void json_list(FILE *out, const char *name, size_t count, Make make)
{
    // The name is printed unescaped and the list starts with a comma, so this must follow at least
    // one member already written in an open object. Each entry is dumped and freed before the next
    // one is made.
    fprintf(out, ",\"%s\":[", name);
    for (size_t i = 0; i < count; i++)
        fprintf(out, "%s%s", i ? "," : "", json_text(make(i)).c_str());
    fputs("]", out);
}

std::string json_shown(const seq_run_t *run, uint32_t entry)
{
    std::string path;
    seq_manifest_shown(&run->manifest, &run->manifest.entries[entry], &path);
    return path;
}

json_t json_digest(const uint8_t *digest, seq_algorithm_t algorithm)
{
    // The buffer holds at most 32 digest bytes as 64 hex digits plus the terminator.
    char hex[65];
    return seq_sum_hex(digest, seq_algorithms[algorithm].bytes, hex);
}

// The JSON record of one finding of r.
json_t json_finding(const seq_run_t *run, const seq_result_t *r, const seq_finding_t &f)
{
    // A shared buffer for the reason texts. Each case uses it at most once before returning.
    char                text[512];
    const seq_fixity_t *x = &r->fixity;
    // f.row indexes the per-kind array of r that the finding's kind names, e.g. r->duplicates for
    // a duplicate or x->mismatched for a checksum mismatch.
    switch (f.kind) {
    case SEQ_FINDING_MISSING:
    case SEQ_FINDING_REPEAT:
    case SEQ_FINDING_SINCE_ADDED:
    case SEQ_FINDING_SINCE_REMOVED:
    case SEQ_FINDING_SINCE_REPLACED:
    case SEQ_FINDING_SINCE_MODIFIED:
    case SEQ_FINDING_SINCE_MOVED:
    case SEQ_FINDING_SINCE_CONTENT:
        // These kinds carry only a frame range, written as the bare pair [first, last].
        return json_t{f.first, f.last};
    case SEQ_FINDING_DUPLICATE: {
        json_t paths = json_t::array();
        for (uint32_t file : r->duplicates[f.row].files)
            paths.push_back(file_path(run, file));
        return json_t{{"frame", f.first}, {"paths", paths}};
    }
    case SEQ_FINDING_UNREADABLE: {
        uint32_t file = r->unreadable[f.row].file;
        return json_t{{"frame", f.first},
                      {"path", file_path(run, file)},
                      {"reason", seq_frame_reason_text(&run->frames[file], text, sizeof(text))}};
    }
    case SEQ_FINDING_TRUNCATED: {
        uint32_t file = r->truncated[f.row].file;
        return json_t{{"frame", f.first},
                      {"path", file_path(run, file)},
                      {"size", run->frames[file].size},
                      {"needed", run->frames[file].needed}};
    }
    case SEQ_FINDING_STILL_CHANGING: {
        uint32_t file = r->still_changing[f.row].file;
        return json_t{{"frame", f.first}, {"path", file_path(run, file)}, {"size", run->frames[file].size}};
    }
    case SEQ_FINDING_UNCHECKED:
        return json_t{{"reason", r->unchecked[f.row].reason}, {"frames", json_ranges(r->unchecked[f.row].frames)}};
    case SEQ_FINDING_CHANGE: {
        const seq_change_t &c = r->changes[f.row];
        json_t              fields = json_t::array();
        for (const seq_difference_t &d : c.fields)
            fields.push_back({{"field", d.field},
                              {"element", d.element > 0 ? json_t(d.element) : json_t(nullptr)},
                              {"value", json_field_value(d.key, d.value)},
                              {"expected", json_field_value(d.key, d.expected)}});
        return json_t{{"frames", json_ranges(c.frames)}, {"fields", fields}};
    }
    case SEQ_FINDING_TIMECODE_INVALID:
        return json_t{{"first_value", json_step_value(SEQ_STEP_TIMECODE, f.found, &r->timecode)},
                      {"frames", json_ranges(r->timecode_invalid[f.row].frames)}};
    case SEQ_FINDING_JUMP:
        return json_t{{"field", seq_step_field_names[f.field]},
                      {"frame", f.first},
                      {"expected", json_step_value(f.field, f.expected, &r->timecode)},
                      {"found", json_step_value(f.field, f.found, &r->timecode)}};
    case SEQ_FINDING_OUTLIER:
        return json_t{{"field", seq_step_field_names[f.field]},
                      {"first", f.first},
                      {"last", f.last},
                      {"expected", json_step_value(f.field, f.expected, &r->timecode)},
                      {"found", json_step_value(f.field, f.found, &r->timecode)}};
    case SEQ_FINDING_CONSTANT:
        return json_t{{"field", seq_step_field_names[f.field]},
                      {"constant", json_step_value(f.field, f.found, &r->timecode)},
                      {"frames", json_ranges(r->constants[f.row].frames)}};
    case SEQ_FINDING_RULE: {
        const seq_rule_count_t &failed = r->rules_failed[f.row];
        const seq_rule_t       &row = run->facts.rules[failed.rule];
        json_t                  entry = {{"rule", row.name},
                                         {"element", row.element > 0 ? json_t(row.element) : json_t(nullptr)},
                                         {"count", failed.count},
                                         {"frames", json_ranges(failed.frames)}};
        if (run->facts.profile != nullptr) {
            // The rule's id and its severity are added only when a profile is in use. Without one,
            // the record holds just name, element, count and frames.
            entry["id"] = dpx_check_rules()[row.rule].id;
            entry["severity"] = dpx_severity_text(f.severity);
        }
        return entry;
    }
    case SEQ_FINDING_PROFILE_FAILED: {
        const seq_rule_count_t   &failed = r->profile_failed[f.row];
        const dpx_profile_rule_t &rule = run->facts.profile->rules[failed.rule];
        return json_t{{"id", rule.id},
                      {"severity", dpx_severity_text(f.severity)},
                      {"message", dpx_profile_failure_text(rule, seq_profile_found_text(&failed))},
                      {"found", failed.found.empty() ? json_t(nullptr) : json_t(failed.found)},
                      {"found_values", failed.found_more ? json_t(nullptr) : json_t(failed.found_values)},
                      {"count", failed.count},
                      {"frames", json_ranges(failed.frames)}};
    }
    case SEQ_FINDING_PROFILE_UNDECIDED: {
        const seq_rule_count_t   &undecided = r->profile_undecided[f.row];
        // undecided.rule packs a rule index and a reason together. seq_profile_entry_rule and
        // seq_profile_entry_reason take the two apart.
        const dpx_profile_rule_t &rule = run->facts.profile->rules[seq_profile_entry_rule(undecided.rule)];
        return json_t{{"id", rule.id},
                      {"severity", dpx_severity_text(f.severity)},
                      {"reason", dpx_profile_reason_text(seq_profile_entry_reason(undecided.rule))},
                      {"counted", f.counted},
                      {"count", undecided.count},
                      {"frames", json_ranges(undecided.frames)}};
    }
    case SEQ_FINDING_CHECKSUM_MISMATCH: {
        const seq_mismatch_t &m = x->mismatched[f.row];
        return json_t{{"frame", f.first},
                      {"path", file_path(run, m.file)},
                      {"expected", json_digest(run->manifest.entries[m.entry].digest, run->manifest.algorithm)},
                      {"found", json_digest(seq_sums_digest_in(&run->sums, m.file, run->manifest.algorithm),
                                            run->manifest.algorithm)}};
    }
    case SEQ_FINDING_CHECKSUM_MISSING:
        return json_t(json_shown(run, x->missing[f.row]));
    case SEQ_FINDING_CHECKSUM_UNLISTED:
        return json_t(file_path(run, x->unlisted[f.row]));
    case SEQ_FINDING_KINDS:
        break;
    }
    // SEQ_FINDING_KINDS is the count of kinds, not a kind, so it and any value outside the switch
    // give null.
    return nullptr;
}

// Writes the list of the findings of kinds[0] and then of kinds[1] (none
// when it is SEQ_FINDING_KINDS), under the first kind's name.
void json_findings(FILE *out, const seq_run_t *run, const seq_result_t *r, const size_t *from,
                   const seq_finding_kind_t (&kinds)[2])
{
    // from[k] to from[k + 1] is the index span of kind k in r->findings. Example: jumps at 10..12
    // and constants at 20..21 give first 3 and second 2. Then i from 0 to 2 reads findings 10 to
    // 12, and i from 3 to 4 reads findings 20 to 21.
    size_t first = from[kinds[0] + 1] - from[kinds[0]];
    size_t second = kinds[1] == SEQ_FINDING_KINDS ? 0 : from[kinds[1] + 1] - from[kinds[1]];
    json_list(out, seq_finding_words[kinds[0]].name, first + second, [&](size_t i) {
        return json_finding(run, r, r->findings[i < first ? from[kinds[0]] + i : from[kinds[1]] + i - first]);
    });
}

// A second-kind entry of NONE means the list draws on its first kind only.
const seq_finding_kind_t NONE = SEQ_FINDING_KINDS;

// The lists of a sequence, in their order: a constant time code or frame
// position goes with the jumps.
const seq_finding_kind_t sequence_lists[][2] = {
    {SEQ_FINDING_MISSING, NONE},          {SEQ_FINDING_DUPLICATE, NONE},      {SEQ_FINDING_UNREADABLE, NONE},
    {SEQ_FINDING_TRUNCATED, NONE},        {SEQ_FINDING_STILL_CHANGING, NONE}, {SEQ_FINDING_UNCHECKED, NONE},
    {SEQ_FINDING_CHANGE, NONE},           {SEQ_FINDING_TIMECODE_INVALID, NONE},
    {SEQ_FINDING_JUMP, SEQ_FINDING_CONSTANT}, {SEQ_FINDING_OUTLIER, NONE}, {SEQ_FINDING_RULE, NONE},
};
// These four lists are written inside "fixity", and only for a sequence whose fixity was checked.
const seq_finding_kind_t fixity_lists[][2] = {
    {SEQ_FINDING_CHECKSUM_MISMATCH, NONE},
    {SEQ_FINDING_CHECKSUM_MISSING, NONE},
    {SEQ_FINDING_CHECKSUM_UNLISTED, NONE},
    {SEQ_FINDING_REPEAT, NONE},
};
// These two lists are written inside "profile", and only when a profile is in use.
const seq_finding_kind_t profile_lists[][2] = {
    {SEQ_FINDING_PROFILE_FAILED, NONE},
    {SEQ_FINDING_PROFILE_UNDECIDED, NONE},
};

// The record of one file of a sequence.
json_t json_frame(const seq_run_t *run, const seq_timecode_mode_t *mode, uint32_t file)
{
    char               text[512];
    const seq_frame_t *f = &run->frames[file];
    json_t             damage = nullptr;
    // An unread frame reports its reason. A frame read in full but shorter than needed reports
    // "truncated". Otherwise damage stays null.
    if (f->status != SEQ_FRAME_OK)
        damage = std::string("unreadable: ") + seq_frame_reason_text(f, text, sizeof(text));
    else if (seq_frame_is_truncated(f))
        damage = "truncated";
    json_t rules = json_t::array();
    // Only a frame read OK uses its own rule set index. Any other frame uses set 0.
    for (uint16_t rule : run->facts.rule_sets[f->status == SEQ_FRAME_OK ? f->rules : 0])
        rules.push_back(seq_text_rule_label(&run->facts.rules[rule], text, sizeof(text)));
    json_t timecode = nullptr;
    if (f->timecode != DPX_UNDEFINED_U32)
        timecode = seq_timecode_text(f->timecode, mode, text);
    json_t convention = nullptr;
    // The convention comes from the frame's format only when the frame was read. A convention of 0
    // is written as null, as json_field_value does.
    if (f->status == SEQ_FRAME_OK)
        convention = json_field_value(DPX_FORMAT_CONVENTION, run->facts.formats[f->format].convention);
    json_t unchecked = nullptr;
    if (seq_frame_is_unchecked(f))
        unchecked = seq_frame_unchecked_text(f, &run->facts.formats[f->format], text, sizeof(text));
    // "frame" is the number parsed from the file's name, not its position in the sequence.
    json_t record = {{"frame", run->groups.names[file].number},
                     {"path", file_path(run, file)},
                     {"size", f->size},
                     {"timecode", timecode},
                     {"failed_rules", rules},
                     {"damage", damage},
                     {"convention", convention},
                     {"unchecked", unchecked}};
    // The checksum member appears only when an algorithm was chosen. It is null for a file whose
    // sum is not marked done.
    if (run->sums.algorithm != SEQ_SUM_NONE)
        record["checksum"] = run->sums.state[file] & SEQ_SUM_DONE
                                 ? json_digest(seq_sums_digest(&run->sums, file), run->sums.algorithm)
                                 : json_t(nullptr);
    if (const dpx_profile_t *profile = run->facts.profile) {
        json_t failed = json_t::array(), undecided = json_t::array();
        // An entry with a nonzero reason could not be judged and goes to "profile_not_judged". An
        // entry with a zero reason goes to "profile_failed".
        for (seq_profile_entry_t entry : run->facts.profile_sets[f->status == SEQ_FRAME_OK ? f->profile : 0])
            (seq_profile_entry_reason(entry) ? undecided : failed).push_back(profile->rules[seq_profile_entry_rule(entry)].id);
        record["profile_failed"] = failed;
        record["profile_not_judged"] = undecided;
    }
    return record;
}

// With kept header bytes (--image-hash): the hashes of a frame's image data
// and of the bytes before it, and the header fields in which it differs
// from base (its sequence's "header"; null for a header not readable).
void json_frame_hashes(const seq_run_t *run, uint32_t file, const seq_field_values_t &base, json_t *record)
{
    char               hex[33];
    const seq_sums_t  *sums = &run->sums;
    seq_field_values_t values;
    json_t             header = nullptr;
    (*record)["image_hash"] =
        sums->state[file] & SEQ_SUM_IMAGE ? json_t(seq_sum_hex(&sums->images[size_t(file) * 16], 16, hex)) : json_t();
    (*record)["header_hash"] =
        sums->state[file] & SEQ_SUM_HEAD ? json_t(seq_sum_hex(&sums->heads[size_t(file) * 16], 16, hex)) : json_t();
    // Fields are compared with base by position. Any field past the end of base is always written.
    // Example: base a=1,b=2 and frame a=1,b=3,c=4 give {"b":3,"c":4}. An empty base lists every
    // field. An unreadable frame header leaves null.
    if (seq_against_file_fields(run, file, &values)) {
        header = json_t::object();
        for (size_t i = 0; i < values.size(); i++)
            if (i >= base.size() || base[i].value != values[i].value)
                header[values[i].name] = values[i].value;
    }
    (*record)["header"] = header;
}

// The top-level "against" of --against: each sequence against its match.
void json_against(FILE *out, const seq_run_t *run)
{
    const seq_against_t *a = run->against;
    // The object stays open after "other" so that both lists can be streamed into it. The closing
    // brace comes at the end of the method.
    fprintf(out, ",\"against\":%s", json_open(json_t{{"other", a->other.path}}).c_str());
    json_list(out, "sequences", a->results.size(), [&](size_t i) {
        const seq_against_result_t &x = a->results[i];
        std::string                 pattern;
        seq_group_pattern(&run->files, &run->groups, x.group, &pattern);
        json_t changes = json_t::array();
        for (const seq_header_change_t &c : x.header_changed)
            changes.push_back({{"fields", c.fields}, {"frames", json_ranges(c.frames)}});
        return json_t{{"pattern", pattern},
                      {"other_pattern", x.other == SEQ_NONE ? json_t() : json_t(a->other.sequences[x.other].pattern)},
                      {"renamed", x.renamed},
                      {"picture_changed", json_ranges(x.picture_changed)},
                      {"header_changed", changes},
                      {"only_here", json_ranges(x.only_here)},
                      {"only_in_other", json_ranges(x.only_other)},
                      {"not_compared", json_ranges(x.not_compared)},
                      {"unchanged", x.unchanged}};
    });
    json_list(out, "only_in_other", a->unmatched.size(), [&](size_t i) {
        const seq_against_sequence_t &s = a->other.sequences[a->unmatched[i]];
        return json_t{{"pattern", s.pattern}, {"frames", s.frames.size()}};
    });
    fputs("}", out);
}

// Writes one sequence object piece by piece in a fixed order. Head members come first, then the
// finding lists, then fixity, profile, since and problems, and with frames the header and the
// frame records.
void json_sequence(FILE *out, const seq_run_t *run, const seq_result_t *r, bool frames)
{
    std::string pattern;
    seq_group_pattern(&run->files, &run->groups, r->group, &pattern);
    json_t head;
    head["pattern"] = pattern;
    // The directory is that of the group's first file in sorted order.
    head["directory"] = run->files.dirs[run->files.files[run->groups.order[r->group.begin]].dir];
    head["first"] = r->first;
    head["last"] = r->last;
    head["count"] = r->count;
    head["format"] = r->format == SEQ_NONE ? json_t(nullptr) : json_format(&run->facts.formats[r->format]);
    // A rate of 0 means no frame rate is known, and it is written as null. The counting is also
    // null when no frame carries a time code.
    head["frame_rate"] = r->timecode.rate == 0 ? json_t(nullptr) : json_t(seq_rates[r->timecode.rate].text);
    head["timecode_counting"] = r->timecode.rate == 0 || !r->timecodes
                                    ? json_t(nullptr)
                                    : json_t(seq_counting_texts[r->timecode.counting]);
    fputs(json_open(head).c_str(), out);

    // One entry more than there are kinds, so from[k + 1] is valid for the last kind.
    size_t from[SEQ_FINDING_KINDS + 1];
    seq_findings_spans(r->findings, from);
    // The watch and the plain check share this loop, so the skip here keeps the key out of a plain
    // check's output.
    for (const auto &kinds : sequence_lists) {
        // Only a watch that ended while frames were still being written has
        // these: a plain check's report has no such list.
        if (kinds[0] != SEQ_FINDING_STILL_CHANGING || !r->still_changing.empty())
            json_findings(out, run, r, from, kinds);
    }
    if (r->fixity.checked) {
        json_t head{{"algorithm", seq_algorithms[run->sums.algorithm].name}, {"checked", r->fixity.summed}};
        fprintf(out, ",\"fixity\":%s", json_open(head).c_str());
        for (const auto &kinds : fixity_lists)
            json_findings(out, run, r, from, kinds);
        fputs("}", out);
    }
    if (const dpx_profile_t *profile = run->facts.profile) {
        fprintf(out, ",\"profile\":{\"name\":%s", json_text(profile->name).c_str());
        for (const auto &kinds : profile_lists)
            json_findings(out, run, r, from, kinds);
        fputs("}", out);
    }
    // A since.last of 0 means no earlier check is stored. Otherwise every since kind is written,
    // each as a list of [first, last] pairs, even when that list is empty.
    if (r->since.last != 0) {
        char   when[64];
        json_t since{{"last_check", seq_store_time_text(r->since.last, true, when, sizeof(when))}};
        for (int kind = SEQ_FINDING_SINCE_FIRST; kind <= SEQ_FINDING_SINCE_LAST; kind++) {
            json_t frames = json_t::array();
            for (size_t i = from[kind]; i < from[kind + 1]; i++)
                frames.push_back(json_finding(run, r, r->findings[i]));
            since[seq_finding_words[kind].name] = frames;
        }
        fprintf(out, ",\"since\":%s", json_text(since).c_str());
    }
    fprintf(out, ",\"problems\":%s", json_text(r->problems).c_str());
    seq_field_values_t base; // with --image-hash: the sequence's "header"
    // Hashes and header differences need both the frame list and kept header bytes (non-empty
    // sums.heads).
    bool               hashes = frames && !run->sums.heads.empty();
    if (hashes) {
        // "header" is null when there is no base file or its fields cannot be read. base then
        // stays empty, so every frame lists all its readable fields.
        uint32_t file = seq_against_base(run, r->group);
        json_t   header = nullptr;
        if (file != SEQ_NONE && seq_against_file_fields(run, file, &base))
            for (const seq_field_value_t &v : base)
                header[v.name] = v.value;
        fprintf(out, ",\"header\":%s", json_text(header).c_str());
    }
    if (frames) {
        // Records follow the group's sorted order. groups.order maps each position to its file
        // index, and the same index is used for the hashes.
        json_list(out, "frames", r->group.end - r->group.begin, [&](size_t i) {
            json_t record = json_frame(run, &r->timecode, run->groups.order[r->group.begin + i]);
            if (hashes)
                json_frame_hashes(run, run->groups.order[r->group.begin + i], base, &record);
            return record;
        });
    }
    fputs("}", out);
}

} // namespace

// Writes the top-level object in pieces. The head comes first, then the sequences each on its own
// line, other_files, versions, and then against and the manifest lists when they apply. A sequence
// with a million frames thus never stands whole in memory.
void seq_json_write(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results, bool frames)
{
    // problems is the total over the run as seq_analyse_run_problems counts it, written before the
    // sequences that make it up.
    uint64_t problems = seq_analyse_run_problems(run, results);
    json_t head;
    head["version"] = 1;
    // The number of files placed in sequences, i.e. the length of groups.order.
    head["frames_checked"] = run->groups.order.size();
    head["problems"] = problems;
    json_t not_checked = json_t::array();
    for (const seq_not_checked_t &n : run->files.not_checked)
        not_checked.push_back({{"path", n.path}, {"reason", n.reason}});
    head["not_checked"] = not_checked;
    if (run->facts.profile != nullptr)
        head["profile_name"] = run->facts.profile->name;
    fputs(json_open(head).c_str(), out);
    fputs(",\"sequences\":[", out);
    for (size_t i = 0; i < results.size(); i++) {
        fputs(i ? ",\n" : "\n", out);
        json_sequence(out, run, &results[i], frames);
    }
    fputs("\n]", out);
    const seq_files_t *files = &run->files;
    json_list(out, "other_files", files->others.size(), [&](size_t i) {
        std::string path;
        seq_files_other_path(files, i, &path);
        uint64_t size = files->others[i].size;
        // SEQ_OTHER_NO_SIZE marks a file whose size is unknown, and it is written as null.
        return json_t{{"path", path}, {"size", size == SEQ_OTHER_NO_SIZE ? json_t(nullptr) : json_t(size)}};
    });
    json_list(out, "versions", run->groups.versions.size(), [&](size_t i) {
        const seq_versions_t &v = run->groups.versions[i];
        json_t patterns = json_t::array();
        for (uint32_t g : v.groups) {
            std::string pattern;
            seq_group_pattern(files, &run->groups, run->groups.groups[g], &pattern);
            patterns.push_back(pattern);
        }
        // "differ" is v.parts as it stands, next to the patterns of the groups that share the
        // directory.
        return json_t{{"directory", files->dirs[v.dir]}, {"patterns", patterns}, {"differ", v.parts}};
    });
    if (run->against != nullptr)
        json_against(out, run);
    // The fixity lists appear only when a manifest was given.
    if (!run->manifest.path.empty()) {
        size_t from, to;
        // from and to bound the part of manifest.missing that seq_manifest_missing_of returns for
        // SEQ_NO_GROUP. Missing entries of sequences are written inside each sequence's fixity.
        seq_manifest_missing_of(&run->manifest, SEQ_NO_GROUP, &from, &to);
        json_list(out, "fixity_missing", to - from,
                  [&](size_t i) { return json_t(json_shown(run, run->manifest.missing[from + i])); });
        // The other files the manifest names, each read and compared.
        const seq_manifest_t *m = &run->manifest;
        seq_fixity_others_t   others;
        // others.mismatched lists the files whose sum differs from the manifest. It is searched
        // once per entry below.
        seq_fixity_others(run, &others);
        json_list(out, "fixity_other", run->others.size(), [&](size_t i) {
            uint32_t file = run->others[i];
            bool     read = run->sums.state[file] & SEQ_SUM_DONE;
            // A file counts as matched only when it was read and is not in the mismatched list. An
            // unread file is never matched.
            bool     matched = read && std::find(others.mismatched.begin(), others.mismatched.end(), file) ==
                                       others.mismatched.end();
            // The expected digest comes from the manifest entry that m->first gives for this file.
            json_t   entry{{"path", file_path(run, file)},
                         {"expected", json_digest(m->entries[m->first[file]].digest, m->algorithm)},
                         {"found", read ? json_digest(seq_sums_digest_in(&run->sums, file, m->algorithm), m->algorithm)
                                        : json_t(nullptr)},
                         {"matched", matched}};
            // Only an unread file gets a reason, from its frame record.
            if (!read) {
                char reason[512];
                entry["reason"] = seq_frame_reason_text(&run->frames[file], reason, sizeof(reason));
            }
            return entry;
        });
    }
    // This closes the top-level object opened by json_open(head), followed by a final newline.
    fputs("}\n", out);
}
