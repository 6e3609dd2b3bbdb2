// dpx_profile_read.cpp - reading a delivery profile from TOML.
//
// Reading is strict: an unknown key, a value of the wrong type or a check
// that does not apply to its field stops with the place in the file, since
// a typo must never switch a check off silently.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <toml++/toml.h>

#include "dpx_profile_internal.h"

namespace {

// A rule keeps the row of its field in the catalogue; -1 when none.
int field_find(const std::string &name, bool element)
{
    // A linear search of the catalogue where the first match wins; the element flag keeps a frame
    // field and an element field of the same name apart.
    size_t             count;
    const dpx_field_t *fields = dpx_field_rows(&count);
    for (size_t i = 0; i < count; i++)
        if (fields[i].element == element && name == fields[i].name)
            return int(i);
    return -1;
}

// Maps a profile's date word to the form bits that dpx_profile_date_valid takes, and to the phrase
// that becomes {value} in the rule's message.
struct date_name_t {
    const char *text;
    uint8_t     form;
    const char *explained;
};
const date_name_t date_names[] = {
    {"iso8601", DPX_DATE_ISO8601, "an ISO 8601 date"},
    {"smpte", DPX_DATE_SMPTE, "a date in the form YYYY:MM:DD:hh:mm:ss"},
    {"any", DPX_DATE_ANY, "an ISO 8601 date or one in the form YYYY:MM:DD:hh:mm:ss"},
};

// "4096" or "one of 1, 3"
std::string values_text(const std::vector<double> &numbers, const std::vector<std::string> &texts)
{
    // Uses "one of " only when there are two or more values in all. Numbers come before texts, and
    // each text is put in single quotes: numbers {1, 3} give "one of 1, 3", and the text
    // "big-endian" gives "'big-endian'".
    std::string out = numbers.size() + texts.size() > 1 ? "one of " : "";
    for (size_t i = 0; i < numbers.size(); i++)
        out += (i ? ", " : "") + profile_number_text(numbers[i]);
    for (size_t i = 0; i < texts.size(); i++)
        out += (i ? ", '" : "'") + texts[i] + "'";
    return out;
}

// ---- a bound on the depth of keys ----
//
// The TOML library descends once for each part of a dotted key, so a key
// of 100,000 parts overflows the stack. Before parsing, a small scanner
// that knows strings, comments, arrays and inline tables finds where keys
// are and counts how deep each one reaches: the parts of its table's name,
// of the keys of the inline tables around it and its own. What it does not
// understand it leaves to the parser, which says what is wrong.

const int KEY_DEPTH_MAX = 64;

// Holds the scanned text by reference and the byte offset of the scan; every scanning step moves
// at forward and clamps it to text.size().
struct key_scan_t {
    const std::string &text;
    size_t             at;
};

// Skips the string whose opening quote is at scan->at.
void scan_string(key_scan_t *scan)
{
    const std::string &t = scan->text;
    char               quote = t[scan->at];
    // Only basic strings in double quotes have backslash escapes; a literal string in single
    // quotes ends at its next quote.
    bool               escapes = quote == '"';
    const std::string  triple(3, quote);
    if (t.compare(scan->at, 3, triple) == 0) {
        // A multi-line string ends at three quotes, and up to two more
        // quotes right after them are the string's own.
        size_t i = scan->at + 3;
        // A backslash skips two bytes, so an escaped quote never ends a basic string.
        while (i < t.size() && t.compare(i, 3, triple) != 0)
            i += escapes && t[i] == '\\' ? 2 : 1;
        size_t end = i + 3;
        // end may reach i + 5, so """"" that closes a basic string keeps its last two quotes as
        // part of the string.
        while (end < t.size() && t[end] == quote && end < i + 5)
            end++;
        // An unterminated string leaves at at the end of the text; the parser then reports the
        // error.
        scan->at = std::min(end, t.size());
        return;
    }
    size_t i = scan->at + 1;
    // A single-line string also stops at a newline, so an unclosed one does not swallow the lines
    // after it.
    while (i < t.size() && t[i] != quote && t[i] != '\n')
        i += escapes && t[i] == '\\' ? 2 : 1;
    scan->at = std::min(i + 1, t.size());
}

// The parts of the key at scan->at, which it leaves at the key's end.
int scan_key(key_scan_t *scan)
{
    const std::string &t = scan->text;
    // A key without dots is one part, and each dot outside quotes adds one: a."b.c".d counts 3,
    // because the quoted part is skipped whole.
    int                parts = 1;
    while (scan->at < t.size()) {
        char c = t[scan->at];
        if (c == '"' || c == '\'') {
            scan_string(scan);
            continue;
        }
        // These bytes end a key: the equals sign of a pair, the close of a table header, the end
        // of an inline table or of one of its entries, a comment, or the end of the line.
        if (c == '=' || c == ']' || c == '}' || c == ',' || c == '#' || c == '\n')
            break;
        parts += c == '.';
        scan->at++;
    }
    return parts;
}

// "LINE:COLUMN" of byte at, counting columns by characters as the TOML
// library does.
std::string scan_place(const std::string &t, size_t at)
{
    // Lines and columns start at 1. Every byte that is not a UTF-8 continuation byte (10xxxxxx)
    // counts as one column, so a two-byte character moves the column by one.
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; i++) {
        if (t[i] == '\n') {
            line++;
            column = 1;
        } else if ((uint8_t(t[i]) & 0xC0) != 0x80) {
            column++;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// True when no key of text reaches deeper than KEY_DEPTH_MAX; else false,
// with "SOURCE:LINE:COLUMN: REASON" in error.
bool keys_shallow(const std::string &text, const std::string &source, std::string *error)
{
    key_scan_t scan{text, 0};
    // The open arrays ('[') and inline tables ('{') around the scan, each
    // with the depth of the key whose value it is.
    std::vector<std::pair<char, int>> open;
    int  table = 0;         // the parts of the last table header
    int  depth = 0;         // of the key whose value is being scanned
    bool want_key = true;   // a key or table header comes next
    while (scan.at < text.size()) {
        char c = text[scan.at];
        if (c == ' ' || c == '\t' || c == '\r') {
            scan.at++;
        } else if (c == '#') {
            while (scan.at < text.size() && text[scan.at] != '\n')
                scan.at++;
        } else if (c == '\n') {
            scan.at++;
            // A newline ends a key's value only outside arrays and inline tables, where values may
            // go on over several lines.
            want_key |= open.empty();
        } else if (want_key) {
            size_t start = scan.at;
            // A '[' starts a table header only at the top level where a key is due; inside an
            // array or inline table it would be a value.
            bool   header = open.empty() && c == '[';
            if (header)
                scan.at += text.compare(scan.at, 2, "[[") == 0 ? 2 : 1;
            int parts = scan_key(&scan);
            // The depth is the key's parts plus a base: nothing for a header, the last header's
            // parts at the top level, or else the depth of the key that owns the innermost open
            // array or inline table. Under [a.b], x.y = {c.d = 1} gives 2 + 2 = 4 for x.y and 4 +
            // 2 = 6 for c.d.
            depth = (header ? 0 : open.empty() ? table : open.back().second) + parts;
            if (header)
                table = parts;
            // The error points at where the key or header starts, not at where the scan stopped.
            if (depth > KEY_DEPTH_MAX) {
                *error = source + ":" + scan_place(text, start) + ": " + (header ? "table name" : "key") +
                         " more than " + std::to_string(KEY_DEPTH_MAX) + " parts deep";
                return false;
            }
            want_key = false;
        } else if (c == '"' || c == '\'') {
            scan_string(&scan);
        } else {
            if (c == '[' || c == '{') {
                // Each opened bracket keeps the depth of the key it belongs to, so the keys of a
                // nested inline table start from that depth.
                open.push_back({c, depth});
            } else if ((c == ']' || c == '}') && !open.empty()) {
                // A closer with nothing open is ignored. After a pop, depth returns to the owner
                // of the enclosing container; at the top level it stays as it was until the next
                // key sets it.
                open.pop_back();
                if (!open.empty())
                    depth = open.back().second;
            }
            // A key is due after '{' and after a comma directly inside an inline table; any other
            // byte, including a comma inside an array, means a value is still being scanned.
            want_key = c == '{' || (c == ',' && !open.empty() && open.back().first == '{');
            scan.at++;
        }
    }
    return true;
}

// ---- time codes as text ----

// The digits of "HH:MM:SS:FF" or "HH:MM:SS;FF" (drop-frame) as a BCD time
// code; false for any other text.
bool timecode_parse(const std::string &text, uint32_t *time_code)
{
    // Hours must be below 24; minutes, seconds and frames must each be below 60.
    static const int limits[4] = {24, 60, 60, 60};
    // Only the exact eleven-character layout passes. The separator before the frames may be ':' or
    // ';', and which one was used is not kept in the result.
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';'))
        return false;
    *time_code = 0;
    for (int i = 0; i < 4; i++) {
        char tens = text[3 * i], units = text[3 * i + 1];
        if (tens < '0' || tens > '9' || units < '0' || units > '9' || (tens - '0') * 10 + (units - '0') >= limits[i])
            return false;
        *time_code |= uint32_t((tens - '0') << 4 | (units - '0')) << (24 - 8 * i);
    }
    return true;
}

// ---- reading ----

// The reason a profile cannot be used, with its place.
struct profile_error_t {
    // Thrown by reader_t::fail and caught in dpx_profile_parse, so the first problem found ends
    // reading.
    std::string text;
};

std::string place(const toml::source_region &where, const std::string &source)
{
    // The place is where the node begins; the trailing ": " lets the reason follow directly.
    return source + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) + ": ";
}

