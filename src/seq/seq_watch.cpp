// seq_watch.cpp - watching folders while a delivery is still arriving.
#include "seq_watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dpx_path.h"
#include "seq_analyse.h"
#include "seq_diag.h"
#include "seq_scan.h"
#include "seq_state.h"
#include "seq_store.h"

namespace {

// The longest wait for an event: how late a stop flag set without a signal
// (or a signal that came just before the wait) is seen, and how often
// settling frames are looked at.
const int WAIT_MS = 100;
// The frames taken are judged as a sequence at most this often (seconds):
// a delivery of many small frames settles a few at a time.
const double LINES_EVERY = 0.5;
// What a folder is watched for: anything that makes, writes, renames or
// removes a file or a folder in it.
const uint32_t EVENTS = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                        IN_ONLYDIR;

// A frame file under the watched folders.
struct entry_t {
    uint64_t    size;
    int64_t     mtime;   // ns
    double      changed; // when its size or time was last seen to change (steady seconds)
    bool        taken;   // judged at this size and time
    seq_frame_t frame;   // when taken
};

struct watch_t {
    const seq_watch_options_t *options;
    FILE                      *out;
    FILE                      *err;
    int                        fd = -1;  // inotify; -1 when polling
    std::unordered_map<int, std::string> dirs; // watch descriptor -> folder
    std::map<std::string, entry_t>       entries; // by path
    std::set<std::string>                pending; // entries not taken
    std::unordered_map<std::string, std::string> shown; // path -> the state last printed for it
    seq_run_t                            live;     // the frames taken, judged as a check would; its facts persist
    seq_watch_result_t                  *result = nullptr;
    int64_t                              check_id = 0;  // the watch's row in the store, once it recorded a batch
    bool                                 storing = false; // a store is given and no record of it failed
    double                               activity = 0; // when a change was last seen
    bool                                 dirty = false; // frames taken or gone since the last lines
    double                               lines_at = -1;
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t mtime_of(const struct stat &st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string join(const std::string &dir, const char *name)
{
    std::string path = dir;
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path.append(name);
}

void say(watch_t *w, const std::string &path, const std::string &what)
{
    char shown[4096];
    fprintf(w->out, "watch: %s: %s\n", dpx_path_printable(path.c_str(), shown, sizeof(shown)), what.c_str());
    fflush(w->out);
}

void forget(watch_t *w, const std::string &path)
{
    auto found = w->entries.find(path);
    if (found == w->entries.end())
        return;
    if (found->second.taken) {
        say(w, path, "removed");
        w->dirty = true;
    }
    w->entries.erase(found);
    w->pending.erase(path);
    w->shown.erase(path);
    w->activity = now();
}

// Looks at the frame file path: a new one, or one whose size or time
// changed, waits to settle again; one that is gone is forgotten.
void note(watch_t *w, const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        forget(w, path);
        return;
    }
    double   t = now();
    auto     found = w->entries.find(path);
    uint64_t size = uint64_t(st.st_size);
    if (found != w->entries.end() && found->second.size == size && found->second.mtime == mtime_of(st))
        return;
    if (found == w->entries.end()) {
        // A frame whose time is already settle seconds old when it is first
        // seen (at the start, or moved in whole) has been still that long.
        struct timespec real;
        clock_gettime(CLOCK_REALTIME, &real);
        double age = double(real.tv_sec - st.st_mtim.tv_sec) + double(real.tv_nsec - st.st_mtim.tv_nsec) * 1e-9;
        found = w->entries.emplace(path, entry_t{}).first;
        found->second.changed = t - std::min(std::max(age, 0.0), w->options->settle);
    } else {
        found->second.changed = t;
    }
    found->second.size = size;
    found->second.mtime = mtime_of(st);
    found->second.taken = false;
    w->pending.insert(path);
    w->activity = t;
}

// Stops inotify for good: the watch goes on by walking the folders.
void fall_back(watch_t *w, const std::string &what, int error)
{
    char shown[4096];
    seq_diag(w->err, "%s%s%s: %s; watching by looking at every frame once a second instead\n",
            what.empty() ? "" : dpx_path_printable(what.c_str(), shown, sizeof(shown)), what.empty() ? "" : ": ",
            "cannot be watched with inotify", strerror(error));
    if (w->fd >= 0)
        close(w->fd);
    w->fd = -1;
    w->dirs.clear();
}

// Walks top and the folders below it (links to folders are not followed,
// as the search of a check does not follow them), watching each folder and
// looking at each frame; adds the frames' paths to seen. Folders reached
// twice (walked holds them by device and inode) are walked once.
void walk(watch_t *w, const std::string &top, std::unordered_set<std::string> *seen,
          std::set<std::pair<dev_t, ino_t>> *walked)
{
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !walked->insert({st.st_dev, st.st_ino}).second)
            continue;
        if (w->fd >= 0) {
            int wd = inotify_add_watch(w->fd, dir.c_str(), EVENTS);
            if (wd < 0)
                fall_back(w, dir, errno);
            else
                w->dirs[wd] = dir;
        }
        DIR *d = opendir(dir.c_str());
        if (d == nullptr)
            continue; // the final check names it
        while (struct dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            std::string   path = join(dir, e->d_name);
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN && lstat(path.c_str(), &st) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            if (type == DT_DIR) {
                stack.push_back(path);
            } else if (seq_find_is_dpx_name(e->d_name)) {
                note(w, path);
                if (seen != nullptr)
                    seen->insert(path);
            }
        }
        closedir(d);
    }
}

