// filmstrip.h - the pictures of a folder window's filmstrip: thumbnails of a
// few frames of a sequence, made as jobs of the program's worker (worker.h).
//
// The drawing thread asks for a frame by its path and a number of its own
// choosing; the worker reads the frame's header, makes its thumbnail with
// the inspector's thumbnail code and reduces it to FILMSTRIP_SIDE pixels on
// its longer side. The drawing thread collects finished pictures when it
// likes, turns them into textures and releases the pixels; it never waits
// for a picture. A frame whose header cannot be read gets the blue fill, as
// an unknown layout does.
//
// Only sequences on screen ask for pictures, and the pictures of a folder
// of thousands of sequences must not pile up as the user scrolls: the cache
// below tells the window which sequences keep theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "thumbnail.h"
#include "worker.h"

#define FILMSTRIP_SIDE   192 // the longer side of a picture
#define FILMSTRIP_FRAMES 8   // frames spread over the sequence, besides the one under the pointer

// One picture asked for, as the worker makes it.
struct filmstrip_job_t {
    worker_job_t job; // first: the worker sees this record as its job
    uint64_t     id;
    std::string  path;
    bool         latest;    // only the latest such job counts
    thumbnail_t  thumbnail; // made by the worker
};

struct filmstrip_picture_t {
    uint64_t    id;
    thumbnail_t thumbnail; // owned by whoever holds the record
};

// The pictures of one window; owned by the drawing thread.
struct filmstrip_t {
    worker_t                      *worker = nullptr;
    std::vector<filmstrip_job_t *> jobs; // asked for and not yet collected, in the order asked
};

// A filmstrip whose pictures worker makes (it must outlive the filmstrip);
// the worker's wake tells of each picture made.
filmstrip_t *filmstrip_start(worker_t *worker);

// Asks for the picture of the frame at path. A job asked for with latest
// drops the one asked for before it with latest when that has not started
// (the pointer moved on). Out of memory, nothing is asked for.
void filmstrip_request(filmstrip_t *strip, uint64_t id, const std::string &path, bool latest);

// Drops the jobs not yet started whose id lies in low to high (their
// sequence scrolled away); one under way still finishes.
void filmstrip_drop(filmstrip_t *strip, uint64_t low, uint64_t high);

// Moves the finished pictures into out (appended), in the order asked; the
// caller releases them.
void filmstrip_collect(filmstrip_t *strip, std::vector<filmstrip_picture_t> *out);

// Releases every job and frees the filmstrip at once, without waiting: a
// picture under way is dropped by the worker when it is made. Before
// worker_close.
void filmstrip_stop(filmstrip_t *strip);

// Makes the picture of the frame at path (what the worker runs).
void filmstrip_make(const char *path, thumbnail_t *out);

// Which sequences keep their pictures. Each sequence the window draws with
// its filmstrip in a frame is used in that frame; when the frame ends, the
// sequences beyond the kept most recently used give theirs up, those used
// in that frame never (they are on screen, however many they are).
#define FILMSTRIP_KEPT 32 // sequences that keep their pictures, at least those on screen

struct filmstrip_cache_entry_t {
    size_t   sequence;
    uint64_t used; // the frame in which it was last used
};

struct filmstrip_cache_t {
    uint64_t                             frame = 0; // the current frame
    std::vector<filmstrip_cache_entry_t> entries;   // the sequences that hold pictures, in no order
};

// Marks sequence as used in the current frame (and as holding pictures).
void filmstrip_cache_use(filmstrip_cache_t *cache, size_t sequence);

// Ends the frame: the sequences used longest ago leave the cache until at
// most kept remain, or those used in this frame when they are more; the
// ones that left are appended to released, to give up their pictures.
void filmstrip_cache_end_frame(filmstrip_cache_t *cache, size_t kept, std::vector<size_t> *released);

// count frame numbers spread evenly over first to last, first and last
// included (fewer when the sequence has fewer numbers).
void filmstrip_spread(uint64_t first, uint64_t last, int count, std::vector<uint64_t> *numbers);
