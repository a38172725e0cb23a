#include "files.h"
#include "make_demo_data.h"

#include "platform/log.h"

// The demo asks for "data/arial.ttf"; a free sans-serif face of the same build stands in for it.
static const char *const FONT_SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool write_font() {
    if (!copy_file(FONT_SOURCE, "data/arial.ttf")) {
        log_warning("make-demo-data", "data/arial.ttf: the font comes from Debian's fonts-dejavu-core package");
        return false;
    }
    return true;
}
