// seq_manifest.h - checksum manifests: one read to verify the frames
// against (--manifest), one written of the frames checked (--write-manifest).
//
// A manifest line is one of
//   HEX  PATH           coreutils' md5sum, sha1sum, sha256sum; Debian's xxhsum -H2
//   HEX *PATH           the same in binary mode
//   HEX PATH            one blank (BSD's md5 -r, BagIt)
//   ALGO (PATH) = HEX   the tagged form of --tag (MD5, SHA1, SHA256, XXH128)
// A line that starts with a backslash holds an escaped path: "\\" is a
// backslash, "\n" a line feed, "\r" a carriage return. Blank lines and
// lines that start with '#' are skipped, a carriage return before the line
// feed is dropped. A manifest named manifest-ALGO.txt (or tagmanifest-...)
// is BagIt's: its algorithm is in its name, any run of blanks separates
// checksum and path, and the path has "%0A", "%0D" and "%25" for a line
// feed, a carriage return and a percent sign.
//
// Paths are relative to the manifest's own directory (absolute ones are
// taken as they are), so that `md5sum -c` run in that directory verifies
// a written manifest, as BagIt lays out its manifests; those of a manifest
// read from a pipe or a FIFO are relative to the working directory. Paths are compared
// after resolving the directories through the file system (symbolic links,
// "..") and the names byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seq_checksum.h"
#include "seq_diag.h"
#include "seq_find.h"
#include "seq_group.h"

// The largest manifest read: some twenty million lines.
#define SEQ_MANIFEST_LIMIT (size_t(1) << 30)

// The group of an entry that belongs to no sequence checked.
#define SEQ_NO_GROUP UINT64_MAX

struct seq_entry_t {
    std::string path;       // as the line names it, unescaped
    uint8_t     digest[32]; // seq_algorithms[algorithm].bytes of them
    uint32_t    line;       // 1 for the first line
    uint32_t    file;       // the file it names, SEQ_NONE when the run has none
    uint32_t    next;       // the next entry naming the same file, SEQ_NONE
    uint64_t    group;      // of an entry without a file: begin of the sequence its name belongs to, or SEQ_NO_GROUP
    uint64_t    number;     // of an entry without a file: the frame number in its name
    int32_t     absent;     // of an entry without a file: errno of stat(), -1 not a regular file, 0 not looked
};

struct seq_manifest_t {
    std::string              path;      // as given; empty without --manifest
    std::string              dir;       // where its relative paths start: path's directory, "" (here) for a pipe
    seq_algorithm_t          algorithm = SEQ_SUM_NONE;
    std::vector<seq_entry_t> entries;   // in line order
    std::vector<uint32_t>    first;     // per file: its first entry, SEQ_NONE when none names it
    std::vector<uint32_t>    missing;   // entries without a file, by group, number and line
};

// Reads the manifest at path. Its algorithm is its own: of its BagIt name,
// its tags, else the length of its first checksum, where algorithm (that of
// --checksum, or SEQ_SUM_NONE) is taken when it has that length (xxh128 and
// md5 both have 32 hex digits). Returns 0, or 2 after handing the file, the line and
// the fault to sink: a line that cannot be read, a checksum of another
// algorithm, a manifest without any checksum line, one that cannot be read
// (only a regular file or a FIFO of at most SEQ_MANIFEST_LIMIT bytes is).
int seq_manifest_read(const std::string &path, seq_algorithm_t algorithm, seq_manifest_t *manifest,
                      const seq_diag_sink_t &sink);

// The same for text already read, as if read from path (which gives its
// name and directory).
int seq_manifest_parse(const std::string &path, const std::string &text, seq_algorithm_t algorithm,
                       seq_manifest_t *manifest, const seq_diag_sink_t &sink);

// Finds the file that each entry names and, for the entries without one,
// the sequence whose pattern their name has; fills first and missing.
void seq_manifest_match(seq_manifest_t *manifest, const seq_files_t *files, const seq_groups_t *groups);

