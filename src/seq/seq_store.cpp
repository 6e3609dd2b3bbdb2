// seq_store.cpp - what earlier checks found, kept in a SQLite database.
#include "seq_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "dpx_path.h"
#include "seq_against.h"
#include "seq_analyse.h"
#include "seq_diag.h"
#include "seq_group.h"
#include "seq_profile.h"

namespace {

// How long a check waits for another process that writes to the store.
const int WAIT_SECONDS = 600;

// Room a check needs on the file system, per file it records: a frame row
// takes about 200 bytes, its WAL copy as much again.
const uint64_t ROOM_PER_FILE = 1024;

// Schema 1. Numbers in the blobs are in the machine's byte order: a store
// moves between machines of the same order (every common one is
// little-endian).
const char SCHEMA[] = R"(
CREATE TABLE schema (version INTEGER NOT NULL);
CREATE TABLE checks (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,           -- seconds since 1970, UTC
    options BLOB NOT NULL,           -- the arguments, each ended by a NUL
    profile_sha256 BLOB,             -- of the profile's text, NULL without a profile
    version TEXT NOT NULL,           -- the program's
    paths BLOB NOT NULL              -- the paths given, each ended by a NUL
);
CREATE TABLE dirs (
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,       -- absolute
    seen INTEGER NOT NULL            -- the last check that looked into it
);
CREATE TABLE formats (id INTEGER PRIMARY KEY, body BLOB NOT NULL UNIQUE);      -- seq_format_t
CREATE TABLE rule_sets (id INTEGER PRIMARY KEY, body BLOB NOT NULL UNIQUE);    -- failed checker rules
CREATE TABLE profile_sets (id INTEGER PRIMARY KEY, body BLOB NOT NULL UNIQUE); -- failed profile rules
CREATE TABLE frames (
    dir INTEGER NOT NULL, name BLOB NOT NULL,
    device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,
    mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, -- nanoseconds since 1970
    written INTEGER NOT NULL,        -- the last check that wrote the row (a frame unchanged is not written again)
    read INTEGER NOT NULL,           -- the last check that read it: its facts are that check's
    facts BLOB NOT NULL,             -- the numbers of seq_frame_t, as varints
    format INTEGER, rules INTEGER, profile INTEGER, -- rows of the tables above, NULL for none
    algorithm INTEGER, checksum BLOB, image BLOB,   -- seq_algorithm_t and digest; XXH3-128 of the image data,
                                                    -- with --image-hash followed by that of the bytes before it
                                                    -- and the file's first 2080 bytes
    PRIMARY KEY (dir, name)
) WITHOUT ROWID;
CREATE INDEX frames_identity ON frames (device, inode);
INSERT INTO schema VALUES (1);
)";

