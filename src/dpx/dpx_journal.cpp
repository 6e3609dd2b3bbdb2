// dpx_journal.cpp - writing and reading edit journals.
#include "dpx_journal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A journal's FILE is used by one thread only: its bytes are put and got
// without taking the FILE's lock for each (the edit's other threads would
// otherwise make every byte pay for it).

namespace {

// Written by dpx_journal_create and matched in full by dpx_journal_open.
const char FIRST_LINE[] = "dpxquoedit journal 1";

// Reads errno when called, so it has to run before anything else can change errno.
std::string reason_of(const char *what, const std::string &path)
{
    return std::string(what) + " " + path + ": " + strerror(errno);
}

// For example "/a/b.journal" gives "/a", "/b.journal" gives "/", and "b.journal" gives ".".
std::string directory_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes dir and its parents, private to the user.
bool make_dirs(const std::string &dir, std::string *error)
{
    // The search starts at index 1, so a leading slash never yields an empty prefix. For "/s/d/j"
    // the prefixes "/s", "/s/d" and finally the whole "/s/d/j" (slash is npos) are made. EEXIST is
    // ignored, so parents that already exist pass, and their permissions are left as they are.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = reason_of("cannot make the journal directory", part);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// Flushes the stdio buffer and syncs the file, then syncs its directory so that the file's entry
// is on disk as well as its bytes.
bool sync_file_and_dir(FILE *file, const std::string &path, std::string *error)
{
    if (fflush(file) != 0 || fsync(fileno(file)) != 0) {
        *error = reason_of("cannot write the journal", path);
        return false;
    }
    const int dir = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) {
        *error = reason_of("cannot flush the journal's directory of", path);
        if (dir >= 0)
            close(dir);
        return false;
    }
    close(dir);
    return true;
}

// Each byte becomes two lowercase digits, high nibble first; an empty vector writes nothing.
void put_hex(FILE *file, const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : bytes) {
        putc_unlocked(digits[b >> 4], file);
        putc_unlocked(digits[b & 15], file);
    }
}

// Only lowercase letters are accepted, which is what put_hex and the "%02x" in put_path write.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Odd lengths are rejected. On a bad digit, bytes may already hold the bytes decoded before it.
bool get_hex(const char *text, size_t length, std::vector<uint8_t> *bytes)
{
    bytes->clear();
    if (length % 2 != 0)
        return false;
    for (size_t i = 0; i < length; i += 2) {
        const int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(uint8_t(high << 4 | low));
    }
    return true;
}

// Escaping blanks and control bytes keeps the path as one token at the end of its line, and
// escaping '%' keeps it reversible: "a b%" becomes "a%20b%25".
void put_path(FILE *file, const std::string &path)
{
    for (unsigned char c : path) {
        if (c <= 0x20 || c == '%' || c >= 0x7F)
            fprintf(file, "%%%02x", c);
        else
            putc_unlocked(c, file);
    }
}

bool get_path(const char *text, std::string *path)
{
    path->clear();
    for (; *text; text++) {
        if (*text != '%') {
            path->push_back(*text);
            continue;
        }
        // When text[1] is not a hex digit, which includes the terminating zero, text[2] is never
        // read, so a trailing "%" fails without reading past the string.
        const int high = hex_digit(text[1]), low = high < 0 ? -1 : hex_digit(text[2]);
        if (low < 0)
            return false;
        path->push_back(char(high << 4 | low));
        text += 2;
    }
    // An empty path counts as a failure.
    return !path->empty();
}

// Reads one line without its line feed; false at the end.
bool read_line(FILE *file, std::string *line)
{
    // A last line without a line feed is still returned; an empty line before the end returns true
    // with an empty string.
    line->clear();
    int c;
    while ((c = getc_unlocked(file)) != EOF && c != '\n')
        line->push_back(char(c));
    return c != EOF || !line->empty();
}

bool starts(const std::string &line, const char *word)
{
    return line.compare(0, strlen(word), word) == 0;
}

} // namespace

