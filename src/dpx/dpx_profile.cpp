// dpx_profile.cpp - delivery profiles: reading them from TOML and judging
// frames against them.
//
// Reading is strict: an unknown key, a value of the wrong type or a check
// that does not apply to its field stops with the place in the file, since
// a typo must never switch a check off silently.
#include "dpx_profile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <toml++/toml.h>

#include "dpx_field.h"
#include "dpx_load.h"

// The built-in profiles' texts, made from profiles/*.toml at build time.
extern const char dpx_profile_fadgi_text[];

struct dpx_profile_regex_t {
    pcre2_code *code = nullptr;
    bool        jit = false; // compiled to machine code
    ~dpx_profile_regex_t() { pcre2_code_free(code); }
};

namespace {

// ---- the header fields by their member names (the field catalogue) ----

// A rule keeps the row of its field in the catalogue; -1 when none.
int field_find(const std::string &name, bool element)
{
    size_t             count;
    const dpx_field_t *fields = dpx_field_rows(&count);
    for (size_t i = 0; i < count; i++)
        if (fields[i].element == element && name == fields[i].name)
            return int(i);
    return -1;
}

const dpx_field_t &field_row(int field)
{
    size_t count;
    return dpx_field_rows(&count)[field];
}

// The bytes of a field in a header, which keeps every field at its file
// offset (an element field at its offset in the element's entry); element
// 1..8 for element fields.
const uint8_t *field_bytes(const DPX_HEADER *h, const dpx_field_t &f, int element)
{
    if (f.element)
        return reinterpret_cast<const uint8_t *>(&h->image_information.data_structure[element - 1]) + f.offset;
    return reinterpret_cast<const uint8_t *>(h) + f.offset;
}

// A number field's value; false when all its bits are set (undefined).
bool field_number(const uint8_t *p, dpx_field_type_t type, double *value)
{
    switch (type) {
    case DPX_FIELD_U8: *value = *p; return *p != 0xFF;
    case DPX_FIELD_U16: { uint16_t v; memcpy(&v, p, 2); *value = v; return v != 0xFFFF; }
    case DPX_FIELD_U32: { uint32_t v; memcpy(&v, p, 4); *value = v; return v != DPX_UNDEFINED_U32; }
    default: { float v; memcpy(&v, p, 4); *value = v; return dpx_float_bits(v) != DPX_UNDEFINED_U32; }
    }
}

// ---- the frame format values of [format] ----

struct format_key_t {
    const char *name;
    bool        element;
    int64_t (*get)(const DPX_HEADER *h, const DPX_HEADER_READ_INFO *info, int element);
};

const DPX_HEADER_DATA_STRUCTURE *ds(const DPX_HEADER *h, int e) { return &h->image_information.data_structure[e - 1]; }

const format_key_t format_keys[] = {
    {"byte_order", false, [](const DPX_HEADER *, const DPX_HEADER_READ_INFO *i, int) { return int64_t(i->byte_order); }},
    {"width", false, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.pixels_per_line); }},
    {"height", false, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.lines_per_image_element); }},
    {"orientation", false, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.image_orientation); }},
    {"number_of_elements", false, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.number_of_image_elements); }},
    {"descriptor", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->descriptor); }},
    {"bit_depth", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->bit_depth); }},
    {"packing", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->packing); }},
    {"encoding", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->encoding); }},
    {"transfer", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->transfer_characteristic); }},
    {"colorimetric", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->colorimetric_specification); }},
    {"data_sign", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->data_sign); }},
    {"offset_to_data", true, [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->offset_to_data); }},
};
const int format_key_count = int(sizeof(format_keys) / sizeof(format_keys[0]));

const char *const byte_order_names[] = {"", "big-endian", "little-endian"};

// ---- texts ----

struct severity_name_t {
    const char    *text;
    dpx_severity_t severity;
};
const severity_name_t severity_names[] = {
    {"off", DPX_SEVERITY_OFF}, {"info", DPX_SEVERITY_INFO}, {"warning", DPX_SEVERITY_WARNING}, {"error", DPX_SEVERITY_ERROR},
};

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

// A number as written: integers without a fraction.
std::string number_text(double v)
{
    char text[64];
    if (v == std::floor(v) && std::fabs(v) < 1e18)
        snprintf(text, sizeof(text), "%lld", (long long)v);
    else
        snprintf(text, sizeof(text), "%g", v);
    return text;
}

