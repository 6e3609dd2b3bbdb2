// seq_checksum.cpp - the fixity of every frame.
#include "seq_checksum.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library's own choice of the widest vector unit the processor has
// (AVX2, AVX-512) instead of the SSE2 of its plain functions.
#include <xxh_x86dispatch.h>
#endif

#include "dpx_load.h"
#include "seq_frame_profile.h"

namespace {

// What the header reader and the rules look at: the header and the user
// identification behind it.
const size_t HEADER_LOAD = 2080;

// One running checksum: OpenSSL's digests through EVP, XXH3-128 through
// libxxhash.
struct hasher_t {
    EVP_MD_CTX    *md = nullptr;
    XXH3_state_t *xxh = nullptr;
};

// Returns null for SEQ_SUM_XXH128 and SEQ_SUM_NONE alike, and hasher_start takes a null to mean
// XXH3-128.
const EVP_MD *hasher_md(seq_algorithm_t algorithm)
{
    switch (algorithm) {
    case SEQ_SUM_MD5: return EVP_md5();
    case SEQ_SUM_SHA1: return EVP_sha1();
    case SEQ_SUM_SHA256: return EVP_sha256();
    default: return nullptr;
    }
}

// Starts exactly one engine: a digest OpenSSL knows, otherwise XXH3-128 for any other value,
// SEQ_SUM_NONE included. False when allocation or initialisation fails, which callers turn into
// ENOMEM.
bool hasher_start(hasher_t *h, seq_algorithm_t algorithm)
{
    const EVP_MD *md = hasher_md(algorithm);
    if (md != nullptr) {
        h->md = EVP_MD_CTX_new();
        return h->md != nullptr && EVP_DigestInit_ex(h->md, md, nullptr) == 1;
    }
    h->xxh = XXH3_createState();
    return h->xxh != nullptr && XXH3_128bits_reset(h->xxh) == XXH_OK;
}

// The engine is chosen by whichever pointer hasher_start set.
void hasher_add(hasher_t *h, const uint8_t *bytes, size_t length)
{
    if (h->md != nullptr)
        EVP_DigestUpdate(h->md, bytes, length);
    else
        XXH3_128bits_update(h->xxh, bytes, length);
}

// Writes the digest (big-endian for XXH3, as xxhsum shows it).
void hasher_finish(hasher_t *h, uint8_t *digest)
{
    // digest must hold seq_algorithms[algorithm].bytes for an OpenSSL digest, and 16 bytes for
    // XXH3.
    if (h->md != nullptr) {
        EVP_DigestFinal_ex(h->md, digest, nullptr);
    } else {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(h->xxh));
        // The canonical form is 16 bytes, the whole XXH128 digest.
        memcpy(digest, canonical.digest, sizeof(canonical.digest));
    }
}

// Resets both pointers, so the hasher reads as unstarted again.
void hasher_free(hasher_t *h)
{
    EVP_MD_CTX_free(h->md);
    XXH3_freeState(h->xxh);
    *h = hasher_t();
}

// Nanoseconds are compared too, so a rewrite within the same second still counts as a change.
bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Where the image data starts in a file of size bytes whose header was just
// judged into frame (cache holds its format), or size when there is none.
uint64_t image_start(const seq_frame_t *frame, const seq_facts_cache_t *cache, uint64_t size)
{
    // A frame that failed judging, or has no image element, is taken as all header: the image
    // starts at size, so no image hash is stored.
    if (frame->status != SEQ_FRAME_OK || cache->format_value.number_of_elements == 0)
        return size;
    // Clamped to the file: an offset of 8192 in a 4000-byte file gives 4000, meaning no image
    // data.
    uint64_t offset = cache->format_value.element[0].offset_to_data;
    return offset < size ? offset : size;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The lengths must match as well, so the 3 bytes "sha" do not match "sha1"; a need not end in a
// NUL.
bool equal_text(const char *a, size_t length, const char *b)
{
    return strlen(b) == length && memcmp(a, b, length) == 0;
}

} // namespace

// The row order must follow seq_algorithm_t, because every lookup indexes this table by the enum
// value.
const seq_algorithm_row_t seq_algorithms[] = {
    {"", "", 0},
    {"md5", "MD5", 16},
    {"sha1", "SHA1", 20},
    {"sha256", "SHA256", 32},
    {"xxh128", "XXH128", 16},
};

seq_algorithm_t seq_algorithm_by_name(const char *name, size_t length)
{
    // Starts at MD5, so row 0 is never returned as a match.
    for (uint8_t a = SEQ_SUM_MD5; a <= SEQ_SUM_XXH128; a++)
        if (equal_text(name, length, seq_algorithms[a].name))
            return seq_algorithm_t(a);
    return SEQ_SUM_NONE;
}

