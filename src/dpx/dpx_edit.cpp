// dpx_edit.cpp - preparing and applying header edits.
#include "dpx_edit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "dpx_batch.h"
#include "dpx_extent.h"
#include "dpx_io.h"
#include "dpx_journal.h"
#include "dpx_load.h"

namespace {

// The header, and the 32-byte user identification whose presence the
// header reader checks.
const size_t READ_SIZE = 2080;

// Frames of a journal read at once: while the threads write one block, the
// next is read from the journal.
const size_t APPLY_BLOCK = 4096;

// What is read of a file of size bytes: one read, a header-only frame being
// shorter than READ_SIZE.
size_t read_size(uint64_t size)
{
    return size < READ_SIZE ? size_t(size) : READ_SIZE;
}

struct fd_closer_t {
    int fd;
    ~fd_closer_t()
    {
        if (fd >= 0)
            close(fd);
    }
};

std::string absolute(const char *path)
{
    if (path[0] == '/')
        return path;
    // The working directory does not change while frames are prepared.
    static const std::string cwd = [] {
        char buf[4096];
        return std::string(getcwd(buf, sizeof(buf)) ? buf : ".");
    }();
    return cwd + "/" + path;
}

bool fail(dpx_edit_frame_t *frame, const std::string &reason)
{
    frame->error = reason;
    frame->ranges.clear();
    frame->changes.clear();
    return false;
}

// Adds the runs of bytes where after differs from before, at offset.
void add_ranges(uint32_t offset, const uint8_t *before, const uint8_t *after, size_t size,
                std::vector<dpx_edit_range_t> *ranges)
{
    size_t i = 0;
    while (i < size) {
        if (before[i] == after[i]) {
            i++;
            continue;
        }
        size_t end = i;
        while (end < size && before[end] != after[end])
            end++;
        ranges->push_back({uint32_t(offset + i), std::vector<uint8_t>(before + i, before + end),
                           std::vector<uint8_t>(after + i, after + end)});
        i = end;
    }
}

bool write_all(int fd, const std::vector<uint8_t> &bytes, uint32_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// What the frame's ranges hold now: 0 all the wanted bytes, 1 some still
// the bytes to replace (the others wanted), 2 something else or a header
// that cannot be read, 3 a range that does not lie inside the header the
// file has (the header is read again, so that no write ever reaches the
// image data, whatever the journal says).
int frame_state(int fd, const dpx_edit_frame_t &frame, dpx_edit_way_t way)
{
    uint8_t              now[READ_SIZE];
    int                  error = 0;
    const size_t         got   = dpx_load_read_at(fd, 0, now, read_size(frame.identity.size), &error);
    DPX_HEADER           header;
    DPX_HEADER_READ_INFO info;
    if (error != 0 || dpx_extent_header_read(now, got, frame.identity.size, &header, &info) != 0)
        return 2;
    const uint32_t end     = dpx_extent_header_end(&header);
    bool           pending = false;
    for (const dpx_edit_range_t &r : frame.ranges) {
        const std::vector<uint8_t> &old_side = way == DPX_EDIT_FORWARD ? r.old_bytes : r.new_bytes;
        const std::vector<uint8_t> &wanted   = way == DPX_EDIT_FORWARD ? r.new_bytes : r.old_bytes;
        if (r.offset + wanted.size() > end)
            return 3;
        if (memcmp(now + r.offset, wanted.data(), wanted.size()) == 0)
            continue;
        if (memcmp(now + r.offset, old_side.data(), old_side.size()) != 0)
            return 2;
        pending = true;
    }
    return pending ? 1 : 0;
}

// One open file per file system written, for the flush at the end; the
// threads that write frames share it.
struct sync_files_t {
    std::mutex              lock;
    std::map<uint64_t, int> fds; // by device
};

// Brings one frame of the journal to the wanted side. Returns false with the
// reason in *reason when it is left alone.
bool apply_frame(const dpx_edit_frame_t &frame, dpx_edit_way_t way, bool *written, std::string *reason,
                 sync_files_t *sync)
{
    *written = false;
    fd_closer_t file{open(frame.path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        *reason = std::string("cannot open for writing: ") + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != frame.identity.device
        || uint64_t(st.st_ino) != frame.identity.inode || uint64_t(st.st_size) != frame.identity.size) {
        *reason = "replaced or resized since it was prepared";
        return false;
    }
    const int state = frame_state(file.fd, frame, way);
    if (state >= 2) {
        *reason = state == 2 ? "changed since the edit" : "a range of the journal lies beyond the header the file has";
        return false;
    }
    if (state == 0)
        return true;
    for (const dpx_edit_range_t &r : frame.ranges)
        if (!write_all(file.fd, way == DPX_EDIT_FORWARD ? r.new_bytes : r.old_bytes, r.offset)) {
            *reason = std::string("write failed: ") + strerror(errno);
            return false;
        }
    *written = true;
    std::lock_guard<std::mutex> hold(sync->lock);
    if (sync->fds.find(frame.identity.device) == sync->fds.end()) {
        sync->fds[frame.identity.device] = file.fd;
        file.fd                          = -1;
    }
    return true;
}

} // namespace

bool dpx_edit_prepare(const char *path, const dpx_edit_value_t *values, size_t count, dpx_edit_frame_t *frame)
{
    frame->path = absolute(path);
    frame->error.clear();
    frame->ranges.clear();
    frame->changes.clear();

    // Opened for writing, so that the open itself tells whether the frame
    // can be written; a frame that cannot is opened for reading, for the
    // reasons that come before that one.
    struct stat st;
    int         error = 0, write_error = 0;
    fd_closer_t file{dpx_load_open_regular_flags_at(AT_FDCWD, path, O_RDWR, &st, &error)};
    if (file.fd < 0 && error != 0) {
        write_error = error;
        file.fd     = dpx_load_open_regular(path, &st, &error);
    }
    if (file.fd < 0)
        return fail(frame, error ? std::string("cannot open: ") + strerror(error) : "not a regular file");
    frame->identity = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                       int64_t(st.st_mtim.tv_nsec)};

    uint8_t    buffer[READ_SIZE];
    const size_t got = dpx_load_read_at(file.fd, 0, buffer, read_size(uint64_t(st.st_size)), &error);
    if (error != 0)
        return fail(frame, std::string("cannot read: ") + strerror(error));
    DPX_HEADER           header;
    DPX_HEADER_READ_INFO info;
    if (dpx_extent_header_read(buffer, got, uint64_t(st.st_size), &header, &info) != 0)
        return fail(frame, "no DPX header that can be read (not DPX, or cut short)");

    // A file marked read-only stays so, even for a user whom the system
    // would let write it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return fail(frame, "marked read-only");
    if (write_error != 0)
        return fail(frame, std::string("cannot be written: ") + strerror(write_error));

    const uint32_t end = dpx_extent_header_end(&header);
    uint8_t        after[DPX_EXTENT_HEADER_END];
    memcpy(after, buffer, sizeof(after));
    std::vector<std::pair<uint32_t, uint32_t>> spans; // of the fields written: first byte, end
    for (size_t i = 0; i < count; i++) {
        const dpx_edit_value_t &v = values[i];
        std::string             name;
        dpx_field_name(v.ref, &name);
        if (const char *refusal = dpx_field_refusal(v.ref.field))
            return fail(frame, name + " " + refusal);
        const uint32_t offset = dpx_field_offset(v.ref);
        if (offset + v.ref.field->width > end) {
            char text[96];
            return fail(frame, name + ": " + dpx_extent_missing_text(&header, text, sizeof(text)));
        }
        std::string reason;
        if (!dpx_field_encode(v.ref.field, v.text, info.byte_order, after + offset, &reason))
            return fail(frame, name + ": " + reason);
        spans.push_back({offset, offset + v.ref.field->width});
        if (memcmp(after + offset, buffer + offset, v.ref.field->width) != 0) {
            dpx_edit_change_t change{i, "", ""};
            dpx_field_text(v.ref.field, buffer + offset, info.byte_order, &change.old_text);
            dpx_field_text(v.ref.field, after + offset, info.byte_order, &change.new_text);
            frame->changes.push_back(change);
        }
    }
    // Only the fields written can differ: their spans, joined where they
    // meet, are searched for the runs that change (in offset order).
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size();) {
        const uint32_t first = spans[i].first;
        uint32_t       last  = spans[i].second;
        for (i++; i < spans.size() && spans[i].first <= last; i++)
            last = std::max(last, spans[i].second);
        add_ranges(first, buffer + first, after + first, last - first, &frame->ranges);
    }
    return true;
}

