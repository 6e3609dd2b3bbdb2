// Fuzz target: any bytes as a checksum manifest, read in each form it may
// take: the first byte picks the manifest's name (a plain one, one in a
// directory, BagIt's manifest-ALGO.txt and tagmanifest-ALGO.txt, a BagIt
// name of an algorithm not computed) and the algorithm --checksum gives (or
// none), which the manifest's own algorithm overrides; the rest is the
// manifest. A manifest that is read must keep the reader's promises: an
// algorithm, entries with a path free of NUL bytes, line numbers rising
// within the text. Its entries are then matched against
// a sequence of four frames whose checksums are those of the first entries
// (or differ, by the first byte), and the analysis writes both reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_seq.h"
#include "seq_fixity.h"
#include "seq_manifest.h"

namespace {

void check(bool holds)
{
    if (!holds)
        abort();
}

const char *const names[] = {"sums.md5",           "reel/sums",            "manifest-md5.txt",
                             "bag/manifest-sha1.txt", "manifest-sha256.txt", "tagmanifest-xxh128.txt",
                             "manifest-sha512.txt"};
const size_t NAME_COUNT = sizeof(names) / sizeof(names[0]);
const size_t FRAMES = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char           *name = names[data[0] % NAME_COUNT];
    const seq_algorithm_t given = seq_algorithm_t(data[0] / NAME_COUNT % (SEQ_SUM_XXH128 + 1));
    const bool            differ = data[0] & 0x80;
    const std::string     text(reinterpret_cast<const char *>(data + 1), size - 1);

    seq_run_t run;
    if (seq_manifest_parse(name, text, given, &run.manifest, seq_diag_sink_t()) != 0)
        return 0;
    const seq_manifest_t &m = run.manifest;
    check(m.algorithm != SEQ_SUM_NONE);
    check(!m.entries.empty());
    size_t   lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    uint32_t last = 0;
    for (const seq_entry_t &e : m.entries) {
        check(!e.path.empty() && e.path.find('\0') == std::string::npos);
        check(e.line > last && e.line <= lines);
        last = e.line;
    }

    fuzz_seq_files(&run, FRAMES);
    seq_facts_init(&run.facts);
    run.facts.formats.push_back(seq_format_t{});
    run.frames.resize(FRAMES);
    // --checksum's algorithm first, the manifest's computed besides.
    seq_sums_init(&run.sums, given != SEQ_SUM_NONE ? given : m.algorithm, FRAMES);
    seq_sums_add_second(&run.sums, m.algorithm);
    const size_t bytes = seq_algorithms[m.algorithm].bytes;
    for (uint32_t i = 0; i < FRAMES; i++) {
        seq_frame_t *f = &run.frames[i];
        seq_frame_fail(f, SEQ_FRAME_OK, 0, 4096);
        f->format = 0;
        f->needed = 4096;
        std::vector<uint8_t> &table = m.algorithm == run.sums.algorithm ? run.sums.digests : run.sums.second_digests;
        uint8_t              *digest = table.data() + i * bytes;
        if (i < m.entries.size())
            memcpy(digest, m.entries[i].digest, bytes);
        digest[0] ^= differ ? 1 : 0;
        run.sums.state[i] = SEQ_SUM_DONE;
    }
    seq_manifest_match(&run.manifest, &run.files, &run.groups);
    check(m.first.size() == FRAMES);
    size_t missing = 0;
    for (const seq_entry_t &e : m.entries) {
        check(e.file == SEQ_NONE || e.file < FRAMES);
        missing += e.file == SEQ_NONE;
        std::string shown;
        seq_manifest_shown(&m, &e, &shown);
    }
    check(m.missing.size() == missing);
    seq_fixity_orphans(&run);
    fuzz_seq_reports(&run);
    return 0;
}
