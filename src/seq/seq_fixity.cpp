// seq_fixity.cpp - what the checksums tell of one sequence.
#include "seq_fixity.h"

#include <cstring>

#include "seq_result.h"

namespace {

// The bytes of a frame's image data, when it has a hash of them.
uint64_t image_size(const seq_run_t *run, uint32_t file)
{
    const seq_frame_t *f = &run->frames[file];
    return f->size - run->facts.formats[f->format].element[0].offset_to_data;
}

bool same_picture(const seq_run_t *run, uint32_t a, uint32_t b)
{
    const seq_sums_t *sums = &run->sums;
    return (sums->state[a] & SEQ_SUM_IMAGE) && (sums->state[b] & SEQ_SUM_IMAGE) &&
           image_size(run, a) == image_size(run, b) &&
           memcmp(&sums->images[size_t(a) * 16], &sums->images[size_t(b) * 16], 16) == 0;
}

} // namespace

void seq_fixity_analyse(const seq_run_t *run, const seq_group_t &group, seq_fixity_t *fixity)
{
    *fixity = seq_fixity_t();
    const seq_sums_t     *sums = &run->sums;
    const seq_manifest_t *manifest = &run->manifest;
    if (sums->algorithm == SEQ_SUM_NONE)
        return;
    fixity->checked = true;
    bool   listed = !manifest->path.empty();
    size_t bytes = seq_algorithms[manifest->algorithm].bytes;

    const std::vector<uint32_t>   &order = run->groups.order;
    const std::vector<seq_name_t> &names = run->groups.names;
    uint32_t previous = SEQ_NONE; // the file that counts for the previous number
    for (size_t i = group.begin; i < group.end; i++) {
        uint32_t file = order[i];
        uint64_t number = names[file].number;
        if (sums->state[file] & SEQ_SUM_DONE) {
            fixity->summed++;
            uint32_t entry = listed ? manifest->first[file] : SEQ_NONE;
            if (listed && entry == SEQ_NONE)
                fixity->unlisted.push_back(file);
            for (; entry != SEQ_NONE; entry = manifest->entries[entry].next)
                if (memcmp(manifest->entries[entry].digest, seq_sums_digest_in(sums, file, manifest->algorithm),
                           bytes) != 0)
                    fixity->mismatched.push_back({number, file, entry});
        }
        if (previous != SEQ_NONE && names[previous].number == number)
            continue; // a duplicate: the first file counts
        if (previous != SEQ_NONE && names[previous].number + 1 == number && same_picture(run, previous, file)) {
            if (fixity->repeated.empty() || fixity->repeated.back().last != names[previous].number)
                fixity->repeated.push_back({names[previous].number, number});
            else
                fixity->repeated.back().last = number;
        }
        previous = file;
    }
    if (listed) {
        size_t from, to;
        seq_manifest_missing_of(manifest, group.begin, &from, &to);
        fixity->missing.assign(manifest->missing.begin() + long(from), manifest->missing.begin() + long(to));
    }
    fixity->problems = fixity->mismatched.size() + fixity->missing.size() + fixity->unlisted.size();
    if (!run->allow_repeats)
        fixity->problems += fixity->repeated.size();
}

void seq_fixity_others(const seq_run_t *run, seq_fixity_others_t *others)
{
    *others = seq_fixity_others_t();
    const seq_manifest_t *manifest = &run->manifest;
    size_t                bytes = seq_algorithms[manifest->algorithm].bytes;
    for (uint32_t file : run->others) {
        if (!(run->sums.state[file] & SEQ_SUM_DONE)) {
            others->unreadable.push_back(file);
            continue;
        }
        others->verified++;
        const uint8_t *found = seq_sums_digest_in(&run->sums, file, manifest->algorithm);
        for (uint32_t entry = manifest->first[file]; entry != SEQ_NONE; entry = manifest->entries[entry].next) {
            if (memcmp(manifest->entries[entry].digest, found, bytes) != 0) {
                others->mismatched.push_back(file);
                break;
            }
        }
    }
}

uint64_t seq_fixity_orphans(const seq_run_t *run)
{
    if (run->manifest.path.empty())
        return 0;
    size_t from, to;
    seq_manifest_missing_of(&run->manifest, SEQ_NO_GROUP, &from, &to);
    seq_fixity_others_t others;
    seq_fixity_others(run, &others);
    return to - from + others.mismatched.size() + others.unreadable.size();
}