// "4096" or "one of 1, 3"
std::string values_text(const std::vector<double> &numbers, const std::vector<std::string> &texts)
{
    std::string out = numbers.size() + texts.size() > 1 ? "one of " : "";
    for (size_t i = 0; i < numbers.size(); i++)
        out += (i ? ", " : "") + number_text(numbers[i]);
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

struct key_scan_t {
    const std::string &text;
    size_t             at;
};

// Skips the string whose opening quote is at scan->at.
void scan_string(key_scan_t *scan)
{
    const std::string &t = scan->text;
    char               quote = t[scan->at];
    bool               escapes = quote == '"';
    const std::string  triple(3, quote);
    if (t.compare(scan->at, 3, triple) == 0) {
        // A multi-line string ends at three quotes, and up to two more
        // quotes right after them are the string's own.
        size_t i = scan->at + 3;
        while (i < t.size() && t.compare(i, 3, triple) != 0)
            i += escapes && t[i] == '\\' ? 2 : 1;
        size_t end = i + 3;
        while (end < t.size() && t[end] == quote && end < i + 5)
            end++;
        scan->at = std::min(end, t.size());
        return;
    }
    size_t i = scan->at + 1;
    while (i < t.size() && t[i] != quote && t[i] != '\n')
        i += escapes && t[i] == '\\' ? 2 : 1;
    scan->at = std::min(i + 1, t.size());
}

// The parts of the key at scan->at, which it leaves at the key's end.
int scan_key(key_scan_t *scan)
{
    const std::string &t = scan->text;
    int                parts = 1;
    while (scan->at < t.size()) {
        char c = t[scan->at];
        if (c == '"' || c == '\'') {
            scan_string(scan);
            continue;
        }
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
            want_key |= open.empty();
        } else if (want_key) {
            size_t start = scan.at;
            bool   header = open.empty() && c == '[';
            if (header)
                scan.at += text.compare(scan.at, 2, "[[") == 0 ? 2 : 1;
            int parts = scan_key(&scan);
            depth = (header ? 0 : open.empty() ? table : open.back().second) + parts;
            if (header)
                table = parts;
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
                open.push_back({c, depth});
            } else if ((c == ']' || c == '}') && !open.empty()) {
                open.pop_back();
                if (!open.empty())
                    depth = open.back().second;
            }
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
    static const int limits[4] = {24, 60, 60, 60};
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
    std::string text;
};

std::string place(const toml::source_region &where, const std::string &source)
{
    return source + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) + ": ";
}

struct reader_t {
    std::string    source;
    dpx_profile_t *profile;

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
    if (node.is_integer())
        return double(node.as_integer()->get());
    if (!integer && node.is_floating_point())
        return node.as_floating_point()->get();
    r.fail(node.source(), what + (integer ? " must be an integer" : " must be a number"));
}

dpx_severity_t need_severity(const reader_t &r, const toml::node &node, const std::string &what)
{
    std::string text = need_string(r, node, what);
    for (const severity_name_t &s : severity_names)
        if (text == s.text)
            return s.severity;
    r.fail(node.source(), what + " must be \"error\", \"warning\", \"info\" or \"off\", not \"" + text + "\"");
}

// An integer or a list of them ("a list means any of these").
std::vector<double> need_integers(const reader_t &r, const toml::node &node, const std::string &what)
{
    std::vector<double> out;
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
    if (rule.severity == DPX_SEVERITY_OFF)
        return;
    if (rule.kind == DPX_PROFILE_LINES_START_WITH)
        r->profile->needs_user_data = true;
    r->profile->rules.push_back(std::move(rule));
}

// The severity = "..." of a table, or ERROR.
dpx_severity_t table_severity(const reader_t &r, const toml::table &table, const std::string &what)
{
    const toml::node *node = table.get("severity");
    return node ? need_severity(r, *node, what + ".severity") : DPX_SEVERITY_ERROR;
}

void read_checker(reader_t *r, const toml::table &table)
{
    dpx_profile_t *p = r->profile;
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
                p->ignored[rule] = true;
            }
        } else {
            r->fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in [checker]");
        }
    }
}

