// seq_output.cpp - report files written whole, and text made valid UTF-8.
#include "seq_output.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length of the valid UTF-8 sequence at text (of size bytes left), 0
// when there is none: no overlong form, no surrogate, nothing past U+10FFFF.
size_t utf8_length(const unsigned char *text, size_t size)
{
    // The lead byte sets the sequence length and the smallest code point that length may carry.
    // For example, C0 80 decodes to 0, which is below the least of 0x80, so it is rejected as an
    // overlong form.
    unsigned char c = text[0];
    size_t        length;
    uint32_t      least, code;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        length = 2, least = 0x80, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        length = 3, least = 0x800, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        length = 4, least = 0x10000, code = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid, and nothing past size is read.
    if (length > size)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (text[i] & 0x3F);
    }
    // For example, ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 decodes to 0x110000;
    // both return 0.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool seq_output_open(const std::string &path, seq_output_t *out, std::string *error)
{
    *out = seq_output_t();
    struct stat st;
    if (path.empty()) {
        *error = "no file name";
        return false;
    }
    if (path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".dpx") == 0) {
        *error = "refusing to write a report over a DPX file name";
        return false;
    }
    // lstat() does not follow a symbolic link, so a link at path is refused as not a regular file.
    // A path that does not exist yet passes.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? "is a directory" : "exists and is not a regular file";
        return false;
    }
    // The temporary file sits in the destination's directory, so the final rename() stays within
    // one file system. mkstemp() replaces the XXXXXX.
    std::string temporary = path + ".XXXXXX";
    int         fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    // The umask can only be read by setting it, so it is restored at once. A umask of 022 gives
    // the report mode 0644.
    mode_t mask = umask(0); // mkstemp makes the file private; a report is not
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out->file = fdopen(fd, "w");
    if (out->file == nullptr) {
        *error = strerror(errno);
        // No FILE owns fd yet, so it is closed here and the temporary file removed.
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    out->path = path;
    out->temporary = temporary;
    return true;
}

bool seq_output_commit(seq_output_t *out, std::string *error)
{
    int failure = 0;
    // ferror() may report an earlier failure with errno left at 0, and EIO stands in then. Only
    // the first failure is kept.
    if (fflush(out->file) != 0 || ferror(out->file) || fsync(fileno(out->file)) != 0)
        failure = errno != 0 ? errno : EIO;
    if (fclose(out->file) != 0 && failure == 0)
        failure = errno;
    // The FILE is gone whether or not fclose() succeeded, so a later seq_output_abandon() does not
    // close it twice.
    out->file = nullptr;
    if (failure == 0 && rename(out->temporary.c_str(), out->path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        unlink(out->temporary.c_str());
        *error = strerror(failure);
    }
    // With temporary cleared after success or failure, a later seq_output_abandon() does nothing.
    out->temporary.clear();
    return failure == 0;
}

void seq_output_abandon(seq_output_t *out)
{
    if (out->file != nullptr)
        fclose(out->file);
    out->file = nullptr;
    if (!out->temporary.empty())
        unlink(out->temporary.c_str());
    out->temporary.clear();
}

void seq_output_utf8(const char *text, size_t size, std::string *out)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < size;) {
        size_t length = utf8_length(bytes + i, size - i);
        // An invalid byte is escaped alone and decoding resumes at the next byte: a lone C3 at the
        // end becomes "\xC3". The backslash is escaped so that every "\x" in the output comes from
        // an escape.
        if (length == 0 || bytes[i] < 0x20 || bytes[i] == 0x7F || bytes[i] == '\\') {
            // Four characters and the terminator.
            char escaped[5];
            snprintf(escaped, sizeof(escaped), "\\x%02X", unsigned(bytes[i]));
            *out += escaped;
            i++;
            continue;
        }
        out->append(text + i, length);
        i += length;
    }
}
