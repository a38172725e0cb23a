#include <dae.h>

#include "import/collada/collada_local.h"

daeElement *dom_child(daeElement *element, const char *name) {
    return element ? element->getChild(name) : nullptr;
}

daeElement *dom_descendant(daeElement *element, const char *name) {
    return element ? element->getDescendant(name) : nullptr;
}

std::vector<daeElement *> dom_children(daeElement *element) {
    std::vector<daeElement *> result;
    if (!element) return result;
    daeTArray<daeElementRef> children = element->getChildren();
    result.reserve(children.getCount());
    for (size_t i = 0; i < children.getCount(); i++) result.push_back(children[i]);
    return result;
}

std::vector<daeElement *> dom_children_named(daeElement *element, const char *name) {
    std::vector<daeElement *> result;
    for (daeElement *child : dom_children(element))
        if (dom_name(child) == name) result.push_back(child);
    return result;
}

std::string dom_name(daeElement *element) {
    const char *name = element ? element->getElementName() : nullptr;
    return name ? name : "";
}

std::string dom_attribute(daeElement *element, const char *name) {
    return element ? element->getAttribute(name) : std::string();
}

std::string dom_text(daeElement *element) { return element ? element->getCharData() : std::string(); }

std::string dom_id(daeElement *element) {
    const char *id = element ? element->getID() : nullptr;
    return id ? id : "";
}

daeElement *dom_resolve(daeElement *element, const char *attribute) {
    const std::string reference = dom_attribute(element, attribute);
    if (reference.empty()) return nullptr;
    daeURI uri(*element, reference);
    return uri.getElement();
}

// Post-order walk with an explicit stack: documents may nest deeper than the call stack allows.
daeElement *find_element_by_id(const std::string &id, daeElement *start) {
    struct LEVEL {
        std::vector<daeElement *> children;
        size_t next = 0;
    };
    std::vector<LEVEL> levels;
    levels.push_back(LEVEL{dom_children(start)});
    while (!levels.empty()) {
        LEVEL &level = levels.back();
        if (level.next == level.children.size()) {
            levels.pop_back();
            if (levels.empty()) break;
            daeElement *finished = levels.back().children[levels.back().next++];
            if (dom_id(finished) == id) return finished;
            continue;
        }
        levels.push_back(LEVEL{dom_children(level.children[level.next])});
    }
    return nullptr;
}
