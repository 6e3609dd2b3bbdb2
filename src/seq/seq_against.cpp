// seq_against.cpp - this delivery compared with an earlier one.
#include "seq_against.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "dpx_field.h"
#include "dpx_load.h"
#include "dpx_path.h"

namespace {

typedef nlohmann::json json_t;

// The members of OTHER that the comparison reads, by their depth in the
// document (the keys of the root object are at depth 1, of a sequence at 3,
// of a frame record at 5); every key of the header objects (4 and 6) is
// kept. Whatever else a report holds is dropped while it is parsed, so that
// a large report is not held whole in memory.
bool kept_key(int depth, const std::string &key)
{
    // The rows are indexed by depth / 2, so odd depths 1, 3 and 5 map to rows 0, 1 and 2; null
    // entries only pad the shorter rows.
    static const char *const rows[][4] = {
        {"version", "sequences", nullptr, nullptr},
        {"pattern", "directory", "header", "frames"},
        {"frame", "image_hash", "header_hash", "header"},
    };
    // Even depths keep every key, which covers the header objects at depths 4 and 6.
    if (depth % 2 == 0)
        return true;
    // An odd depth past a frame record's keys, such as 7, has no row, so its keys are dropped.
    if (depth > 5)
        return false;
    // A false answer for a key event makes the parser skip that key and its value, so a member is
    // dropped before it is built.
    for (const char *name : rows[depth / 2])
        if (name != nullptr && key == name)
            return true;
    return false;
}

// Fills hash with 16 bytes only on success; when the member is missing or not a string, hash is
// left untouched and the answer is false.
bool read_hash(const json_t &record, const char *name, uint8_t *hash)
{
    auto it = record.find(name);
    if (it == record.end() || !it->is_string())
        return false;
    const std::string &hex = it->get_ref<const std::string &>();
    // 32 hex digits make the 16 bytes of an XXH3-128 value; any other length is refused before
    // decoding.
    return hex.size() == 32 && seq_sum_unhex(hex.data(), hex.size(), hash);
}

// The fields of a header object of OTHER; false when it is not an object of texts.
bool read_fields(const json_t &object, seq_field_values_t *values)
{
    // Entries are appended, not replaced. On false, those already pushed stay, but every caller
    // then rejects the whole report.
    if (!object.is_object())
        return false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_string())
            return false;
        values->push_back({it.key(), it.value().get<std::string>()});
    }
    return true;
}

// For "a/b/scan_####.dpx" this gives "scan_####.dpx"; a pattern without a slash is returned whole.
std::string last_component(const std::string &pattern)
{
    size_t slash = pattern.rfind('/');
    return slash == std::string::npos ? pattern : pattern.substr(slash + 1);
}

// What a frame record of OTHER tells; false when it is not a frame record.
bool read_frame(const json_t &record, seq_against_frame_t *frame)
{
    auto number = record.find("frame");
    auto header = record.find("header");
    // "header" must be present, but it may be null. The frame number must be a non-negative
    // integer, so a negative or fractional "frame" is refused.
    if (!record.is_object() || number == record.end() || !number->is_number_unsigned() || header == record.end())
        return false;
    frame->number = number->get<uint64_t>();
    // Both hashes are needed for hashed. When image_hash is missing, header_hash is not read at
    // all.
    frame->hashed = read_hash(record, "image_hash", frame->image) && read_hash(record, "header_hash", frame->head);
    frame->readable = !header->is_null();
    // A null header is a valid frame without fields. Any other header must be an object whose
    // values are all texts.
    return !frame->readable || read_fields(*header, &frame->fields);
}

