// workset.cpp - the files opened in the graphical inspector.
#include "workset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_io.h"
#include "dpx_load.h"

workset_t *workset_open()
{
    return static_cast<workset_t *>(calloc(1, sizeof(workset_t)));
}

work_t *workset_setup(workset_t *set, const char *path)
{
    const size_t path_length = strlen(path);
    if (path_length >= sizeof(work_t::path)) {
        fprintf(stderr, "path too long (%zu bytes, at most %zu), skipped: %s\n", path_length,
                sizeof(work_t::path) - 1, path);
        return nullptr;
    }

    int32_t last_index = set->index;
    work_t *last = nullptr;
    for (work_t *work = set->next; work; work = work->next) {
        if (strcmp(work->path, path) == 0) {
            printf("found exising workset for %s\n", path);
            return work;
        }
        if (work->index > last_index)
            last_index = work->index;
        last = work;
    }

    work_t *work = static_cast<work_t *>(malloc(sizeof(work_t)));
    if (!work) {
        fprintf(stderr, "out of memory, skipped: %s\n", path);
        return nullptr;
    }
    work_init(work, path);
    work->index = last_index + 1;
    work->next = nullptr;
    if (last)
        last->next = work;
    else
        set->next = work;
    printf("created workset for %s (index=%d)\n", path, work->index);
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

// Loads the header and the user-defined block behind it; the image data is
// read later, only to make the thumbnail. Leaves buffer null and length 0
// when the file cannot be opened, is not a regular file, or no buffer can be
// had. The path is opened without blocking so that a FIFO without a writer
// is seen for what it is instead of stopping the program in open(); only a
// regular file is then read.
static void work_load(work_t *work)
{
    int fd = open(work->path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    work->opened = true;
    struct stat st;
    dpx_load_t load;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        work->regular = true;
        work->file_size = uint64_t(st.st_size);
        if (dpx_load_fd(fd, &load) == 0) {
            work->buffer = load.buffer;
            work->length = load.length;
        }
    }
    close(fd);
}

void work_init(work_t *work, const char *path)
{
    memset(work, 0, sizeof(*work));
    work->open = true;
    snprintf(work->path, sizeof(work->path), "%s", path);

    work_load(work);
    if (work->buffer && work->length > 0 && dpx_io_header_read(work->buffer, work->length, &work->header, &work->read_info) == 0) {
        work->header_valid = true;
        work->thumbnail_update = true;
    } else {
        // A rejected header is left half written by the reader: keep a
        // defined, empty one instead.
        memset(&work->header, 0, sizeof(work->header));
        memset(&work->read_info, 0, sizeof(work->read_info));
    }
}

void work_fini(work_t *work)
{
    free(work->buffer);
    work->buffer = nullptr;
    work->length = 0;
    work->header_valid = false;
    work->thumbnail_update = false;
}