struct reader_t {
    std::string    source;
    dpx_profile_t *profile;

    // Never returns, so the need_ functions that end with a call to it need no value of their own
    // after it.
    [[noreturn]] void fail(const toml::source_region &where, const std::string &reason) const
    {
        throw profile_error_t{place(where, source) + reason};
    }
};

const toml::table &need_table(const reader_t &r, const toml::node &node, const std::string &what)
{
    if (!node.is_table())
        r.fail(node.source(), what + " must be a table");
    return *node.as_table();
}

std::string need_string(const reader_t &r, const toml::node &node, const std::string &what)
{
    if (!node.is_string())
        r.fail(node.source(), what + " must be a string");
    return node.as_string()->get();
}

bool need_bool(const reader_t &r, const toml::node &node, const std::string &what)
{
    if (!node.is_boolean())
        r.fail(node.source(), what + " must be true or false");
    return node.as_boolean()->get();
}

double need_number(const reader_t &r, const toml::node &node, const std::string &what, bool integer)
{
    // An integer is accepted wherever a number is; when integer is true, a float such as 24.0 is
    // refused and not rounded.
    if (node.is_integer())
        return double(node.as_integer()->get());
    if (!integer && node.is_floating_point())
        return node.as_floating_point()->get();
    r.fail(node.source(), what + (integer ? " must be an integer" : " must be a number"));
}