// An environment value counts only when it is absolute. The stamp is local time, and the numbered
// suffix keeps going until lstat finds no entry with that name.
bool dpx_journal_default_path(std::string *path, std::string *error)
{
    std::string base;
    if (const char *state = getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else if (const char *home = getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        *error = "no place for the journal: neither XDG_STATE_HOME nor HOME is set; give --journal FILE";
        return false;
    }
    const std::string dir = base + "/dpxquorvelix/journals";
    if (!make_dirs(dir, error))
        return false;
    const time_t now = time(nullptr);
    struct tm    local;
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    for (int n = 1;; n++) {
        *path = dir + "/" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".journal";
        struct stat st;
        if (lstat(path->c_str(), &st) != 0)
            return true;
    }
}

bool dpx_journal_create(const std::string &path, dpx_journal_t *journal, std::string *error)
{
    // O_EXCL makes creation fail when the path already exists, including when another process took
    // the name after dpx_journal_default_path chose it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = reason_of("cannot create the journal", path);
        return false;
    }
    journal->file   = fdopen(fd, "w");
    journal->path   = path;
    journal->frames = 0;
    // fdopen failed, so the descriptor is still this function's to close.
    if (!journal->file) {
        close(fd);
        *error = reason_of("cannot create the journal", path);
        return false;
    }
    // On disk at once, so that a journal is empty only for an instant.
    fprintf(journal->file, "%s\n", FIRST_LINE);
    // Only hands the line to the kernel; nothing reaches the disk for certain before
    // dpx_journal_seal syncs.
    fflush(journal->file);
    return true;
}

// Writes the frame line, then one range line per range. The counter goes up even when writing
// failed; ferror is sticky, so a failure from any earlier write is reported here too.
bool dpx_journal_add(dpx_journal_t *journal, const dpx_edit_frame_t &frame, std::string *error)
{
    const dpx_edit_identity_t &id = frame.identity;
    fprintf(journal->file, "frame %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " ", id.device, id.inode,
            id.size, id.mtime_seconds, id.mtime_nanoseconds);
    put_path(journal->file, frame.path);
    putc_unlocked('\n', journal->file);
    for (const dpx_edit_range_t &r : frame.ranges) {
        fprintf(journal->file, "range %" PRIu32 " ", r.offset);
        put_hex(journal->file, r.old_bytes);
        putc_unlocked(' ', journal->file);
        put_hex(journal->file, r.new_bytes);
        putc_unlocked('\n', journal->file);
    }
    journal->frames++;
    if (ferror(journal->file)) {
        *error = reason_of("cannot write the journal", journal->path);
        return false;
    }
    return true;
}

// The file is closed even when the sync failed, and set to nullptr so a later dpx_journal_discard
// does not close it again. A sync error keeps its own message; the close message is written only
// when the sync succeeded.
bool dpx_journal_seal(dpx_journal_t *journal, std::string *error)
{
    fprintf(journal->file, "ready %" PRIu64 "\n", journal->frames);
    const bool synced = sync_file_and_dir(journal->file, journal->path, error);
    const bool closed = fclose(journal->file) == 0;
    journal->file     = nullptr;
    if (synced && !closed)
        *error = reason_of("cannot write the journal", journal->path);
    return synced && closed;
}

void dpx_journal_discard(dpx_journal_t *journal)
{
    if (journal->file) {
        fclose(journal->file);
        journal->file = nullptr;
    }
    // The path is removed whether or not the file was still open.
    unlink(journal->path.c_str());
}

bool dpx_journal_mark(const std::string &path, const char *state, std::string *error)
{
    // Opens by path in append mode ("e" is close-on-exec), so it works on a journal that has
    // already been sealed and closed.
    FILE *file = fopen(path.c_str(), "ae");
    if (!file) {
        *error = reason_of("cannot write the journal", path);
        return false;
    }
    fprintf(file, "%s\n", state);
    const bool synced = sync_file_and_dir(file, path, error);
    return fclose(file) == 0 && synced;
}