seq_algorithm_t seq_algorithm_by_tag(const char *tag, size_t length)
{
    for (uint8_t a = SEQ_SUM_MD5; a <= SEQ_SUM_XXH128; a++)
        if (equal_text(tag, length, seq_algorithms[a].tag))
            return seq_algorithm_t(a);
    return SEQ_SUM_NONE;
}

seq_algorithm_t seq_algorithm_by_hex_length(size_t digits)
{
    // 64 digits gives SHA256 (2 × 32). XXH128 lies outside the loop, so a 32-digit line is always
    // MD5.
    for (uint8_t a = SEQ_SUM_MD5; a <= SEQ_SUM_SHA256; a++)
        if (digits == 2u * seq_algorithms[a].bytes)
            return seq_algorithm_t(a);
    return SEQ_SUM_NONE;
}

void seq_sums_init(seq_sums_t *sums, seq_algorithm_t algorithm, size_t count)
{
    sums->algorithm = algorithm;
    // With SEQ_SUM_NONE, row 0 has 0 bytes, so digests is empty while images and state are still
    // one entry per file.
    sums->digests.assign(count * seq_algorithms[algorithm].bytes, 0);
    sums->images.assign(count * 16, 0);
    sums->state.assign(count, 0);
}

void seq_sums_keep_headers(seq_sums_t *sums, size_t count)
{
    // resize keeps what seq_sums_init stored in images and state, while heads and headers are
    // zeroed afresh.
    sums->images.resize(count * 16, 0);
    sums->state.resize(count, 0);
    sums->heads.assign(count * 16, 0);
    sums->headers.assign(count * SEQ_SUM_HEADER, 0);
}

void seq_sums_add_second(seq_sums_t *sums, seq_algorithm_t second)
{
    if (second == sums->algorithm)
        return;
    sums->second = second;
    // Sized from state.size(), so this must follow seq_sums_init or seq_sums_keep_headers.
    sums->second_digests.assign(sums->state.size() * seq_algorithms[second].bytes, 0);
}

const uint8_t *seq_sums_digest_in(const seq_sums_t *sums, uint32_t file, seq_algorithm_t algorithm)
{
    // Any algorithm other than second, even one in neither table, falls back to the first digest.
    if (algorithm != sums->algorithm && algorithm == sums->second)
        return &sums->second_digests[size_t(file) * seq_algorithms[algorithm].bytes];
    return seq_sums_digest(sums, file);
}

const uint8_t *seq_sums_digest(const seq_sums_t *sums, uint32_t file)
{
    return &sums->digests[size_t(file) * seq_algorithms[sums->algorithm].bytes];
}