dpx_severity_t need_severity(const reader_t &r, const toml::node &node, const std::string &what)
{
    std::string text = need_string(r, node, what);
    // The words come from profile_severity_names; the failure message lists them as error,
    // warning, info and off.
    for (const profile_severity_name_t &s : profile_severity_names)
        if (text == s.text)
            return s.severity;
    r.fail(node.source(), what + " must be \"error\", \"warning\", \"info\" or \"off\", not \"" + text + "\"");
}

// An integer or a list of them ("a list means any of these").
std::vector<double> need_integers(const reader_t &r, const toml::node &node, const std::string &what)
{
    std::vector<double> out;
    // Accepts either one integer or a list that is not empty. Each entry is checked on its own, so
    // a mixed list fails at its first non-integer entry, named "... entries".
    if (const toml::array *list = node.as_array()) {
        if (list->empty())
            r.fail(node.source(), what + " must not be an empty list");
        for (const toml::node &item : *list)
            out.push_back(need_number(r, item, what + " entries", true));
    } else {
        out.push_back(need_number(r, node, what, true));
    }
    return out;
}

uint32_t need_timecode(const reader_t &r, const toml::node &node, const std::string &what)
{
    uint32_t time_code;
    // A value that is not a string and a string with the wrong layout fail with the same message.
    if (!node.is_string() || !timecode_parse(node.as_string()->get(), &time_code))
        r.fail(node.source(), what + " must be a time code \"HH:MM:SS:FF\" (\";\" before FF for drop-frame)");
    return time_code;
}

std::shared_ptr<dpx_profile_regex_t> need_regex(const reader_t &r, const toml::node &node, const std::string &what)
{
    std::string pattern = need_string(r, node, what);
    int         code;
    PCRE2_SIZE  offset;
    auto        regex = std::make_shared<dpx_profile_regex_t>();
    // Compiled with no options; on failure code is PCRE2's error number and offset marks the place
    // in the pattern that it reports.
    regex->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &code, &offset, nullptr);
    if (regex->code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof(message));
        r.fail(node.source(), what + ": the regular expression does not compile: " +
                                  reinterpret_cast<const char *>(message) + " at offset " + std::to_string(offset));
    }
    // Without the JIT, matching is slower but the same.
    regex->jit = pcre2_jit_compile(regex->code, PCRE2_JIT_COMPLETE) == 0;
    return regex;
}

dpx_profile_rule_t make_rule(const std::string &id, const std::string &name, const std::string &explanation,
                             dpx_severity_t severity, dpx_profile_kind_t kind)
{
    // Sets every scalar member, so a new rule has no field (-1), no element, no date form and
    // neither flag set; numbers, texts and regex stay empty.
    dpx_profile_rule_t rule;
    rule.id = id;
    rule.name = name;
    rule.explanation = explanation;
    rule.severity = severity;
    rule.kind = kind;
    rule.field = -1;
    rule.element = 0;
    rule.date = 0;
    rule.required = false;
    rule.timecode = false;
    return rule;
}

void add_rule(reader_t *r, dpx_profile_rule_t rule)
{
    // A rule that is turned off is dropped only here, after its value was read, so a bad value
    // still stops reading when severity is "off".
    if (rule.severity == DPX_SEVERITY_OFF)
        return;
    // Records that some rule reads the user-defined data, so the loader can read that much of each
    // frame.
    if (rule.kind == DPX_PROFILE_LINES_START_WITH)
        r->profile->needs_user_data = true;
    r->profile->rules.push_back(std::move(rule));
}

// The severity = "..." of a table, or ERROR.
dpx_severity_t table_severity(const reader_t &r, const toml::table &table, const std::string &what)
{
    const toml::node *node = table.get("severity");
    // With no severity key, every rule of the table is an error.
    return node ? need_severity(r, *node, what + ".severity") : DPX_SEVERITY_ERROR;
}

