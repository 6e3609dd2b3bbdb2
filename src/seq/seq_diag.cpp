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
