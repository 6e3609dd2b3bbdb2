// seq_checksum.h - the fixity of every frame: a checksum of the whole file
// in the algorithm the user asks for, and a 128-bit XXH3 of its image data
// that finds repeated frames, both from one read of the file.
//
// A file is read from its first byte to its last through a buffer of the
// reader thread's, of a fixed size whatever the size of the frame, so that
// memory does not grow with frames; the header is judged from the first
// block of that same read. A file whose size or modification time changes
// while it is read gets no checksum: it is unreadable, SEQ_FRAME_CHANGED.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "seq_frame.h"

enum seq_algorithm_t : uint8_t {
    SEQ_SUM_NONE = 0,
    SEQ_SUM_MD5,
    SEQ_SUM_SHA1,
    SEQ_SUM_SHA256,
    SEQ_SUM_XXH128,
};

struct seq_algorithm_row_t {
    const char *name;  // as --checksum takes it and the reports give it: "md5"
    const char *tag;   // in the tagged line "MD5 (PATH) = HEX"
    uint8_t     bytes; // length of the digest
};

// Indexed by seq_algorithm_t; row 0 is SEQ_SUM_NONE.
extern const seq_algorithm_row_t seq_algorithms[];

// The algorithm of a name ("sha256"), of a tag of length bytes ("SHA256"),
// or of the number of hex digits of an untagged line (32 md5, 40 sha1,
// 64 sha256: xxh128 has md5's length and is never guessed). SEQ_SUM_NONE
// when there is none.
seq_algorithm_t seq_algorithm_by_name(const char *name, size_t length);
seq_algorithm_t seq_algorithm_by_tag(const char *tag, size_t length);
seq_algorithm_t seq_algorithm_by_hex_length(size_t digits);

// Flags of seq_sums_t::state.
#define SEQ_SUM_DONE  1 // the file's checksum is in digests
#define SEQ_SUM_IMAGE 2 // the hash of its image data is in images
#define SEQ_SUM_HEAD  4 // read whole and unchanged: its head hash and header bytes are in heads and headers

// The bytes of a frame's header kept for --image-hash: the header and the
// user identification behind it.
#define SEQ_SUM_HEADER 2080

// The checksums of every file, indexed like seq_files_t::files. Each file
// is written by the one thread that reads it.
struct seq_sums_t {
    seq_algorithm_t      algorithm = SEQ_SUM_NONE;
    std::vector<uint8_t> digests; // seq_algorithms[algorithm].bytes per file
    // A second algorithm computed in the same read: the manifest's, when it
    // is not --checksum's. SEQ_SUM_NONE without one.
    seq_algorithm_t      second = SEQ_SUM_NONE;
    std::vector<uint8_t> second_digests; // seq_algorithms[second].bytes per file
    std::vector<uint8_t> images;  // 16 bytes per file: XXH3-128 of the image data
    std::vector<uint8_t> state;   // SEQ_SUM_* flags per file
    // Only when seq_sums_keep_headers() asked for them (--image-hash,
    // --against): per file the XXH3-128 of every byte before its image data
    // (of the whole file when it has none) and its first SEQ_SUM_HEADER
    // bytes, zero-filled past the end of a shorter file. Empty otherwise.
    std::vector<uint8_t> heads;   // 16 bytes per file
    std::vector<uint8_t> headers; // SEQ_SUM_HEADER bytes per file
};

// Sizes the tables for count files, none of them summed yet.
void seq_sums_init(seq_sums_t *sums, seq_algorithm_t algorithm, size_t count);

// Keeps, for count files, the hashes of the image data and of the bytes
// before it, and the header bytes, whether or not a checksum is computed:
// the files are read whole even when sums->algorithm is SEQ_SUM_NONE, and
// SEQ_SUM_DONE is then never set.
void seq_sums_keep_headers(seq_sums_t *sums, size_t count);

// Adds a second algorithm to the tables of seq_sums_init(); nothing when it
// is the first.
void seq_sums_add_second(seq_sums_t *sums, seq_algorithm_t second);

// The digest of file, seq_algorithms[sums->algorithm].bytes long.
const uint8_t *seq_sums_digest(const seq_sums_t *sums, uint32_t file);

// The digest of file in algorithm, which is sums->algorithm or sums->second.
const uint8_t *seq_sums_digest_in(const seq_sums_t *sums, uint32_t file, seq_algorithm_t algorithm);

// What one reader thread keeps between files.
struct seq_sum_job_t {
    std::vector<uint8_t>   buffer;     // every read goes through it
    std::atomic<uint64_t> *bytes_read; // counts bytes as they are read, or null
};

// The size of the buffer of a reader thread: large enough for few system
// calls, small enough to stay in the processor's cache between the two
// hashes that go over it.
#define SEQ_SUM_BUFFER ((size_t)131072)

// Reads the file name in the directory open as dir_fd (or AT_FDCWD) whole:
// judges its header as seq_scan_file() does and fills frame, and for a file
// read whole and unchanged stores its checksum (and, for a readable header
// whose first element's data starts inside the file, the hash of the bytes
// from there to the end) as entry file of sums.
void seq_sum_file(int dir_fd, const char *name, uint32_t file, seq_sum_job_t *job, seq_sums_t *sums,
                  seq_facts_t *facts, seq_facts_cache_t *cache, seq_frame_t *frame);

// The checksum in algorithm of the whole file open as fd, read from its
// first byte through buffer (SEQ_SUM_BUFFER bytes). Returns 0, or the errno
// of a failed read.
int seq_sum_fd(int fd, seq_algorithm_t algorithm, std::vector<uint8_t> *buffer, uint8_t *digest);

// Writes bytes as lower-case hex into buf (2 * bytes + 1 long) and returns it.
char *seq_sum_hex(const uint8_t *digest, size_t bytes, char *buf);

// Reads digits hex digits (either case) into out (digits / 2 bytes).
// Returns false when one of them is not a hex digit.
bool seq_sum_unhex(const char *hex, size_t digits, uint8_t *out);