// Looks on disk for what each entry without a file names: a regular file is
// added to files (taken whatever its name, to be read for its checksum like
// the frames) and the entries are matched again; for the others the entry's
// absent says why. Returns the files added, in entry order.
std::vector<uint32_t> seq_manifest_add_others(seq_manifest_t *manifest, seq_files_t *files,
                                              const seq_groups_t *groups, const seq_diag_sink_t &sink);

// Why an entry is missing from disk, in a few words ("no such file").
const char *seq_manifest_absent_text(const seq_entry_t *entry);

// The entries in missing of the sequence that starts at begin of
// groups->order (SEQ_NO_GROUP: of none): [*from, *to) of missing.
void seq_manifest_missing_of(const seq_manifest_t *manifest, uint64_t begin, size_t *from, size_t *to);

// The path of entry as the reports show it: joined to the directory of the
// manifest as it was given ("reel1/manifest.md5" and "f_0001.dpx" give
// "reel1/f_0001.dpx"). Writes into path.
void seq_manifest_shown(const seq_manifest_t *manifest, const seq_entry_t *entry, std::string *path);

// A manifest being written (--write-manifest). Its destination is checked
// and a temporary file beside it created before any frame is read; the
// manifest is written into that file at the end and renamed over the
// destination, so that the destination never holds a part.
struct seq_manifest_out_t {
    std::string path;      // as given, for the messages
    std::string target;    // the file replaced or made: path with its symbolic links followed
    std::string temporary; // the temporary file beside target; empty when none is left to remove
    int         fd = -1;   // open on temporary until seq_manifest_write()
};

// Checks the destination path and creates the temporary file of out. A
// symbolic link is followed: its target is what gets replaced. Refused,
// with 2 after handing the fault to sink:
// - a destination that is one of the files the run reads: the files found,
//   or one of inputs (the paths given, the manifest, the profile, the list
//   of paths); compared by device and inode, or, when the destination does
//   not exist yet, by the path resolved through the file system;
// - a directory or any other file that is not regular;
// - a file with other hard links, which a replacement would part;
// - a file the user cannot write, or one without any write permission;
// - a file whose owner and group a new file cannot be given;
// - a directory where the temporary file cannot be made.
// The temporary file gets the old file's mode, owner and group, or for a
// new file the mode that the umask leaves of 0666. Returns 0.
int seq_manifest_create(const std::string &path, const seq_files_t *files, const std::vector<std::string> &inputs,
                        seq_manifest_out_t *out, const seq_diag_sink_t &sink);

// Writes into out's temporary file every file of order (the frames of
// groups->order, then any other files listed) that has a checksum, in that
// order, in the format of coreutils (xxhsum -H2 for
// xxh128, whose names are escaped only for a line break, as xxhsum reads
// them), with paths relative to the destination's directory; then fsync(),
// rename over the destination and fsync() of its directory. Returns 0, or 2
// after handing the fault to sink (the temporary file is then removed).
int seq_manifest_write(seq_manifest_out_t *out, const seq_files_t *files, const std::vector<uint32_t> &order,
                       const seq_sums_t *sums, const seq_diag_sink_t &sink);

// Rewrites the manifest read into manifest (same path): the lines of the
// entries whose digest changed get the new digest, in the case of the old
// one; every other byte stays. digests holds, per entry of manifest->entries,
// the new digest (seq_algorithms[manifest->algorithm].bytes of them) or is
// empty for an entry left as it is. Written to a temporary file beside the
// manifest, flushed and renamed over it. Returns 0, or 2 after handing the
// fault to sink.
int seq_manifest_update(const seq_manifest_t *manifest, const std::vector<std::vector<uint8_t>> &digests,
                        const seq_diag_sink_t &sink);

// Removes the temporary file of a manifest not written; nothing when none.
void seq_manifest_discard(seq_manifest_out_t *out);