// Why OTHER cannot be compared, or "" when it can: the members --frames
// and --image-hash add are looked for in every sequence.
std::string read_sequences(const json_t &report, std::vector<seq_against_sequence_t> *sequences)
{
    const char *not_report = "not a JSON report of dpxquoseq";
    auto        list = report.find("sequences");
    // A missing "version" yields null, which is not 1, so the report is refused.
    if (!report.is_object() || report.value("version", json_t()) != 1 || list == report.end() || !list->is_array())
        return not_report;
    for (const json_t &s : *list) {
        if (!s.is_object() || !s.contains("pattern") || !s["pattern"].is_string())
            return not_report;
        if (!s.contains("frames"))
            return "made without --frames";
        if (!s["frames"].is_array())
            return not_report;
        // Only the first frame record is checked for "image_hash". A report with no frames passes
        // as long as the sequence has "header".
        if (!s.contains("header") || (!s["frames"].empty() && !s["frames"][0].contains("image_hash")))
            return "made without --image-hash";
        seq_against_sequence_t sequence;
        sequence.pattern = s["pattern"].get<std::string>();
        sequence.name = last_component(sequence.pattern);
        sequence.directory = s.value("directory", std::string());
        seq_field_values_t header;
        // A null sequence header leaves the map empty. Every field a frame gives is then compared
        // against its own record alone.
        if (!s["header"].is_null() && !read_fields(s["header"], &header))
            return not_report;
        for (seq_field_value_t &field : header)
            sequence.header[field.name] = std::move(field.value);
        for (const json_t &record : s["frames"]) {
            seq_against_frame_t frame;
            if (!read_frame(record, &frame))
                return not_report;
            sequence.frames.push_back(std::move(frame));
        }
        // compare_sequence walks these frames in step with this run's frames, so they must be in
        // ascending number order and unique.
        seq_against_sort(&sequence);
        sequences->push_back(std::move(sequence));
    }
    return "";
}

// The fields in which a frame of this run (values; readable says whether
// its header is) differs from one of OTHER.
std::vector<std::string> changed_fields(bool readable, const seq_field_values_t &values,
                                        const seq_against_sequence_t &sequence, const seq_against_frame_t &frame)
{
    // If either side's header cannot be read, no field can be named. The change is recorded under
    // this single label instead.
    if (!readable || !frame.readable)
        return {"header not readable"};
    std::vector<std::string> fields;
    // The result follows the order of values, that is catalogue order. Fields present only in
    // OTHER are never listed.
    for (const seq_field_value_t &v : values) {
        const std::string *theirs = nullptr;
        // A field in the frame's own record overrides the sequence header. The loop does not stop
        // early, so a repeated name takes its last value.
        for (const seq_field_value_t &f : frame.fields)
            if (f.name == v.name)
                theirs = &f.value;
        auto it = sequence.header.find(v.name);
        if (theirs == nullptr && it != sequence.header.end())
            theirs = &it->second;
        // A field that neither the frame nor the sequence header gives counts as changed.
        if (theirs == nullptr || *theirs != v.value)
            fields.push_back(v.name);
    }
    // The header hashes differed, yet every field matched. The difference therefore lies in bytes
    // outside the catalogue.
    if (fields.empty())
        fields.push_back(SEQ_AGAINST_OTHER_BYTES);
    return fields;
}

