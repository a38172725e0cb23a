#include "embedded_textures.h"

#include "gpu/texture_record.h"
#include "model/model.h"
#include "platform/file.h"
#include "platform/file_kind.h"
#include "platform/image/png_write.h"
#include "platform/log.h"

namespace {

// Passed by reference through the recursion, so numbering runs on across nodes. The directory must
// end in its separator: the file name is appended directly.
struct NAMING {
    std::string directory, stem;
    int next = 0;
};

bool write_node(MODEL3D *model, NAMING &naming) {
    if (model->mesh)
        for (SUBMESH *part = model->mesh->submeshes; part; part = part->next) {
            MATERIAL *material = part->material;
            for (int i = 0; material && material->textures && i < material->texture_count; i++) {
                TEXTURE *texture = material->textures[i];
                if (!texture || !texture->full_path.empty() || !texture->image.pixels) continue;
                const IMAGE_DATA &image = texture->image;
                // The file's own PNG or JPEG bytes when the loader kept them: encoding the pixels
                // again would cost several times the rest of baking.
                const bool as_read = !texture->encoded.empty();
                const bool jpeg =
                    as_read && file_kind_of(texture->encoded.data(), texture->encoded.size()) == FILE_KIND::JPEG;
                texture->name =
                    naming.stem + "-texture" + std::to_string(naming.next++) +
                    (jpeg ? ".jpg" : ".png"); // one dot: the image reader takes the extension from the first
                texture->directory = naming.directory;
                texture->full_path = naming.directory + texture->name;
                const bool written =
                    as_read ? write_whole_file(texture->full_path.c_str(), texture->encoded.data(),
                                               texture->encoded.size(), "bake")
                            : image.pixel_order == PIXEL_ORDER_RGBA &&
                                  png_write_fast(texture->full_path.c_str(), image.width, image.height, image.pixels);
                if (!written) {
                    log_warning("bake", "%s: cannot write the texture", texture->full_path.c_str());
                    return false;
                }
            }
        }
    return true;
}

bool write_model(MODEL3D *root, NAMING &naming) {
    bool ok = true;
    model_walk(root, [&](MODEL3D *model) { return ok = ok && write_node(model, naming); });
    return ok;
}

} // namespace

bool write_embedded_textures(MODEL3D *root, const std::string &out) {
    NAMING naming;
    naming.directory = directory_of(out);
    const std::string file = out.substr(naming.directory.size());
    // "dir/robot.v2.bin" gives "robot"; ".bin" gives nothing, hence the fallback below.
    naming.stem = file.substr(0, file.find('.'));
    if (naming.stem.empty()) naming.stem = "model";
    return write_model(root, naming);
}