void add_format_rule(reader_t *r, const format_key_t &key, int key_index, int element, const toml::node &node,
                     dpx_severity_t severity)
{
    std::string id = element ? "element" + std::to_string(element) + "." + key.name : key.name;
    std::string shown = element ? "element " + std::to_string(element) + " " + key.name : key.name;
    dpx_profile_rule_t rule = make_rule("format." + id, "format " + id, "", severity, DPX_PROFILE_FORMAT);
    rule.field = int16_t(key_index);
    rule.element = uint8_t(element);
    if (strcmp(key.name, "byte_order") == 0) {
        std::vector<toml::node const *> items;
        if (const toml::array *list = node.as_array())
            for (const toml::node &item : *list)
                items.push_back(&item);
        else
            items.push_back(&node);
        for (const toml::node *item : items) {
            std::string text = need_string(*r, *item, "format.byte_order");
            if (text != byte_order_names[1] && text != byte_order_names[2])
                r->fail(item->source(), "format.byte_order must be \"big-endian\" or \"little-endian\", not \"" + text + "\"");
            rule.numbers.push_back(text == byte_order_names[1] ? 1 : 2);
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
    const toml::array *list = node.as_array();
    if (list == nullptr || list->empty())
        r->fail(node.source(), "format.sizes must be a list of sizes \"WIDTHxHEIGHT\" that is not empty");
    dpx_profile_rule_t rule = make_rule("format.sizes", "format sizes", "", severity, DPX_PROFILE_SIZES);
    std::vector<std::string> shown;
    for (const toml::node &item : *list) {
        std::string        text = need_string(*r, item, "format.sizes entries");
        unsigned long long width, height;
        int                end = 0;
        if (sscanf(text.c_str(), "%llux%llu%n", &width, &height, &end) != 2 || size_t(end) != text.size() ||
            text[0] < '0' || text[0] > '9' || text.find_first_of("+- ") != std::string::npos || width > 0xFFFFFFFE ||
            height > 0xFFFFFFFE)
            r->fail(item.source(), "format.sizes entries must be \"WIDTHxHEIGHT\", as \"2048x1556\", not \"" + text + "\"");
        rule.numbers.push_back(double(width));
        rule.numbers.push_back(double(height));
        shown.push_back(std::to_string(width) + "x" + std::to_string(height));
    }
    rule.explanation = "the frame size must be " + std::string(shown.size() > 1 ? "one of " : "");
    for (size_t i = 0; i < shown.size(); i++)
        rule.explanation += (i ? ", " : "") + shown[i];
    add_rule(r, std::move(rule));
}

int format_key_find(const std::string &name, bool element)
{
    for (int i = 0; i < format_key_count; i++)
        if (format_keys[i].element == element && name == format_keys[i].name)
            return i;
    return -1;
}

// "element3" -> 3; 0 when name is no element key.
int element_key(const std::string &name)
{
    if (name.size() != 8 || name.compare(0, 7, "element") != 0 || name[7] < '1' || name[7] > '8')
        return 0;
    return name[7] - '0';
}

void read_format(reader_t *r, const toml::table &table)
{
    dpx_severity_t severity = table_severity(*r, table, "format");
    // The frame's keys first, in the order of the format, then the elements.
    for (int k = 0; k < format_key_count; k++)
        if (!format_keys[k].element)
            if (const toml::node *node = table.get(format_keys[k].name))
                add_format_rule(r, format_keys[k], k, 0, *node, severity);
    if (const toml::node *node = table.get("sizes"))
        add_sizes_rule(r, *node, severity);
    for (auto &&[key, node] : table) {
        std::string name(key.str());
        if (name == "severity" || name == "sizes" || format_key_find(name, false) >= 0)
            continue;
        int element = element_key(name);
        if (element == 0)
            r->fail(key.source(), "unknown key \"" + name + "\" in [format]");
        const toml::table &fields_of = need_table(*r, node, "format." + name);
        for (auto &&[ekey, enode] : fields_of)
            if (format_key_find(std::string(ekey.str()), true) < 0)
                r->fail(ekey.source(), "unknown key \"" + std::string(ekey.str()) + "\" in format." + name);
        for (int k = 0; k < format_key_count; k++)
            if (format_keys[k].element)
                if (const toml::node *enode = fields_of.get(format_keys[k].name))
                    add_format_rule(r, format_keys[k], k, element, *enode, severity);
    }
}

void read_sequence(reader_t *r, const toml::table &table)
{
    dpx_severity_t severity = table_severity(*r, table, "sequence");
    const char *const keys[] = {"severity", "frame_rate", "first_frame", "first_timecode", "digits", "name", "timecode"};
    for (auto &&[key, node] : table) {
        bool known = false;
        for (const char *k : keys)
            known |= key == k;
        if (!known)
            r->fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in [sequence]");
    }
    if (const toml::node *node = table.get("frame_rate")) {
        double rate = need_number(*r, *node, "sequence.frame_rate", false);
        if (!(rate > 0))
            r->fail(node->source(), "sequence.frame_rate must be above 0");
        dpx_profile_rule_t rule = make_rule("sequence.frame_rate", "sequence frame_rate",
                                            "the frame rate must be " + number_text(rate), severity, DPX_PROFILE_FRAME_RATE);
        rule.numbers.push_back(rate);
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("first_frame")) {
        double first = need_number(*r, *node, "sequence.first_frame", true);
        if (first < 0)
            r->fail(node->source(), "sequence.first_frame must not be negative");
        dpx_profile_rule_t rule = make_rule("sequence.first_frame", "sequence first_frame",
                                            "the sequence must start at frame " + number_text(first), severity,
                                            DPX_PROFILE_FIRST_FRAME);
        rule.numbers.push_back(first);
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("first_timecode")) {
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
        if (digits < 1 || digits > 18)
            r->fail(node->source(), "sequence.digits must be 1 to 18");
        dpx_profile_rule_t rule = make_rule("sequence.digits", "sequence digits",
                                            "the frame number in the file name must have " + number_text(digits) +
                                                " digits",
                                            severity, DPX_PROFILE_DIGITS);
        rule.numbers.push_back(digits);
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("name")) {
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
        if (text == "required")
            add_rule(r, make_rule("sequence.timecode", "sequence timecode", "every frame must have a defined time code",
                                  severity, DPX_PROFILE_TIMECODE));
    }
}

// The checks of one field, in this order whatever the file's order.
const char *const check_keys[] = {"required", "ascii", "match", "equals", "date", "values", "min", "max",
                                  "lines_start_with"};

void read_field(reader_t *r, const std::string &key, int field, int element, const toml::table &table)
{
    const dpx_field_t &f = field_row(field);
    bool           text = f.type == DPX_FIELD_TEXT, user = f.type == DPX_FIELD_USER_DATA;
    std::string    where = "fields." + key;
    dpx_severity_t severity = table_severity(*r, table, where);
    for (auto &&[ck, node] : table) {
        std::string check(ck.str());
        bool        known = check == "severity";
        for (const char *k : check_keys)
            known |= check == k;
        if (!known)
            r->fail(ck.source(), "unknown key \"" + check + "\" in " + where);
        bool for_text = check == "ascii" || check == "match" || check == "date";
        bool for_number = check == "min" || check == "max";
        if ((user && check != "lines_start_with" && check != "severity") || (!user && check == "lines_start_with") ||
            (for_text && !text) || (for_number && text))
            r->fail(ck.source(), "\"" + check + "\" does not apply to " + key);
    }
    const toml::node *required_node = table.get("required");
    bool required = required_node && need_bool(*r, *required_node, where + ".required");
    auto rule_of = [&](const char *check, const std::string &explanation, dpx_profile_kind_t kind) {
        dpx_profile_rule_t rule = make_rule(where + "." + check, key + " " + check, explanation, severity, kind);
        rule.field = int16_t(field);
        rule.element = uint8_t(element);
        rule.required = required;
        return rule;
    };
    if (required)
        add_rule(r, rule_of("required", key + (text ? " must not be empty" : " must be defined"), DPX_PROFILE_FIELD_REQUIRED));
    if (const toml::node *node = table.get("ascii"))
        if (need_bool(*r, *node, where + ".ascii"))
            add_rule(r, rule_of("ascii", key + " must hold only ASCII characters 0x20-0x7E", DPX_PROFILE_FIELD_ASCII));
    if (const toml::node *node = table.get("match")) {
        dpx_profile_rule_t rule = rule_of("match", key + " must match '" + need_string(*r, *node, where + ".match") + "'",
                                          DPX_PROFILE_FIELD_MATCH);
        rule.regex = need_regex(*r, *node, where + ".match");
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("equals")) {
        if (text) {
            std::string value = need_string(*r, *node, where + ".equals");
            if (value == "file_name") {
                add_rule(r, rule_of("equals", key + " must be the file's name", DPX_PROFILE_FIELD_EQUALS_NAME));
            } else {
                dpx_profile_rule_t rule = rule_of("equals", key + " must be '" + value + "'", DPX_PROFILE_FIELD_EQUALS);
                rule.texts.push_back(value);
                add_rule(r, std::move(rule));
            }
        } else {
            double             value = need_number(*r, *node, where + ".equals", false);
            dpx_profile_rule_t rule = rule_of("equals", key + " must be " + number_text(value), DPX_PROFILE_FIELD_EQUALS);
            rule.numbers.push_back(value);
            add_rule(r, std::move(rule));
        }
    }
    if (const toml::node *node = table.get("date")) {
        std::string form = need_string(*r, *node, where + ".date");
        const date_name_t *found = nullptr;
        for (const date_name_t &d : date_names)
            if (form == d.text)
                found = &d;
        if (found == nullptr)
            r->fail(node->source(), where + ".date must be \"iso8601\", \"smpte\" or \"any\", not \"" + form + "\"");
        dpx_profile_rule_t rule = rule_of("date", key + " must be " + found->explained, DPX_PROFILE_FIELD_DATE);
        rule.date = found->form;
        add_rule(r, std::move(rule));
    }
    if (const toml::node *node = table.get("values")) {
        const toml::array *list = node->as_array();
        if (list == nullptr || list->empty())
            r->fail(node->source(), where + ".values must be a list that is not empty");
        dpx_profile_rule_t rule = rule_of("values", "", DPX_PROFILE_FIELD_VALUES);
        for (const toml::node &item : *list) {
            if (text)
                rule.texts.push_back(need_string(*r, item, where + ".values entries"));
            else
                rule.numbers.push_back(need_number(*r, item, where + ".values entries", false));
        }
        rule.explanation = key + " must be " + values_text(rule.numbers, rule.texts);
        add_rule(r, std::move(rule));
    }
    const char *const bounds[] = {"min", "max"};
    for (int b = 0; b < 2; b++) {
        if (const toml::node *node = table.get(bounds[b])) {
            // The time code's bounds may be written as time codes.
            bool   timecode = key == "smpte_time_code" && node->is_string();
            double value = timecode ? need_timecode(*r, *node, where + "." + bounds[b])
                                    : need_number(*r, *node, where + "." + bounds[b], false);
            std::string shown = timecode ? dpx_profile_timecode_text(uint32_t(value)) : number_text(value);
            dpx_profile_rule_t rule = rule_of(bounds[b], key + (b ? " must be at most " : " must be at least ") + shown,
                                              b ? DPX_PROFILE_FIELD_MAX : DPX_PROFILE_FIELD_MIN);
            rule.numbers.push_back(value);
            rule.timecode = timecode;
            add_rule(r, std::move(rule));
        }
    }
    if (const toml::node *node = table.get("lines_start_with")) {
        std::string prefix = need_string(*r, *node, where + ".lines_start_with");
        dpx_profile_rule_t rule = rule_of("lines_start_with", "every line of the user-defined data must start with '" + prefix + "'",
                                          DPX_PROFILE_LINES_START_WITH);
        rule.texts.push_back(prefix);
        add_rule(r, std::move(rule));
    }
}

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
        int         element = element_key(name.substr(0, 8));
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
            int field = field_find(name, false);
            if (field < 0)
                r->fail(key.source(), "unknown field \"" + name + "\"");
            entries.push_back({key.source().begin, name, field, 0, &need_table(*r, node, "fields." + name)});
        }
    }
    // In the file's order: a person reads the report against the profile.
    std::stable_sort(entries.begin(), entries.end(), [](const field_entry_t &a, const field_entry_t &b) {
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
            need_table(*r, node, std::string(key.str()));
        }
    }
    if (const toml::table *t = root["format"].as_table())
        read_format(r, *t);
    if (const toml::table *t = root["sequence"].as_table())
        read_sequence(r, *t);
    if (const toml::table *t = root["fields"].as_table())
        read_fields(r, *t);
}

