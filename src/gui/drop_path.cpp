// drop_path.cpp - which paths the inspector takes, and paths from the command
// line made like the ones a file manager drops.
#include "drop_path.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <string>

bool drop_path_accepted(const char *path)
{
    for (const char *p = path; *p; p++)
        if (strncasecmp(p, ".dpx", 4) == 0)
            return true;
    return false;
}

char *drop_path_absolute(const char *path, char *buf, size_t size)
{
    std::string whole;
    if (path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) == NULL)
            return NULL;
        whole = cwd;
    }
    whole += "/";
    whole += path;

    // Component by component: "." and empty ones are left out.
    std::string clean;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        std::string part = whole.substr(start, end - start);
        if (!part.empty() && part != ".")
            clean += "/" + part;
        start = end + 1;
    }
    if (clean.empty())
        clean = "/";
    if (clean.size() + 1 > size)
        return NULL;
    memcpy(buf, clean.c_str(), clean.size() + 1);
    return buf;
}