void seq_sum_file(int dir_fd, const char *name, uint32_t file, seq_sum_job_t *job, seq_sums_t *sums,
                  seq_facts_t *facts, seq_facts_cache_t *cache, seq_frame_t *frame)
{
    struct stat before;
    // On failure seq_frame_open has filled frame, and nothing is hashed; the file's state flags
    // stay clear.
    int         fd = seq_frame_open(dir_fd, name, frame, &before);
    if (fd < 0)
        return;
    uint64_t size = uint64_t(before.st_size);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The buffer only grows: one at least HEADER_LOAD long is kept whatever its size.
    if (job->buffer.size() < HEADER_LOAD)
        job->buffer.resize(SEQ_SUM_BUFFER);
    uint8_t *buffer = job->buffer.data();

    hasher_t whole, image, second, head;
    // Without a checksum the file is still read whole, for the image hash and the heads.
    bool     summed = sums->algorithm != SEQ_SUM_NONE, heads = !sums->heads.empty();
    // Starting short-circuits at the first failure, which becomes ENOMEM and skips the loop; all
    // four hashers are freed at the end either way.
    bool     started = (!summed || hasher_start(&whole, sums->algorithm)) && hasher_start(&image, SEQ_SUM_XXH128) &&
                   (sums->second == SEQ_SUM_NONE || hasher_start(&second, sums->second)) &&
                   (!heads || hasher_start(&head, SEQ_SUM_XXH128));
    uint64_t offset = 0, image_from = size;
    int      error = started ? 0 : ENOMEM;
    while (error == 0) {
        size_t got = dpx_load_read_at(fd, offset, buffer, job->buffer.size(), &error);
        if (error != 0)
            break;
        // Only the first block is judged; seq_profile_load may read further user data into more
        // and point bytes at it.
        if (offset == 0) {
            // The header, and the user data when a profile reads it.
            size_t               loaded = got < HEADER_LOAD ? got : HEADER_LOAD;
            std::vector<uint8_t> more;
            const uint8_t       *bytes = seq_profile_load(fd, facts, buffer, &loaded, &more, &error);
            if (error != 0)
                break;
            seq_frame_judge(bytes, loaded, size, name, facts, cache, frame);
            image_from = image_start(frame, cache, size);
            // A file shorter than SEQ_SUM_HEADER leaves the rest of its slot as the zeros it was
            // assigned.
            if (heads)
                memcpy(&sums->headers[size_t(file) * SEQ_SUM_HEADER], buffer, got < SEQ_SUM_HEADER ? got : SEQ_SUM_HEADER);
        }
        if (summed)
            hasher_add(&whole, buffer, got);
        if (heads && offset < image_from)
            hasher_add(&head, buffer, image_from - offset < got ? size_t(image_from - offset) : got);
        if (sums->second != SEQ_SUM_NONE)
            hasher_add(&second, buffer, got);
        if (offset + got > image_from) {
            // With image_from 2048, the first block skips 2048 bytes and hashes 129024; later
            // blocks skip nothing.
            size_t skip = offset >= image_from ? 0 : size_t(image_from - offset);
            hasher_add(&image, buffer + skip, got - skip);
        }
        offset += got;
        if (job->bytes_read != nullptr)
            job->bytes_read->fetch_add(got, std::memory_order_relaxed);
        // A short block ends the loop; a file of an exact multiple of the buffer takes one more
        // read, which returns 0 bytes.
        if (got < job->buffer.size())
            break;
    }
    struct stat after;
    int         stat_error = fstat(fd, &after) != 0 ? errno : 0;
    close(fd);
    if (error != 0 || stat_error != 0) {
        seq_frame_fail(frame, SEQ_FRAME_READ_FAILED, error != 0 ? error : stat_error, size);
    } else if (offset != size || uint64_t(after.st_size) != size || !same_time(before.st_mtim, after.st_mtim)) {
        seq_frame_fail(frame, SEQ_FRAME_CHANGED, 0, size);
    } else {
        if (summed)
            hasher_finish(&whole, &sums->digests[size_t(file) * seq_algorithms[sums->algorithm].bytes]);
        if (sums->second != SEQ_SUM_NONE)
            hasher_finish(&second, &sums->second_digests[size_t(file) * seq_algorithms[sums->second].bytes]);
        // Flags are set only here, for a file read whole and unchanged; a failed file keeps
        // whatever state it had.
        sums->state[file] = summed ? SEQ_SUM_DONE : 0;
        if (heads) {
            hasher_finish(&head, &sums->heads[size_t(file) * 16]);
            sums->state[file] |= SEQ_SUM_HEAD;
        }
        // The image hash is kept only when the image data starts inside the file, while the head
        // hash then covers the whole file.
        if (image_from < size) {
            hasher_finish(&image, &sums->images[size_t(file) * 16]);
            sums->state[file] |= SEQ_SUM_IMAGE;
        }
    }
    hasher_free(&whole);
    hasher_free(&image);
    hasher_free(&second);
    hasher_free(&head);
}

int seq_sum_fd(int fd, seq_algorithm_t algorithm, std::vector<uint8_t> *buffer, uint8_t *digest)
{
    // Resized on every call to SEQ_SUM_BUFFER. A short block ends the loop, and digest is left
    // untouched on error.
    buffer->resize(SEQ_SUM_BUFFER);
    hasher_t hasher;
    int      error = hasher_start(&hasher, algorithm) ? 0 : ENOMEM;
    for (uint64_t offset = 0; error == 0;) {
        const size_t got = dpx_load_read_at(fd, offset, buffer->data(), buffer->size(), &error);
        hasher_add(&hasher, buffer->data(), got);
        offset += got;
        if (got < buffer->size())
            break;
    }
    if (error == 0)
        hasher_finish(&hasher, digest);
    hasher_free(&hasher);
    return error;
}

char *seq_sum_hex(const uint8_t *digest, size_t bytes, char *buf)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes; i++) {
        // The high nibble comes first: 0xA7 gives "a7".
        buf[2 * i] = digits[digest[i] >> 4];
        buf[2 * i + 1] = digits[digest[i] & 15];
    }
    buf[2 * bytes] = '\0';
    return buf;
}

bool seq_sum_unhex(const char *hex, size_t digits, uint8_t *out)
{
    // Pairs are read while two digits remain. With 5 digits, 2 bytes are written and the final
    // parity test returns false.
    for (size_t i = 0; i + 1 < digits; i += 2) {
        int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i / 2] = uint8_t(high << 4 | low);
    }
    return digits % 2 == 0;
}