// ---- judging ----

// The match limits, so that no pattern takes more than a few milliseconds
// on a header's text however it backtracks: a step of the JIT's code takes
// about 8 ns, one of the interpreter about 40 ns (measured on the patterns
// that backtrack worst, a 99-character text).
const uint32_t MATCH_LIMIT_JIT    = 500000;
const uint32_t MATCH_LIMIT_NO_JIT = 100000;
const size_t   JIT_STACK_START    = 32 * 1024;
const size_t   JIT_STACK_MAX      = 1024 * 1024;

struct reason_row_t {
    int         code; // PCRE2's error code
    uint8_t     reason;
    const char *text;
};
const reason_row_t reason_rows[] = {
    {PCRE2_ERROR_MATCHLIMIT, DPX_REASON_MATCH_LIMIT, "the pattern exceeded the match limit"},
    {PCRE2_ERROR_DEPTHLIMIT, DPX_REASON_DEPTH_LIMIT, "the pattern exceeded the depth limit"},
    {PCRE2_ERROR_HEAPLIMIT, DPX_REASON_HEAP_LIMIT, "the pattern exceeded the heap limit"},
    {PCRE2_ERROR_JIT_STACKLIMIT, DPX_REASON_JIT_STACK, "the pattern exceeded the JIT stack"},
    {0, DPX_REASON_OTHER, "the pattern could not be matched"}, // any other code
};