void read_checker(reader_t *r, const toml::table &table)
{
    dpx_profile_t *p = r->profile;
    // Set as soon as [checker] is present, even when the table is empty.
    p->checker_set = true;
    for (auto &&[key, node] : table) {
        if (key == "severity") {
            p->checker_severity = need_severity(*r, node, "checker.severity");
        } else if (key == "ignore") {
            const toml::array *list = node.as_array();
            if (list == nullptr)
                r->fail(node.source(), "checker.ignore must be a list of rule ids");
            for (const toml::node &item : *list) {
                std::string id = need_string(*r, item, "checker.ignore entries");
                int32_t     rule = dpx_check_rule_find(id.c_str());
                if (rule < 0)
                    r->fail(item.source(), "unknown rule id \"" + id + "\" in checker.ignore (dpxquoseq --list-rules lists them)");
                // A repeated id only sets the same entry again.
                p->ignored[rule] = true;
            }
        } else {
            r->fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in [checker]");
        }
    }
}

void add_format_rule(reader_t *r, const profile_format_key_t &key, int key_index, int element, const toml::node &node,
                     dpx_severity_t severity)
{
    // For element 2 and bit_depth, id is "element2.bit_depth" (giving the rule id
    // "format.element2.bit_depth") and shown is "element 2 bit_depth"; frame keys use the key's
    // name for both.
    std::string id = element ? "element" + std::to_string(element) + "." + key.name : key.name;
    std::string shown = element ? "element " + std::to_string(element) + " " + key.name : key.name;
    dpx_profile_rule_t rule = make_rule("format." + id, "format " + id, "", severity, DPX_PROFILE_FORMAT);
    rule.field = int16_t(key_index);
    rule.element = uint8_t(element);
    // byte_order is written as words; each is kept both as 1 or 2, its index in
    // profile_byte_order_names, for judging and as text for the message.
    if (strcmp(key.name, "byte_order") == 0) {
        std::vector<toml::node const *> items;
        if (const toml::array *list = node.as_array())
            for (const toml::node &item : *list)
                items.push_back(&item);
        else
            items.push_back(&node);
        for (const toml::node *item : items) {
            std::string text = need_string(*r, *item, "format.byte_order");
            if (text != profile_byte_order_names[1] && text != profile_byte_order_names[2])
                r->fail(item->source(), "format.byte_order must be \"big-endian\" or \"little-endian\", not \"" + text + "\"");
            rule.numbers.push_back(text == profile_byte_order_names[1] ? 1 : 2);
            rule.texts.push_back(text);
        }
        rule.explanation = "byte order must be " + values_text({}, rule.texts);
    } else {
        rule.numbers = need_integers(*r, node, "format." + id);
        rule.explanation = shown + " must be " + values_text(rule.numbers, {});
    }
    add_rule(r, std::move(rule));
}

// sizes = ["2048x1556", ...]: width and height together.
void add_sizes_rule(reader_t *r, const toml::node &node, dpx_severity_t severity)
{
    // A single string is refused as well, since sizes must be a list.
    const toml::array *list = node.as_array();
    if (list == nullptr || list->empty())
        r->fail(node.source(), "format.sizes must be a list of sizes \"WIDTHxHEIGHT\" that is not empty");
    dpx_profile_rule_t rule = make_rule("format.sizes", "format sizes", "", severity, DPX_PROFILE_SIZES);
    std::vector<std::string> shown;
    for (const toml::node &item : *list) {
        std::string        text = need_string(*r, item, "format.sizes entries");
        unsigned long long width, height;
        int                end = 0;
        // sscanf alone would accept a sign, spaces or trailing text. A leading digit, no '+', '-'
        // or space, and %n reaching the end of the text reject all of these; each side must stay
        // below the all-ones 32-bit value.
        if (sscanf(text.c_str(), "%llux%llu%n", &width, &height, &end) != 2 || size_t(end) != text.size() ||
            text[0] < '0' || text[0] > '9' || text.find_first_of("+- ") != std::string::npos || width > 0xFFFFFFFE ||
            height > 0xFFFFFFFE)
            r->fail(item.source(), "format.sizes entries must be \"WIDTHxHEIGHT\", as \"2048x1556\", not \"" + text + "\"");
        // Width and height go in as pairs, and the judge reads rule.numbers two at a time.
        rule.numbers.push_back(double(width));
        rule.numbers.push_back(double(height));
        shown.push_back(std::to_string(width) + "x" + std::to_string(height));
    }
    // Entries are shown from the parsed numbers, so "02048x1556" appears as "2048x1556".
    rule.explanation = "the frame size must be " + std::string(shown.size() > 1 ? "one of " : "");
    for (size_t i = 0; i < shown.size(); i++)
        rule.explanation += (i ? ", " : "") + shown[i];
    add_rule(r, std::move(rule));
}

