// dpxquoedit.cpp - mends header fields of DPX frames, one frame or whole
// sequences, with a journal that undoes every edit. Only the bytes of the
// fields asked for are written; the image data never is.
//
// Exit status: 0 done, 1 frames were left alone (--skip-bad, or found
// replaced or changed when written or undone), 2 a usage error, or nothing
// was written.
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <toml++/toml.h>

#include "dpx_field.h"
#include "seq_diag.h"
#include "seq_edit.h"
#include "seq_timecode.h"

namespace {

// Parses the command line into a seq_edit_request_t and sends it down one of two paths. --undo or
// --resume replays a journal alone through seq_edit_journal; otherwise seq_edit_run edits the
// given PATHs. FIELD=VALUE pairs come from the [set] table of a TOML file and from --set, and
// seq_edit_add_set checks each one before it joins request.sets. The usage checks run in a fixed
// order, and each one returns 2 before any frame is read. --list-fields prints the field table and
// ends the run.
#define STR2(x) #x
#define STR(x)  STR2(x)
// STR goes through STR2 so the version macros are expanded first, making their values, not their
// names, part of the text.
const char VERSION[] = "dpxquoedit (DPX Quorvelix) " STR(DPXQ_VERSION_MAJOR) "." STR(DPXQ_VERSION_MINOR) "." STR(
    DPXQ_VERSION_PATCH);

// Prints every field: name, type, width, offset and whether it may be edited.
void list_fields(FILE *out)
{
    // dpx_field_rows fills count with the number of rows it returns.
    size_t             count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    for (size_t i = 0; i < count; i++) {
        const dpx_field_t &f       = rows[i];
        const char        *refusal = dpx_field_refusal(&f);
        // An element field prints its offset as a formula in N; for N=2 and offset 4 it lies at
        // 780+72+4 = 856. A null refusal means editable, and layout fields get the longer reason.
        fprintf(out, "%s%s\t%s\t%u\t%s%u\t%s\n", f.element ? "elementN." : "", f.name,
                f.form == DPX_FORM_TIMECODE ? "time code" : dpx_field_type_text(f.type), unsigned(f.width),
                f.element ? "780+72*(N-1)+" : "", unsigned(f.offset),
                refusal == nullptr                ? "editable"
                : f.edit == DPX_EDIT_LAYOUT       ? "not editable: decides how the image data is read"
                                                  : "not editable");
    }
}

// Adds FIELD=VALUE to values after checking the field and the value.
bool add_value(const std::string &name, const std::string &value, std::vector<dpx_edit_value_t> *values)
{
    // seq_edit_add_set writes the reason for a refusal into error, which is printed with the
    // program prefix.
    std::string error;
    if (!seq_edit_add_set(name, value, values, &error)) {
        fprintf(stderr, "dpxquoedit: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The FIELD = VALUE pairs of table; a dotted key (element1.description_...)
// is a table of its own in TOML, read with its name as prefix.
bool read_set_table(const std::string &path, const toml::table &table, const std::string &prefix,
                    std::vector<dpx_edit_value_t> *values)
{
    // Recursion grows the prefix one level at a time, so key b inside table a becomes the field
    // name "a.b".
    for (const auto &[key, node] : table) {
        const std::string name = prefix + std::string(key.str());
        std::string       value;
        char              number[32];
        if (const toml::table *inner = node.as_table()) {
            if (!read_set_table(path, *inner, name + ".", values))
                return false;
            continue;
        }
        // Only an exact text, 64-bit integer or floating value is accepted, so booleans, arrays
        // and dates fall through to the error.
        if (auto text = node.value_exact<std::string>()) {
            value = *text;
        } else if (auto integer = node.value_exact<int64_t>()) {
            value = std::to_string(*integer);
        } else if (auto real = node.value_exact<double>()) {
            // %.9g keeps up to nine significant digits, so 23.976 becomes "23.976" and 1e-10 stays
            // "1e-10"; 32 bytes holds any such result.
            snprintf(number, sizeof(number), "%.9g", *real);
            value = number;
        } else {
            fprintf(stderr, "dpxquoedit: %s: %s: a text or a number is expected\n", path.c_str(), name.c_str());
            return false;
        }
        // The first bad pair stops the whole read; main then returns 2, so the pairs already added
        // are never used.
        if (!add_value(name, value, values))
            return false;
    }
    return true;
}

// The [set] table of a TOML file: FIELD = "text" or a number.
bool read_set_file(const std::string &path, std::vector<dpx_edit_value_t> *values)
{
    toml::table table;
    try {
        // A parse failure throws; its message gives the file, line and column where parsing
        // stopped.
        table = toml::parse_file(path);
    } catch (const toml::parse_error &e) {
        const auto &where = e.source().begin;
        fprintf(stderr, "dpxquoedit: %s:%u:%u: %s\n", path.c_str(), unsigned(where.line), unsigned(where.column),
                std::string(e.description()).c_str());
        return false;
    }
    const toml::table *set = table["set"].as_table();
    // The file must hold the [set] table and nothing else, so a second top-level table or key is
    // refused.
    if (!set || table.size() != 1) {
        fprintf(stderr, "dpxquoedit: %s: a [set] table of FIELD = VALUE, and nothing else, is expected\n",
                path.c_str());
        return false;
    }
    return read_set_table(path, *set, "", values);
}

} // namespace

int main(int argc, char **argv)
{
    seq_diag_program = "dpxquoedit";
    std::vector<std::string> paths, sets;
    std::string              set_from, undo, resume, frame_position, sequence_length, image_filename;
    bool                     list = false;
    seq_edit_request_t       request;

    CLI::App app("Mends header fields of DPX frames, with a journal that undoes every edit.", "dpxquoedit");
    app.add_option("PATH", paths, "DPX files, or directories searched recursively for *.dpx");
    // With extra arguments off, each --set takes one FIELD=VALUE, so in "--set a=1 b=2" the b=2
    // becomes a PATH.
    app.add_option("--set", sets, "write VALUE into FIELD of every frame (repeatable)")
        ->type_name("FIELD=VALUE")
        ->allow_extra_args(false);
    app.add_option("--set-from", set_from, "the FIELD = VALUE pairs of the [set] table of a TOML FILE")
        ->type_name("FILE");
    app.add_flag("--list-fields", list, "print every field with its type, width, offset and whether it may be edited");
    app.add_option("--timecode-from", request.timecode_from,
                   "stamp each frame with TC + (its number - the first number); HH:MM:SS;FF for drop-frame")
        ->type_name("TC");
    app.add_option("--rate", request.rate, "the frame rate of --timecode-from (default: the first frame's)")
        ->type_name("R");
    // The only allowed word is checked here; afterwards only whether the string is empty matters.
    app.add_option("--frame-position", frame_position, "frame position in sequence: the frame number")
        ->check(CLI::IsMember({"from-number"}));
    app.add_option("--sequence-length", sequence_length, "sequence length: last - first number + 1")
        ->check(CLI::IsMember({"count"}));
    app.add_option("--image-filename", image_filename, "image file name: the file's own name")
        ->check(CLI::IsMember({"from-name"}));
    app.add_flag("--dry-run", request.dry_run, "print what would change and write nothing");
    app.add_flag("--skip-bad", request.skip_bad, "edit the frames that can be edited and list the others");
    app.add_option("--journal", request.journal, "write the journal to FILE (default: under $XDG_STATE_HOME)")
        ->type_name("FILE");
    app.add_option("--manifest", request.manifest, "verify every frame against the checksums of FILE first")
        ->type_name("FILE");
    app.add_flag("--update-manifest", request.update_manifest, "rewrite the checksums of the edited frames in FILE");
    app.add_option("--undo", undo, "put back the old bytes of the edit of JOURNAL")->type_name("JOURNAL");
    app.add_option("--resume", resume, "finish the interrupted edit of JOURNAL")->type_name("JOURNAL");
    app.add_option("--jobs", request.jobs,
                   "read and write N frames at once (default " + std::to_string(DPX_BATCH_JOBS_DEFAULT) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, 256));
    app.set_version_flag("--version", VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // app.exit prints the help, the version or the error. Help and version give 0, and every
        // other parse error maps to 2.
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    if (list) {
        list_fields(stdout);
        // A failed flush or a stream error, such as a closed pipe, turns an otherwise good listing
        // into status 2.
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 2;
    }
    request.frame_position  = !frame_position.empty();
    request.sequence_length = !sequence_length.empty();
    request.image_filename  = !image_filename.empty();
    // Only edit sources count; --rate, --dry-run, --jobs or --manifest given alone leave editing
    // false.
    const bool editing = !sets.empty() || !set_from.empty() || !request.timecode_from.empty() || request.frame_position
                         || request.sequence_length || request.image_filename;
    if (!undo.empty() || !resume.empty()) {
        // A journal run takes no edits and no PATHs, and --undo and --resume together are refused.
        if (editing || !paths.empty() || (!undo.empty() && !resume.empty())) {
            fprintf(stderr, "dpxquoedit: --undo and --resume take a journal alone\n");
            return 2;
        }
        // --resume replays the journal forward to finish the edit, and --undo plays it back;
        // --jobs applies to both.
        return seq_edit_journal(undo.empty() ? resume : undo, undo.empty() ? DPX_EDIT_FORWARD : DPX_EDIT_BACK, stdout,
                                stderr, request.jobs);
    }
    // The file is read before the --set options, so its pairs come first in request.sets.
    if (!set_from.empty() && !read_set_file(set_from, &request.sets))
        return 2;
    for (const std::string &set : sets) {
        // The split is at the first '=', so "a=b=c" sets field a to "b=c". "=5" and a value with
        // no '=' are refused.
        const size_t equals = set.find('=');
        if (equals == std::string::npos || equals == 0) {
            fprintf(stderr, "dpxquoedit: --set %s: FIELD=VALUE is expected\n", set.c_str());
            return 2;
        }
        if (!add_value(set.substr(0, equals), set.substr(equals + 1), &request.sets))
            return 2;
    }
    uint32_t time_code = 0;
    // A field that a sequence edit writes is not also --set.
    std::string placed_error;
    // This runs after both --set-from and --set are collected, so pairs from either source are
    // checked against the sequence edits.
    if (!seq_edit_check_placed(request, &placed_error)) {
        fprintf(stderr, "dpxquoedit: %s\n", placed_error.c_str());
        return 2;
    }
    // Only the form of TC is checked here; the request keeps the text as given.
    if (!request.timecode_from.empty() && !dpx_field_timecode_parse(request.timecode_from.c_str(), &time_code)) {
        fprintf(stderr, "dpxquoedit: --timecode-from %s: HH:MM:SS:FF (HH:MM:SS;FF for drop-frame) is expected\n",
                request.timecode_from.c_str());
        return 2;
    }
    // A rate of 0 means --rate was not given. Any other value must be one that seq_rate_find
    // returns nonzero for.
    if (request.rate != 0 && seq_rate_find(request.rate) == 0) {
        fprintf(stderr, "dpxquoedit: --rate %g: not a frame rate the time code knows\n", double(request.rate));
        return 2;
    }
    if (request.update_manifest && request.manifest.empty()) {
        fprintf(stderr, "dpxquoedit: --update-manifest needs --manifest FILE\n");
        return 2;
    }
    // These checks come last, so a run with PATHs but only options such as --dry-run ends here
    // with 2.
    if (!editing) {
        fprintf(stderr, "dpxquoedit: nothing to edit: give --set, --set-from or a sequence edit\n"
                        "Run with --help for more information.\n");
        return 2;
    }
    if (paths.empty()) {
        fprintf(stderr, "dpxquoedit: no PATH given\nRun with --help for more information.\n");
        return 2;
    }
    const int status = seq_edit_run(request, paths, stdout, stderr);
    // The status of seq_edit_run stands unless writing stdout failed, which gives 2.
    return fflush(stdout) == 0 && !ferror(stdout) ? status : 2;
}
