// seq_csv.cpp - the CSV report.
#include "seq_csv.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dpx_check.h"
#include "seq_output.h"
#include "seq_state.h"
#include "seq_store.h"
#include "seq_text.h"
#include "seq_timecode.h"

namespace {

// Sixteen columns, in the order seq_csv_write and put_removed append them. Adding or moving one
// means changing both row builders, including put_removed's fixed run of empty fields and the
// comma counts of the empty branches.
const char HEADER[] = "pattern,frame,path,size,status,reason,width,height,descriptor,bit_depth,byte_order,timecode,"
                      "checksum,failed_rules,last_check,since\r\n";

// Appends text as one field: valid UTF-8, quoted when it must be.
void put_field(std::string *line, const std::string &text)
{
    // The text is converted to UTF-8 first, so the test for quoting looks at the bytes that are
    // actually written.
    std::string field;
    seq_output_utf8(text.data(), text.size(), &field);
    // A separator is added only when the line already holds something, so put_field must open each
    // row (with the pattern). Every later field gets its comma.
    if (!line->empty())
        *line += ',';
    // Quoting happens only for a comma, quote, CR or LF. For example, a,b is written as "a,b", and
    // say "x" is written as "say ""x""", with each inner quote doubled.
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        *line += field;
        return;
    }
    *line += '"';
    for (char c : field)
        *line += c == '"' ? std::string("\"\"") : std::string(1, c);
    *line += '"';
}

// put_number always prepends the comma, so it can never write the first field of a row.
void put_number(std::string *line, uint64_t value)
{
    *line += ',' + std::to_string(value);
}

// The changes since the last check of the frame numbers of one sequence,
// asked for in rising order: one cursor a kind into its findings, which
// are in frame order.
struct since_cursor_t {
    // The result's findings, read through from and at; the cursor must not outlive the result it
    // was built from.
    const seq_findings_t *findings;
    // The start of each kind's span in findings, plus one entry past the last kind, so that
    // from[kind + 1] ends kind's span.
    size_t                from[SEQ_FINDING_KINDS + 1];
    // Each kind's current position inside its span; it only moves forward.
    size_t                at[SEQ_FINDING_KINDS];
    std::string           last_check; // ISO 8601, "" when the store held no frame of the sequence

    explicit since_cursor_t(const seq_result_t *r) : findings(&r->findings)
    {
        // seq_findings_spans fills from with where each kind's findings begin.
        seq_findings_spans(r->findings, from);
        // Each kind's cursor starts at the beginning of its span.
        std::copy(from, from + SEQ_FINDING_KINDS, at);
        char when[64];
        // A last time of 0 means no earlier check saw the sequence, so last_check stays empty.
        if (r->since.last != 0)
            last_check = seq_store_time_text(r->since.last, true, when, sizeof(when));
    }

    // The JSON names of the kinds number is in, separated by ';'.
    std::string kinds(uint64_t number)
    {
        std::string names;
        // Only kinds from SEQ_FINDING_SINCE_FIRST to SEQ_FINDING_SINCE_LAST are named.
        for (int kind = SEQ_FINDING_SINCE_FIRST; kind <= SEQ_FINDING_SINCE_LAST; kind++) {
            // Findings that end before number are skipped for good, so callers must ask in rising
            // order and each span is walked once. Example: ranges [3,5] and [9,9]. Number 4 stays
            // on [3,5] and is named. Number 7 moves past [3,5] to [9,9], whose first value (9) is
            // above 7, so it is not named.
            while (at[kind] < from[kind + 1] && (*findings)[at[kind]].last < number)
                at[kind]++;
            if (at[kind] < from[kind + 1] && (*findings)[at[kind]].first <= number)
                names += (names.empty() ? "" : ";") + std::string(seq_finding_words[kind].name);
        }
        // An empty string means the number did not change in any kind.
        return names;
    }
};

// A row of a frame number the last check saw and that is now beyond the
// sequence's first or last frame: only its number and its change.
void put_removed(FILE *out, const std::string &pattern, uint64_t number, since_cursor_t *since)
{
    std::string line;
    put_field(&line, pattern);
    put_number(&line, number);
    // After frame come an empty path and size, the status and the reason, then eight empty fields
    // for width through failed_rules. The last_check and since columns follow.
    line += ",,,removed,removed since the last check,,,,,,,,";
    put_field(&line, since->last_check);
    put_field(&line, since->kinds(number));
    line += "\r\n";
    // Each row is written as soon as it is built and nothing is kept between rows, which bounds
    // the report's memory.
    fwrite(line.data(), 1, line.size(), out);
}

} // namespace