int format_key_find(const std::string &name, bool element)
{
    for (int i = 0; i < profile_format_key_count; i++)
        if (profile_format_keys[i].element == element && name == profile_format_keys[i].name)
            return i;
    return -1;
}

// "element3" -> 3; 0 when name is no element key.
int element_key(const std::string &name)
{
    // Exactly "element" and one digit from 1 to 8; "element0", "element9" and "element10" all give
    // 0.
    if (name.size() != 8 || name.compare(0, 7, "element") != 0 || name[7] < '1' || name[7] > '8')
        return 0;
    return name[7] - '0';
}

void read_format(reader_t *r, const toml::table &table)
{
    // One severity covers every rule of [format], including those of the element tables.
    dpx_severity_t severity = table_severity(*r, table, "format");
    // The frame's keys first, in the order of the format, then the elements.
    for (int k = 0; k < profile_format_key_count; k++)
        if (!profile_format_keys[k].element)
            if (const toml::node *node = table.get(profile_format_keys[k].name))
                add_format_rule(r, profile_format_keys[k], k, 0, *node, severity);
    if (const toml::node *node = table.get("sizes"))
        add_sizes_rule(r, *node, severity);
    for (auto &&[key, node] : table) {
        std::string name(key.str());
        // Keys already handled above are skipped here; everything else must be an element table.
        if (name == "severity" || name == "sizes" || format_key_find(name, false) >= 0)
            continue;
        int element = element_key(name);
        if (element == 0)
            r->fail(key.source(), "unknown key \"" + name + "\" in [format]");
        // Every key of the element table is checked before any of its rules is added, so an
        // unknown key stops reading before the element gets any rule.
        const toml::table &fields_of = need_table(*r, node, "format." + name);
        for (auto &&[ekey, enode] : fields_of)
            if (format_key_find(std::string(ekey.str()), true) < 0)
                r->fail(ekey.source(), "unknown key \"" + std::string(ekey.str()) + "\" in format." + name);
        // An element's rules come in the order of profile_format_keys, not in the order the file
        // writes them.
        for (int k = 0; k < profile_format_key_count; k++)
            if (profile_format_keys[k].element)
                if (const toml::node *enode = fields_of.get(profile_format_keys[k].name))
                    add_format_rule(r, profile_format_keys[k], k, element, *enode, severity);
    }
}

void read_sequence(reader_t *r, const toml::table &table)
{
    dpx_severity_t severity = table_severity(*r, table, "sequence");
    const char *const keys[] = {"severity", "frame_rate", "first_frame", "first_timecode", "digits", "name", "timecode"};
    for (auto &&[key, node] : table) {
        // Every key is checked before any rule is built, so a typo stops reading even when the
        // other keys are valid.
        bool known = false;
        for (const char *k : keys)
            known |= key == k;
        if (!known)
            r->fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in [sequence]");
    }
    if (const toml::node *node = table.get("frame_rate")) {
        double rate = need_number(*r, *node, "sequence.frame_rate", false);
        // Written as !(rate > 0) so that NaN, which TOML allows, is refused as well as zero and
        // negative rates.
        if (!(rate > 0))
            r->fail(node->source(), "sequence.frame_rate must be above 0");
        dpx_profile_rule_t rule = make_rule("sequence.frame_rate", "sequence frame_rate",
                                            "the frame rate must be " + profile_number_text(rate), severity, DPX_PROFILE_FRAME_RATE);
        rule.numbers.push_back(rate);
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("first_frame")) {
        double first = need_number(*r, *node, "sequence.first_frame", true);
        // A negative first frame is refused; the value must already be an integer.
        if (first < 0)
            r->fail(node->source(), "sequence.first_frame must not be negative");
        dpx_profile_rule_t rule = make_rule("sequence.first_frame", "sequence first_frame",
                                            "the sequence must start at frame " + profile_number_text(first), severity,
                                            DPX_PROFILE_FIRST_FRAME);
        rule.numbers.push_back(first);
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("first_timecode")) {
        // Stored as the BCD value that timecode_parse builds; timecode marks the number as a time
        // code.
        uint32_t           first = need_timecode(*r, *node, "sequence.first_timecode");
        dpx_profile_rule_t rule = make_rule("sequence.first_timecode", "sequence first_timecode",
                                            "the sequence must start at time code " + dpx_profile_timecode_text(first),
                                            severity, DPX_PROFILE_FIRST_TIMECODE);
        rule.numbers.push_back(first);
        rule.timecode = true;
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("digits")) {
        double digits = need_number(*r, *node, "sequence.digits", true);
        // Digits must be between 1 and 18.
        if (digits < 1 || digits > 18)
            r->fail(node->source(), "sequence.digits must be 1 to 18");
        dpx_profile_rule_t rule = make_rule("sequence.digits", "sequence digits",
                                            "the frame number in the file name must have " + profile_number_text(digits) +
                                                " digits",
                                            severity, DPX_PROFILE_DIGITS);
        rule.numbers.push_back(digits);
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("name")) {
        // The pattern as written goes into the message, and need_regex then reads the same node
        // again to compile it.
        dpx_profile_rule_t rule = make_rule("sequence.name", "sequence name",
                                            "the file name must match '" + need_string(*r, *node, "sequence.name") + "'",
                                            severity, DPX_PROFILE_NAME);
        rule.regex = need_regex(*r, *node, "sequence.name");
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("timecode")) {
        std::string text = need_string(*r, *node, "sequence.timecode");
        if (text != "required" && text != "optional")
            r->fail(node->source(), "sequence.timecode must be \"required\" or \"optional\", not \"" + text + "\"");
        // "optional" is valid but adds no rule.
        if (text == "required")
            add_rule(r, make_rule("sequence.timecode", "sequence timecode", "every frame must have a defined time code",
                                  severity, DPX_PROFILE_TIMECODE));
    }
}