// Matching needs scratch memory and a JIT stack; each thread keeps its own.
struct match_scratch_t {
    pcre2_match_data    *data = pcre2_match_data_create(1, nullptr);
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack     *stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
    match_scratch_t() { pcre2_jit_stack_assign(context, nullptr, stack); }
    ~match_scratch_t()
    {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
    }
};

// PASSED, FAILED, or UNDECIDED with *reason set.
uint8_t regex_judge(const dpx_profile_regex_t *regex, const char *text, size_t length, uint8_t *reason)
{
    thread_local match_scratch_t scratch;
    pcre2_set_match_limit(scratch.context, regex->jit ? MATCH_LIMIT_JIT : MATCH_LIMIT_NO_JIT);
    int rc = pcre2_match(regex->code, reinterpret_cast<PCRE2_SPTR>(text), length, 0, 0, scratch.data, scratch.context);
    if (rc >= 0)
        return DPX_PROFILE_PASSED;
    if (rc == PCRE2_ERROR_NOMATCH)
        return DPX_PROFILE_FAILED;
    const reason_row_t *row = reason_rows;
    while (row->code != 0 && row->code != rc)
        row++;
    *reason = row->reason;
    return DPX_PROFILE_UNDECIDED;
}

bool number_in(double value, const std::vector<double> &list, bool r32)
{
    for (double v : list)
        if (r32 ? float(v) == float(value) : v == value)
            return true;
    return false;
}

// Every non-empty line of the user data (up to its first NUL) starts with
// prefix; lines end at LF, CR LF or CR. No user data passes. The first line
// that does not start so is put in *line when it is given.
bool lines_start_with(const DPX_HEADER *h, const dpx_profile_frame_t *frame, const std::string &prefix,
                      std::string *line = nullptr)
{
    uint32_t length = h->file_information.user_defined_header_length;
    const uint8_t *data = h->user_defined_data.data;
    if (data == nullptr || length == DPX_UNDEFINED_U32 || length <= DPX_USER_ID_SIZE ||
        frame->loaded <= DPX_HEADER_SIZE + DPX_USER_ID_SIZE)
        return true;
    size_t size = std::min<size_t>(length - DPX_USER_ID_SIZE, frame->loaded - DPX_HEADER_SIZE - DPX_USER_ID_SIZE);
    const char *text = reinterpret_cast<const char *>(data);
    size = strnlen(text, size);
    for (size_t begin = 0; begin < size;) {
        size_t end = begin;
        while (end < size && text[end] != '\n' && text[end] != '\r')
            end++;
        if (end > begin && (end - begin < prefix.size() || memcmp(text + begin, prefix.data(), prefix.size()) != 0)) {
            if (line != nullptr)
                line->assign(text + begin, end - begin);
            return false;
        }
        begin = end + 1;
    }
    return true;
}