// Compares one sequence of this run with its match (null: none).
void compare_sequence(const seq_run_t *run, const seq_group_t &group, const seq_against_sequence_t *sequence,
                      seq_against_result_t *out)
{
    static const std::vector<seq_against_frame_t> none;
    const std::vector<seq_against_frame_t>       &theirs = sequence != nullptr ? sequence->frames : none;
    const seq_sums_t                             *sums = &run->sums;
    std::map<std::vector<std::string>, size_t>    change_of; // field set -> row of header_changed
    seq_field_values_t                            values;
    size_t                                        k = 0;
    uint32_t                                      previous = SEQ_NONE;
    // This is a merge of two ascending lists, with k as the cursor into OTHER's frames. With this
    // run at 1, 2, 4 and OTHER at 2, 3, 4, 5: 1 goes to only_here, 2 is compared, 3 goes to
    // only_other, 4 is compared, and 5 is added by the loop after this one.
    for (size_t i = group.begin; i < group.end; i++) {
        uint32_t file = run->groups.order[i];
        uint64_t number = run->groups.names[file].number;
        // This relies on groups.order putting files of one number next to each other, so a
        // duplicate always follows the file that counts.
        if (previous != SEQ_NONE && run->groups.names[previous].number == number)
            continue; // a duplicate: the first file counts
        previous = file;
        for (; k < theirs.size() && theirs[k].number < number; k++)
            seq_ranges_add(&out->only_other, theirs[k].number);
        if (k == theirs.size() || theirs[k].number != number) {
            seq_ranges_add(&out->only_here, number);
            continue;
        }
        const seq_against_frame_t &frame = theirs[k++];
        const uint8_t              state = sums->state[file];
        // The frame is not compared when OTHER lacks a hash or this run has no head or image sum
        // for the file. Either way it is never counted as unchanged.
        if (!frame.hashed || !(state & SEQ_SUM_HEAD) || !(state & SEQ_SUM_IMAGE)) {
            seq_ranges_add(&out->not_compared, number);
            continue;
        }
        // The sums hold 16 bytes per file, indexed by file.
        bool picture = memcmp(&sums->images[size_t(file) * 16], frame.image, 16) != 0;
        bool header = memcmp(&sums->heads[size_t(file) * 16], frame.head, 16) != 0;
        if (picture)
            seq_ranges_add(&out->picture_changed, number);
        if (header) {
            bool readable = seq_against_file_fields(run, file, &values);
            // sequence is not null here: theirs is empty without a match, so no frame could have
            // been found.
            std::vector<std::string> fields = changed_fields(readable, values, *sequence, frame);
            // Frames with the same set of changed fields share one row. emplace keeps the first
            // row index, so rows stay in order of their first frame.
            auto row = change_of.emplace(fields, out->header_changed.size());
            if (row.second)
                out->header_changed.push_back({fields, {}});
            seq_ranges_add(&out->header_changed[row.first->second].frames, number);
        }
        if (!picture && !header)
            out->unchanged++;
    }
    for (; k < theirs.size(); k++)
        seq_ranges_add(&out->only_other, theirs[k].number);
}

} // namespace

void seq_against_sort(seq_against_sequence_t *sequence)
{
    std::vector<seq_against_frame_t> &frames = sequence->frames;
    // The sort is stable, so frames of one number keep the order they were added in. unique then
    // keeps the first of each run of equal numbers.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const seq_against_frame_t &a, const seq_against_frame_t &b) { return a.number < b.number; });
    frames.erase(std::unique(frames.begin(), frames.end(),
                             [](const seq_against_frame_t &a, const seq_against_frame_t &b) { return a.number == b.number; }),
                 frames.end());
}

bool seq_against_load(const std::string &path, seq_against_other_t *other, std::string *error)
{
    char        shown[4096];
    std::string text, reason;
    std::string name = dpx_path_printable(path.c_str(), shown, sizeof(shown));
    if (!dpx_load_text(path.c_str(), SEQ_AGAINST_LIMIT, &text, &reason)) {
        *error = name + ": cannot read the earlier report: " + reason;
        return false;
    }
    // The false argument turns exceptions off, so text that is not JSON gives a discarded value
    // instead of throwing. Only key events are filtered.
    json_t report = json_t::parse(
        text,
        [](int depth, json_t::parse_event_t event, json_t &parsed) {
            return event != json_t::parse_event_t::key || kept_key(depth, parsed.get_ref<const std::string &>());
        },
        false);
    text = std::string();
    if (report.is_discarded()) {
        *error = name + ": not JSON: --against needs a report of dpxquoseq --json --frames --image-hash";
        return false;
    }
    other->path = path;
    reason = read_sequences(report, &other->sequences);
    if (!reason.empty()) {
        *error = name + ": " + reason + ": --against needs a report of dpxquoseq --json --frames --image-hash";
        return false;
    }
    return true;
}

