// seq_manifest.cpp - checksum manifests.
#include "seq_manifest.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_load.h"
#include "dpx_path.h"
#include "seq_diag.h"

namespace fs = std::filesystem;

namespace {

// What a manifest line holds; reason tells why it cannot be read.
struct line_t {
    bool            skip = false; // blank or a comment
    seq_algorithm_t tag = SEQ_SUM_NONE;
    const char     *hex = nullptr;
    size_t          digits = 0;
    std::string     path;
    const char     *reason = nullptr;
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Undoes coreutils' escaping of a path; false for an unknown escape.
bool unescape(std::string *path)
{
    std::string out;
    for (size_t i = 0; i < path->size(); i++) {
        char c = (*path)[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        char e = i + 1 < path->size() ? (*path)[++i] : '\0';
        if (e == '\\')
            out.push_back('\\');
        else if (e == 'n')
            out.push_back('\n');
        else if (e == 'r')
            out.push_back('\r');
        else
            return false;
    }
    *path = out;
    return true;
}

// Undoes BagIt's percent encoding of line feeds, carriage returns and
// percent signs; any other '%' stays as it is.
void bagit_decode(std::string *path)
{
    static const struct { const char *code; char c; } codes[] = {{"%0A", '\n'}, {"%0D", '\r'}, {"%25", '%'}};
    std::string out;
    for (size_t i = 0; i < path->size(); i++) {
        bool done = false;
        for (const auto &row : codes) {
            if (i + 3 <= path->size() && strncasecmp(path->c_str() + i, row.code, 3) == 0) {
                out.push_back(row.c);
                i += 2;
                done = true;
                break;
            }
        }
        if (!done)
            out.push_back((*path)[i]);
    }
    *path = out;
}

// Splits a line (without its line end) as coreutils reads it.
line_t parse_line(const char *s, size_t length, bool bagit)
{
    line_t line;
    if (memchr(s, '\0', length) != nullptr) { // no path holds one; the line is not text
        line.reason = "the line holds a NUL byte";
        return line;
    }
    size_t i = 0;
    while (i < length && is_blank(s[i]))
        i++;
    if (i == length || s[i] == '#') {
        line.skip = true;
        return line;
    }
    bool escaped = s[i] == '\\';
    i += escaped;

    // The tagged form: a known tag, " (", the path, ") = ", the checksum.
    const char *open = static_cast<const char *>(memmem(s + i, length - i, " (", 2));
    if (open != nullptr)
        line.tag = seq_algorithm_by_tag(s + i, size_t(open - (s + i)));
    if (line.tag != SEQ_SUM_NONE) {
        std::string rest(open + 2, s + length);
        size_t      close = rest.rfind(") = ");
        if (close == std::string::npos) {
            line.reason = "a tagged line without \") = \"";
            return line;
        }
        line.path = rest.substr(0, close);
        line.hex = open + 2 + close + 4;
        line.digits = size_t(s + length - line.hex);
    } else {
        size_t h = i;
        while (h < length && is_hex(s[h]))
            h++;
        if (h == i || h == length || !is_blank(s[h])) {
            line.reason = "not a checksum line: neither \"HEX  PATH\" nor \"ALGO (PATH) = HEX\"";
            return line;
        }
        line.hex = s + i;
        line.digits = h - i;
        size_t j = h + 1;
        if (bagit) {
            while (j < length && is_blank(s[j]))
                j++;
        } else if (length - j > 1 && (s[j] == ' ' || s[j] == '*')) {
            j++; // the mode: ' ' text, '*' binary; else one blank as BSD writes
        }
        line.path.assign(s + j, length - j);
    }
    for (size_t k = 0; k < line.digits; k++) {
        if (!is_hex(line.hex[k])) {
            line.reason = "the checksum holds a character that is not a hex digit";
            return line;
        }
    }
    if (escaped && !unescape(&line.path)) {
        line.reason = "the path holds an escape other than \\\\, \\n and \\r";
        return line;
    }
    if (bagit)
        bagit_decode(&line.path);
    if (line.path.empty())
        line.reason = "no path";
    return line;
}

// The algorithm of a BagIt manifest from its name ("manifest-md5.txt"):
// true when the name is one, with the algorithm (SEQ_SUM_NONE when unknown)
// and its name.
bool bagit_algorithm(const std::string &path, seq_algorithm_t *algorithm, std::string *name)
{
    std::string base = fs::path(path).filename().string();
    for (const char *prefix : {"manifest-", "tagmanifest-"}) {
        size_t p = strlen(prefix);
        if (base.size() > p + 4 && base.compare(0, p, prefix) == 0 && base.compare(base.size() - 4, 4, ".txt") == 0) {
            *name = base.substr(p, base.size() - p - 4);
            *algorithm = seq_algorithm_by_name(name->data(), name->size());
            return true;
        }
    }
    return false;
}

// A directory resolved through the file system, without a trailing slash;
// as far as it exists (the rest is only made normal).
std::string canonical_dir(const std::string &dir)
{
    std::error_code ec;
    fs::path        absolute = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    if (ec)
        return fs::path(dir).lexically_normal().string();
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    std::string text = (ec ? absolute.lexically_normal() : resolved).string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Ids of resolved directories, shared by the files and the entries.
struct dir_ids_t {
    std::unordered_map<std::string, uint32_t> ids;

    uint32_t id(const std::string &canonical)
    {
        return ids.emplace(canonical, uint32_t(ids.size())).first->second;
    }
};

// The key of a file or an entry: its directory's id and its name.
std::string path_key(uint32_t dir, const char *name, size_t length)
{
    std::string key(reinterpret_cast<const char *>(&dir), sizeof(dir));
    key.append(name, length);
    return key;
}

// The key of a sequence's pattern: the directory's id and the name around
// its digits, as seq_group_run() groups names.
std::string pattern_key(uint32_t dir, const char *name, const seq_name_t &parsed)
{
    std::string key = path_key(dir, name, parsed.prefix);
    key.push_back('\1');
    key.append(name + parsed.prefix + parsed.digits);
    return key;
}

} // namespace

int seq_manifest_read(const std::string &path, seq_algorithm_t algorithm, seq_manifest_t *manifest,
                      const seq_diag_sink_t &sink)
{
    char shown[4096];
    dpx_path_printable(path.c_str(), shown, sizeof(shown));
    std::string text, failure;
    if (!dpx_load_text(path.c_str(), SEQ_MANIFEST_LIMIT, &text, &failure)) {
        seq_diag_say(sink, shown, "cannot read the manifest: " + failure);
        return 2;
    }
    int status = seq_manifest_parse(path, text, algorithm, manifest, sink);
    // A pipe (the shell's "<(...)" is /dev/fd/63) has no directory of its
    // own: its paths start where the program runs, as md5sum -c reads them.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        manifest->dir.clear();
    return status;
}

int seq_manifest_parse(const std::string &path, const std::string &text, seq_algorithm_t algorithm,
                       seq_manifest_t *manifest, const seq_diag_sink_t &sink)
{
    char shown[4096];
    dpx_path_printable(path.c_str(), shown, sizeof(shown));
    manifest->path = path;
    manifest->dir = fs::path(path).parent_path().string();
    manifest->entries.clear();

    std::string bagit_name;
    seq_algorithm_t bagit = SEQ_SUM_NONE;
    bool is_bagit = bagit_algorithm(path, &bagit, &bagit_name);
    if (is_bagit && bagit == SEQ_SUM_NONE) {
        seq_diag_say(sink, shown, "a BagIt manifest of " + bagit_name + ", which dpxquoseq does not compute");
        return 2;
    }
    // The manifest's own algorithm: of its name, else of its first
    // checksum line. Where it comes from, for the messages.
    const seq_algorithm_t preferred = algorithm;
    const char           *source = is_bagit ? "the manifest's name" : "line 1";
    algorithm = bagit;

    uint32_t number = 0;
    char     reason[160];
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t length = end - start;
        if (length > 0 && text[start + length - 1] == '\r')
            length--;
        number++;
        line_t line = parse_line(text.data() + start, length, is_bagit);
        start = end + 1;
        if (line.skip)
            continue;
        if (line.reason == nullptr) {
            seq_algorithm_t found = line.tag != SEQ_SUM_NONE ? line.tag : algorithm;
            // xxh128 and md5 have the same length: the one asked for wins.
            if (found == SEQ_SUM_NONE && preferred != SEQ_SUM_NONE &&
                line.digits == 2u * seq_algorithms[preferred].bytes)
                found = preferred;
            if (found == SEQ_SUM_NONE)
                found = seq_algorithm_by_hex_length(line.digits);
            if (algorithm == SEQ_SUM_NONE) {
                algorithm = found;
                source = number == 1 ? "line 1" : "the first checksum line";
            }
            if (found == SEQ_SUM_NONE) {
                snprintf(reason, sizeof(reason), "a checksum of %zu hex digits, neither md5 (32), sha1 (40) nor sha256 (64)",
                         line.digits);
                line.reason = reason;
            } else if (found != algorithm) {
                snprintf(reason, sizeof(reason), "a %s checksum, but %s says %s", seq_algorithms[found].name, source,
                         seq_algorithms[algorithm].name);
                line.reason = reason;
            } else if (line.digits != 2u * seq_algorithms[found].bytes) {
                snprintf(reason, sizeof(reason), "a checksum of %zu hex digits, not the %u of %s (%s)", line.digits,
                         2u * seq_algorithms[found].bytes, seq_algorithms[found].name, source);
                line.reason = reason;
            }
        }
        if (line.reason != nullptr) {
            seq_diag_say(sink, shown, line.reason, unsigned(number));
            return 2;
        }
        seq_entry_t entry{std::move(line.path), {}, number, SEQ_NONE, SEQ_NONE, SEQ_NO_GROUP, 0, 0};
        seq_sum_unhex(line.hex, line.digits, entry.digest);
        manifest->entries.push_back(std::move(entry));
    }
    if (manifest->entries.empty()) {
        seq_diag_say(sink, shown, "no checksum line in the manifest");
        return 2;
    }
    manifest->algorithm = algorithm;
    return 0;
}

void seq_manifest_match(seq_manifest_t *manifest, const seq_files_t *files, const seq_groups_t *groups)
{
    for (seq_entry_t &entry : manifest->entries) {
        entry.file = entry.next = SEQ_NONE;
        entry.group = SEQ_NO_GROUP;
        entry.number = 0;
    }
    dir_ids_t             ids;
    std::vector<uint32_t> file_dir(files->dirs.size());
    for (size_t d = 0; d < files->dirs.size(); d++)
        file_dir[d] = ids.id(canonical_dir(files->dirs[d]));

    // The entries by directory and name.
    std::string base = manifest->dir;
    std::string base_canonical = canonical_dir(base);
    std::unordered_map<std::string, uint32_t> parent_ids; // by the parent as the entry writes it
    std::vector<std::pair<std::string, uint32_t>> keys;
    keys.reserve(manifest->entries.size());
    for (uint32_t e = 0; e < manifest->entries.size(); e++) {
        const std::string &path = manifest->entries[e].path;
        size_t slash = path.rfind('/');
        std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        auto found = parent_ids.find(parent);
        if (found == parent_ids.end()) {
            std::string dir = parent.empty() || parent[0] != '/' ? base_canonical + "/" + parent : parent;
            found = parent_ids.emplace(parent, ids.id(canonical_dir(dir))).first;
        }
        size_t name = slash == std::string::npos ? 0 : slash + 1;
        keys.emplace_back(path_key(found->second, path.data() + name, path.size() - name), e);
    }
    std::sort(keys.begin(), keys.end());

    manifest->first.assign(files->files.size(), SEQ_NONE);
    std::string key;
    for (uint32_t f = 0; f < files->files.size(); f++) {
        const char *name = seq_files_name(files, f);
        key = path_key(file_dir[files->files[f].dir], name, strlen(name));
        auto range = std::equal_range(keys.begin(), keys.end(), std::make_pair(key, uint32_t(0)),
                                      [](const auto &a, const auto &b) { return a.first < b.first; });
        uint32_t *link = &manifest->first[f];
        for (auto it = range.first; it != range.second; ++it) {
            seq_entry_t *entry = &manifest->entries[it->second];
            if (entry->file != SEQ_NONE)
                break; // a path given twice: the first file has the entries
            entry->file = f;
            *link = it->second;
            link = &entry->next;
        }
    }

    // The sequence of each entry without a file, by the pattern of its name.
    std::unordered_map<std::string, uint64_t> patterns;
    for (const seq_group_t &g : groups->groups) {
        uint32_t file = groups->order[g.begin];
        const seq_name_t &parsed = groups->names[file];
        if (parsed.digits != 0)
            patterns.emplace(pattern_key(file_dir[files->files[file].dir], seq_files_name(files, file), parsed),
                             g.begin);
    }
    manifest->missing.clear();
    for (const auto &k : keys) {
        seq_entry_t *entry = &manifest->entries[k.second];
        if (entry->file != SEQ_NONE)
            continue;
        const char *name = k.first.c_str() + sizeof(uint32_t);
        seq_name_t  parsed = seq_group_parse(name);
        uint32_t    dir;
        memcpy(&dir, k.first.data(), sizeof(dir));
        if (parsed.digits != 0) {
            auto found = patterns.find(pattern_key(dir, name, parsed));
            if (found != patterns.end()) {
                entry->group = found->second;
                entry->number = parsed.number;
            }
        }
        manifest->missing.push_back(k.second);
    }
    const std::vector<seq_entry_t> &entries = manifest->entries;
    std::sort(manifest->missing.begin(), manifest->missing.end(), [&](uint32_t a, uint32_t b) {
        const seq_entry_t &ea = entries[a], &eb = entries[b];
        if (ea.group != eb.group)
            return ea.group < eb.group;
        return ea.number != eb.number ? ea.number < eb.number : a < b;
    });
}

std::vector<uint32_t> seq_manifest_add_others(seq_manifest_t *manifest, seq_files_t *files,
                                              const seq_groups_t *groups, const seq_diag_sink_t &sink)
{
    std::vector<uint32_t> added;
    std::string           shown;
    for (uint32_t e : manifest->missing) {
        seq_entry_t *entry = &manifest->entries[e];
        seq_manifest_shown(manifest, entry, &shown);
        struct stat st;
        if (stat(shown.c_str(), &st) != 0) {
            entry->absent = errno;
        } else if (!S_ISREG(st.st_mode)) {
            entry->absent = -1;
        } else {
            size_t before = files->files.size();
            seq_find_path(files, shown, sink);
            for (size_t f = before; f < files->files.size(); f++)
                added.push_back(uint32_t(f));
        }
    }
    if (!added.empty())
        seq_manifest_match(manifest, files, groups);
    return added;
}

const char *seq_manifest_absent_text(const seq_entry_t *entry)
{
    switch (entry->absent) {
    case -1: return "not a regular file";
    case 0: return "not looked for";
    case ENOENT:
    case ENOTDIR: return "no such file";
    case EACCES: return "permission denied";
    default: return strerror(entry->absent);
    }
}

void seq_manifest_missing_of(const seq_manifest_t *manifest, uint64_t begin, size_t *from, size_t *to)
{
    const std::vector<seq_entry_t> &entries = manifest->entries;
    auto first = manifest->missing.begin(), last = manifest->missing.end();
    auto lower = std::partition_point(first, last, [&](uint32_t e) { return entries[e].group < begin; });
    auto upper = std::partition_point(lower, last, [&](uint32_t e) { return entries[e].group <= begin; });
    *from = size_t(lower - first);
    *to = size_t(upper - first);
}

void seq_manifest_shown(const seq_manifest_t *manifest, const seq_entry_t *entry, std::string *path)
{
    fs::path p(entry->path);
    if (p.is_relative())
        p = fs::path(manifest->dir) / p;
    *path = p.lexically_normal().string();
}

namespace {

// path with every symbolic link of its last part followed, as open() with
// O_CREAT follows it: the file that writing to path writes. Returns 0 or an
// errno (ELOOP after 40 links).
int follow_links(const std::string &path, std::string *target)
{
    *target = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(target->c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : 4095) + 1);
        ssize_t           got = readlink(target->c_str(), link.data(), link.size());
        if (got < 0)
            return errno;
        std::string next(link.data(), size_t(got));
        if (next.empty() || next[0] != '/')
            next = (fs::path(*target).parent_path() / next).string();
        *target = next;
    }
    return ELOOP;
}

// The path resolved through the file system as far as it exists.
std::string resolved(const std::string &path)
{
    std::error_code ec;
    fs::path        absolute = fs::absolute(path, ec);
    fs::path        result = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : result).string();
}