bool judge_field(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const dpx_profile_frame_t *frame)
{
    // DPX_PROFILE_FIELD_MATCH is judged by judge().
    const dpx_field_t &f = field_row(rule.field);
    if (f.type == DPX_FIELD_USER_DATA)
        return lines_start_with(h, frame, rule.texts[0]);
    const uint8_t *p = field_bytes(h, f, rule.element);
    if (f.type == DPX_FIELD_TEXT) {
        const char *text = reinterpret_cast<const char *>(p);
        size_t      length = strnlen(text, f.width);
        switch (rule.kind) {
        case DPX_PROFILE_FIELD_REQUIRED:
            for (size_t i = 0; i < length; i++)
                if (uint8_t(text[i]) > 0x20 && uint8_t(text[i]) != 0x7F)
                    return true;
            return false;
        case DPX_PROFILE_FIELD_ASCII:
            for (size_t i = 0; i < length; i++)
                if (uint8_t(text[i]) < 0x20 || uint8_t(text[i]) > 0x7E)
                    return false;
            return true;
        case DPX_PROFILE_FIELD_EQUALS_NAME:
            return strlen(frame->file_name) == length && memcmp(frame->file_name, text, length) == 0;
        case DPX_PROFILE_FIELD_EQUALS:
        case DPX_PROFILE_FIELD_VALUES:
            for (const std::string &v : rule.texts)
                if (v.size() == length && memcmp(v.data(), text, length) == 0)
                    return true;
            return false;
        case DPX_PROFILE_FIELD_DATE: return dpx_profile_date_valid(text, f.width, rule.date);
        default: return true;
        }
    }
    double value;
    bool   defined = field_number(p, f.type, &value);
    if (rule.timecode)
        value = double(uint32_t(value) & DPX_PROFILE_TIMECODE_DIGITS);
    switch (rule.kind) {
    case DPX_PROFILE_FIELD_REQUIRED: return defined;
    case DPX_PROFILE_FIELD_EQUALS:
    case DPX_PROFILE_FIELD_VALUES: return number_in(value, rule.numbers, f.type == DPX_FIELD_R32);
    case DPX_PROFILE_FIELD_MIN: return defined ? value >= rule.numbers[0] : !rule.required;
    case DPX_PROFILE_FIELD_MAX: return defined ? value <= rule.numbers[0] : !rule.required;
    default: return true;
    }
}

// The state of one rule; *reason is set when it is UNDECIDED.
uint8_t judge(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const DPX_HEADER_READ_INFO *info,
              const dpx_profile_frame_t *frame, uint8_t *reason)
{
    bool ok;
    switch (rule.kind) {
    case DPX_PROFILE_FORMAT: {
        const format_key_t &key = format_keys[rule.field];
        ok = number_in(double(key.get(h, info, rule.element)), rule.numbers, false);
        break;
    }
    case DPX_PROFILE_FRAME_RATE: ok = frame->rate > 0 && std::fabs(double(frame->rate) - rule.numbers[0]) < 0.01; break;
    case DPX_PROFILE_SIZES: {
        ok = false;
        for (size_t i = 0; i + 1 < rule.numbers.size(); i += 2)
            ok |= h->image_information.pixels_per_line == rule.numbers[i] &&
                  h->image_information.lines_per_image_element == rule.numbers[i + 1];
        break;
    }
    case DPX_PROFILE_FIRST_FRAME:
    case DPX_PROFILE_FIRST_TIMECODE: return DPX_PROFILE_UNJUDGED;
    case DPX_PROFILE_DIGITS: ok = frame->digits == int(rule.numbers[0]); break;
    case DPX_PROFILE_NAME: return regex_judge(rule.regex.get(), frame->file_name, strlen(frame->file_name), reason);
    case DPX_PROFILE_FIELD_MATCH: {
        const char *text = reinterpret_cast<const char *>(field_bytes(h, field_row(rule.field), rule.element));
        return regex_judge(rule.regex.get(), text, strnlen(text, field_row(rule.field).width), reason);
    }
    case DPX_PROFILE_TIMECODE: {
        // The television header holds fields only when the industry header
        // has a length and the image data does not start inside it.
        const DPX_HEADER_FILE_INFORMATION *f = &h->file_information;
        ok = f->industry_specific_header_length != 0 && f->offset_to_image_data >= DPX_HEADER_SIZE &&
             h->television_information.smpte_time_code != DPX_UNDEFINED_U32;
        break;
    }
    default: ok = judge_field(rule, h, frame); break;
    }
    return ok ? DPX_PROFILE_PASSED : DPX_PROFILE_FAILED;
}

// ---- what a rule found ----

const size_t FOUND_TEXT_MAX = 80; // bytes of a user data line shown

// 'text', with bytes outside 0x20-0x7E, the quote and the backslash as \xNN.
std::string quoted(const char *text, size_t length)
{
    std::string out = "'";
    for (size_t i = 0; i < length; i++) {
        uint8_t c = uint8_t(text[i]);
        if (c >= 0x20 && c <= 0x7E && c != '\'' && c != '\\') {
            out += char(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\x%02X", c);
            out += escape;
        }
    }
    return out + "'";
}

std::string found_in_field(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const dpx_profile_frame_t *frame)
{
    const dpx_field_t &f = field_row(rule.field);
    if (f.type == DPX_FIELD_USER_DATA) {
        std::string line;
        lines_start_with(h, frame, rule.texts[0], &line);
        return quoted(line.data(), std::min(line.size(), FOUND_TEXT_MAX)) + (line.size() > FOUND_TEXT_MAX ? "..." : "");
    }
    const uint8_t *p = field_bytes(h, f, rule.element);
    if (f.type == DPX_FIELD_TEXT) {
        const char *text = reinterpret_cast<const char *>(p);
        return quoted(text, strnlen(text, f.width));
    }
    double value;
    if (!field_number(p, f.type, &value))
        return "undefined";
    if (strcmp(f.name, "smpte_time_code") == 0)
        return dpx_profile_timecode_text(uint32_t(value));
    return number_text(value);
}

// ---- dates ----

bool digits_at(const char *s, size_t n, int *value)
{
    *value = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        *value = *value * 10 + (s[i] - '0');
    }
    return true;
}