bool dpx_journal_open(const std::string &path, dpx_journal_reader_t *reader, std::string *error)
{
    *reader      = dpx_journal_reader_t();
    reader->path = path;
    reader->file = fopen(path.c_str(), "re");
    if (!reader->file) {
        *error = reason_of("cannot read the journal", path);
        return false;
    }
    // An edit killed between creating its journal and writing the first
    // line leaves it empty; no frame is written before the journal is
    // sealed, so such a journal is one that never began.
    struct stat st;
    // An empty regular file is accepted with ready false and state empty; the first
    // dpx_journal_next then returns 0.
    if (fstat(fileno(reader->file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        return true;
    std::string line;
    if (!read_line(reader->file, &line) || line != FIRST_LINE) {
        *error = "not a dpxquoedit journal: " + path;
        dpx_journal_close(reader);
        return false;
    }
    // The state lines come last: one pass finds them.
    while (read_line(reader->file, &line)) {
        // A later state line overwrites an earlier one, so state ends up as the last of them.
        if (starts(line, "ready "))
            reader->ready = true;
        else if (line == "complete" || line == "undone")
            reader->state = line;
    }
    // Rewinds and skips the first line again so that reading frames starts after it, with line
    // counting from 1 as in the file.
    if (ferror(reader->file) || fseek(reader->file, 0, SEEK_SET) != 0) {
        *error = reason_of("cannot read the journal", path);
        dpx_journal_close(reader);
        return false;
    }
    read_line(reader->file, &line);
    reader->line = 1;
    return true;
}

int dpx_journal_next(dpx_journal_reader_t *reader, dpx_edit_frame_t *frame, std::string *error)
{
    std::string line;
    auto        bad = [&]() {
        *error = reader->path + ":" + std::to_string(reader->line) + ": not a line of a journal";
        return -1;
    };
    // A "frame" line read ahead by the previous call is used before anything new is read.
    if (reader->pending.empty()) {
        if (!read_line(reader->file, &line))
            return 0;
        reader->line++;
        if (!starts(line, "frame "))
            return starts(line, "ready ") || line == "complete" || line == "undone" ? 0 : bad();
    } else {
        line = std::move(reader->pending);
        reader->pending.clear();
    }
    dpx_edit_identity_t &id = frame->identity;
    int                  used = 0;
    // The trailing " %n" records where the path begins after the blanks; used stays 0 when the
    // scan stops early. A path that begins with a blank cannot appear, because put_path writes it
    // as %20.
    if (sscanf(line.c_str(), "frame %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %n", &id.device,
               &id.inode, &id.size, &id.mtime_seconds, &id.mtime_nanoseconds, &used) != 5 || used == 0
        || !get_path(line.c_str() + used, &frame->path))
        return bad();
    frame->ranges.clear();
    frame->changes.clear();
    frame->error.clear();
    while (read_line(reader->file, &line)) {
        reader->line++;
        // The next frame's line is kept in pending, so one line is never read twice or lost.
        if (starts(line, "frame ")) {
            reader->pending = line;
            break;
        }
        if (starts(line, "ready ") || line == "complete" || line == "undone")
            break;
        if (!starts(line, "range "))
            return bad();
        unsigned long offset = 0;
        int           from = 0, mid = 0;
        // from marks the start of the old hex and mid its end; %*[0-9a-f] is not counted, so the
        // call returns 1. Example "range 16 ab cd": from 9, mid 11, a blank at 11, new hex from
        // 12. When there is no old hex, mid stays 0 and the line is rejected.
        if (sscanf(line.c_str(), "range %lu %n%*[0-9a-f]%n", &offset, &from, &mid) != 1 || mid <= from
            || line.size() <= size_t(mid) + 1 || line[size_t(mid)] != ' ')
            return bad();
        dpx_edit_range_t range;
        range.offset = uint32_t(offset);
        // Old and new must be the same length and end within the 2048 header bytes. The test uses
        // the full unsigned long offset, so a value too large for the uint32_t field is rejected
        // rather than wrapped.
        if (!get_hex(line.c_str() + from, size_t(mid - from), &range.old_bytes)
            || !get_hex(line.c_str() + mid + 1, line.size() - size_t(mid) - 1, &range.new_bytes)
            || range.old_bytes.size() != range.new_bytes.size() || offset + range.old_bytes.size() > 2048)
            return bad();
        frame->ranges.push_back(std::move(range));
    }
    // Reaching the end of the file after a frame's ranges still returns that frame.
    return 1;
}

void dpx_journal_close(dpx_journal_reader_t *reader)
{
    if (reader->file)
        fclose(reader->file);
    // Clearing the pointer makes a second close do nothing.
    reader->file = nullptr;
}