void seq_against_fields(const uint8_t *header, int byte_order, seq_field_values_t *values)
{
    size_t             count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    values->clear();
    // The user identification is a field only when there is user data, as
    // the header reader has it; else its bytes are the image's.
    static const uint8_t zeros[32] = {};
    dpx_field_ref_t      user = dpx_field_find("user_defined_header_length");
    std::string          user_length;
    dpx_field_text(user.field, header + dpx_field_offset(user), byte_order, &user_length);
    bool              no_user_data = user_length == "0" || user_length == "undefined";
    seq_field_value_t value;
    // Pass 0 takes the rows that are not element fields, and passes 1 to 8 take the element rows
    // for each element. The output is therefore the general fields first, then element 1's fields,
    // and so on through element 8.
    for (int element = 0; element <= 8; element++) {
        for (size_t i = 0; i < count; i++) {
            const dpx_field_t &row = rows[i];
            if (row.type == DPX_FIELD_USER_DATA || row.element != (element > 0))
                continue;
            dpx_field_ref_t ref = {&row, element};
            const uint8_t  *bytes = header + dpx_field_offset(ref);
            if (row.section == DPX_SECTION_USER && no_user_data)
                bytes = zeros;
            // value is reused; both its name and its text are overwritten before each push_back.
            dpx_field_name(ref, &value.name);
            dpx_field_text(&row, bytes, byte_order, &value.value);
            values->push_back(value);
        }
    }
}

bool seq_against_file_fields(const seq_run_t *run, uint32_t file, seq_field_values_t *values)
{
    values->clear();
    const seq_frame_t *f = &run->frames[file];
    // These are the same three conditions seq_against_base uses. values is already cleared, so it
    // stays empty on false.
    if (run->sums.headers.empty() || !(run->sums.state[file] & SEQ_SUM_HEAD) || f->status != SEQ_FRAME_OK)
        return false;
    // Each file keeps SEQ_SUM_HEADER bytes. The fields are read in the byte order of that file's
    // format.
    seq_against_fields(&run->sums.headers[size_t(file) * SEQ_SUM_HEADER], run->facts.formats[f->format].byte_order,
                       values);
    return true;
}

uint32_t seq_against_base(const seq_run_t *run, const seq_group_t &group)
{
    for (size_t i = group.begin; i < group.end; i++) {
        uint32_t           file = run->groups.order[i];
        const seq_frame_t *f = &run->frames[file];
        if (!run->sums.headers.empty() && (run->sums.state[file] & SEQ_SUM_HEAD) && f->status == SEQ_FRAME_OK)
            return file;
    }
    return SEQ_NONE;
}

void seq_against_compare(const seq_run_t *run, const std::vector<seq_result_t> &results, seq_against_t *against)
{
    const std::vector<seq_against_sequence_t> &sequences = against->other.sequences;
    std::vector<bool>                          taken(sequences.size(), false);
    // Value-initialization resets every result, so renamed is false and unchanged is 0 before any
    // comparison.
    against->results.assign(results.size(), seq_against_result_t());
    std::string pattern;
    for (size_t i = 0; i < results.size(); i++) {
        against->results[i].group = results[i].group;
        against->results[i].other = SEQ_NONE;
        seq_group_pattern(&run->files, &run->groups, results[i].group, &pattern);
        std::string name = last_component(pattern);
        // Matching is greedy and follows result order. If OTHER holds two sequences of one name,
        // the first result takes the first of them.
        for (size_t j = 0; j < sequences.size(); j++)
            if (!taken[j] && sequences[j].name == name) {
                taken[j] = true;
                against->results[i].other = uint32_t(j);
                break;
            }
    }
    // A reel renamed between the deliveries.
    if (results.size() == 1 && sequences.size() == 1 && against->results[0].other == SEQ_NONE) {
        taken[0] = true;
        against->results[0].other = 0;
        against->results[0].renamed = true;
    }
    for (size_t i = 0; i < results.size(); i++) {
        uint32_t j = against->results[i].other;
        compare_sequence(run, results[i].group, j == SEQ_NONE ? nullptr : &sequences[j], &against->results[i]);
    }
    against->unmatched.clear();
    // Rows that no result took are listed in ascending order.
    for (size_t j = 0; j < sequences.size(); j++)
        if (!taken[j])
            against->unmatched.push_back(uint32_t(j));
}