bool day_valid(int year, int month, int day)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Z, +hh, -hh, +hhmm, -hhmm or nothing.
bool zone_valid(const char *s, size_t n)
{
    int h, m = 0;
    if (n == 0 || (n == 1 && s[0] == 'Z'))
        return true;
    if ((n != 3 && n != 5) || (s[0] != '+' && s[0] != '-') || !digits_at(s + 1, 2, &h) ||
        (n == 5 && !digits_at(s + 3, 2, &m)))
        return false;
    return h <= 23 && m <= 59;
}

// YYYY<d>MM<d>DD<t>hh:mm:ss[zone] with the date separator d and the one
// before the time t.
bool date_time_valid(const char *s, size_t n, char d, char t)
{
    int y, mo, day, h, mi, sec;
    if (n < 19 || s[4] != d || s[7] != d || s[10] != t || s[13] != ':' || s[16] != ':')
        return false;
    return digits_at(s, 4, &y) && digits_at(s + 5, 2, &mo) && digits_at(s + 8, 2, &day) && digits_at(s + 11, 2, &h) &&
           digits_at(s + 14, 2, &mi) && digits_at(s + 17, 2, &sec) && day_valid(y, mo, day) && h <= 23 && mi <= 59 &&
           sec <= 59 && zone_valid(s + 19, n - 19);
}

bool iso8601_valid(const char *s, size_t n)
{
    int y, m, d;
    if (n == 4)
        return digits_at(s, 4, &y);
    if (n == 7)
        return s[4] == '-' && digits_at(s, 4, &y) && digits_at(s + 5, 2, &m) && m >= 1 && m <= 12;
    if (n == 10)
        return s[4] == '-' && s[7] == '-' && digits_at(s, 4, &y) && digits_at(s + 5, 2, &m) &&
               digits_at(s + 8, 2, &d) && day_valid(y, m, d);
    return date_time_valid(s, n, '-', 'T');
}

} // namespace

const char *dpx_severity_text(dpx_severity_t severity)
{
    for (const severity_name_t &s : severity_names)
        if (s.severity == severity)
            return s.text;
    return "off";
}

std::string dpx_profile_timecode_text(uint32_t time_code)
{
    char text[16];
    time_code &= DPX_PROFILE_TIMECODE_DIGITS;
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X", time_code >> 24, (time_code >> 16) & 0xFF,
             (time_code >> 8) & 0xFF, time_code & 0xFF);
    return text;
}

std::string dpx_profile_found(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const DPX_HEADER_READ_INFO *info,
                              const dpx_profile_frame_t *frame)
{
    const DPX_HEADER_FILE_INFORMATION *f = &h->file_information;
    switch (rule.kind) {
    case DPX_PROFILE_FORMAT: {
        int64_t value = format_keys[rule.field].get(h, info, rule.element);
        if (strcmp(format_keys[rule.field].name, "byte_order") == 0)
            return value == 1 || value == 2 ? byte_order_names[value] : "unknown";
        return number_text(double(value));
    }
    case DPX_PROFILE_SIZES:
        return std::to_string(h->image_information.pixels_per_line) + "x" +
               std::to_string(h->image_information.lines_per_image_element);
    case DPX_PROFILE_FRAME_RATE: return frame->rate > 0 ? number_text(double(frame->rate)) : "no frame rate";
    case DPX_PROFILE_DIGITS: return frame->digits > 0 ? number_text(frame->digits) : "no frame number";
    case DPX_PROFILE_NAME: return quoted(frame->file_name, strlen(frame->file_name));
    case DPX_PROFILE_TIMECODE:
        if (f->industry_specific_header_length == 0 || f->offset_to_image_data < DPX_HEADER_SIZE)
            return "no television header";
        return "undefined";
    case DPX_PROFILE_FIRST_FRAME:
    case DPX_PROFILE_FIRST_TIMECODE: return "";
    default: return found_in_field(rule, h, frame);
    }
}

std::string dpx_profile_failure_text(const dpx_profile_rule_t &rule, const std::string &found)
{
    return found.empty() ? rule.explanation : rule.explanation + ", found " + found;
}

const char *dpx_profile_reason_text(uint8_t reason)
{
    for (const reason_row_t &row : reason_rows)
        if (row.reason == reason)
            return row.text;
    return "";
}

