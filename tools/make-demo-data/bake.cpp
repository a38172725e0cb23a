/*
 * Writes the generated COLLADA text to disk, imports the same string from memory into a model and
 * saves that as the binary file, stopping at the first step that fails.
 */
#include "bake.h"

#include "import/collada/collada.h"
#include "model/model.h"
#include "model/model_file.h"
#include "platform/file.h"
#include "platform/log.h"

bool bake_document(const std::string &path, const DAE_DOCUMENT &document) {
    const std::string text = collada_document_text(document);
    if (!write_whole_file(path.c_str(), text.data(), text.size(), "make-demo-data")) return false;
    MODEL3D root;
    // The text file is already written here and stays on disk if the import fails.
    if (!import_collada_text(&root, path.c_str(), text)) {
        log_warning("make-demo-data", "%s: the importer refused the generated document", path.c_str());
        return false;
    }
    return model_file_write(&root, (path + ".bin").c_str());
}
