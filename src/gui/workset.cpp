// workset.cpp - the files opened in the graphical inspector.
#include "workset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "dpx_frame.h"
#include "dpx_path.h"

// The printable form of a path of any length, for a console line.
static std::string workset_printable(const char *path)
{
    std::string printable(strlen(path) + 1, '\0');
    dpx_path_printable(path, &printable[0], printable.size());
    printable.pop_back();
    return printable;
}

workset_t *workset_open()
{
    return static_cast<workset_t *>(calloc(1, sizeof(workset_t)));
}

work_t *workset_setup(workset_t *set, const char *path)
{
    const size_t path_length = strlen(path);
    if (path_length >= sizeof(work_t::path)) {
        fprintf(stderr, "path too long (%zu bytes, at most %zu), skipped: %s\n", path_length,
                sizeof(work_t::path) - 1, workset_printable(path).c_str());
        return nullptr;
    }

    int32_t last_index = set->index;
    work_t *last = nullptr;
    for (work_t *work = set->next; work; work = work->next) {
        if (strcmp(work->path, path) == 0) {
            printf("found exising workset for %s\n", workset_printable(path).c_str());
            return work;
        }
        if (work->index > last_index)
            last_index = work->index;
        last = work;
    }

    work_t *work = static_cast<work_t *>(malloc(sizeof(work_t)));
    if (!work) {
        fprintf(stderr, "out of memory, skipped: %s\n", workset_printable(path).c_str());
        return nullptr;
    }
    work_init(work, path);
    work->index = last_index + 1;
    work->next = nullptr;
    if (last)
        last->next = work;
    else
        set->next = work;
    printf("created workset for %s (index=%d)\n", workset_printable(path).c_str(), work->index);
    return work;
}

// The link is read after the visitor returns: a visitor may add works, which
// this pass then visits too.
void workset_iterator(workset_t *set, void (*visitor)(work_t *work, void *user), void *user)
{
    for (work_t *work = set->next; work;) {
        visitor(work, user);
        work = work->next;
    }
}

void workset_close(workset_t *set)
{
    if (!set)
        return;
    for (work_t *work = set->next; work;) {
        work_t *next = work->next;
        work_fini(work);
        free(work);
        work = next;
    }
    free(set);
}

void work_init(work_t *work, const char *path)
{
    memset(work, 0, sizeof(*work));
    work->open = true;
    snprintf(work->path, sizeof(work->path), "%s", path);

    // The header and the user identification, never the user data nor the
    // image data, whatever sizes the header declares.
    dpx_frame_t frame;
    dpx_frame_load(work->path, DPX_FRAME_HEADER, 0, &frame);
    work->opened = frame.found;
    work->regular = frame.regular;
    work->buffer = frame.buffer; // the work's now; the header points into it
    work->length = frame.length;
    work->file_size = frame.identity.size;
    work->header = frame.header;
    work->read_info = frame.read_info;
    work->header_valid = frame.valid;
    work->thumbnail_update = frame.valid;
}

void work_fini(work_t *work)
{
    free(work->buffer);
    work->buffer = nullptr;
    work->length = 0;
    free(work->user_data.dump);
    work->user_data = work_user_data_t{};
    work->user_data_ready = false;
    dpx_frame_release(&work->profile_data);
    work->profile_data_ready = false;
    work->header_valid = false;
    work->thumbnail_update = false;
}