// Writes v seven bits at a time, low bits first, with the high bit set on every byte but the last.
// For example, 300 (0x12C) becomes 0xAC then 0x02. Values below 128 take one byte, and a full
// uint64_t takes at most ten.
void put_varint(std::string *out, uint64_t v)
{
    while (v >= 0x80) {
        out->push_back(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out->push_back(char(v));
}

// Reverses put_varint and advances *p past the bytes it used. Reading 0xAC 0x02 gives 0x2C | (2 <<
// 7) = 300. It returns false when the bytes run out before a byte without the high bit, or when
// ten bytes all carry it.
bool get_varint(const uint8_t **p, const uint8_t *end, uint64_t *v)
{
    *v = 0;
    // shift stops at 63, so a varint longer than ten bytes ends the loop instead of shifting past
    // the width of v.
    for (int shift = 0; *p < end && shift < 64; shift += 7) {
        uint8_t b = *(*p)++;
        *v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    // Either the blob ended in the middle of a varint or the varint was too long: the caller
    // treats the blob as unreadable.
    return false;
}

// The numbers of a frame: status, rate, unchecked, size, needed, time code,
// frame position, error.
std::string facts_encode(const seq_frame_t *f)
{
    // Three fields take one byte each, so only their low eight bits are kept. The other five are
    // varints in a fixed order that facts_decode reads back the same way.
    std::string out;
    out.push_back(char(f->status));
    out.push_back(char(f->rate));
    out.push_back(char(f->unchecked));
    put_varint(&out, f->size);
    put_varint(&out, f->needed);
    put_varint(&out, f->timecode);
    put_varint(&out, f->frame_position);
    // A negative error is stored as its 32-bit two's complement, so -1 becomes 4294967295 and
    // takes five varint bytes rather than ten. facts_decode turns it back through int32_t.
    put_varint(&out, uint32_t(f->error));
    return out;
}

// Rebuilds a frame from facts_encode's blob. It returns true only when the blob holds exactly
// three bytes plus five complete varints. A shorter blob, a broken varint or trailing bytes all
// give false, and load_row then takes the whole store as damaged.
bool facts_decode(const void *blob, int length, seq_frame_t *f)
{
    const uint8_t *p = static_cast<const uint8_t *>(blob), *end = p + length;
    if (length < 3)
        return false;
    // The status is set through seq_frame_fail, with zeros for its other two arguments, before the
    // stored numbers overwrite the fields that follow.
    seq_frame_fail(f, seq_status_t(p[0]), 0, 0);
    f->rate = p[1];
    f->unchecked = p[2];
    p += 3;
    // The five values are read in the order facts_encode wrote them: size, needed, time code,
    // frame position, error.
    uint64_t v[5];
    for (uint64_t &n : v)
        if (!get_varint(&p, end, &n))
            return false;
    f->size = v[0];
    f->needed = v[1];
    // The time code and frame position were written from 32-bit fields, so truncating them here
    // gives back what was stored.
    f->timecode = uint32_t(v[2]);
    f->frame_position = uint32_t(v[3]);
    f->error = int32_t(uint32_t(v[4]));
    // Trailing bytes after the last varint make the blob unreadable rather than ignored.
    return p == end;
}

// A format is stored as its raw bytes and read back with memcpy. If the struct changes size, the
// build fails here, and any stored body of another length is refused when the formats are loaded.
static_assert(sizeof(seq_format_t) == 144, "seq_format_t is stored as its bytes");

// A failed rule: its row of the checker's rules, element, position, and
// name with its length.
std::string rule_set_encode(const seq_facts_t *facts, uint32_t row)
{
    // A rule set row of the run's facts is a list of indexes into facts->rules. Each rule is
    // written as three bytes (rule, element, position, each truncated to eight bits), then its
    // name length as a varint, then the name itself.
    std::string out;
    for (uint16_t rule : facts->rule_sets[row]) {
        const seq_rule_t &r = facts->rules[rule];
        out.push_back(char(r.rule));
        out.push_back(char(r.element));
        out.push_back(char(r.position));
        put_varint(&out, r.name.size());
        out += r.name;
    }
    return out;
}

// Appends the decoded rules to *rules. An empty blob gives an empty set and true. Each entry needs
// at least four bytes: the three fixed bytes plus a varint of at least one byte.
bool rule_set_decode(const void *blob, int length, std::vector<seq_rule_t> *rules)
{
    const uint8_t *p = static_cast<const uint8_t *>(blob), *end = p + length;
    while (p < end) {
        uint64_t size;
        if (end - p < 4)
            return false;
        // The bytes come in the order rule, element, position. They are placed into the struct's
        // own field order here.
        seq_rule_t r{std::string(), p[1], p[2], p[0]};
        p += 3;
        // The name length is checked against the bytes that remain, so a damaged length cannot
        // make assign read past the blob.
        if (!get_varint(&p, end, &size) || size > uint64_t(end - p))
            return false;
        r.name.assign(reinterpret_cast<const char *>(p), size_t(size));
        p += size;
        rules->push_back(std::move(r));
    }
    return true;
}

// Both a NULL column and a zero-length blob, for which SQLite returns a null pointer, give an
// empty string. The length is taken after the pointer, as SQLite requires.
std::string blob_text(sqlite3_stmt *s, int column)
{
    const void *data = sqlite3_column_blob(s, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char *>(data), size_t(sqlite3_column_bytes(s, column)));
}

// A prepared statement that finalizes itself.
struct statement_t {
    sqlite3_stmt *s = nullptr;
    statement_t(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~statement_t() { sqlite3_finalize(s); }
    statement_t(const statement_t &) = delete;
    statement_t &operator=(const statement_t &) = delete;
    bool ok() const { return s != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be a temporary that is gone
    // before step.
    void blob(int i, const std::string &v) { sqlite3_bind_blob(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    void integer(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    // Steps once: SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return sqlite3_step(s); }
    // Clearing the bindings turns every parameter that is not bound again into NULL.
    // seq_store_record relies on this to leave the format, rule, profile and checksum columns NULL
    // for frames that have none.
    void reset()
    {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// The image column of a frame read whole: the XXH3-128 of its image data;
// with --image-hash also that of the bytes before it and its first
// SEQ_SUM_HEADER bytes, from which --against FOLDER tells its header fields.
std::string image_blob(const seq_sums_t *sums, uint32_t file)
{
    // The blob is either 16 bytes (the image hash alone) or 32 + SEQ_SUM_HEADER bytes (image hash,
    // head hash and header bytes). seq_store_against tells the two apart by these exact lengths.
    std::string blob(reinterpret_cast<const char *>(&sums->images[size_t(file) * 16]), 16);
    if ((sums->state[file] & SEQ_SUM_HEAD) && !sums->headers.empty()) {
        blob.append(reinterpret_cast<const char *>(&sums->heads[size_t(file) * 16]), 16);
        blob.append(reinterpret_cast<const char *>(&sums->headers[size_t(file) * SEQ_SUM_HEADER]), SEQ_SUM_HEADER);
    }
    return blob;
}

const char *printable(const std::string &path, char *buf, size_t size)
{
    return dpx_path_printable(path.c_str(), buf, size);
}

// Every message about the store is prefixed with its path, made printable, through the diagnostic
// sink.
void fail(const seq_store_t *store, const seq_diag_sink_t &sink, const char *what)
{
    char shown[4096];
    seq_diag_say(sink, printable(store->path, shown, sizeof(shown)), what);
}

// Turns SQLite's error code from the last call on the connection into words appended to doing.
// When there is no connection, it falls back to SQLITE_ERROR and "cannot be opened". The BUSY text
// reports WAIT_SECONDS / 60, which is 10 minutes.
void fail_db(const seq_store_t *store, const seq_diag_sink_t &sink, const char *doing)
{
    std::string what = doing;
    int code = store->db != nullptr ? sqlite3_errcode(store->db) : SQLITE_ERROR;
    if (code == SQLITE_NOTADB)
        what += "not a SQLite database";
    else if (code == SQLITE_CORRUPT)
        what += "the database is damaged or cut short";
    else if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM)
        what += errno != 0 ? strerror(errno) : "cannot be written";
    else if (code == SQLITE_FULL)
        what += "no room on the file system";
    else if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        what += "another process kept it locked for " + std::to_string(WAIT_SECONDS / 60) + " minutes";
    else
        what += store->db != nullptr ? sqlite3_errmsg(store->db) : "cannot be opened";
    // The sink receives the store's printable path and the text built above.
    fail(store, sink, what.c_str());
}

// sqlite3_exec runs each statement in sql in turn, which lets SCHEMA create every table in one
// call. Errors are not reported here: callers call fail_db, which reads the connection's error
// code.
bool exec(seq_store_t *store, const char *sql)
{
    return sqlite3_exec(store->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Said once, then waited on, up to WAIT_SECONDS.
int busy_wait(void *data, int count)
{
    seq_store_t      *store = static_cast<seq_store_t *>(data);
    seq_store_busy_t *b = &store->busy;
    if (count == 0) {
        b->since = std::chrono::steady_clock::now();
        if (!b->said && b->sink.said != nullptr) {
            fail(store, b->sink, "waiting for another process that writes to it");
            b->said = true;
        }
    }
    // A 20 ms sleep per call means a full 600-second wait retries about 30,000 times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::chrono::steady_clock::now() - b->since < std::chrono::seconds(WAIT_SECONDS);
}

// True when the file system of the store has room for a check that
// records files files (or cannot tell).
bool room_for(const seq_store_t *store, size_t files)
{
    struct statvfs fs;
    // A path without a slash lives in the working directory. Otherwise the folder is everything up
    // to and including the last slash, so "db/x.sqlite" gives "db/" and "/x.sqlite" gives "/".
    std::string    folder = store->path.find('/') == std::string::npos ? "." : store->path.substr(0, store->path.rfind('/') + 1);
    return statvfs(folder.c_str(), &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize >= files * ROOM_PER_FILE + (1 << 20);
}

int64_t ns(const struct timespec &t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

seq_stat_t stat_of(const struct stat &st)
{
    return seq_stat_t{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// A stat of all zeros is the default that seq_store_load gives every file before it is stat'ed. A
// zero device and zero inode together therefore mean the file was never seen as a regular file,
// and both seq_store_apply and seq_store_record skip it.
bool stat_known(const seq_stat_t &s) { return s.device != 0 || s.inode != 0; }

// The directory's absolute path ("" is the working directory), or "" when
// it cannot be resolved.
std::string absolute_dir(const std::string &dir)
{
    char *real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string out = real;
    free(real);
    return out;
}

// Column positions are the ones load_row reads by number. ?1 and ?2 are the rules key and version
// from bind_rules_key. Because of IS, a NULL profile digest matches a NULL key. s is the check
// that last looked into the row's directory, and r is the check whose facts the row holds. Callers
// append a WHERE clause that uses ?3 and ?4.
const char LOAD_COLUMNS[] = "f.name, f.device, f.inode, f.size, f.mtime, f.ctime, s.time, r.time, r.id, "
                            "r.profile_sha256 IS ?1 AND r.version = ?2, f.facts, f.format, f.rules, f.profile, "
                            "f.algorithm, f.checksum, f.image, f.dir "
                            "FROM frames f JOIN dirs d ON d.id = f.dir JOIN checks s ON s.id = d.seen "
                            "JOIN checks r ON r.id = f.read ";

// The row at s (of LOAD_COLUMNS) into row, with its name when named;
// false when its facts cannot be read back.
bool load_row(sqlite3_stmt *s, seq_stored_t *row, bool named)
{
    if (named)
        row->name = blob_text(s, 0);
    row->stat = seq_stat_t{uint64_t(sqlite3_column_int64(s, 1)), uint64_t(sqlite3_column_int64(s, 2)),
                           uint64_t(sqlite3_column_int64(s, 3)), sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5)};
    row->seen = sqlite3_column_int64(s, 6);
    row->read = sqlite3_column_int64(s, 7);
    row->read_check = sqlite3_column_int64(s, 8);
    row->same_rules = sqlite3_column_int(s, 9) != 0;
    if (!facts_decode(sqlite3_column_blob(s, 10), sqlite3_column_bytes(s, 10), &row->frame))
        return false;
    // A NULL id becomes SEQ_NONE. Any other id is a 1-based row of the shared tables, and
    // row_ids_known checks it afterwards.
    auto id = [&](int column) {
        return sqlite3_column_type(s, column) == SQLITE_NULL ? SEQ_NONE : uint32_t(sqlite3_column_int64(s, column));
    };
    row->frame.format = id(11);
    row->frame.rules = id(12);
    row->frame.profile = id(13);
    row->algorithm = uint8_t(sqlite3_column_int(s, 14));
    row->checksum = blob_text(s, 15);
    row->image = blob_text(s, 16);
    row->dir_id = sqlite3_column_int64(s, 17);
    return true;
}

// Without a profile the key is NULL, so "IS ?1" matches only rows read by checks that had no
// profile either.
void bind_rules_key(statement_t *s, const seq_store_t *store)
{
    if (store->rules_key.empty())
        sqlite3_bind_null(s->s, 1);
    else
        s->blob(1, store->rules_key);
    sqlite3_bind_text(s->s, 2, store->version.c_str(), -1, SQLITE_TRANSIENT);
}

// True when the row's stored ids point into the store's tables.
bool row_ids_known(const seq_store_t *store, const seq_stored_t &row)
{
    return (row.frame.format == SEQ_NONE || (row.frame.format >= 1 && row.frame.format <= store->formats.size())) &&
           (row.frame.rules == SEQ_NONE || (row.frame.rules >= 1 && row.frame.rules <= store->rule_sets.size())) &&
           (row.frame.profile == SEQ_NONE ||
            (row.frame.profile >= 1 && row.frame.profile <= store->profile_sets.size()));
}

// The files of one directory by name, for matching the store's rows to
// them: open addressing over a power of two of slots, each holding the
// name's hash beside the file, so that a lookup mostly touches one slot
// and the one name it compares.
struct name_table_t {
    // A slot whose file is SEQ_NONE is empty. find stops probing there.
    struct slot_t {
        uint32_t hash;
        uint32_t file; // SEQ_NONE: empty
    };
    std::vector<slot_t> slots;
    size_t              mask = 0;

    // 64-bit FNV-1a, folded to 32 bits by XOR-ing its two halves.
    static uint32_t hash(std::string_view name)
    {
        uint64_t h = 14695981039346656037u; // FNV-1a
        for (char c : name)
            h = (h ^ uint8_t(c)) * 1099511628211u;
        return uint32_t(h ^ (h >> 32));
    }

    // The slot count is the smallest power of two that is at least 16 and at least twice the file
    // count. For example, 100 files give 256 slots (16 to 128 are below 200). The table is then at
    // most half full, so every probe reaches an empty slot.
    void fill(const seq_files_t *files, const std::vector<uint32_t> &list)
    {
        size_t size = 16;
        while (size < list.size() * 2)
            size *= 2;
        slots.assign(size, slot_t{0, SEQ_NONE});
        mask = size - 1;
        for (uint32_t file : list) {
            uint32_t h = hash(seq_files_name(files, file));
            size_t   i = h & mask;
            // Linear probing: a taken slot passes the file on to the next one, wrapping through
            // mask.
            while (slots[i].file != SEQ_NONE)
                i = (i + 1) & mask;
            slots[i] = slot_t{h, file};
        }
    }

    // The file named name, SEQ_NONE for none.
    uint32_t find(const seq_files_t *files, std::string_view name) const
    {
        uint32_t h = hash(name);
        for (size_t i = h & mask; slots[i].file != SEQ_NONE; i = (i + 1) & mask)
            if (slots[i].hash == h && name == seq_files_name(files, slots[i].file))
                return slots[i].file;
        return SEQ_NONE;
    }
};

} // namespace

// Formats a time in UTC, either in ISO 8601 form with a T and a trailing Z, or with a space and
// "UTC".
char *seq_store_time_text(int64_t seconds, bool iso, char *buf, size_t size)
{
    time_t    t = time_t(seconds);
    struct tm utc;
    gmtime_r(&t, &utc);
    strftime(buf, size, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S UTC", &utc);
    return buf;
}

// Accepts digits followed by one unit letter: d, h, m (minutes) or s. "90m" gives 5400 and "7d"
// gives 604800. A missing or uppercase unit, a sign, or a text without digits gives false.
bool seq_store_duration(const std::string &text, int64_t *seconds)
{
    static const struct {
        char    unit;
        int64_t seconds;
    } units[] = {{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};
    // At most twelve characters means at most eleven digits. Even 99999999999d times 86400 stays
    // within int64_t, and stoll never sees a value it cannot hold.
    if (text.size() < 2 || text.size() > 12)
        return false;
    for (size_t i = 0; i + 1 < text.size(); i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    for (const auto &u : units)
        if (text.back() == u.unit) {
            *seconds = std::stoll(text.substr(0, text.size() - 1)) * u.seconds;
            return true;
        }
    return false;
}

// Steps run in this order: check for room, check the path, open, install the busy handler, check
// for read-only, read the schema, then create the schema in one write transaction. Anything that
// would refuse the database is checked before anything is written. store->now is taken once, so
// the check's time and every recheck-age test use the same moment.
bool seq_store_open(seq_store_t *store, const std::string &path, const seq_diag_sink_t &sink)
{
    store->path = path;
    store->now = int64_t(time(nullptr));
    // A full file system is named before SQLite makes its journal files.
    if (!room_for(store, 0)) {
        fail(store, sink, "no room on the file system for the check");
        return false;
    }
    // Only a regular file (or nothing yet) is a database: a directory, a
    // device or a FIFO is never opened.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fail(store, sink, "not a regular file");
        return false;
    }
    // SQLite's count of its memory takes a lock on every allocation; the
    // store has no use for it. Said before SQLite starts, else ignored.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    errno = 0;
    // NOMUTEX puts the connection in multi-thread mode: it must not be used from two threads at
    // once.
    if (sqlite3_open_v2(path.c_str(), &store->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail_db(store, sink, "cannot open: ");
        return false;
    }
    // The handler receives the store's address, so the store must stay at the same address while
    // the database is open.
    store->busy = seq_store_busy_t{sink, false, {}};
    sqlite3_busy_handler(store->db, busy_wait, store);
    // The result is 1 only for a database opened read-only. -1, which means no such database, does
    // not stop the open here.
    if (sqlite3_db_readonly(store->db, "main") == 1) {
        fail(store, sink, "cannot be written: read-only");
        return false;
    }
    // The schema is read before anything is written: a database that is
    // not SQLite, not this program's or of a newer version stays untouched.
    int  version = 0;
    bool ok = true;
    {
        // A new, empty file has no tables and version stays 0. A file that has tables but none
        // named schema belongs to something else and is refused before any write.
        statement_t tables(store->db, "SELECT count(*), sum(name = 'schema') FROM sqlite_master WHERE type = 'table'");
        ok = tables.ok() && tables.step() == SQLITE_ROW;
        int  count = ok ? sqlite3_column_int(tables.s, 0) : 0;
        bool has_schema = ok && sqlite3_column_int(tables.s, 1) > 0;
        if (ok && count > 0 && !has_schema) {
            fail(store, sink, "not a database of dpxquoseq");
            return false;
        }
        if (ok && has_schema) {
            statement_t read(store->db, "SELECT max(version) FROM schema");
            ok = read.ok() && read.step() == SQLITE_ROW;
            version = ok ? sqlite3_column_int(read.s, 0) : 0;
        }
    }
    // A version of 0 or one up to SEQ_STORE_SCHEMA is accepted.
    if (ok && version > SEQ_STORE_SCHEMA) {
        char what[160];
        snprintf(what, sizeof(what), "written by a newer version of dpxquoseq (store version %d; this one knows up to %d)",
                 version, SEQ_STORE_SCHEMA);
        fail(store, sink, what);
        return false;
    }
    // Then, in one write transaction that also shows that the database can
    // be written before any frame is read: the schema made or brought up
    // to date. In WAL mode, NORMAL syncs the log only when it is copied
    // into the database, at the latest when the check closes the store: a
    // power cut may lose the check being written, never an earlier one,
    // and never leaves the database inconsistent.
    ok = ok && exec(store, "PRAGMA journal_mode=WAL") && exec(store, "PRAGMA synchronous=NORMAL") &&
         exec(store, "BEGIN IMMEDIATE");
    // Migrations from older versions go here, version by version. A new
    // store is made unless another process made it since it was read.
    if (ok && version == 0) {
        // This is asked again under the lock: another process may have created the schema between
        // the first read and BEGIN, and running SCHEMA twice would fail on the existing tables.
        statement_t made(store->db, "SELECT count(*) FROM sqlite_master WHERE name = 'schema'");
        ok = made.ok() && made.step() == SQLITE_ROW;
        if (ok && sqlite3_column_int(made.s, 0) == 0)
            ok = exec(store, SCHEMA);
    }
    // A database cut short is known by SQLite from its first page (which
    // gives its length) as soon as it is read; damage to another page is
    // found when the check loads or writes the rows held there. Checking
    // every page here would read the whole store on every check.
    if (!ok || !exec(store, "COMMIT")) {
        fail_db(store, sink, "");
        return false;
    }
    return true;
}

// sqlite3_close_v2 defers the close until any unfinalized statements are gone. Setting db to null
// makes a second close do nothing.
void seq_store_close(seq_store_t *store)
{
    if (store->db != nullptr)
        sqlite3_close_v2(store->db);
    store->db = nullptr;
}

// version and rules_key are what load_row's same_rules compares against, and what seq_store_record
// writes into the checks row. They are read from store when those calls run. rules_key is the
// 32-byte SHA-256 of the profile text, or empty without a profile.
void seq_store_rules(seq_store_t *store, const dpx_profile_t *profile, const char *version)
{
    store->version = version;
    store->rules_key.clear();
    if (profile == nullptr)
        return;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int  length = 0;
    EVP_Digest(profile->text.data(), profile->text.size(), digest, &length, EVP_sha256(), nullptr);
    store->rules_key.assign(reinterpret_cast<const char *>(digest), length);
}

// Sizes the per-file arrays: stored is an index into rows or SEQ_NONE, stats starts unknown, taken
// starts at 0, and change starts as SEQ_SINCE_SAME. It then loads the three shared tables whole,
// and each directory's frame rows in a single query per directory. Any damage makes the whole load
// fail, and the check reports the store.
bool seq_store_load(seq_store_t *store, const seq_files_t *files, const seq_diag_sink_t &sink)
{
    size_t count = files->files.size();
    store->stored.assign(count, SEQ_NONE);
    store->stats.assign(count, seq_stat_t{});
    store->taken.assign(count, 0);
    store->change.assign(count, SEQ_SINCE_SAME);
    store->rows.reserve(count);
    // Room for the rows this check writes, known before anything is read.
    if (!room_for(store, count)) {
        fail(store, sink, "no room on the file system for the check");
        return false;
    }
    bool ok = true;
    // Reads one shared table in id order and fails unless the ids run 1, 2, 3 and so on. A gap or
    // a body that take refuses marks the store damaged. When ok is already false, step is never
    // read.
    auto table = [&](const char *sql, auto &&take) {
        statement_t s(store->db, sql);
        ok = ok && s.ok();
        int64_t expected = 1;
        int     step;
        while (ok && (step = s.step()) == SQLITE_ROW) {
            ok = sqlite3_column_int64(s.s, 0) == expected++ && take(sqlite3_column_blob(s.s, 1), sqlite3_column_bytes(s.s, 1));
        }
        ok = ok && step == SQLITE_DONE;
    };
    // Rows of the shared tables are numbered from 1 without gaps: they are
    // never deleted.
    table("SELECT id, body FROM formats ORDER BY id", [&](const void *blob, int length) {
        seq_format_t format;
        if (length != int(sizeof(format)))
            return false;
        memcpy(&format, blob, sizeof(format));
        store->formats.push_back(format);
        return true;
    });
    table("SELECT id, body FROM rule_sets ORDER BY id", [&](const void *blob, int length) {
        store->rule_sets.emplace_back();
        return rule_set_decode(blob, length, &store->rule_sets.back());
    });
    table("SELECT id, body FROM profile_sets ORDER BY id", [&](const void *blob, int length) {
        store->profile_sets.emplace_back(static_cast<const char *>(blob), size_t(length));
        return true;
    });

    // The rows of each directory of the run, matched to its files by name.
    name_table_t                       by_name;
    // Groups the run's files by directory index, so each directory's name table holds only its own
    // files.
    std::vector<std::vector<uint32_t>> dir_files(files->dirs.size());
    for (uint32_t i = 0; i < count; i++)
        dir_files[files->files[i].dir].push_back(i);
    std::string query = std::string("SELECT ") + LOAD_COLUMNS + "WHERE d.path = ?3";
    statement_t rows(store->db, query.c_str());
    ok = ok && rows.ok();
    store->dirs.assign(files->dirs.size(), std::string());
    for (size_t d = 0; ok && d < files->dirs.size(); d++) {
        store->dirs[d] = absolute_dir(files->dirs[d]);
        // A directory realpath cannot resolve gets no rows. Its files stay unknown to the store,
        // and seq_store_record skips them.
        if (store->dirs[d].empty())
            continue;
        by_name.fill(files, dir_files[d]);
        // Only when others_listed marks the directory are rows without a file of this run kept, as
        // removed. Otherwise such rows are ignored.
        bool searched = d < files->others_listed.size() && files->others_listed[d];
        // The reset also clears the bindings, so the key, the version and the path are bound again
        // for each directory.
        rows.reset();
        bind_rules_key(&rows, store);
        rows.blob(3, store->dirs[d]);
        int step;
        while ((step = rows.step()) == SQLITE_ROW) {
            const char      *name = static_cast<const char *>(sqlite3_column_blob(rows.s, 0));
            std::string_view named(name == nullptr ? "" : name, size_t(sqlite3_column_bytes(rows.s, 0)));
            uint32_t         found = by_name.find(files, named);
            if (found == SEQ_NONE && !searched)
                continue;
            uint32_t      at = uint32_t(store->rows.size());
            seq_stored_t &row = store->rows.emplace_back();
            row.run_dir = uint32_t(d);
            // Only an unmatched row has its name copied, because a matched row's name is its
            // file's. A row with unreadable facts or ids outside the loaded tables stops the whole
            // load.
            if (!load_row(rows.s, &row, found == SEQ_NONE) || !row_ids_known(store, row)) {
                ok = false;
                break;
            }
            if (found != SEQ_NONE)
                store->stored[found] = at;
            else
                store->removed.push_back(at);
        }
        ok = ok && step == SQLITE_DONE;
    }
    if (!ok) {
        // When SQLite reports no error, the failure came from a blob or an id, so the message
        // calls the database damaged. Otherwise fail_db gives SQLite's own reason.
        fail_db(store, sink, sqlite3_errcode(store->db) == SQLITE_OK ? "the database is damaged: " : "");
        return false;
    }
    return true;
}

// Records the file's stat whether or not the row is used: seq_store_apply and seq_store_record
// need it. A row is taken only when device, inode, size and mtime are unchanged, the rules are the
// same, the frame was read, the row is not too old, and its checksum suits the check. ctime is not
// compared.
bool seq_store_take(seq_store_t *store, int dir_fd, const char *name, uint32_t file, const seq_sums_t *sums)
{
    struct stat st;
    // With flags 0, fstatat follows a symbolic link, so a link to a regular file counts as that
    // file.
    if (fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
        return false;
    const seq_stat_t now = stat_of(st);
    store->stats[file] = now;
    uint32_t at = store->stored[file];
    if (store->full || at == SEQ_NONE)
        return false;
    const seq_stored_t &row = store->rows[at];
    if (row.stat.device != now.device || row.stat.inode != now.inode || row.stat.size != now.size ||
        row.stat.mtime_ns != now.mtime_ns || !row.same_rules || seq_frame_not_read(&row.frame))
        return false;
    // With recheck_after set to 86400, a row last read 90000 seconds before now is read again. A
    // negative value turns this age limit off.
    if (store->recheck_after >= 0 && store->now - row.read >= store->recheck_after)
        return false;
    // When checksums are asked for, a row is taken only for a single algorithm: the same one as
    // stored, and with a digest of that algorithm's length. Otherwise the file is read again so
    // that its checksum is computed.
    if (sums != nullptr && sums->algorithm != SEQ_SUM_NONE &&
        (sums->second != SEQ_SUM_NONE || row.algorithm != sums->algorithm ||
         row.checksum.size() != seq_algorithms[sums->algorithm].bytes))
        return false;
    store->taken[file] = 1;
    return true;
}

// Uses the same store-side condition as seq_store_take: not full and a stored row. It does not
// compare the stat.
bool seq_store_known(const seq_store_t *store, uint32_t file)
{
    return !store->full && store->stored[file] != SEQ_NONE;
}

// A stat the caller already made is kept. Anything other than a regular file leaves the stat
// unknown, so the file is neither compared nor recorded.
void seq_store_seen(seq_store_t *store, uint32_t file, const struct stat *st)
{
    if (S_ISREG(st->st_mode))
        store->stats[file] = stat_of(*st);
}

// Two passes over order. The first copies each taken file's stored facts and checksums into the
// run, with the store's ids renumbered into the run's tables. The second sorts every known file
// into a change since the stored row: added, moved, replaced, modified or content. It uses the
// stats from seq_store_take or seq_store_seen, so it must run after them.
void seq_store_apply(seq_store_t *store, const seq_files_t *files, const std::vector<uint32_t> &order,
                     seq_facts_t *facts, std::vector<seq_frame_t> *frames, seq_sums_t *sums)
{
    // The store's rows of formats, rule sets and profile sets, as rows of
    // the run's facts, each mapped when first met.
    std::vector<uint32_t> formats(store->formats.size(), SEQ_NONE), rules(store->rule_sets.size(), SEQ_NONE),
        profiles(store->profile_sets.size(), SEQ_NONE);
    // Each vector is indexed by store id - 1 and holds the run's row for that id, so add runs once
    // per id that is actually met. For rules and profiles, none becomes 0. Formats use SEQ_NONE
    // for none, which is why their call is guarded by the caller.
    auto map = [](std::vector<uint32_t> *rows, uint32_t id, auto &&add) {
        if (id == SEQ_NONE)
            return uint32_t(0);
        uint32_t &row = (*rows)[id - 1];
        if (row == SEQ_NONE)
            row = add(id - 1);
        return row;
    };
    store->hits = 0;
    for (uint32_t file : order) {
        if (!store->taken[file])
            continue;
        store->hits++;
        const seq_stored_t &row = store->rows[store->stored[file]];
        seq_frame_t        *f = &(*frames)[file];
        *f = row.frame;
        f->format = row.frame.format == SEQ_NONE ? SEQ_NONE : map(&formats, row.frame.format, [&](uint32_t i) {
            return seq_facts_add_format(facts, store->formats[i]);
        });
        f->rules = map(&rules, row.frame.rules, [&](uint32_t i) { return seq_facts_add_rule_set(facts, store->rule_sets[i]); });
        f->profile = map(&profiles, row.frame.profile,
                         [&](uint32_t i) { return seq_profile_set_add(facts, store->profile_sets[i]); });
        // The stored digest is copied with the length of this check's algorithm. seq_store_take
        // has already refused rows of another algorithm or length.
        if (sums->algorithm != SEQ_SUM_NONE) {
            uint8_t bytes = seq_algorithms[sums->algorithm].bytes;
            memcpy(&sums->digests[size_t(file) * bytes], row.checksum.data(), bytes);
            sums->state[file] = SEQ_SUM_DONE;
            // An image hash is restored only when the row has one. A row written without it leaves
            // the file's state without SEQ_SUM_IMAGE.
            if (row.image.size() >= 16) {
                memcpy(&sums->images[size_t(file) * 16], row.image.data(), 16);
                sums->state[file] |= SEQ_SUM_IMAGE;
            }
        }
    }

    // Each file against its stored row; a file without one may be a stored
    // file that moved, found by its device and inode: moved when no file
    // of this run has its old path (else it is another link to it).
    auto key = [](const seq_stored_t &row) { return std::to_string(row.dir_id) + '/' + row.name; };
    std::unordered_map<std::string, size_t> removed; // by key: entry of store->removed
    std::unordered_set<std::string>         present; // keys of the stored rows of this run's files, made when needed
    for (size_t i = 0; i < store->removed.size(); i++)
        removed.emplace(key(store->rows[store->removed[i]]), i);
    bool present_made = false;
    // Built once, on the first file that has no row. It holds the key of every file of this run
    // that does have a row, with the file's current name, so a row still on the path of some file
    // of the run is not taken as moved.
    auto is_present = [&](const seq_stored_t &row) {
        if (!present_made)
            for (uint32_t file : order)
                if (store->stored[file] != SEQ_NONE)
                    present.insert(std::to_string(store->rows[store->stored[file]].dir_id) + '/' +
                                   seq_files_name(files, file));
        present_made = true;
        return present.count(key(row)) != 0;
    };
    statement_t identity(store->db, (std::string("SELECT ") + LOAD_COLUMNS + "WHERE f.device = ?3 AND f.inode = ?4").c_str());
    for (uint32_t file : order) {
        const seq_stat_t &now = store->stats[file];
        uint32_t          at = store->stored[file];
        if (!stat_known(now))
            continue;
        if (at == SEQ_NONE) {
            store->change[file] = SEQ_SINCE_ADDED;
            // An empty store has nothing a file could have moved from, so the identity query is
            // skipped for every file.
            if (store->rows.empty() && store->formats.empty())
                continue; // nothing stored at all: the first check
            identity.reset();
            bind_rules_key(&identity, store);
            identity.integer(3, int64_t(now.device));
            identity.integer(4, int64_t(now.inode));
            seq_stored_t row;
            // Only the first row with this device and inode is considered. It counts as the moved
            // file's row only when it has the same size and mtime and its old path is not in use
            // by a file of this run.
            if (identity.ok() && identity.step() == SQLITE_ROW && load_row(identity.s, &row, true) &&
                row_ids_known(store, row) && row.stat.size == now.size && row.stat.mtime_ns == now.mtime_ns &&
                !is_present(row)) {
                // Cancelling its removed entry stops seq_store_record from deleting it as removed,
                // and stops seq_store_since from counting it as removed. The old row is deleted as
                // moved instead.
                auto gone = removed.find(key(row));
                if (gone != removed.end())
                    store->removed[gone->second] = SEQ_NONE;
                store->change[file] = SEQ_SINCE_MOVED;
                // The row is appended to rows, and stored now points to it, so record sees both
                // the file's new row and the old one to forget.
                store->stored[file] = uint32_t(store->rows.size());
                store->rows.push_back(std::move(row));
            }
            continue;
        }
        const seq_stored_t &row = store->rows[at];
        // The tests are ordered: a new device or inode wins over a new size or mtime, which wins
        // over a different checksum.
        if (row.stat.device != now.device || row.stat.inode != now.inode)
            store->change[file] = SEQ_SINCE_REPLACED;
        else if (row.stat.size != now.size || row.stat.mtime_ns != now.mtime_ns)
            store->change[file] = SEQ_SINCE_MODIFIED;
        else if (!store->taken[file] && sums->algorithm != SEQ_SUM_NONE && (sums->state[file] & SEQ_SUM_DONE) &&
                 ((row.algorithm == sums->algorithm &&
                   memcmp(row.checksum.data(), seq_sums_digest(sums, file), row.checksum.size()) != 0) ||
                  ((sums->state[file] & SEQ_SUM_IMAGE) && row.image.size() >= 16 &&
                   memcmp(row.image.data(), &sums->images[size_t(file) * 16], 16) != 0)))
            store->change[file] = SEQ_SINCE_CONTENT;
    }
}

namespace {

// The parts of a name around its frame number: what files of one sequence
// share.
std::string name_pattern(const char *name)
{
    seq_name_t parsed = seq_group_parse(name);
    std::string pattern(name, parsed.prefix);
    pattern.push_back('\0');
    pattern += name + parsed.prefix + parsed.digits;
    return pattern;
}

} // namespace

// The group must hold at least one file, since its first file names the directory and the pattern.
// Each change other than SEQ_SINCE_SAME indexes since->frames by its value minus one, and the
// file's frame number is added there.
void seq_store_since(const seq_store_t *store, const seq_run_t *run, seq_result_t *result)
{
    seq_since_t        *since = &result->since;
    const seq_groups_t *groups = &run->groups;
    for (size_t i = result->group.begin; i < result->group.end; i++) {
        uint32_t file = groups->order[i];
        if (store->stored[file] != SEQ_NONE)
            since->last = std::max(since->last, store->rows[store->stored[file]].seen);
        if (store->change[file] != SEQ_SINCE_SAME)
            seq_ranges_add(&since->frames[store->change[file] - 1], groups->names[file].number);
    }
    // The frames stored under the sequence's directory with its pattern
    // that are gone.
    uint32_t              first = groups->order[result->group.begin];
    uint32_t              dir = run->files.files[first].dir;
    std::string           pattern = name_pattern(seq_files_name(&run->files, first));
    std::vector<uint64_t> removed;
    // A removed row counts for this sequence when it comes from the same directory of the run and
    // its name has the same pattern. A row cancelled as moved is SEQ_NONE and is skipped.
    for (uint32_t at : store->removed) {
        if (at == SEQ_NONE || store->rows[at].run_dir != dir ||
            name_pattern(store->rows[at].name.c_str()) != pattern)
            continue;
        removed.push_back(seq_group_parse(store->rows[at].name.c_str()).number);
        since->last = std::max(since->last, store->rows[at].seen);
    }
    // Sorted so the removed numbers are added in ascending order.
    std::sort(removed.begin(), removed.end());
    for (uint64_t number : removed)
        seq_ranges_add(&since->frames[SEQ_SINCE_REMOVED - 1], number);
    // A last of 0 means no file of the sequence had a row and nothing of it was removed. The
    // changes gathered so far are then dropped.
    if (since->last == 0) {
        *since = seq_since_t{}; // a sequence new to the store: nothing to compare with
        return;
    }
    seq_analyse_since(run, result);
}

// Writes the whole check in one immediate transaction: the checks row, the directories it looked
// into, each file read again, the old rows of moved files, and the rows of removed files. On any
// failure everything is rolled back and check_id returns to its value before the call.
bool seq_store_record(seq_store_t *store, const seq_run_t *run, const std::vector<uint32_t> &order,
                      const std::string &options, const std::vector<std::string> &paths,
                      const seq_diag_sink_t &sink)
{
    if (!exec(store, "BEGIN IMMEDIATE")) {
        fail_db(store, sink, "cannot record the check: ");
        return false;
    }
    bool ok = true;
    // Looks a body up in a shared table by content, adding it when new.
    auto shared_id = [&](statement_t *add, statement_t *find, const std::string &body) {
        add->reset();
        add->blob(1, body);
        ok = ok && add->step() == SQLITE_DONE;
        find->reset();
        find->blob(1, body);
        ok = ok && find->step() == SQLITE_ROW;
        return ok ? sqlite3_column_int64(find->s, 0) : int64_t(0);
    };
    statement_t check(store->db, "INSERT INTO checks (time, options, profile_sha256, version, paths) VALUES (?, ?, ?, ?, ?)");
    ok = check.ok();
    const int64_t had = store->check_id;
    // The checks row is inserted only once per open store. A later record of the same store reuses
    // that id.
    if (ok && had == 0) {
        std::string joined;
        for (const std::string &p : paths)
            joined += p + '\0';
        check.integer(1, store->now);
        check.blob(2, options);
        if (!store->rules_key.empty())
            check.blob(3, store->rules_key);
        sqlite3_bind_text(check.s, 4, store->version.c_str(), -1, SQLITE_TRANSIENT);
        check.blob(5, joined);
        ok = check.step() == SQLITE_DONE;
        store->check_id = sqlite3_last_insert_rowid(store->db);
    }
    int64_t     check_id = store->check_id;
    // The upsert sets seen to this check for a directory that is already stored, so each directory
    // this check looked into gets the check's id.
    statement_t add_dir(store->db, "INSERT INTO dirs (path, seen) VALUES (?1, ?2) ON CONFLICT (path) DO UPDATE SET seen = ?2"),
        find_dir(store->db, "SELECT id FROM dirs WHERE path = ?"),
        add_format(store->db, "INSERT OR IGNORE INTO formats (body) VALUES (?)"),
        find_format(store->db, "SELECT id FROM formats WHERE body = ?"),
        add_rules(store->db, "INSERT OR IGNORE INTO rule_sets (body) VALUES (?)"),
        find_rules(store->db, "SELECT id FROM rule_sets WHERE body = ?"),
        add_profile(store->db, "INSERT OR IGNORE INTO profile_sets (body) VALUES (?)"),
        find_profile(store->db, "SELECT id FROM profile_sets WHERE body = ?"),
        frame(store->db, "INSERT OR REPLACE INTO frames VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        forget(store->db, "DELETE FROM frames WHERE dir = ? AND name = ?");
    ok = ok && add_dir.ok() && find_dir.ok() && add_format.ok() && find_format.ok() && add_rules.ok() &&
         find_rules.ok() && add_profile.ok() && find_profile.ok() && frame.ok() && forget.ok();
    // The store's ids of the run's rows, each found when first met (0: not yet).
    const seq_facts_t   *facts = &run->facts;
    // Each vector is indexed by the run's own row and holds the store's id, with 0 meaning not yet
    // looked up. Each body is therefore written or found at most once per record.
    std::vector<int64_t> dirs(store->dirs.size()), formats(facts->formats.size()), rules(facts->rule_sets.size()),
        profiles(facts->profile_sets.size());
    const seq_sums_t *sums = &run->sums;
    for (size_t i = 0; ok && i < order.size(); i++) {
        uint32_t           file = order[i];
        const seq_stat_t  &stat = store->stats[file];
        const seq_frame_t *f = &run->frames[file];
        uint32_t           dir = run->files.files[file].dir;
        // A file never stat'ed as a regular file, or one whose directory could not be resolved,
        // gets no row. Its directory is not marked as seen by it either.
        if (!stat_known(stat) || store->dirs[dir].empty())
            continue;
        if (dirs[dir] == 0) {
            add_dir.reset();
            add_dir.blob(1, store->dirs[dir]);
            add_dir.integer(2, check_id);
            ok = add_dir.step() == SQLITE_DONE;
            find_dir.reset();
            find_dir.blob(1, store->dirs[dir]);
            ok = ok && find_dir.step() == SQLITE_ROW;
            dirs[dir] = ok ? sqlite3_column_int64(find_dir.s, 0) : 0;
        }
        // A frame taken from the store is as its row says.
        if (store->taken[file])
            continue;
        frame.reset();
        frame.integer(1, dirs[dir]);
        // The name and facts are bound in place: they stay put until the
        // row is written.
        const char *name = seq_files_name(&run->files, file);
        // SQLITE_STATIC is enough: name points into the run's files, and encoded stays alive until
        // after step. The next reset clears both bindings.
        sqlite3_bind_blob(frame.s, 2, name, int(strlen(name)), SQLITE_STATIC);
        frame.integer(3, int64_t(stat.device));
        frame.integer(4, int64_t(stat.inode));
        frame.integer(5, int64_t(stat.size));
        frame.integer(6, stat.mtime_ns);
        frame.integer(7, stat.ctime_ns);
        frame.integer(8, check_id);
        const seq_stored_t *row = store->stored[file] == SEQ_NONE ? nullptr : &store->rows[store->stored[file]];
        frame.integer(9, store->taken[file] ? row->read_check : check_id);
        const std::string encoded = facts_encode(f);
        sqlite3_bind_blob(frame.s, 10, encoded.data(), int(encoded.size()), SQLITE_STATIC);
        // Columns 11 to 13 are bound only when there is something to store. The reset left them
        // NULL, so a frame without a format has no rule or profile set either.
        if (f->format != SEQ_NONE) {
            if (formats[f->format] == 0)
                formats[f->format] = shared_id(&add_format, &find_format,
                                               std::string(reinterpret_cast<const char *>(&facts->formats[f->format]),
                                                           sizeof(seq_format_t)));
            frame.integer(11, formats[f->format]);
        }
        if (f->format != SEQ_NONE && f->rules != 0) {
            if (rules[f->rules] == 0)
                rules[f->rules] = shared_id(&add_rules, &find_rules, rule_set_encode(facts, f->rules));
            frame.integer(12, rules[f->rules]);
        }
        if (f->format != SEQ_NONE && f->profile != 0) {
            if (profiles[f->profile] == 0)
                profiles[f->profile] = shared_id(&add_profile, &find_profile, seq_profile_set_key(facts, f->profile));
            frame.integer(13, profiles[f->profile]);
        }
        // The checksum: this check's, or the stored one of a file that has
        // not changed since.
        if (sums->algorithm != SEQ_SUM_NONE && (sums->state[file] & SEQ_SUM_DONE)) {
            frame.integer(14, sums->algorithm);
            frame.blob(15, std::string(reinterpret_cast<const char *>(seq_sums_digest(sums, file)),
                                       seq_algorithms[sums->algorithm].bytes));
        } else if (row != nullptr && store->change[file] == SEQ_SINCE_SAME && row->algorithm != SEQ_SUM_NONE) {
            frame.integer(14, row->algorithm);
            frame.blob(15, row->checksum);
            if (!row->image.empty())
                frame.blob(16, row->image);
        }
        // The guard on the state's size covers a check that keeps no sum states. Binding here
        // replaces any stored image bound above with this check's image.
        if (file < sums->state.size() && (sums->state[file] & SEQ_SUM_IMAGE))
            frame.blob(16, image_blob(sums, file));
        ok = frame.step() == SQLITE_DONE;
        // A moved file's old row goes.
        if (ok && row != nullptr && store->change[file] == SEQ_SINCE_MOVED) {
            forget.reset();
            forget.integer(1, row->dir_id);
            forget.blob(2, row->name);
            ok = forget.step() == SQLITE_DONE;
        }
    }
    // These are rows of directories that were fully listed whose files are gone, without those
    // cancelled as moved.
    for (size_t i = 0; ok && i < store->removed.size(); i++) {
        if (store->removed[i] == SEQ_NONE)
            continue;
        const seq_stored_t &row = store->rows[store->removed[i]];
        forget.reset();
        forget.integer(1, row.dir_id);
        forget.blob(2, row.name);
        ok = forget.step() == SQLITE_DONE;
    }
    if (!ok || !exec(store, "COMMIT")) {
        // fail_db runs before the rollback so that it reports the error of the failing step or
        // commit, not the rollback's.
        fail_db(store, sink, "cannot record the check: ");
        exec(store, "ROLLBACK");
        store->check_id = had;
        return false;
    }
    return true;
}

// Finds a row for each file by its directory and name, one query per file. Unlike seq_store_load,
// it does not check for room and keeps no removed rows. A directory that cannot be resolved leaves
// its files without rows.
bool seq_store_load_paths(seq_store_t *store, const seq_files_t *files, const seq_diag_sink_t &sink)
{
    size_t count = files->files.size();
    store->stored.assign(count, SEQ_NONE);
    store->stats.assign(count, seq_stat_t{});
    store->taken.assign(count, 0);
    store->change.assign(count, SEQ_SINCE_SAME);
    store->dirs.assign(files->dirs.size(), std::string());
    for (size_t d = 0; d < files->dirs.size(); d++)
        store->dirs[d] = absolute_dir(files->dirs[d]);
    statement_t row_of(store->db, (std::string("SELECT ") + LOAD_COLUMNS + "WHERE d.path = ?3 AND f.name = ?4").c_str());
    bool        ok = row_of.ok();
    for (uint32_t file = 0; ok && file < count; file++) {
        const std::string &dir = store->dirs[files->files[file].dir];
        if (dir.empty())
            continue;
        row_of.reset();
        bind_rules_key(&row_of, store);
        row_of.blob(3, dir);
        row_of.blob(4, seq_files_name(files, file));
        int          step = row_of.step();
        seq_stored_t row;
        row.run_dir = files->files[file].dir;
        if (step == SQLITE_ROW) {
            // The row is appended even when it cannot be read. ok then ends the loop, and the call
            // fails.
            ok = load_row(row_of.s, &row, false) && row_ids_known(store, row);
            store->stored[file] = uint32_t(store->rows.size());
            store->rows.push_back(std::move(row));
        } else {
            ok = step == SQLITE_DONE;
        }
    }
    if (!ok) {
        fail_db(store, sink, sqlite3_errcode(store->db) == SQLITE_OK ? "the database is damaged: " : "");
        return false;
    }
    return true;
}

// absolute must be in the form realpath gives, as the dirs table stores paths that way. It returns
// 0 when the directory was never recorded or the query cannot be prepared.
int64_t seq_store_dir_seen(const seq_store_t *store, const std::string &absolute)
{
    statement_t seen(store->db, "SELECT c.time FROM dirs d JOIN checks c ON c.id = d.seen WHERE d.path = ?");
    if (!seen.ok())
        return 0;
    seen.blob(1, absolute);
    return seen.step() == SQLITE_ROW ? sqlite3_column_int64(seen.s, 0) : 0;
}

// Only a file that this check found unchanged takes the change from changes, which is keyed by the
// file's full path. A change seq_store_apply found itself is kept.
void seq_store_watched(seq_store_t *store, const seq_files_t *files, const std::vector<uint32_t> &order,
                       const std::unordered_map<std::string, uint8_t> &changes,
                       const std::unordered_map<std::string, int64_t> &seen)
{
    std::string path;
    for (uint32_t file : order) {
        seq_files_path(files, file, &path);
        auto change = changes.find(path);
        if (change != changes.end() && store->change[file] == SEQ_SINCE_SAME)
            store->change[file] = change->second;
    }
    // The time each row was last seen is its directory's: the watch's own
    // record does not count.
    for (seq_stored_t &row : store->rows) {
        // Rows with no run directory keep the seen time they were loaded with.
        auto before = row.run_dir == SEQ_NONE ? seen.end() : seen.find(store->dirs[row.run_dir]);
        if (before != seen.end())
            row.seen = before->second;
    }
}

// Gathers every stored frame under folder into sequences of other. It keys them by absolute
// directory and name pattern, but shows them with the path as given. A frame's header fields are
// kept only where they differ from the first readable frame of its sequence.
bool seq_store_against(const seq_store_t *store, const std::string &folder, seq_against_other_t *other,
                       std::string *error)
{
    char        shown[4096], db[4096];
    std::string name = dpx_path_printable(folder.c_str(), shown, sizeof(shown));
    std::string top = absolute_dir(folder);
    if (top.empty()) // gone since it was recorded: its path as it was
        top = folder[0] == '/' ? folder : absolute_dir("") + '/' + folder;
    // Trailing slashes are dropped so that "x/" and "x" match the same rows. A lone "/" is kept.
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    std::string given = folder;
    while (given.size() > 1 && given.back() == '/')
        given.pop_back();
    // The substr test matches top itself and everything below it. With top "/a/b" it takes
    // "/a/b/c" but not "/a/bc". The ordering puts each sequence's frames in name order, which the
    // sort's tie rule relies on.
    statement_t rows(store->db, "SELECT d.path, f.name, f.image, f.facts, fm.body FROM frames f JOIN dirs d ON d.id = f.dir "
                                "LEFT JOIN formats fm ON fm.id = f.format "
                                "WHERE d.path = ?1 OR substr(d.path, 1, ?3) = ?2 ORDER BY d.path, f.name");
    if (!rows.ok()) {
        *error = name + ": cannot be read from the store: " + sqlite3_errmsg(store->db);
        return false;
    }
    rows.blob(1, top);
    rows.blob(2, top + '/');
    rows.integer(3, int64_t(top.size() + 1));
    std::map<std::string, size_t> by_pattern; // directory and name pattern -> row of other->sequences
    std::vector<bool>             based;      // by sequence: its header holds a frame's fields
    size_t                        stored = 0, hashed = 0;
    seq_field_values_t            values;
    int                           step;
    while ((step = rows.step()) == SQLITE_ROW) {
        std::string dir = blob_text(rows.s, 0), file = blob_text(rows.s, 1), image = blob_text(rows.s, 2);
        seq_name_t  parsed = seq_group_parse(file.c_str());
        stored++;
        if (parsed.digits == 0)
            continue;
        // The shown pattern replaces the digits with as many '#'. For example, "shot_0042.dpx" in
        // the subfolder "x" becomes given + "/x/shot_####.dpx".
        std::string pattern = given + dir.substr(top.size()) + '/' + file.substr(0, parsed.prefix) +
                              std::string(parsed.digits, '#') + file.substr(parsed.prefix + parsed.digits);
        // The map holds the index of the sequence in other. emplace leaves an existing entry
        // alone, so found.second is true only for a pattern met for the first time.
        auto found = by_pattern.emplace(dir + '\0' + name_pattern(file.c_str()), other->sequences.size());
        if (found.second) {
            other->sequences.emplace_back();
            other->sequences.back().pattern = pattern;
            other->sequences.back().name = pattern.substr(pattern.rfind('/') + 1);
            other->sequences.back().directory = given + dir.substr(top.size());
            based.push_back(false);
        }
        seq_against_sequence_t &sequence = other->sequences[found.first->second];
        seq_against_frame_t     frame;
        frame.number = parsed.number;
        // An image of at least 32 bytes holds both the image hash and the head hash. A row written
        // without --image-hash has only 16 bytes and counts as neither hashed nor readable.
        frame.hashed = image.size() >= 32;
        hashed += frame.hashed;
        seq_frame_t facts;
        seq_format_t format;
        // Header fields are read only from a frame that has exactly the header bytes, a stored
        // format of the right size, facts that decode, and an OK status.
        frame.readable = image.size() == 32 + SEQ_SUM_HEADER && sqlite3_column_bytes(rows.s, 4) == int(sizeof(format)) &&
                         facts_decode(sqlite3_column_blob(rows.s, 3), sqlite3_column_bytes(rows.s, 3), &facts) &&
                         facts.status == SEQ_FRAME_OK;
        if (frame.hashed) {
            memcpy(frame.image, image.data(), 16);
            memcpy(frame.head, image.data() + 16, 16);
        }
        if (frame.readable) {
            // The fields where they differ from those of the sequence's
            // first frame read, as a report of --image-hash gives them.
            memcpy(&format, sqlite3_column_blob(rows.s, 4), sizeof(format));
            // The format's byte order tells seq_against_fields how to read the stored header
            // bytes.
            seq_against_fields(reinterpret_cast<const uint8_t *>(image.data() + 32), format.byte_order, &values);
            // The first readable frame of each sequence sets the header values. Every later frame
            // keeps only the fields whose value differs from them.
            bool base = !based[found.first->second];
            based[found.first->second] = true;
            for (seq_field_value_t &v : values) {
                if (base)
                    sequence.header[v.name] = v.value;
                else if (sequence.header[v.name] != v.value)
                    frame.fields.push_back(std::move(v));
            }
        }
        sequence.frames.push_back(std::move(frame));
    }
    if (step != SQLITE_DONE) {
        *error = name + ": cannot be read from the store: " + sqlite3_errmsg(store->db);
        return false;
    }
    dpx_path_printable(store->path.c_str(), db, sizeof(db));
    // No rows at all means the folder was never recorded. Unnumbered files also count as rows
    // here, so a folder of only such files passes this test but fails the next one.
    if (stored == 0) {
        *error = name + ": not a folder recorded in the store " + db;
        return false;
    }
    if (hashed == 0) {
        *error = name + ": recorded in the store " + db +
                 " without image hashes: --against a folder needs a check of it with --db --json --frames --image-hash";
        return false;
    }
    // By number; of two frames of one number the first in name order counts.
    for (seq_against_sequence_t &sequence : other->sequences)
        seq_against_sort(&sequence);
    other->path = folder;
    return true;
}