// True when target (which st describes, or which does not exist when st is
// null) is one of the files found or one of inputs.
bool is_read(const std::string &target, const struct stat *st, const seq_files_t *files,
             const std::vector<std::string> &inputs)
{
    if (st == nullptr) {
        std::string goal = resolved(target);
        for (const std::string &input : inputs)
            if (!input.empty() && resolved(input) == goal)
                return true;
        for (const seq_not_checked_t &n : files->not_checked)
            if (resolved(n.path) == goal)
                return true;
        return false;
    }
    struct stat other;
    auto        same = [&](const char *path) {
        return stat(path, &other) == 0 && other.st_dev == st->st_dev && other.st_ino == st->st_ino;
    };
    for (const std::string &input : inputs)
        if (!input.empty() && same(input.c_str()))
            return true;
    std::string path;
    for (size_t f = 0; f < files->files.size(); f++) {
        seq_files_path(files, f, &path);
        if (same(path.c_str()))
            return true;
    }
    return false;
}

// Why the existing target st describes may not be replaced, or null.
const char *refusal(const std::string &target, const struct stat *st, char *text, size_t size)
{
    if (S_ISDIR(st->st_mode))
        return "is a directory; the manifest is not written there";
    if (!S_ISREG(st->st_mode))
        return "is not a regular file; the manifest is not written there";
    if (st->st_nlink > 1) {
        snprintf(text, size, "has other hard links (%ju names in all), which a new file would part; "
                 "the manifest is not written there", uintmax_t(st->st_nlink));
        return text;
    }
    if ((st->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return "is read-only; the manifest is not written there";
    if (access(target.c_str(), W_OK) != 0) {
        snprintf(text, size, "cannot write the manifest: %s", strerror(errno));
        return text;
    }
    return nullptr;
}

// Flushes out (the stream on out_file's temporary file), syncs it, closes
// it and renames it over the target; then syncs the directory, for the
// rename is kept only once the directory is on disk too. Returns 0, or an
// errno after removing the temporary file.
int commit(seq_manifest_out_t *out_file, FILE *out)
{
    int error = 0;
    if (fflush(out) != 0 || ferror(out) || fsync(fileno(out)) != 0)
        error = errno != 0 ? errno : EIO;
    if (fclose(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(out_file->temporary.c_str(), out_file->target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        seq_manifest_discard(out_file);
        return error;
    }
    out_file->temporary.clear();
    std::string parent = fs::path(out_file->target).parent_path().string();
    int         dir = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

} // namespace

int seq_manifest_create(const std::string &path, const seq_files_t *files, const std::vector<std::string> &inputs,
                        seq_manifest_out_t *out, const seq_diag_sink_t &sink)
{
    char shown[4096], text[256];
    dpx_path_printable(path.c_str(), shown, sizeof(shown));
    out->path = path;
    out->temporary.clear();
    out->fd = -1;
    if (int error = follow_links(path, &out->target)) {
        seq_diag_say(sink, shown, std::string("cannot write the manifest: ") + strerror(error));
        return 2;
    }
    struct stat st;
    bool        exists = stat(out->target.c_str(), &st) == 0;
    if (is_read(out->target, exists ? &st : nullptr, files, inputs)) {
        seq_diag_say(sink, shown, "is one of the files being checked; the manifest is not written there");
        return 2;
    }
    if (exists) {
        if (const char *reason = refusal(out->target, &st, text, sizeof(text))) {
            seq_diag_say(sink, shown, reason);
            return 2;
        }
    }

    std::string temporary = out->target + ".XXXXXX";
    int         fd = mkstemp(temporary.data());
    if (fd < 0) {
        seq_diag_say(sink, shown, std::string("cannot write the manifest: ") + strerror(errno));
        return 2;
    }
    out->temporary = temporary;
    out->fd = fd;
    if (exists) {
        // Owner and group first: a change of owner clears the set-id bits.
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd, st.st_uid, st.st_gid) != 0) {
            int error = errno;
            seq_manifest_discard(out);
            seq_diag_say(sink, shown,
                         std::string("a new file cannot keep its owner and group (") + strerror(error) +
                             "); the manifest is not written there");
            return 2;
        }
        fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = umask(0); // mkstemp makes the file private; a manifest is not
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return 0;
}

void seq_manifest_discard(seq_manifest_out_t *out)
{
    if (out->fd >= 0)
        close(out->fd);
    out->fd = -1;
    if (!out->temporary.empty())
        unlink(out->temporary.c_str());
    out->temporary.clear();
}

int seq_manifest_write(seq_manifest_out_t *out_file, const seq_files_t *files, const std::vector<uint32_t> &order,
                       const seq_sums_t *sums, const seq_diag_sink_t &sink)
{
    char shown[4096];
    dpx_path_printable(out_file->path.c_str(), shown, sizeof(shown));
    // Paths relative to the directory of the path given, where --manifest
    // with the same path looks for them.
    fs::path home(canonical_dir(fs::path(out_file->path).parent_path().string()));
    FILE    *out = fdopen(out_file->fd, "w");
    if (out == nullptr) {
        int error = errno;
        seq_manifest_discard(out_file);
        seq_diag_say(sink, shown, std::string("cannot write the manifest: ") + strerror(error));
        return 2;
    }
    out_file->fd = -1; // fclose() closes it

    // xxhsum reads backslashes as they are; coreutils needs them escaped.
    const char *special = sums->algorithm == SEQ_SUM_XXH128 ? "\n\r" : "\\\n\r";
    std::vector<std::string> dirs(files->dirs.size());
    char hex[65];
    for (uint32_t file : order) {
        if (!(sums->state[file] & SEQ_SUM_DONE))
            continue;
        std::string &dir = dirs[files->files[file].dir];
        if (dir.empty())
            dir = canonical_dir(files->dirs[files->files[file].dir]);
        fs::path    full = fs::path(dir) / seq_files_name(files, file);
        std::string name = full.lexically_relative(home).string();
        if (name.empty())
            name = full.string();
        bool escaped = name.find_first_of(special) != std::string::npos;
        if (escaped) {
            std::string text;
            for (char c : name)
                text += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
            name = text;
        }
        fprintf(out, "%s%s  %s\n", escaped ? "\\" : "",
                seq_sum_hex(seq_sums_digest(sums, file), seq_algorithms[sums->algorithm].bytes, hex), name.c_str());
    }
    int error = commit(out_file, out);
    if (error != 0) {
        seq_diag_say(sink, shown, std::string("cannot write the manifest: ") + strerror(error));
        return 2;
    }
    return 0;
}

int seq_manifest_update(const seq_manifest_t *manifest, const std::vector<std::vector<uint8_t>> &digests,
                        const seq_diag_sink_t &sink)
{
    char shown[4096];
    dpx_path_printable(manifest->path.c_str(), shown, sizeof(shown));
    std::string text, failure;
    if (!dpx_load_text(manifest->path.c_str(), SEQ_MANIFEST_LIMIT, &text, &failure)) {
        seq_diag_say(sink, shown, "cannot update the manifest: " + failure);
        return 2;
    }
    int error = 0;
    // The start of every line, by number (1 for the first).
    std::vector<size_t> starts{0, 0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    const size_t bytes = seq_algorithms[manifest->algorithm].bytes;
    char         hex[65];
    for (size_t e = 0; e < manifest->entries.size() && error == 0; e++) {
        if (digests[e].empty())
            continue;
        const seq_entry_t &entry = manifest->entries[e];
        std::string        old_hex(seq_sum_hex(entry.digest, bytes, hex));
        seq_sum_hex(digests[e].data(), bytes, hex);
        size_t begin = starts[entry.line], end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        // The old digest, in either case: at the start of an untagged line
        // (after the backslash of an escaped one), at the end of a tagged one.
        std::string line = text.substr(begin, end - begin);
        for (char &c : line)
            c = char(tolower((unsigned char)c));
        const size_t lead = line.compare(0, 1, "\\") == 0 ? 1 : 0;
        const size_t at   = line.compare(lead, old_hex.size(), old_hex) == 0 ? lead : line.rfind(old_hex);
        if (at == std::string::npos) {
            error = EINVAL;
            break;
        }
        bool upper = false;
        for (size_t i = 0; i < 2 * bytes; i++)
            upper = upper || (text[begin + at + i] >= 'A' && text[begin + at + i] <= 'F');
        for (size_t i = 0; i < 2 * bytes; i++)
            text[begin + at + i] = upper ? char(toupper((unsigned char)hex[i])) : hex[i];
    }
    // Replaced as a written manifest is: through a symbolic link, keeping
    // mode, owner and group, never over other hard links.
    seq_manifest_out_t out_file;
    seq_files_t        none;
    if (error == 0 && seq_manifest_create(manifest->path, &none, {}, &out_file, sink) != 0)
        return 2;
    FILE *out = error == 0 ? fdopen(out_file.fd, "w") : nullptr;
    if (error == 0 && out == nullptr) {
        error = errno;
        seq_manifest_discard(&out_file);
    }
    if (out != nullptr) {
        out_file.fd = -1; // fclose() closes it
        fwrite(text.data(), 1, text.size(), out);
        error = commit(&out_file, out);
    }
    if (error != 0) {
        seq_diag_say(sink, shown, std::string("cannot update the manifest: ") + strerror(error));
        return 2;
    }
    return 0;
}