// ---- the checks of a field ----

// The fields a check applies to, by their type.
enum check_fields_t : uint8_t {
    // Bits that combine in check_key_t::fields when one row serves more than one kind of field.
    FOR_TEXT   = 1, // DPX_FIELD_TEXT
    FOR_NUMBER = 2, // DPX_FIELD_U8, U16, U32 and R32
    FOR_USER   = 4, // DPX_FIELD_USER_DATA
};

uint8_t check_fields_of(const dpx_field_t &f)
{
    // Every type other than text and user data counts as a number.
    return f.type == DPX_FIELD_TEXT ? FOR_TEXT : f.type == DPX_FIELD_USER_DATA ? FOR_USER : FOR_NUMBER;
}

// A check's value as its reader gets it.
struct check_value_t {
    // Holds references only, so it must not outlive the reader, the node or the field row.
    const reader_t    &r;
    const toml::node  &node;
    std::string        what;  // "fields.creator.match": the value's name in errors
    const dpx_field_t &field;
};

// Reads a check's value into rule (numbers, texts, regex, date form; the
// kind when the value changes it) and puts in *shown what the message's
// {value} becomes. False when the value asks for no rule (ascii = false).
typedef bool (*check_read_t)(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown);

// The flag's value decides whether there is a rule: "required = false" and "ascii = false" add
// none.
bool read_flag(const check_value_t &v, dpx_profile_rule_t *, std::string *)
{
    return need_bool(v.r, v.node, v.what);
}

bool read_match(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown)
{
    *shown = need_string(v.r, v.node, v.what);
    rule->regex = need_regex(v.r, v.node, v.what);
    return true;
}

// equals = "file_name" asks for the file's name, any other text for itself.
bool read_equals_text(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown)
{
    std::string value = need_string(v.r, v.node, v.what);
    // The word file_name is reserved here and turns the rule into a comparison with the frame's
    // file name; a field holding that exact text can still be checked with values.
    if (value == "file_name") {
        rule->kind = DPX_PROFILE_FIELD_EQUALS_NAME;
        *shown = "the file's name";
    } else {
        rule->texts.push_back(value);
        *shown = "'" + value + "'";
    }
    return true;
}

bool read_equals_number(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown)
{
    // Unlike format values, an equals value on a field may be a float, since R32 fields are
    // numbers too.
    double value = need_number(v.r, v.node, v.what, false);
    rule->numbers.push_back(value);
    *shown = profile_number_text(value);
    return true;
}

bool read_date(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown)
{
    std::string form = need_string(v.r, v.node, v.what);
    for (const date_name_t &d : date_names) {
        if (form == d.text) {
            rule->date = d.form;
            *shown = d.explained;
            return true;
        }
    }
    // Only the three words of date_names are accepted; fail throws, so the loop's return is the
    // only normal exit.
    v.r.fail(v.node.source(), v.what + " must be \"iso8601\", \"smpte\" or \"any\", not \"" + form + "\"");
}

// A list of texts for a text field, of numbers for a number field.
bool read_values(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown)
{
    const toml::array *list = v.node.as_array();
    if (list == nullptr || list->empty())
        v.r.fail(v.node.source(), v.what + " must be a list that is not empty");
    for (const toml::node &item : *list) {
        // Text fields get string entries and number fields get numbers; user data never reaches
        // this, since the values row only covers text and number fields.
        if (v.field.type == DPX_FIELD_TEXT)
            rule->texts.push_back(need_string(v.r, item, v.what + " entries"));
        else
            rule->numbers.push_back(need_number(v.r, item, v.what + " entries", false));
    }
    *shown = values_text(rule->numbers, rule->texts);
    return true;
}

// min and max: a number, or for the time code also a time code.
bool read_bound(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown)
{
    // A string counts as a time code only for a field of timecode form; any other string goes to
    // need_number and fails as not a number. For example, min = "01:00:00:00" stores 0x01000000,
    // with timecode set so that the judge masks the frame's value the same way.
    bool   timecode = v.field.form == DPX_FORM_TIMECODE && v.node.is_string();
    double value = timecode ? need_timecode(v.r, v.node, v.what) : need_number(v.r, v.node, v.what, false);
    *shown = timecode ? dpx_profile_timecode_text(uint32_t(value)) : profile_number_text(value);
    rule->numbers.push_back(value);
    rule->timecode = timecode;
    return true;
}

