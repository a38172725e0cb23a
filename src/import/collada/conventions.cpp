// The conventions' names on the tools' command lines, and the choice AUTO makes by a document's
// authoring tool.
#include <cstring>

#include "import/collada/collada_local.h"

namespace {

const char *const NAMES[] = {"engine", "schema", "auto"}; // in COLLADA_CONVENTIONS order

} // namespace

bool parse_conventions(const char *name, COLLADA_CONVENTIONS *conventions) {
    for (int i = 0; i < 3; i++)
        if (strcmp(name, NAMES[i]) == 0) {
            *conventions = (COLLADA_CONVENTIONS)i;
            return true;
        }
    return false;
}

const char *conventions_name(COLLADA_CONVENTIONS conventions) { return NAMES[(int)conventions]; }

COLLADA_CONVENTIONS conventions_of_asset(ELEMENT asset) {
    bool engine_tool = false;
    for (ELEMENT contributor : dom_children_named(asset, "contributor")) {
        ELEMENT tool = dom_child(contributor, "authoring_tool");
        if (!tool) continue;
        if (dom_trimmed_text(tool) != ENGINE_AUTHORING_TOOL) return COLLADA_CONVENTIONS::SCHEMA;
        engine_tool = true;
    }
    return engine_tool ? COLLADA_CONVENTIONS::ENGINE : COLLADA_CONVENTIONS::SCHEMA;
}
