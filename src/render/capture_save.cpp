#include "render/capture_save.h"

#include <GL/glew.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/image/png_write.h"
#include "platform/log.h"
#include "render/render_world.h"

static std::string capture_directory;
static int captures_saved = 0;

void set_capture_directory(const char *directory) {
    capture_directory = directory ? directory : "";
    captures_saved = 0;
}

void capture_save() {
    if (capture_directory.empty()) {
        log_warning("capture", "drawn into the %d x %d target, not saved (--capture-dir DIR saves captures as PNG)",
                    CAPTURE_SIZE, CAPTURE_SIZE);
        return;
    }
    std::vector<uint8_t> pixels((size_t)CAPTURE_SIZE * CAPTURE_SIZE * 4);
    glReadPixels(0, 0, CAPTURE_SIZE, CAPTURE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The capture is cleared with alpha 0: the picture is saved opaque, as the window shows it.
    force_opaque(pixels.data(), pixels.size() / 4);
    char name[32];
    snprintf(name, sizeof name, "capture-%04d.png", ++captures_saved);
    std::string path = capture_directory;
    if (path.back() != '/') path += '/';
    path += name;
    // GL rows run bottom to top, the file's top to bottom. A failure is logged by the writer.
    if (png_write(path.c_str(), CAPTURE_SIZE, CAPTURE_SIZE, pixels.data(), true))
        log_warning("capture", "saved %s", path.c_str());
}