bool read_prefix(const check_value_t &v, dpx_profile_rule_t *rule, std::string *shown)
{
    *shown = need_string(v.r, v.node, v.what);
    // The prefix is kept as texts[0], which is where the judge looks for it.
    rule->texts.push_back(*shown);
    return true;
}

// A check a field's table may hold. A key may have a row per kind of field
// when the value or the message differs. A field's rules come in the
// order of this table, whatever the file's order.
struct check_key_t {
    const char        *key;     // "match"
    uint8_t            fields;  // check_fields_t: the fields it applies to
    dpx_profile_kind_t kind;
    const char        *message; // the explanation: {key} is the field's key, {value} what read shows
    check_read_t       read;
};

// One key may have several rows. read_field takes the row whose fields bits match the field's
// type, so "required" on a number field gives "must be defined".
const check_key_t check_keys[] = {
    {"required", FOR_TEXT, DPX_PROFILE_FIELD_REQUIRED, "{key} must not be empty", read_flag},
    {"required", FOR_NUMBER, DPX_PROFILE_FIELD_REQUIRED, "{key} must be defined", read_flag},
    {"ascii", FOR_TEXT, DPX_PROFILE_FIELD_ASCII, "{key} must hold only ASCII characters 0x20-0x7E", read_flag},
    {"match", FOR_TEXT, DPX_PROFILE_FIELD_MATCH, "{key} must match '{value}'", read_match},
    {"equals", FOR_TEXT, DPX_PROFILE_FIELD_EQUALS, "{key} must be {value}", read_equals_text},
    {"equals", FOR_NUMBER, DPX_PROFILE_FIELD_EQUALS, "{key} must be {value}", read_equals_number},
    {"date", FOR_TEXT, DPX_PROFILE_FIELD_DATE, "{key} must be {value}", read_date},
    {"values", FOR_TEXT | FOR_NUMBER, DPX_PROFILE_FIELD_VALUES, "{key} must be {value}", read_values},
    {"min", FOR_NUMBER, DPX_PROFILE_FIELD_MIN, "{key} must be at least {value}", read_bound},
    {"max", FOR_NUMBER, DPX_PROFILE_FIELD_MAX, "{key} must be at most {value}", read_bound},
    {"lines_start_with", FOR_USER, DPX_PROFILE_LINES_START_WITH,
     "every line of the user-defined data must start with '{value}'", read_prefix},
};

// message with {key} and {value} put in.
std::string check_message(const char *message, const std::string &key, const std::string &value)
{
    std::string out;
    for (const char *m = message; *m != '\0';) {
        // Any other brace is copied as it is. For example, "{key} must be at least {value}" with
        // creator and 3 gives "creator must be at least 3".
        if (strncmp(m, "{key}", 5) == 0) {
            out += key;
            m += 5;
        } else if (strncmp(m, "{value}", 7) == 0) {
            out += value;
            m += 7;
        } else {
            out += *m++;
        }
    }
    return out;
}

void read_field(reader_t *r, const std::string &key, int field, int element, const toml::table &table)
{
    const dpx_field_t &f = profile_field_row(field);
    uint8_t        fields = check_fields_of(f);
    std::string    where = "fields." + key;
    dpx_severity_t severity = table_severity(*r, table, where);
    for (auto &&[ck, node] : table) {
        std::string check(ck.str());
        // Only "severity" applies at the start; each matching row widens applies for the field's
        // type, so a known check on the wrong type is told apart from an unknown key.
        bool        known = check == "severity", applies = known;
        for (const check_key_t &c : check_keys) {
            if (check == c.key) {
                known = true;
                applies |= (c.fields & fields) != 0;
            }
        }
        if (!known)
            r->fail(ck.source(), "unknown key \"" + check + "\" in " + where);
        if (!applies)
            r->fail(ck.source(), "\"" + check + "\" does not apply to " + key);
    }
    // Every rule of the field knows whether it is required: min and max
    // then fail an undefined number.
    const toml::node *required_node = table.get("required");
    // required is read once and copied into every rule of the field; a missing key or "required =
    // false" leaves it false.
    bool required = required_node && need_bool(*r, *required_node, where + ".required");
    // The rules are built in the order of check_keys and skip rows meant for other types of field.
    for (const check_key_t &c : check_keys) {
        const toml::node *node = table.get(c.key);
        if (node == nullptr || (c.fields & fields) == 0)
            continue;
        dpx_profile_rule_t rule = make_rule(where + "." + c.key, key + " " + c.key, "", severity, c.kind);
        rule.field = int16_t(field);
        rule.element = uint8_t(element);
        rule.required = required;
        std::string shown;
        // A reader returning false means the check asks for no rule; any value it has put in the
        // rule is dropped along with it.
        if (!c.read({*r, *node, where + "." + c.key, f}, &rule, &shown))
            continue;
        // The explanation is built only after read has filled in shown.
        rule.explanation = check_message(c.message, key, shown);
        add_rule(r, std::move(rule));
    }
}

