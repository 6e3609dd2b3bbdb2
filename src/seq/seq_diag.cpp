// seq_diag.cpp - the lines in which the engine names what it could not use.
#include "seq_diag.h"

#include <cstdarg>

const char *seq_diag_program = nullptr;

void seq_diag(FILE *err, const char *format, ...)
{
    if (seq_diag_program != nullptr)
        fprintf(err, "%s: ", seq_diag_program);
    va_list args;
    va_start(args, format);
    vfprintf(err, format, args);
    va_end(args);
}

namespace {

struct diag_lines_t {
    void (*line)(const std::string &text, void *context);
    void       *context;
    std::string pending; // the line begun, not yet ended
};

ssize_t diag_lines_write(void *cookie, const char *bytes, size_t size)
{
    diag_lines_t *d = static_cast<diag_lines_t *>(cookie);
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] != '\n') {
            d->pending.push_back(bytes[i]);
            continue;
        }
        d->line(d->pending, d->context);
        d->pending.clear();
    }
    return ssize_t(size);
}

int diag_lines_close(void *cookie)
{
    diag_lines_t *d = static_cast<diag_lines_t *>(cookie);
    if (!d->pending.empty())
        d->line(d->pending, d->context);
    delete d;
    return 0;
}

} // namespace

FILE *seq_diag_lines(void (*line)(const std::string &text, void *context), void *context)
{
    cookie_io_functions_t functions = {nullptr, diag_lines_write, nullptr, diag_lines_close};
    diag_lines_t         *d = new diag_lines_t{line, context, std::string()};
    FILE                 *stream = fopencookie(d, "w", functions);
    if (stream == nullptr) {
        delete d;
        return nullptr;
    }
    // Unbuffered: each line reaches its reader as it is written, in order
    // with what the caller writes elsewhere.
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}
