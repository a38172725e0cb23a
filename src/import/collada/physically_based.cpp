// Schema conventions: what the physically based programs draw for a COLLADA material, since only
// they draw normal maps and vertex colours. The record follows the common-profile values the
// Blinn-Phong programs would have drawn: the diffuse colour and texture as the base colour, a
// dielectric (metallic 0) whose roughness matches the highlight's exponent and whose reflectance
// the specular colour tints, the emission, the opacity.
#include <algorithm>
#include <memory>

#include "import/collada/collada_local.h"
#include "import/tangents.h"
#include "model/blinn_phong.h"
#include "model/model.h"

void make_physically_based(COLLADA_IMPORT &in, MATERIAL *material) {
    if (material->pbr) return;
    auto pbr = std::make_unique<MATERIAL_PBR>();
    std::copy_n(material->diffuse, 3, pbr->base_color);
    pbr->base_color[3] = material->transparency;
    if (material->transparency < 1) pbr->alpha_mode = ALPHA_MODE::BLEND;
    pbr->metallic = 0;
    pbr->roughness = roughness_from_shininess(material->shininess);
    std::copy_n(material->specular, 3, pbr->specular_color);
    std::copy_n(material->emission, 3, pbr->emissive);
    // The diffuse texture, still to be loaded, is the table's first entry when the material has one.
    for (const PENDING_TEXTURE &texture : in.pending_textures)
        if (texture.material == material && texture.entry == 0) pbr->base_color_map.texture = 0;
    material->pbr = std::move(pbr);
}

void fill_vertex_extras(MESH *mesh, const MESH_PART &part, const std::vector<PRIMITIVE_KIND> &kinds) {
    std::vector<uint32_t> triangles; // of the submeshes whose material has a normal map
    size_t list = 0;
    for (SUBMESH *submesh = mesh->submeshes; submesh; submesh = submesh->next, list++) {
        const MATERIAL *material = submesh->material;
        if (list >= part.indices.size() || list >= kinds.size() || kinds[list] != PRIMITIVE_KIND::TRIANGLES ||
            !material || !material->pbr || !material->pbr->normal_map.present())
            continue;
        triangles.insert(triangles.end(), part.indices[list].begin(), part.indices[list].end());
    }
    const size_t count = part.vertices.size();
    const bool colors = part.colors.size() == 4 * count && count > 0;
    if (triangles.empty() && !colors) return;
    auto extras = std::make_unique<VERTEX_EXTRAS>();
    extras->vertices.resize(count, VERTEX_EXTRA{{1, 0, 0, 1}, {1, 1, 1, 1}});
    if (colors)
        for (size_t v = 0; v < count; v++) std::copy_n(&part.colors[4 * v], 4, extras->vertices[v].color);
    if (!triangles.empty())
        generate_tangents(part.vertices.data(), count, triangles.data(), triangles.size(), 0, extras->vertices.data());
    extras->has_colors = colors;
    extras->has_tangents = !triangles.empty();
    if (mesh->skinned) extras->bind = extras->vertices;
    mesh->extras = std::move(extras);
}
