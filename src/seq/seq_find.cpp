// seq_find.cpp - finding the files to check.
#include "seq_find.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_path.h"
#include "seq_diag.h"

namespace {

// The reason, with the system's words for error when it is not 0.
std::string find_reason(const char *reason, int error)
{
    std::string text = reason;
    if (error != 0)
        text.append(": ").append(strerror(error));
    return text;
}

// Hands the path, control bytes shown as '?', to sink with the reason.
void find_complain(const seq_diag_sink_t &sink, const std::string &path, const char *reason, int error)
{
    char printable[4096];
    dpx_path_printable(path.c_str(), printable, sizeof(printable));
    seq_diag_say(sink, printable, find_reason(reason, error));
}

// Keeps path as not checked for the report, and hands it to sink.
void find_not_checked(seq_files_t *files, const seq_diag_sink_t &sink, const std::string &path, const char *reason,
                      int error)
{
    find_complain(sink, path, reason, error);
    files->not_checked.push_back({path, find_reason(reason, error)});
}

// The index of dir, added when new. A directory already known under another
// spelling (a trailing '/', a link to it) keeps its first one.
uint32_t find_dir(seq_files_t *files, const std::string &dir)
{
    auto found = files->dir_index.find(dir);
    if (found != files->dir_index.end())
        return found->second;
    uint32_t    index = uint32_t(files->dirs.size());
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) == 0) {
        std::string identity(reinterpret_cast<const char *>(&st.st_dev), sizeof(st.st_dev));
        identity.append(reinterpret_cast<const char *>(&st.st_ino), sizeof(st.st_ino));
        auto known = files->dir_identity.emplace(identity, index);
        if (!known.second) {
            files->dir_index.emplace(dir, known.first->second);
            return known.first->second;
        }
    }
    files->dirs.push_back(dir);
    files->dir_index.emplace(dir, index);
    return index;
}

void find_add(seq_files_t *files, uint32_t dir, const char *name)
{
    size_t length = strlen(name);
    files->files.push_back({uint64_t(files->names.size()), dir});
    files->names.insert(files->names.end(), name, name + length + 1);
}

// Writes dir, a '/' unless dir is empty or ends in one, and name into path.
void find_join_into(const std::string &dir, const char *name, std::string *path)
{
    path->assign(dir);
    if (!dir.empty() && dir.back() != '/')
        path->push_back('/');
    path->append(name);
}

std::string find_join(const std::string &dir, const char *name)
{
    std::string path;
    find_join_into(dir, name, &path);
    return path;
}

// Adds an other file of directory dir_fd, unless it is a directory or a link
// to one.
void find_add_other(seq_files_t *files, uint32_t dir, int dir_fd, const char *name)
{
    struct stat st;
    uint64_t    size = SEQ_OTHER_NO_SIZE;
    if (fstatat(dir_fd, name, &st, 0) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        if (S_ISREG(st.st_mode))
            size = uint64_t(st.st_size);
    }
    size_t length = strlen(name);
    files->others.push_back({uint64_t(files->names.size()), dir, size});
    files->names.insert(files->names.end(), name, name + length + 1);
}

// Puts the other files from index from on in name order, letter case
// aside ("notes.txt" before "Thumbs.db"), then byte order.
void find_sort_others(seq_files_t *files, size_t from)
{
    const char *names = files->names.data();
    std::sort(files->others.begin() + ptrdiff_t(from), files->others.end(),
              [names](const seq_other_t &a, const seq_other_t &b) {
                  int order = strcasecmp(names + a.name, names + b.name);
                  return order != 0 ? order < 0 : strcmp(names + a.name, names + b.name) < 0;
              });
}

// Searches dir and the directories below it; links to directories are not
// followed, so a link loop cannot trap the search. Returns 1 when a
// directory could not be read (it is then not checked). Ends early once
// *stop is set.
int find_walk(seq_files_t *files, const std::string &top, const seq_diag_sink_t &sink,
              const std::atomic<bool> *stop)
{
    int                      result = 0;
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        std::string dir = std::move(pending.back());
        pending.pop_back();
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) {
            find_not_checked(files, sink, dir, "cannot open directory", errno);
            result = 1;
            continue;
        }
        uint32_t index = UINT32_MAX; // made when the directory's first file is found
        size_t   others_from = files->others.size();
        bool     list_others = true; // false once the directory is known to have been listed
        for (;;) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed))
                break;
            errno = 0;
            struct dirent *entry = readdir(d);
            if (entry == nullptr) {
                if (errno != 0) {
                    find_not_checked(files, sink, dir, "cannot read directory", errno);
                    result = 1;
                }
                break;
            }
            const char *name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (lstat(find_join(dir, name).c_str(), &st) == 0)
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_DIR)
                pending.push_back(find_join(dir, name));
            else {
                if (index == UINT32_MAX) {
                    index = find_dir(files, dir);
                    if (files->others_listed.size() <= index)
                        files->others_listed.resize(index + 1, false);
                    list_others = !files->others_listed[index];
                    files->others_listed[index] = true;
                }
                if (seq_find_is_dpx_name(name))
                    find_add(files, index, name);
                else if (list_others)
                    find_add_other(files, index, dirfd(d), name);
            }
        }
        find_sort_others(files, others_from);
        closedir(d);
    }
    return result;
}

} // namespace