// Keeps where each field's table was written, so that entries can be put back in the file's order;
// table points into the parsed root and is valid only while read_profile runs.
struct field_entry_t {
    toml::source_position at;
    std::string           key;
    int                   field;
    int                   element;
    const toml::table    *table;
};

void read_fields(reader_t *r, const toml::table &table)
{
    std::vector<field_entry_t> entries;
    for (auto &&[key, node] : table) {
        std::string name(key.str());
        // substr on a shorter name returns the whole name, which element_key then rejects by its
        // length.
        int         element = element_key(name.substr(0, 8));
        // A quoted key such as "element1.descriptor" holds the element and the field in one name;
        // size > 9 requires a field name after the dot.
        if (element != 0 && name.size() > 9 && name[8] == '.') {
            // "element1.descriptor" as one quoted key
            int field = field_find(name.substr(9), true);
            if (field < 0)
                r->fail(key.source(), "unknown field \"" + name + "\"");
            entries.push_back({key.source().begin, name, field, element, &need_table(*r, node, "fields." + name)});
        } else if (element != 0 && name.size() == 8) {
            // [fields.element1.descriptor]: a table of element fields
            for (auto &&[ekey, enode] : need_table(*r, node, "fields." + name)) {
                int field = field_find(std::string(ekey.str()), true);
                if (field < 0)
                    r->fail(ekey.source(), "unknown field \"" + name + "." + std::string(ekey.str()) + "\"");
                std::string full = name + "." + std::string(ekey.str());
                entries.push_back({ekey.source().begin, full, field, element, &need_table(*r, enode, "fields." + full)});
            }
        } else {
            // Every other name must be a frame field; "element9.x" ends here as well and fails as
            // an unknown field.
            int field = field_find(name, false);
            if (field < 0)
                r->fail(key.source(), "unknown field \"" + name + "\"");
            entries.push_back({key.source().begin, name, field, 0, &need_table(*r, node, "fields." + name)});
        }
    }
    // In the file's order: a person reads the report against the profile.
    std::stable_sort(entries.begin(), entries.end(), [](const field_entry_t &a, const field_entry_t &b) {
        // The fields of an element table carry their own key positions, so they fall between the
        // other fields by where the file writes them.
        return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
    });
    for (const field_entry_t &e : entries)
        read_field(r, e.key, e.field, e.element, *e.table);
}

void read_profile(reader_t *r, const toml::table &root)
{
    const char *const sections[] = {"format", "sequence", "fields"};
    for (auto &&[key, node] : root) {
        if (key == "name") {
            r->profile->name = need_string(*r, node, "name");
        } else if (key == "checker") {
            read_checker(r, need_table(*r, node, "checker"));
        } else {
            bool known = false;
            for (const char *s : sections)
                known |= key == s;
            if (!known)
                r->fail(key.source(), "unknown key \"" + std::string(key.str()) + "\"");
            // Each known section must be a table; this check runs for all of them before any is
            // read.
            need_table(*r, node, std::string(key.str()));
        }
    }
    // Sections are read in a fixed order whatever their place in the file, so format rules come
    // before sequence rules and sequence rules before field rules.
    if (const toml::table *t = root["format"].as_table())
        read_format(r, *t);
    if (const toml::table *t = root["sequence"].as_table())
        read_sequence(r, *t);
    if (const toml::table *t = root["fields"].as_table())
        read_fields(r, *t);
}

} // namespace

bool dpx_profile_parse(const std::string &text, const std::string &source, dpx_profile_t *profile, std::string *error)
{
    *profile = dpx_profile_t();
    // Without [checker], the checker's own findings are warnings.
    profile->checker_severity = DPX_SEVERITY_WARNING;
    profile->checker_set = false;
    memset(profile->ignored, 0, sizeof(profile->ignored));
    profile->needs_user_data = false;
    profile->text = text;
    profile->source = source;
    reader_t r{source, profile};
    // The depth bound runs before parsing because the TOML parser itself would overflow the stack
    // on a very deep key.
    if (!keys_shallow(text, source, error))
        return false;
    try {
        // Syntax errors come as toml::parse_error and semantic ones as profile_error_t; both give
        // a "SOURCE:LINE:COLUMN: " place.
        toml::table root = toml::parse(text, source);
        read_profile(&r, root);
    } catch (const toml::parse_error &e) {
        *error = place(e.source(), source) + std::string(e.description());
        return false;
    } catch (const profile_error_t &e) {
        *error = e.text;
        return false;
    }
    // A profile without a name is known by its source.
    if (profile->name.empty())
        profile->name = source;
    return true;
}