bool dpx_profile_date_valid(const char *text, size_t size, int form)
{
    size_t n = strnlen(text, size);
    return ((form & DPX_DATE_ISO8601) && iso8601_valid(text, n)) ||
           ((form & DPX_DATE_SMPTE) && date_time_valid(text, n, ':', ':'));
}

const char *dpx_profile_builtin_text(const char *name)
{
    static const char strict[] = "name = \"strict\"\n\n[checker]\nseverity = \"error\"\n";
    if (strcmp(name, "strict") == 0)
        return strict;
    if (strcmp(name, "fadgi") == 0)
        return dpx_profile_fadgi_text;
    return nullptr;
}

bool dpx_profile_parse(const std::string &text, const std::string &source, dpx_profile_t *profile, std::string *error)
{
    *profile = dpx_profile_t();
    profile->checker_severity = DPX_SEVERITY_WARNING;
    profile->checker_set = false;
    memset(profile->ignored, 0, sizeof(profile->ignored));
    profile->needs_user_data = false;
    profile->text = text;
    profile->source = source;
    reader_t r{source, profile};
    if (!keys_shallow(text, source, error))
        return false;
    try {
        toml::table root = toml::parse(text, source);
        read_profile(&r, root);
    } catch (const toml::parse_error &e) {
        *error = place(e.source(), source) + std::string(e.description());
        return false;
    } catch (const profile_error_t &e) {
        *error = e.text;
        return false;
    }
    if (profile->name.empty())
        profile->name = source;
    return true;
}

bool dpx_profile_load(const char *what, dpx_profile_t *profile, std::string *error)
{
    std::string name(what);
    bool file = name.find('/') != std::string::npos ||
                (name.size() >= 5 && name.compare(name.size() - 5, 5, ".toml") == 0);
    if (!file) {
        const char *text = dpx_profile_builtin_text(what);
        if (text == nullptr) {
            *error = name + ": no such built-in profile (strict, fadgi); a profile file is named with a '/' or '.toml'";
            return false;
        }
        return dpx_profile_parse(text, name, profile, error);
    }
    // A profile is a page of text; a device or a runaway file is refused.
    const size_t limit = size_t(16) << 20;
    std::string  text, reason;
    if (!dpx_load_text(what, limit, &text, &reason)) {
        *error = name + ": cannot read: " + reason;
        return false;
    }
    return dpx_profile_parse(text, name, profile, error);
}

dpx_severity_t dpx_profile_checker_severity(const dpx_profile_t *profile, uint8_t rule, bool strict)
{
    if (profile != nullptr && profile->ignored[rule])
        return DPX_SEVERITY_OFF;
    if (strict)
        return DPX_SEVERITY_ERROR;
    return profile != nullptr ? profile->checker_severity : DPX_SEVERITY_WARNING;
}

void dpx_profile_judge(const dpx_profile_t *profile, const DPX_HEADER *header, const DPX_HEADER_READ_INFO *read_info,
                       const dpx_profile_frame_t *frame, dpx_profile_check_t *check)
{
    check->passed = 0;
    check->failed = 0;
    check->undecided = 0;
    check->states.resize(profile->rules.size());
    check->reasons.assign(profile->rules.size(), DPX_REASON_NONE);
    for (size_t i = 0; i < profile->rules.size(); i++) {
        uint8_t state = judge(profile->rules[i], header, read_info, frame, &check->reasons[i]);
        check->states[i] = state;
        check->passed += state == DPX_PROFILE_PASSED;
        check->failed += state == DPX_PROFILE_FAILED;
        check->undecided += state == DPX_PROFILE_UNDECIDED;
    }
}

void dpx_profile_filter_check(const dpx_profile_t *profile, dpx_check_t *check)
{
    // Most profiles switch nothing off: then the results stay as they are.
    int32_t first_off = 0;
    while (first_off < check->count &&
           dpx_profile_checker_severity(profile, check->results[first_off].rule, false) != DPX_SEVERITY_OFF)
        first_off++;
    if (first_off == check->count)
        return;
    int32_t kept = 0;
    check->passed = 0;
    check->failed = 0;
    for (int32_t i = 0; i < check->count; i++) {
        const dpx_check_result_t &r = check->results[i];
        if (dpx_profile_checker_severity(profile, r.rule, false) == DPX_SEVERITY_OFF)
            continue;
        check->results[kept++] = r;
        (r.passed ? check->passed : check->failed)++;
    }
    check->count = kept;
    check->score = kept ? float(check->passed) * 100.0f / float(kept) : 100.0f;
}

void dpx_profile_list(FILE *stream, const dpx_profile_t *profile, bool strict)
{
    const dpx_check_rule_t *rules = dpx_check_rules();
    for (int i = 0; i < DPX_CHECK_RULE_COUNT; i++)
        fprintf(stream, "%s\t%s\t%s\t%s\n", rules[i].id,
                dpx_severity_text(dpx_profile_checker_severity(profile, uint8_t(i), strict)), rules[i].name,
                rules[i].explanation);
    if (profile == nullptr)
        return;
    for (const dpx_profile_rule_t &rule : profile->rules)
        fprintf(stream, "%s\t%s\t%s\t%s\n", rule.id.c_str(), dpx_severity_text(rule.severity), rule.name.c_str(),
                rule.explanation.c_str());
}
