#include "input_files.h"

#include "failure.h"

#include <cstdio>
#include <cstdlib>

json_t* loadInputDocument(const char* path, const char* kind)
{
    json_t* document = json_load_file(path, 0, nullptr);
    if (document)
        return document;
    fprintf(stderr, "FATAL ERROR - cannot read %s file %s\n", kind, path);
    exit(kRunFailed);
}
