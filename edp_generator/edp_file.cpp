#include "edp_file.h"

#include "failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The temporary file must live in the target's folder: rename() cannot move
// it across file systems.
static char* temporaryPathBeside(const char* path)
{
    static const char kTemporaryName[] = ".edp-XXXXXX";
    const char* slash = strrchr(path, '/');
    const size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    char* temporary = static_cast<char*>(malloc(folderLength + sizeof kTemporaryName));
    if (!temporary)
        exitOutOfMemory();
    memcpy(temporary, path, folderLength);
    memcpy(temporary + folderLength, kTemporaryName, sizeof kTemporaryName);
    return temporary;
}

// mkstemp creates the file private (0600); give it what fopen would have.
static mode_t plainCreationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

static bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

static bool replaceFile(const char* path, const char* data, size_t size)
{
    char* temporary = temporaryPathBeside(path);
    const int fd = mkstemp(temporary);
    if (fd < 0) {
        free(temporary);
        return false;
    }
    bool ok = fchmod(fd, plainCreationMode()) == 0;
    if (ok)
        ok = writeAll(fd, data, size);
    if (ok)
        ok = fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = rename(temporary, path) == 0;
    if (!ok)
        unlink(temporary);
    free(temporary);
    return ok;
}

bool writeEdpFile(const char* path, const json_t* document)
{
    // Serialised in memory first, so running out of storage is found before
    // any file is touched.
    char* text = json_dumps(document, 0);
    if (!text)
        exitOutOfMemory();
    const bool written = replaceFile(path, text, strlen(text));
    free(text);
    return written;
}
