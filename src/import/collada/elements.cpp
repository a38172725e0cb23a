#include <deque>

#include "import/collada/collada_local.h"
#include "platform/file.h"

ELEMENT dom_child(ELEMENT element, const char *name) { return element.child(name); }

// Breadth-first, as a reader that looks for the nearest match expects.
ELEMENT dom_descendant(ELEMENT element, const char *name) {
    if (!element) return ELEMENT();
    std::deque<ELEMENT> queue;
    for (ELEMENT child = element.first_child(); child; child = child.next_sibling()) queue.push_back(child);
    while (!queue.empty()) {
        ELEMENT next = queue.front();
        queue.pop_front();
        // Text and comment nodes are queued with the elements and dropped here.
        if (next.type() != pugi::node_element) continue;
        if (dom_name(next) == name) return next;
        for (ELEMENT child = next.first_child(); child; child = child.next_sibling()) queue.push_back(child);
    }
    return ELEMENT();
}

std::vector<ELEMENT> dom_children(ELEMENT element) {
    std::vector<ELEMENT> result;
    for (ELEMENT child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) result.push_back(child);
    return result;
}

std::vector<ELEMENT> dom_children_named(ELEMENT element, const char *name) {
    std::vector<ELEMENT> result;
    for (ELEMENT child = element.child(name); child; child = child.next_sibling(name)) result.push_back(child);
    return result;
}

// Starts at the given library and goes on through later siblings of the same name, so a library
// split over several elements reads as one list.
std::vector<ELEMENT> library_entries(ELEMENT library, const char *name) {
    std::vector<ELEMENT> result;
    for (ELEMENT each = library; each; each = each.next_sibling(library.name()))
        for (ELEMENT child = each.child(name); child; child = child.next_sibling(name)) result.push_back(child);
    return result;
}

std::string_view dom_name(ELEMENT element) { return element.name(); }

std::string dom_attribute(ELEMENT element, const char *name) { return element.attribute(name).value(); }

// The view points into the document's own memory and must not outlive it.
std::string_view dom_text(ELEMENT element) { return element.child_value(); }

std::string_view dom_trimmed_text(ELEMENT element) {
    const std::string_view text = dom_text(element);
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

std::string dom_id(ELEMENT element) { return dom_attribute(element, "id"); }

// Only references into the document itself resolve: "#id", or "file#id" where the file is the
// document's own name. A document never opens other files.
ELEMENT dom_resolve(const COLLADA_IMPORT &in, ELEMENT element, const char *attribute) {
    const std::string_view reference = element.attribute(attribute).value();
    const size_t hash = reference.find('#');
    if (hash == std::string_view::npos) return ELEMENT();
    if (hash > 0 && file_name_of(reference.substr(0, hash)) != file_name_of(in.path)) return ELEMENT();
    const auto found = in.ids.find(reference.substr(hash + 1));
    return found == in.ids.end() ? ELEMENT() : found->second;
}

// Post-order walk with an explicit stack: documents may nest deeper than the call stack allows.
ELEMENT find_element_by_id(const std::string &id, ELEMENT start) {
    struct LEVEL {
        std::vector<ELEMENT> children;
        // Index of the child being walked; it moves on only once that child's subtree is done.
        size_t next = 0;
    };
    std::vector<LEVEL> levels;
    levels.push_back(LEVEL{dom_children(start)});
    while (!levels.empty()) {
        LEVEL &level = levels.back();
        if (level.next == level.children.size()) {
            levels.pop_back();
            // The start element itself is never compared.
            if (levels.empty()) break;
            // The popped level held this element's children, so it is tested after them: with a
            // duplicate id, an inner element wins over its ancestor. The pop ended the life of
            // level, hence the fresh levels.back().
            ELEMENT finished = levels.back().children[levels.back().next++];
            if (dom_id(finished) == id) return finished;
            continue;
        }
        // A leaf gets an empty level too; popping that is what gets the leaf tested.
        levels.push_back(LEVEL{dom_children(level.children[level.next])});
    }
    return ELEMENT();
}