// Walks every folder given and forgets the frames no longer there.
void rescan(watch_t *w)
{
    std::unordered_set<std::string>   seen;
    std::set<std::pair<dev_t, ino_t>> walked;
    for (const std::string &folder : w->options->folders)
        walk(w, folder, &seen, &walked);
    std::vector<std::string> gone;
    for (const auto &e : w->entries)
        if (seen.count(e.first) == 0)
            gone.push_back(e.first);
    for (const std::string &path : gone)
        forget(w, path);
}

// A folder moved away or removed: its watches and its frames go.
void forget_folder(watch_t *w, const std::string &dir)
{
    std::string under = join(dir, "");
    for (auto it = w->dirs.begin(); it != w->dirs.end();) {
        if (it->second == dir || it->second.compare(0, under.size(), under) == 0) {
            inotify_rm_watch(w->fd, it->first);
            it = w->dirs.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::string> gone;
    for (auto it = w->entries.lower_bound(under); it != w->entries.end() && it->first.compare(0, under.size(), under) == 0;
         ++it)
        gone.push_back(it->first);
    for (const std::string &path : gone)
        forget(w, path);
}

// Reads the events waiting on the inotify descriptor.
void read_events(watch_t *w)
{
    alignas(struct inotify_event) char buffer[65536];
    bool overflow = false;
    for (;;) {
        ssize_t got = read(w->fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        for (char *p = buffer; p < buffer + got;) {
            const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(p);
            p += sizeof(struct inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            auto dir = w->dirs.find(e->wd);
            if (dir == w->dirs.end())
                continue;
            if (e->mask & IN_IGNORED) {
                w->dirs.erase(dir);
                continue;
            }
            if (e->len == 0)
                continue;
            std::string path = join(dir->second, e->name);
            w->activity = now(); // any change in a watched folder, frame or not
            if (e->mask & IN_ISDIR) {
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                    std::set<std::pair<dev_t, ino_t>> walked;
                    walk(w, path, nullptr, &walked);
                    if (w->fd < 0)
                        return; // fell back to polling
                } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    forget_folder(w, path);
                }
            } else if (seq_find_is_dpx_name(e->name)) {
                note(w, path);
            }
        }
    }
    // Events were lost: what the folders hold now is looked at anew.
    if (overflow)
        rescan(w);
}

// Adds path to files (its folder, then its name).
void files_add(seq_files_t *files, const std::string &path)
{
    size_t      slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    const char *name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    auto found = files->dir_index.emplace(dir, uint32_t(files->dirs.size()));
    if (found.second)
        files->dirs.push_back(dir);
    files->files.push_back({uint64_t(files->names.size()), found.first->second});
    files->names.insert(files->names.end(), name, name + strlen(name) + 1);
}

// Reads the frames of order with the store: those it holds unchanged are
// taken from it unread, the others read and recorded, in one transaction.
// A store that cannot be used is named once and the watch goes on without.
void scan_stored(watch_t *w, seq_files_t *files, const std::vector<uint32_t> &order, std::vector<seq_frame_t> *frames)
{
    const seq_store_t *main = w->options->store;
    seq_store_t        batch;
    batch.db = main->db; // borrowed: never closed here
    batch.path = main->path;
    batch.now = main->now;
    batch.rules_key = main->rules_key;
    batch.version = main->version;
    batch.full = main->full;
    batch.recheck_after = main->recheck_after;
    batch.check_id = w->check_id;
    seq_files_t none;
    seq_sums_t &sums = w->live.sums;
    seq_sums_init(&sums, w->options->algorithm, w->options->algorithm == SEQ_SUM_NONE ? 0 : files->files.size());
    w->storing = seq_store_load(&batch, &none, seq_diag_printer(w->err)) &&
                 seq_store_load_paths(&batch, files, seq_diag_printer(w->err));
    if (w->storing) {
        seq_scan_run(files, order, w->options->jobs, &w->live.facts, frames,
                     sums.algorithm != SEQ_SUM_NONE ? &sums : nullptr, &batch);
        seq_store_apply(&batch, files, order, &w->live.facts, frames, &sums);
        std::string path;
        for (uint32_t file : order) {
            seq_files_path(files, file, &path);
            auto said = w->result->changes.emplace(path, batch.change[file]).first;
            if (said->second == SEQ_SINCE_SAME)
                said->second = batch.change[file];
            const std::string &dir = batch.dirs[files->files[file].dir];
            if (!dir.empty() && w->result->seen.count(dir) == 0)
                w->result->seen[dir] = seq_store_dir_seen(&batch, dir);
        }
        // The record reads the frames as a run's: the live run holds this
        // batch until its frames are judged with the others.
        w->live.files = *files;
        w->live.frames = *frames;
        w->storing = seq_store_record(&batch, &w->live, order, w->options->store_options, w->options->store_paths,
                                      seq_diag_printer(w->err));
        w->check_id = batch.check_id;
    } else {
        seq_scan_run(files, order, w->options->jobs, &w->live.facts, frames);
    }
    sums = seq_sums_t();
    batch.db = nullptr;
}

// Takes the frames that have settled: unchanged (by a fresh look) for
// settle seconds. Those are read and judged, several at once.
void take_settled(watch_t *w)
{
    double                   t = now();
    std::vector<std::string> ready;
    for (auto it = w->pending.begin(); it != w->pending.end();) {
        const std::string path = *it++; // a copy: note() may forget it
        if (t - w->entries[path].changed < w->options->settle)
            continue;
        note(w, path); // a change missed (a network file system) starts the wait again
        auto found = w->entries.find(path);
        if (found != w->entries.end() && t - found->second.changed >= w->options->settle)
            ready.push_back(path);
    }
    if (ready.empty())
        return;
    seq_files_t           files;
    std::vector<uint32_t> order;
    for (const std::string &path : ready) {
        order.push_back(uint32_t(files.files.size()));
        files_add(&files, path);
    }
    std::vector<seq_frame_t> frames;
    if (w->storing)
        scan_stored(w, &files, order, &frames);
    else
        seq_scan_run(&files, order, w->options->jobs, &w->live.facts, &frames);
    for (size_t i = 0; i < ready.size(); i++) {
        entry_t &entry = w->entries[ready[i]];
        entry.frame = frames[i];
        entry.taken = true;
        w->pending.erase(ready[i]);
    }
    w->dirty = true;
}

// The frames taken, with the size and time they were taken at.
void settled_of(const watch_t *w, seq_watch_result_t *result)
{
    for (const auto &e : w->entries)
        if (e.second.taken)
            result->settled[e.first] = {e.second.size, e.second.mtime};
}

// Judges the frames taken as one check would and names every frame whose
// state is not what was last said of it.
void print_lines(watch_t *w)
{
    seq_run_t *live = &w->live;
    live->files = seq_files_t();
    live->groups = seq_groups_t();
    live->frames.clear();
    for (const auto &e : w->entries) {
        if (!e.second.taken)
            continue;
        files_add(&live->files, e.first);
        live->frames.push_back(e.second.frame);
    }
    seq_group_run(&live->files, &live->groups);
    std::string path;
    char        reason[4096];
    for (const seq_group_t &group : live->groups.groups) {
        seq_result_t      result;
        seq_state_table_t table;
        seq_analyse(live, group, &result);
        seq_state_build(live, &result, &table);
        for (size_t i = group.begin; i < group.end; i++) {
            uint32_t file = live->groups.order[i];
            uint64_t number = live->groups.names[file].number;
            uint8_t  state = seq_state_worst(&table, number, number);
            seq_files_path(&live->files, file, &path);
            std::string line;
            if (state != SEQ_STATE_FINE && state != SEQ_STATE_MISSING) {
                line = std::string(seq_state_styles[state].word) + ": " +
                       seq_state_reason_text(live, &result, number, state, reason, sizeof(reason));
            }
            auto        before = w->shown.find(path);
            std::string said = before == w->shown.end() ? "" : before->second;
            if (line == said)
                continue;
            say(w, path, line.empty() ? "fine" : line);
            w->shown[path] = line;
        }
    }
    w->dirty = false;
    w->lines_at = now();
    if (w->options->taken != nullptr) {
        seq_watch_result_t settled;
        settled_of(w, &settled);
        w->options->taken(w->options->user, &settled);
    }
}

} // namespace

int seq_watch_run(const seq_watch_options_t *options, FILE *out, FILE *err, seq_watch_result_t *result)
{
    *result = seq_watch_result_t();
    for (const std::string &folder : options->folders) {
        struct stat st;
        int found = stat(folder.c_str(), &st);
        if (found != 0 || !S_ISDIR(st.st_mode)) {
            char shown[4096];
            seq_diag(err, "%s: %s; --watch watches folders\n",
                    dpx_path_printable(folder.c_str(), shown, sizeof(shown)),
                    found != 0 ? strerror(errno) : "not a folder");
            return 2;
        }
    }
    watch_t w;
    w.options = options;
    w.out = out;
    w.err = err;
    w.result = result;
    w.storing = options->store != nullptr;
    seq_facts_init(&w.live.facts);
    w.live.facts.profile = options->profile;
    w.live.strict = options->strict;
    w.fd = options->polling ? -1 : inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0 && !options->polling)
        fall_back(&w, "", errno);
    w.activity = now();
    // What is there already is taken and named at once, before the wait.
    rescan(&w);
    take_settled(&w);
    print_lines(&w);
    fprintf(out, "watch: started: %zu frame%s taken, %zu settling\n", w.entries.size() - w.pending.size(),
            w.entries.size() - w.pending.size() == 1 ? "" : "s", w.pending.size());
    fflush(out);
    double polled_at = now();
    for (;;) {
        if (options->stop != nullptr && options->stop->load()) {
            result->end = SEQ_WATCH_STOPPED;
            break;
        }
        struct pollfd events = {w.fd, POLLIN, 0};
        int           ready = poll(&events, w.fd >= 0 ? 1 : 0, WAIT_MS);
        if (ready > 0)
            read_events(&w);
        if (w.fd < 0 && now() - polled_at >= options->poll_every) {
            rescan(&w);
            polled_at = now();
        }
        take_settled(&w);
        if (w.dirty && now() - w.lines_at >= LINES_EVERY)
            print_lines(&w);
        if (now() - w.activity >= options->quiet_for) {
            result->end = SEQ_WATCH_QUIET;
            break;
        }
    }
    take_settled(&w);
    if (w.dirty)
        print_lines(&w);
    if (w.fd >= 0)
        close(w.fd);
    settled_of(&w, result);
    result->polled = w.fd < 0;
    if (result->end == SEQ_WATCH_QUIET)
        fprintf(out, "watch: ended: nothing changed for %g s\n", options->quiet_for);
    else
        fprintf(out, "watch: ended: stopped\n");
    fflush(out);
    return 0;
}