void seq_csv_write(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results)
{
    // The header is written even when results is empty.
    fputs(HEADER, out);
    // These buffers are reused for every row, so the loop does not allocate per frame.
    char        reason[4096], text[SEQ_TEXT_FORMAT_SIZE];
    std::string line, pattern, path;
    for (const seq_result_t &r : results) {
        seq_state_table_t states;
        // starts[i] is the first frame number of state run i. levels[0][i] is that run's state.
        seq_state_build(run, &r, &states);
        seq_group_pattern(&run->files, &run->groups, r.group, &pattern);
        size_t at = r.group.begin; // the first file of the number under way, in run->groups.order
        size_t run_index = 0;       // the state run of the number
        since_cursor_t since(&r);
        // The removed findings of this result, found through the cursor's spans.
        const seq_finding_t *removed = r.findings.data() + since.from[SEQ_FINDING_SINCE_REMOVED];
        const seq_finding_t *removed_end = r.findings.data() + since.from[SEQ_FINDING_SINCE_REMOVED + 1];
        // Removed rows that fall below r.first come first, in rising number order, so that
        // since.kinds still sees rising numbers.
        for (const seq_finding_t *range = removed; range < removed_end; range++)
            for (uint64_t number = range->first; number <= range->last && number < r.first; number++)
                put_removed(out, pattern, number, &since);
        // The loop ends by breaking at r.last rather than testing number <= r.last, so an r.last
        // of UINT64_MAX does not wrap around. It assumes r.first <= r.last.
        for (uint64_t number = r.first;; number++) {
            // The state run moves forward while the next run starts at or before number.
            while (run_index + 1 < states.starts.size() && states.starts[run_index + 1] <= number)
                run_index++;
            uint8_t state = states.levels[0][run_index];
            // The file cursor skips smaller numbers and stops at the first file with this number,
            // so of duplicates the first file's facts are written.
            while (at < r.group.end && run->groups.names[run->groups.order[at]].number < number)
                at++;
            // SEQ_NONE marks a missing number; its row has empty file columns.
            uint32_t file = at < r.group.end && run->groups.names[run->groups.order[at]].number == number
                                ? run->groups.order[at]
                                : SEQ_NONE;
            line.clear();
            put_field(&line, pattern);
            put_number(&line, number);
            const seq_frame_t *f = file != SEQ_NONE ? &run->frames[file] : nullptr;
            if (f != nullptr) {
                seq_files_path(&run->files, file, &path);
                put_field(&line, path);
                put_number(&line, f->size);
            } else {
                // A missing number gets empty path and size columns.
                line += ",,";
            }
            put_field(&line, seq_state_styles[state].csv);
            // Only frames that are not fine get a reason.
            put_field(&line, state == SEQ_STATE_FINE
                                 ? ""
                                 : seq_state_reason_text(run, &r, number, state, reason, sizeof(reason)));
            // The format columns are filled only for frames that read as SEQ_FRAME_OK.
            if (f != nullptr && f->status == SEQ_FRAME_OK) {
                const seq_format_t         *format = &run->facts.formats[f->format];
                const seq_element_format_t *e = &format->element[0];
                put_number(&line, format->width);
                put_number(&line, format->height);
                // With no image element, descriptor and bit_depth stay empty.
                if (format->number_of_elements > 0) {
                    put_number(&line, e->descriptor);
                    put_number(&line, e->bit_depth);
                } else {
                    line += ",,";
                }
                put_field(&line, seq_text_field_value(DPX_FORMAT_BYTE_ORDER, format->byte_order, text, sizeof(text)));
                // A time code of DPX_UNDEFINED_U32 gives an empty field.
                put_field(&line, f->timecode == DPX_UNDEFINED_U32 ? "" : seq_timecode_text(f->timecode, &r.timecode, text));
            } else {
                line += ",,,,,,"; // the six format and time code columns
            }
            // A checksum is written only when an algorithm was chosen and this file's sum has
            // finished.
            if (f != nullptr && run->sums.algorithm != SEQ_SUM_NONE && (run->sums.state[file] & SEQ_SUM_DONE))
                put_field(&line, seq_sum_hex(seq_sums_digest(&run->sums, file), seq_algorithms[run->sums.algorithm].bytes,
                                             text));
            else
                line += ',';
            std::string rules;
            if (f != nullptr && f->status == SEQ_FRAME_OK) {
                // Quality rule ids come first, then profile rule ids, joined by ';'.
                for (uint16_t rule : run->facts.rule_sets[f->rules])
                    rules += (rules.empty() ? "" : ";") + std::string(dpx_check_rules()[run->facts.rules[rule].rule].id);
                if (run->facts.profile != nullptr)
                    for (uint16_t rule : run->facts.profile_sets[f->profile])
                        rules += (rules.empty() ? "" : ";") + run->facts.profile->rules[rule].id;
            }
            put_field(&line, rules);
            put_field(&line, since.last_check);
            put_field(&line, since.kinds(number));
            line += "\r\n";
            fwrite(line.data(), 1, line.size(), out);
            if (number == r.last)
                break;
        }
        // Removed rows above r.last come last. Ranges that end at or below r.last are skipped, and
        // a range that straddles r.last starts at r.last + 1. If r.last is UINT64_MAX, the
        // condition range->last > r.last fails, so r.last + 1 wrapping never matters.
        for (const seq_finding_t *range = removed; range < removed_end; range++)
            for (uint64_t number = std::max(range->first, r.last + 1); range->last > r.last && number <= range->last;
                 number++) {
                put_removed(out, pattern, number, &since);
                // This stops at UINT64_MAX so that number++ cannot wrap to 0 and loop forever.
                if (number == UINT64_MAX)
                    break;
            }
    }
}
