// seq_diag.cpp - how the engine names what it could not use.
#include "seq_diag.h"

#include <cstdarg>

// While this is null, lines begin with the text alone.
const char *seq_diag_program = nullptr;

void seq_diag_say(const seq_diag_sink_t &sink, const std::string &path, const std::string &reason, unsigned line)
{
    // A sink without a callback drops the record.
    if (sink.said != nullptr)
        sink.said(seq_diag_t{path, line, reason}, sink.context);
}

std::string seq_diag_text(const seq_diag_t &diag)
{
    if (diag.path.empty())
        return diag.reason;
    if (diag.line == 0)
        return diag.path + ": " + diag.reason;
    return diag.path + ":" + std::to_string(diag.line) + ": " + diag.reason;
}

void seq_diag_print(FILE *err, const seq_diag_t &diag)
{
    seq_diag(err, "%s\n", seq_diag_text(diag).c_str());
}

seq_diag_sink_t seq_diag_printer(FILE *err)
{
    seq_diag_sink_t sink;
    // A captureless lambda converts to the plain function pointer, and context carries the stream.
    sink.said = [](const seq_diag_t &diag, void *context) { seq_diag_print(static_cast<FILE *>(context), diag); };
    sink.context = err;
    return sink;
}

seq_diag_sink_t seq_diag_keeper(std::vector<seq_diag_t> *kept)
{
    seq_diag_sink_t sink;
    // The vector must outlive every use of the sink.
    sink.said = [](const seq_diag_t &diag, void *context) {
        static_cast<std::vector<seq_diag_t> *>(context)->push_back(diag);
    };
    sink.context = kept;
    return sink;
}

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
    // Bytes are split at '\n'. A line spread over several writes accumulates in pending until its
    // newline arrives.
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] != '\n') {
            d->pending.push_back(bytes[i]);
            continue;
        }
        d->line(d->pending, d->context);
        d->pending.clear();
    }
    // The write always reports the whole size as taken, so stdio never retries.
    return ssize_t(size);
}

int diag_lines_close(void *cookie)
{
    diag_lines_t *d = static_cast<diag_lines_t *>(cookie);
    // An unfinished last line is still handed over. The state is then freed, because the stream
    // owns d once fopencookie succeeds.
    if (!d->pending.empty())
        d->line(d->pending, d->context);
    delete d;
    return 0;
}

} // namespace

FILE *seq_diag_lines(void (*line)(const std::string &text, void *context), void *context)
{
    // There are no read or seek functions, so the stream is write-only.
    cookie_io_functions_t functions = {nullptr, diag_lines_write, nullptr, diag_lines_close};
    diag_lines_t         *d = new diag_lines_t{line, context, std::string()};
    FILE                 *stream = fopencookie(d, "w", functions);
    if (stream == nullptr) {
        // On failure no stream owns d, so it is freed here.
        delete d;
        return nullptr;
    }
    // Unbuffered: each line reaches its reader as it is written, in order
    // with what the caller writes elsewhere.
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}