void seq_watch_mark_changing(const seq_watch_result_t *result, const seq_files_t *files,
                             std::vector<seq_frame_t> *frames, std::vector<uint32_t> *order)
{
    frames->resize(files->files.size());
    std::string path;
    std::vector<uint32_t> kept;
    for (uint32_t file : *order) {
        seq_files_path(files, file, &path);
        struct stat st;
        auto        found = result->settled.find(path);
        // A frame gone since is left to the check, which names it as it
        // would; so are other files a manifest names, which are not watched.
        if (!seq_find_is_dpx_name(seq_files_name(files, file)) || stat(path.c_str(), &st) != 0 || (found != result->settled.end() &&
                                             found->second.size == uint64_t(st.st_size) &&
                                             found->second.mtime == mtime_of(st))) {
            kept.push_back(file);
            continue;
        }
        seq_frame_fail(&(*frames)[file], SEQ_FRAME_CHANGING, 0, uint64_t(st.st_size));
    }
    *order = kept;
}

bool seq_watch_duration(const std::string &text, double *seconds)
{
    static const struct {
        char   unit;
        double seconds;
    } units[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
    if (text.empty() || !(isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return false;
    char  *end = nullptr;
    double value = strtod(text.c_str(), &end);
    double unit = 1;
    if (*end != '\0') {
        unit = 0;
        for (const auto &row : units)
            if (end[0] == row.unit && end[1] == '\0')
                unit = row.seconds;
    }
    if (unit == 0 || !std::isfinite(value) || value <= 0)
        return false;
    *seconds = value * unit;
    return true;
}
