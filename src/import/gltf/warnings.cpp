#include <cstdarg>

#include "import/gltf/gltf_local.h"
#include "platform/log.h"

void gltf_refuse(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    IMPORT_REFUSAL refusal{format_text(fmt, args)};
    va_end(args);
    throw refusal;
}

void gltf_warn(GLTF_IMPORT &in, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    import_warn(in.report, fmt, args);
    va_end(args);
}
