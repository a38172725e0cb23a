// Schema conventions: morph controllers. A morph blends its base mesh with its targets by the
// weights the document gives (NORMALIZED: base × (1 − Σw) + Σ w × target; RELATIVE: base + Σ w ×
// target, as the schema defines the two methods); targets must list their positions as the base
// does. A skin may deform a morph's result.
#include <algorithm>

#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

// The numbers of a morph input's source: its float_array, or the words of its IDREF_array.
ELEMENT morph_input_source(COLLADA_IMPORT &in, ELEMENT morph, const char *semantic) {
    for (ELEMENT input : dom_children_named(dom_child(morph, "targets"), "input"))
        if (dom_attribute(input, "semantic") == semantic) return dom_resolve(in, input, "source");
    return ELEMENT();
}

std::vector<std::string> id_words(ELEMENT source) {
    ELEMENT array = dom_child(source, "IDREF_array");
    if (!array) array = dom_child(source, "Name_array");
    std::vector<std::string> words;
    std::string word;
    for (char c : dom_text(array)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

ELEMENT geometry_by_id(COLLADA_IMPORT &in, const std::string &id) {
    const auto found = in.ids.find(id);
    return found != in.ids.end() && dom_name(found->second) == "geometry" ? found->second : ELEMENT();
}

} // namespace

GEOMETRY_READ read_controller_source(COLLADA_IMPORT &in, ELEMENT source, int depth) {
    if (dom_name(source) == "geometry") return read_mesh(in, source);
    ELEMENT morph = dom_child(source, "morph");
    if (!morph || depth > 8) {
        warn(in, "controller source \"%s\" is neither a geometry nor a morph, skipped", dom_id(source).c_str());
        return GEOMETRY_READ{};
    }
    GEOMETRY_READ read = read_controller_source(in, dom_resolve(in, morph, "source"), depth + 1);
    const std::vector<std::string> targets = id_words(morph_input_source(in, morph, "MORPH_TARGET"));
    const SOURCE_VALUES weights = read_source(in, morph_input_source(in, morph, "MORPH_WEIGHT"), 1, 1, "morph weight");
    const bool relative = dom_attribute(morph, "method") == "RELATIVE";
    double base_weight = 1;
    std::vector<std::pair<float, std::vector<float>>> blended; // weight, the target's positions
    for (size_t t = 0; t < targets.size() && t < weights.count; t++) {
        const float weight = weights.element(t)[0];
        if (!relative) base_weight -= weight;
        if (weight == 0) continue;
        ELEMENT target = geometry_by_id(in, targets[t]);
        if (!target) {
            warn(in, "morph target \"%s\" names no geometry, left out", targets[t].c_str());
            continue;
        }
        blended.emplace_back(weight, geometry_positions(in, target));
    }
    if (blended.empty() && base_weight == 1) return read;
    for (MESH_PART &part : read.parts)
        for (size_t v = 0; v < part.vertices.size(); v++) {
            const size_t p = part.positions[v];
            float *position = part.vertices[v].position;
            double sum[3] = {position[0] * base_weight, position[1] * base_weight, position[2] * base_weight};
            for (const auto &[weight, positions] : blended)
                if (3 * p + 2 < positions.size())
                    for (int i = 0; i < 3; i++) sum[i] += (double)weight * positions[3 * p + i];
            for (int i = 0; i < 3; i++) position[i] = (float)sum[i];
        }
    return read;
}