bool dpx_edit_apply(const std::string &path, dpx_edit_way_t way, dpx_edit_outcome_t *outcome, std::string *error,
                    void (*done)(void *context, uint64_t frames), void *context, int jobs)
{
    *outcome = dpx_edit_outcome_t();
    dpx_journal_reader_t reader;
    if (!dpx_journal_open(path, &reader, error))
        return false;
    if (!reader.ready) {
        dpx_journal_close(&reader);
        return true;
    }
    outcome->started = true;

    // While the threads write one block of frames, the next is read from
    // the journal; the outcome is counted in the journal's order. A file
    // met twice in a block (hard links) is written after the block, in the
    // journal's order, as it would be one frame after the other.
    sync_files_t                  sync;
    std::vector<dpx_edit_frame_t> frames[2];
    std::vector<std::string>      reasons(APPLY_BLOCK);
    std::vector<char>             states(APPLY_BLOCK); // 'w' written, 'a' held the wanted bytes, 'l' left alone
    std::vector<size_t>           again;               // items of the block met before in it
    std::set<std::pair<uint64_t, uint64_t>> files;     // device and inode of the block's frames
    dpx_batch_t                   batch;
    int                           next = 1;
    auto read_block = [&](std::vector<dpx_edit_frame_t> *block) {
        block->resize(APPLY_BLOCK);
        size_t n = 0;
        while (n < APPLY_BLOCK && next == 1 && (next = dpx_journal_next(&reader, &(*block)[n], error)) == 1)
            n++;
        block->resize(n);
    };
    read_block(&frames[0]);
    for (int now = 0; !frames[now].empty(); now = 1 - now) {
        const std::vector<dpx_edit_frame_t> &block = frames[now];
        auto apply_item = [&](size_t i) {
            bool written = false;
            states[i]    = !apply_frame(block[i], way, &written, &reasons[i], &sync) ? 'l' : written ? 'w' : 'a';
        };
        again.clear();
        files.clear();
        for (size_t i = 0; i < block.size(); i++) {
            states[i] = 0;
            if (!files.insert({block[i].identity.device, block[i].identity.inode}).second)
                again.push_back(i);
        }
        dpx_batch_start(&batch, block.size(), jobs, [&](size_t i, int) {
            if (!std::binary_search(again.begin(), again.end(), i))
                apply_item(i);
        });
        read_block(&frames[1 - now]);
        dpx_batch_finish(&batch);
        for (size_t i : again)
            apply_item(i);
        for (size_t i = 0; i < block.size(); i++) {
            outcome->frames++;
            if (states[i] == 'l')
                outcome->left.push_back(block[i].path + ": " + reasons[i]);
            else if (states[i] == 'w')
                outcome->written++;
            else
                outcome->already++;
            if (done)
                done(context, outcome->frames);
        }
    }
    dpx_journal_close(&reader);

    bool flushed = true;
    for (const auto &device : sync.fds) {
        if (syncfs(device.second) != 0 && flushed) {
            *error  = std::string("cannot flush the frames to disk: ") + strerror(errno);
            flushed = false;
        }
        close(device.second);
    }
    if (next < 0 || !flushed)
        return false;
    return dpx_journal_mark(path, way == DPX_EDIT_FORWARD ? "complete" : "undone", error);
}
