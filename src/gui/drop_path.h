// drop_path.h - which paths the inspector takes, and paths from the command
// line made like the ones a file manager drops.
#pragma once

#include <cstddef>

// True when path contains ".dpx" in any case (".DPX" of a scanner too),
// anywhere: at its end, before a further extension or in a folder name.
bool drop_path_accepted(const char *path);

// Writes path into buf as a drop delivers it: absolute (a relative path is
// taken from the working directory) and without "." or empty components,
// so that "./a.dpx" and a later drop of the same file are one work. ".."
// stays, since a symbolic link before it would make its removal wrong.
// Returns buf, or NULL when the result does not fit in size bytes or the
// working directory is unknown.
char *drop_path_absolute(const char *path, char *buf, size_t size);