std::vector<uint32_t> seq_find_take_others(seq_files_t *files)
{
    // A file given by name as well, or named by the manifest read, is one
    // file: read once.
    std::unordered_map<std::string, uint32_t> known;
    auto key = [](uint32_t dir, const char *name) { return std::to_string(dir) + '/' + name; };
    for (size_t i = 0; i < files->files.size(); i++)
        known.emplace(key(files->files[i].dir, &files->names[files->files[i].name]), uint32_t(i));
    // As the report lists them: the directories in path order, each one's
    // files in name order.
    std::vector<size_t> in_order(files->others.size());
    for (size_t i = 0; i < in_order.size(); i++)
        in_order[i] = i;
    std::stable_sort(in_order.begin(), in_order.end(), [files](size_t a, size_t b) {
        return files->dirs[files->others[a].dir] < files->dirs[files->others[b].dir];
    });
    std::vector<uint32_t> taken;
    for (size_t i : in_order) {
        const seq_other_t other = files->others[i];
        if (other.size == SEQ_OTHER_NO_SIZE)
            continue;
        auto at = known.emplace(key(other.dir, &files->names[other.name]), uint32_t(files->files.size()));
        if (at.second)
            files->files.push_back({other.name, other.dir}); // the name is kept once, in others' place
        taken.push_back(at.first->second);
    }
    return taken;
}

bool seq_find_is_dpx_name(const char *name)
{
    size_t length = strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".dpx") == 0;
}

int seq_find_path(seq_files_t *files, const std::string &path, const seq_diag_sink_t &sink)
{
    return seq_find_path_stoppable(files, path, sink, nullptr);
}

int seq_find_path_stoppable(seq_files_t *files, const std::string &path, const seq_diag_sink_t &sink,
                            const std::atomic<bool> *stop)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        find_not_checked(files, sink, path, "cannot read", errno);
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        size_t before = files->files.size();
        int    result = find_walk(files, path, sink, stop);
        if (files->files.size() == before && result == 0) {
            find_not_checked(files, sink, path, "no DPX file found", 0);
            result = 1;
        }
        return result;
    }
    // A file: its directory is the path up to the last '/'.
    size_t      slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    find_add(files, find_dir(files, dir), name.c_str());
    return 0;
}

int seq_find_list(seq_files_t *files, const std::string &list_path, const seq_diag_sink_t &sink)
{
    // Standard input closed (fd 0 not open) is a list that cannot be read,
    // not an empty one.
    bool  from_stdin = list_path == "-";
    FILE *in = from_stdin ? (fcntl(STDIN_FILENO, F_GETFD) == -1 ? nullptr : stdin) : fopen(list_path.c_str(), "rb");
    if (in == nullptr) {
        find_complain(sink, list_path, "cannot read the file list", from_stdin ? EBADF : errno);
        return 2;
    }
    int     result = 0;
    char   *line = nullptr;
    size_t  capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, in)) >= 0) {
        if (length > 0 && line[length - 1] == '\n')
            line[--length] = '\0';
        if (length > 0)
            result |= seq_find_path(files, std::string(line, size_t(length)), sink);
    }
    int error = ferror(in) ? errno : 0;
    free(line);
    if (!from_stdin)
        fclose(in);
    if (error != 0) {
        find_complain(sink, list_path, "cannot read the file list", error);
        return 2;
    }
    return result;
}

const char *seq_files_name(const seq_files_t *files, size_t index)
{
    return &files->names[files->files[index].name];
}

void seq_files_path(const seq_files_t *files, size_t index, std::string *path)
{
    find_join_into(files->dirs[files->files[index].dir], seq_files_name(files, index), path);
}

const char *seq_files_other_name(const seq_files_t *files, size_t index)
{
    return &files->names[files->others[index].name];
}

void seq_files_other_path(const seq_files_t *files, size_t index, std::string *path)
{
    find_join_into(files->dirs[files->others[index].dir], seq_files_other_name(files, index), path);
}
