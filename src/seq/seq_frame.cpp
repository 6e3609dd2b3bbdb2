// seq_frame.cpp - the facts of one frame.
#include "seq_frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_check.h"
#include "dpx_convention.h"
#include "dpx_io.h"
#include "dpx_layout.h"
#include "dpx_load.h"
#include "seq_frame_profile.h"
#include "seq_timecode.h"

namespace {

const uint32_t HEADER_SIZE = 2048;

void frame_format(const DPX_HEADER *h, const DPX_HEADER_READ_INFO *info, seq_format_t *format)
{
    const DPX_HEADER_IMAGE_INFORMATION *image = &h->image_information;
    memset(format, 0, sizeof(*format)); // the bytes are the table's key
    format->width = image->pixels_per_line;
    format->height = image->lines_per_image_element;
    format->orientation = image->image_orientation;
    format->number_of_elements = image->number_of_image_elements;
    format->byte_order = uint8_t(info->byte_order);
    const dpx_convention_match_t convention = dpx_convention_find(h);
    format->convention = convention.convention;
    format->convention_writer = convention.writer;
    for (int i = 0; i < 8 && i < image->number_of_image_elements; i++) {
        const DPX_HEADER_DATA_STRUCTURE *d = &image->data_structure[i];
        seq_element_format_t            *e = &format->element[i];
        e->data_sign = d->data_sign;
        e->offset_to_data = d->offset_to_data;
        e->packing = d->packing;
        e->encoding = d->encoding;
        e->descriptor = d->descriptor;
        e->bit_depth = d->bit_depth;
        e->transfer = d->transfer_characteristic;
        e->colorimetric = d->colorimetric_specification;
    }
}

// The row of value in rows, found through index by its key; added when new.
// The caller holds the facts' lock.
template <typename T>
uint32_t facts_row(std::vector<T> *rows, std::unordered_map<std::string, uint32_t> *index, const std::string &key,
                   const T &value)
{
    auto found = index->find(key);
    if (found != index->end())
        return found->second;
    uint32_t row = uint32_t(rows->size());
    rows->push_back(value);
    index->emplace(key, row);
    return row;
}

// The row of format in the table, added when new.
uint32_t facts_format(seq_facts_t *facts, seq_facts_cache_t *cache, const seq_format_t &format)
{
    if (cache->format != SEQ_NONE && memcmp(&cache->format_value, &format, sizeof(format)) == 0)
        return cache->format;
    std::string key(reinterpret_cast<const char *>(&format), sizeof(format));
    std::lock_guard<std::mutex> hold(facts->lock);
    uint32_t row = facts_row(&facts->formats, &facts->format_index, key, format);
    cache->format = row;
    cache->format_value = format;
    return row;
}

// A rule's key: its name, a NUL, its element.
void rule_key(const char *name, int element, std::string *key)
{
    key->assign(name);
    key->push_back('\0');
    key->push_back(char('0' + element));
}

bool cache_holds(const seq_facts_cache_t *cache, const dpx_check_t *check)
{
    if (cache->rule_set == SEQ_NONE || size_t(check->failed) != cache->rule_set_value.size())
        return false;
    size_t n = 0;
    for (int32_t i = 0; i < check->count; i++) {
        const dpx_check_result_t *r = &check->results[i];
        if (r->passed)
            continue;
        const std::string &key = cache->rule_set_value[n++];
        size_t length = strlen(r->name);
        if (key.size() != length + 2 || memcmp(key.data(), r->name, length) != 0 ||
            key[length + 1] != char('0' + r->element))
            return false;
    }
    return true;
}

// The row of the frame's set of failed rules, added when new.
uint32_t facts_rule_set(seq_facts_t *facts, seq_facts_cache_t *cache, const dpx_check_t *check)
{
    if (cache_holds(cache, check))
        return cache->rule_set;
    cache->rule_set_value.clear();
    for (int32_t i = 0; i < check->count; i++) {
        if (!check->results[i].passed) {
            cache->rule_set_value.emplace_back();
            rule_key(check->results[i].name, check->results[i].element, &cache->rule_set_value.back());
        }
    }
    std::lock_guard<std::mutex> hold(facts->lock);
    std::vector<uint16_t> set;
    std::string           set_key;
    for (size_t i = 0, n = 0; i < size_t(check->count); i++) {
        const dpx_check_result_t *r = &check->results[i];
        if (r->passed)
            continue;
        const std::string &key = cache->rule_set_value[n++];
        uint32_t rule = facts_row(&facts->rules, &facts->rule_index, key, seq_rule_t{r->name, r->element, uint8_t(i), r->rule});
        set.push_back(uint16_t(rule));
        set_key.append(reinterpret_cast<const char *>(&set.back()), sizeof(uint16_t));
    }
    uint32_t row = facts_row(&facts->rule_sets, &facts->rule_set_index, set_key, set);
    cache->rule_set = row;
    return row;
}

// Why the size of the first image element is not known, for a header whose
// needed bytes came out 0. The checks follow dpx_layout_needed_bytes().
seq_unchecked_code_t frame_unchecked(const DPX_HEADER *h)
{
    const DPX_HEADER_IMAGE_INFORMATION *image = &h->image_information;
    const DPX_HEADER_DATA_STRUCTURE    *element = &image->data_structure[0];
    if (image->pixels_per_line == 0 || image->pixels_per_line == DPX_UNDEFINED_U32)
        return SEQ_UNCHECKED_WIDTH;
    if (image->lines_per_image_element == 0 || image->lines_per_image_element == DPX_UNDEFINED_U32)
        return SEQ_UNCHECKED_HEIGHT;
    if (image->number_of_image_elements == 0)
        return SEQ_UNCHECKED_NO_ELEMENT; // the reports know no element to name
    dpx_layout_t layout;
    if (dpx_layout_get(element, 1, 1, &layout) != 0)
        return SEQ_UNCHECKED_LAYOUT;
    if (element->encoding != 0)
        return SEQ_UNCHECKED_ENCODING;
    return SEQ_UNCHECKED_OFFSET;
}

// Well-known beginnings of files that are not DPX, for the reason given.
struct signature_t {
    const char *magic;
    size_t      length;
    const char *what;
};
const signature_t signatures[] = {
    {"", 0, "no SDPX or XPDS magic number"}, // row 0: none of the below
    {"\x89PNG", 4, "it begins like a PNG file"},
    {"\xFF\xD8\xFF", 3, "it begins like a JPEG file"},
    {"II*\0", 4, "it begins like a TIFF file"},
    {"MM\0*", 4, "it begins like a TIFF file"},
    {"\x76\x2F\x31\x01", 4, "it begins like an OpenEXR file"},
    {"PK\x03\x04", 4, "it begins like a ZIP file"},
    {"PK\x05\x06", 4, "it begins like a ZIP file"},
    {"%PDF", 4, "it begins like a PDF file"},
    {"", 0, "it begins like text"}, // the last row: text
};
const size_t SIGNATURE_TEXT = sizeof(signatures) / sizeof(signatures[0]) - 1;
// The bytes looked at to tell text: printable ASCII, tab and line ends, or
// bytes of UTF-8 beyond ASCII.
const size_t TEXT_LOOK = 512;

// The row of signatures that the first bytes of a file match, 0 for none.
int frame_signature(const uint8_t *bytes, size_t length)
{
    for (size_t row = 1; row < SIGNATURE_TEXT; row++)
        if (length >= signatures[row].length && memcmp(bytes, signatures[row].magic, signatures[row].length) == 0)
            return int(row);
    for (size_t i = 0; i < length && i < TEXT_LOOK; i++) {
        uint8_t b = bytes[i];
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            return 0;
        if (b == 0x7F)
            return 0;
    }
    return int(SIGNATURE_TEXT);
}

// Why the header reader refused length loaded bytes of a file of size
// bytes; for a file that is not DPX, its signature's row goes to signature.
// A file of four bytes or more without a DPX magic number is not DPX,
// however short.
seq_status_t frame_refusal(const uint8_t *bytes, size_t length, uint64_t size, int *signature)
{
    if (size == 0)
        return SEQ_FRAME_EMPTY;
    if (length >= 4 && memcmp(bytes, "SDPX", 4) != 0 && memcmp(bytes, "XPDS", 4) != 0) {
        *signature = frame_signature(bytes, length);
        return SEQ_FRAME_NOT_DPX;
    }
    if (length < HEADER_SIZE)
        return SEQ_FRAME_SHORT;
    return SEQ_FRAME_USER_CUT;
}

// The bytes of the generic header: file, image and orientation information.
const uint32_t GENERIC_HEADER_SIZE = 1664;

uint32_t frame_u32(const uint8_t *bytes, size_t offset, bool big_endian)
{
    const uint8_t *b = bytes + offset;
    return big_endian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                      : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

// True when length loaded bytes of a file of size bytes, fewer than a whole
// header, are a frame without film and television headers as FFmpeg writes
// it: the generic header is whole, the industry header length is 0, and the
// image data starts behind the generic header, within the file.
bool frame_is_generic_only(const uint8_t *bytes, size_t length, uint64_t size)
{
    if (length < GENERIC_HEADER_SIZE || length >= HEADER_SIZE)
        return false;
    bool big_endian = memcmp(bytes, "SDPX", 4) == 0;
    if (!big_endian && memcmp(bytes, "XPDS", 4) != 0)
        return false;
    uint32_t offset = frame_u32(bytes, 4, big_endian);
    return frame_u32(bytes, 28, big_endian) == 0 && offset >= GENERIC_HEADER_SIZE && offset <= size;
}

} // namespace

void seq_facts_init(seq_facts_t *facts)
{
    facts->formats.clear();
    facts->rules.clear();
    facts->rule_sets.assign(1, {}); // row 0: nothing failed
    facts->format_index.clear();
    facts->rule_index.clear();
    facts->rule_set_index.clear();
    facts->rule_set_index.emplace(std::string(), 0);
    facts->profile_sets.assign(1, {});
    facts->profile_set_index.clear();
    facts->profile_set_index.emplace(std::string(), 0);
    facts->profile_values.clear();
    facts->profile_value_index.clear();
    facts->profile_values_full = false;
}

uint32_t seq_facts_add_format(seq_facts_t *facts, const seq_format_t &format)
{
    seq_facts_cache_t cache;
    return facts_format(facts, &cache, format);
}

uint32_t seq_facts_add_rule_set(seq_facts_t *facts, const std::vector<seq_rule_t> &rules)
{
    std::lock_guard<std::mutex> hold(facts->lock);
    std::vector<uint16_t> set;
    std::string           set_key, key;
    for (const seq_rule_t &r : rules) {
        rule_key(r.name.c_str(), r.element, &key);
        set.push_back(uint16_t(facts_row(&facts->rules, &facts->rule_index, key, r)));
        set_key.append(reinterpret_cast<const char *>(&set.back()), sizeof(uint16_t));
    }
    return facts_row(&facts->rule_sets, &facts->rule_set_index, set_key, set);
}

bool seq_frame_has_industry_header(const DPX_HEADER *header)
{
    const DPX_HEADER_FILE_INFORMATION *f = &header->file_information;
    return f->industry_specific_header_length != 0 && f->offset_to_image_data >= HEADER_SIZE;
}

void seq_frame_fail(seq_frame_t *frame, seq_status_t status, int error, uint64_t size)
{
    *frame = seq_frame_t{size, 0, SEQ_NONE, 0, DPX_UNDEFINED_U32, DPX_UNDEFINED_U32, error, status, 0, SEQ_CHECKED, 0};
}

uint8_t seq_frame_rate(const DPX_HEADER *header)
{
    uint8_t rate = seq_rate_find(header->television_information.temporal_sampling_rate);
    if (rate == 0)
        rate = seq_rate_find(header->motion_picture_film_information.frame_rate_of_original);
    return rate;
}

void seq_frame_judge(const uint8_t *bytes, size_t length, uint64_t size, const char *name, seq_facts_t *facts,
                     seq_facts_cache_t *cache, seq_frame_t *frame)
{
    // A frame without film and television headers may end before byte
    // 2048: the header reader gets its bytes with the missing headers
    // undefined (all ones), which nothing reads since the industry header
    // length is 0.
    uint8_t padded[HEADER_SIZE + 32];
    if (frame_is_generic_only(bytes, length, size)) {
        memcpy(padded, bytes, length);
        memset(padded + length, 0xFF, sizeof(padded) - length);
        bytes = padded;
        length = sizeof(padded);
    }
    DPX_HEADER           header;
    DPX_HEADER_READ_INFO info;
    if (dpx_io_header_read(bytes, length, &header, &info) != 0) {
        int          signature = 0;
        seq_status_t status = frame_refusal(bytes, length, size, &signature);
        seq_frame_fail(frame, status, signature, size);
        return;
    }
    seq_format_t format;
    frame_format(&header, &info, &format);
    dpx_check_t check;
    dpx_check_run(&header, size, &check);
    if (facts->profile != nullptr)
        dpx_profile_filter_check(facts->profile, &check);

    seq_frame_fail(frame, SEQ_FRAME_OK, 0, size);
    dpx_image_data_t image;
    dpx_layout_image_data(&header, size, &image);
    if (image.state != DPX_IMAGE_DATA_UNKNOWN)
        frame->needed = image.offset + image.bytes;
    if (frame->needed == 0)
        frame->unchecked = frame_unchecked(&header);
    frame->format = facts_format(facts, cache, format);
    frame->rules = check.failed == 0 ? 0 : facts_rule_set(facts, cache, &check);
    if (seq_frame_has_industry_header(&header)) {
        frame->timecode = header.television_information.smpte_time_code;
        frame->frame_position = header.motion_picture_film_information.frame_position_in_sequence;
        frame->rate = seq_frame_rate(&header);
    }
    if (facts->profile != nullptr)
        frame->profile = seq_profile_judge(facts, cache, &header, &info, name, length);
}

char *seq_frame_unchecked_text(const seq_frame_t *frame, const seq_format_t *format, char *buf, size_t size)
{
    const seq_element_format_t *e = &format->element[0];
    auto dimension = [](uint32_t v) { return v == DPX_UNDEFINED_U32 ? std::string("undefined") : std::to_string(v); };
    switch (frame->unchecked) {
    case SEQ_UNCHECKED_WIDTH:
        snprintf(buf, size, "image size unknown: width is %s", dimension(format->width).c_str());
        break;
    case SEQ_UNCHECKED_HEIGHT:
        snprintf(buf, size, "image size unknown: height is %s", dimension(format->height).c_str());
        break;
    case SEQ_UNCHECKED_NO_ELEMENT: snprintf(buf, size, "image size unknown: no image element"); break;
    case SEQ_UNCHECKED_LAYOUT:
        if (e->packing > 2)
            snprintf(buf, size, "image size unknown for descriptor %u, %u-bit, packing %u", unsigned(e->descriptor),
                     unsigned(e->bit_depth), unsigned(e->packing));
        else
            snprintf(buf, size, "image size unknown for descriptor %u, %u-bit", unsigned(e->descriptor),
                     unsigned(e->bit_depth));
        break;
    case SEQ_UNCHECKED_ENCODING:
        if (e->encoding == 1)
            snprintf(buf, size, "image size unknown for run-length encoded data");
        else
            snprintf(buf, size, "image size unknown for encoding %u", unsigned(e->encoding));
        break;
    case SEQ_UNCHECKED_OFFSET: snprintf(buf, size, "image data start unknown: offset to data is undefined"); break;
    default: snprintf(buf, size, "checked"); break;
    }
    return buf;
}

char *seq_frame_reason_text(const seq_frame_t *frame, char *buf, size_t size)
{
    unsigned long long bytes = frame->size;
    switch (frame->status) {
    case SEQ_FRAME_OPEN_FAILED: snprintf(buf, size, "cannot open: %s", strerror(frame->error)); break;
    case SEQ_FRAME_NOT_REGULAR: snprintf(buf, size, "not a regular file"); break;
    case SEQ_FRAME_READ_FAILED: snprintf(buf, size, "cannot read: %s", strerror(frame->error)); break;
    case SEQ_FRAME_EMPTY: snprintf(buf, size, "empty file"); break;
    case SEQ_FRAME_SHORT: snprintf(buf, size, "header cut short: %llu bytes of 2048", bytes); break;
    case SEQ_FRAME_NOT_DPX:
        snprintf(buf, size, "not a DPX file: %s",
                 signatures[frame->error >= 0 && size_t(frame->error) <= SIGNATURE_TEXT ? frame->error : 0].what);
        break;
    case SEQ_FRAME_REPLACED: snprintf(buf, size, "replaced by another file while being opened"); break;
    case SEQ_FRAME_USER_CUT:
        snprintf(buf, size, "user-defined data announced, but the file ends after %llu bytes", bytes);
        break;
    case SEQ_FRAME_CHANGED: snprintf(buf, size, "changed while being read"); break;
    case SEQ_FRAME_CHANGING: snprintf(buf, size, "still changing"); break;
    default: snprintf(buf, size, "readable"); break;
    }
    return buf;
}

int seq_frame_open(int dir_fd, const char *name, seq_frame_t *frame, struct stat *st)
{
    int error = 0;
    const int fd = dpx_load_open_regular_at(dir_fd, name, st, &error);
    if (fd >= 0)
        return fd;
    if (error != 0)
        seq_frame_fail(frame, SEQ_FRAME_OPEN_FAILED, error, 0);
    else
        seq_frame_fail(frame, S_ISREG(st->st_mode) ? SEQ_FRAME_REPLACED : SEQ_FRAME_NOT_REGULAR, 0, 0);
    return -1;
}
