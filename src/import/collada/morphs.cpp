// Schema conventions: morph controllers. A morph blends its base mesh with its targets by the
// weights the document gives (NORMALIZED: base × (1 − Σw) + Σ w × target; RELATIVE: base + Σ w ×
// target, as the schema defines the two methods); targets must list their positions as the base
// does. A skin may deform a morph's result, and a morph may name a skin controller as its source:
// it then blends the skin's source, which the skin deforms. A morph whose weights a channel drives
// also keeps, per part, its base and its targets' positions, to be blended again as the animation
// plays (an outer morph's weights alone play when a morph's base is another morph).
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

// Past this many numbers (vertices x targets x 6) a morph's weights are not played.
constexpr size_t MAX_MORPH_NUMBERS = (size_t)1 << 26;

void keep_morph_rows(COLLADA_IMPORT &in, GEOMETRY_READ &read, ELEMENT weight_source,
                     const std::vector<std::string> &targets, const SOURCE_VALUES &weights, bool relative) {
    const size_t count = std::min(targets.size(), weights.count);
    size_t vertices = 0;
    for (const MESH_PART &part : read.parts) vertices += part.vertices.size();
    if (count == 0) return;
    if (vertices > 0 && count + 1 > MAX_MORPH_NUMBERS / 6 / vertices) {
        warn(in, "morph weights of \"%s\" are animated over too many vertices and targets; the static ones are kept",
             dom_id(weight_source).c_str());
        return;
    }
    std::vector<std::vector<float>> shapes(count); // a target naming no geometry adds nothing
    for (size_t t = 0; t < count; t++)
        if (ELEMENT target = geometry_by_id(in, targets[t])) shapes[t] = geometry_positions(in, target);
    read.morph_weights = weight_source;
    for (const MESH_PART &part : read.parts) {
        MORPH &morph = read.morphs.emplace_back();
        const size_t n = part.vertices.size();
        morph.normalized = !relative;
        morph.vertex_count = (uint32_t)n;
        morph.target_count = (uint32_t)count;
        morph.base.assign(n * 6, 0.0f);
        morph.targets.assign(n * count * 6, 0.0f);
        for (size_t v = 0; v < n; v++) {
            std::copy_n(part.vertices[v].position, 3, &morph.base[v * 6]);
            std::copy_n(part.vertices[v].normal, 3, &morph.base[v * 6 + 3]);
            const size_t p = part.positions[v];
            for (size_t t = 0; t < count; t++)
                if (3 * p + 2 < shapes[t].size())
                    std::copy_n(&shapes[t][3 * p], 3, &morph.targets[(v * count + t) * 6]);
        }
        for (size_t t = 0; t < count; t++) morph.blended.push_back(weights.element(t)[0]);
    }
}

} // namespace

GEOMETRY_READ read_controller_source(COLLADA_IMPORT &in, ELEMENT source, ELEMENT instance, int depth) {
    if (dom_name(source) == "geometry") return read_mesh(in, source, instance);
    // A morph of a skin blends the skin's source; the skin deforms the result.
    if (ELEMENT skin = dom_child(source, "skin"); skin && depth <= MAX_MORPH_NESTING)
        return read_controller_source(in, dom_resolve(in, skin, "source"), instance, depth + 1);
    ELEMENT morph = dom_child(source, "morph");
    if (!morph || depth > MAX_MORPH_NESTING) {
        warn(in, "controller source \"%s\" is neither a geometry nor a morph, skipped", dom_id(source).c_str());
        return GEOMETRY_READ{};
    }
    GEOMETRY_READ read = read_controller_source(in, dom_resolve(in, morph, "source"), instance, depth + 1);
    const std::vector<std::string> targets = id_words(morph_input_source(in, morph, "MORPH_TARGET"));
    const ELEMENT weight_source = morph_input_source(in, morph, "MORPH_WEIGHT");
    const SOURCE_VALUES weights = read_source(in, weight_source, 1, 1, "morph weight");
    const bool relative = dom_attribute(morph, "method") == "RELATIVE";
    if (depth == 0 && morph_weights_animated(in, weight_source))
        keep_morph_rows(in, read, weight_source, targets, weights, relative);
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
