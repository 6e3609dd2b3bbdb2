// store_test.h - what the tests of dpxquoseq's store (--db) share: counting
// the files a program opens under a folder, with inotify, the proof that a
// check took a frame from its store unread; and the text report without
// what only the store adds.
#pragma once

#include <sstream>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

// Files opened under the folder watched by watch (an inotify descriptor
// made with IN_NONBLOCK, watching for IN_OPEN) since the last call; the
// folder's own listing is not counted.
inline int files_opened(int watch)
{
    alignas(struct inotify_event) char events[65536];
    int     opened = 0;
    ssize_t got;
    while ((got = read(watch, events, sizeof(events))) > 0)
        for (char *p = events; p < events + got;) {
            const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(p);
            opened += (e->mask & IN_OPEN) && !(e->mask & IN_ISDIR);
            p += sizeof(*e) + e->len;
        }
    return opened;
}

// The text report without its "since the last check" blocks.
inline std::string without_since_lines(const std::string &out)
{
    std::istringstream in(out);
    std::string        line, kept;
    bool               inside = false;
    while (std::getline(in, line)) {
        inside = line.rfind("  since the last check on ", 0) == 0 || (inside && line.rfind("    ", 0) == 0);
        if (!inside)
            kept += line + "\n";
    }
    return kept;
}
