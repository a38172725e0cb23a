// Every index the document holds, checked once, after parsing and before anything is read: past
// this pass an index is either NONE or names an element that exists, so no use needs to check it.
// An index naming nothing refuses the file; an animation channel whose target, sampler or key
// accessors cannot be had is left out with a warning (as a channel that cannot be read is), and so
// is a node's skin that does not exist (its mesh drawn unskinned). An accessor of a type this
// reader does not know is left out with a warning, and refuses the file only where it is used.
#include <string>

#include "import/gltf/gltf_local.h"

namespace {

template <typename T> bool exists(int64_t index, const std::vector<T> &list) {
    return index >= 0 && (uint64_t)index < list.size();
}

// An index that may be NONE.
template <typename T> bool absent_or_exists(int64_t index, const std::vector<T> &list) {
    return index == NONE || exists(index, list);
}

// Why an accessor reference cannot be followed; empty when it can.
std::string accessor_fault(const GLTF_DOCUMENT &document, int64_t index) {
    if (!exists(index, document.accessors)) return "accessor " + std::to_string(index) + " does not exist";
    if (const char *why = document.accessors[(size_t)index].unreadable)
        return "accessor " + std::to_string(index) + " is left out: its " + why;
    return {};
}

void check_views(const GLTF_DOCUMENT &document) {
    for (size_t i = 0; i < document.views.size(); i++) {
        const GLTF_BUFFER_VIEW &view = document.views[i];
        if (!exists(view.buffer, document.buffers))
            gltf_refuse("bufferView %zu: buffer %lld does not exist", i, (long long)view.buffer);
        if (view.meshopt && !exists(view.compressed.buffer, document.buffers))
            gltf_refuse("bufferView %zu: meshopt buffer %lld does not exist", i, (long long)view.compressed.buffer);
    }
}

void check_accessors(GLTF_IMPORT &in) {
    const GLTF_DOCUMENT &document = in.document;
    for (size_t i = 0; i < document.accessors.size(); i++) {
        const GLTF_ACCESSOR &accessor = document.accessors[i];
        if (accessor.unreadable) gltf_warn(in, "accessor %zu: its %s; it is left out", i, accessor.unreadable);
        if (!absent_or_exists(accessor.view, document.views))
            gltf_refuse("accessor %zu: bufferView %lld does not exist", i, (long long)accessor.view);
        if (!accessor.sparse) continue;
        for (const int64_t view : {accessor.sparse_data.indices_view, accessor.sparse_data.values_view})
            if (!exists(view, document.views))
                gltf_refuse("accessor %zu sparse: bufferView %lld does not exist", i, (long long)view);
    }
}

void check_attributes(const GLTF_DOCUMENT &document, const GLTF_ATTRIBUTES &attributes, size_t mesh, size_t primitive) {
    for (const auto &[name, accessor] : attributes)
        if (const std::string fault = accessor_fault(document, accessor); !fault.empty())
            gltf_refuse("mesh %zu primitive %zu %.*s: %s", mesh, primitive, (int)name.size(), name.data(),
                        fault.c_str());
}

void check_meshes(const GLTF_DOCUMENT &document) {
    for (size_t m = 0; m < document.meshes.size(); m++)
        for (size_t p = 0; p < document.meshes[m].primitives.size(); p++) {
            const GLTF_PRIMITIVE &primitive = document.meshes[m].primitives[p];
            check_attributes(document, primitive.attributes, m, p);
            for (const GLTF_ATTRIBUTES &target : primitive.targets) check_attributes(document, target, m, p);
            if (primitive.indices != NONE)
                if (const std::string fault = accessor_fault(document, primitive.indices); !fault.empty())
                    gltf_refuse("mesh %zu primitive %zu indices: %s", m, p, fault.c_str());
            if (!absent_or_exists(primitive.material, document.materials))
                gltf_refuse("mesh %zu primitive %zu: material %lld does not exist", m, p,
                            (long long)primitive.material);
            if (primitive.draco && !exists(primitive.draco_view, document.views))
                gltf_refuse("mesh %zu primitive %zu: Draco bufferView %lld does not exist", m, p,
                            (long long)primitive.draco_view);
        }
}

void check_nodes(GLTF_IMPORT &in) {
    GLTF_DOCUMENT &document = in.document;
    for (size_t i = 0; i < document.nodes.size(); i++) {
        GLTF_NODE &node = document.nodes[i];
        for (const int64_t child : node.children)
            if (!exists(child, document.nodes))
                gltf_refuse("node %zu: child node %lld does not exist", i, (long long)child);
        if (!absent_or_exists(node.mesh, document.meshes))
            gltf_refuse("node %zu: mesh %lld does not exist", i, (long long)node.mesh);
        if (!absent_or_exists(node.light, document.lights))
            gltf_refuse("node %zu: light %lld does not exist", i, (long long)node.light);
        if (!absent_or_exists(node.skin, document.skins)) {
            gltf_warn(in, "node %zu: skin %lld does not exist; its mesh is not skinned", i, (long long)node.skin);
            node.skin = NONE;
        }
    }
    if (!absent_or_exists(document.scene, document.scenes))
        gltf_refuse("scene %lld does not exist", (long long)document.scene);
    for (size_t s = 0; s < document.scenes.size(); s++)
        for (const int64_t node : document.scenes[s])
            if (!exists(node, document.nodes)) gltf_refuse("scene %zu: node %lld does not exist", s, (long long)node);
}

void check_skins(const GLTF_DOCUMENT &document) {
    for (size_t i = 0; i < document.skins.size(); i++) {
        const GLTF_SKIN &skin = document.skins[i];
        for (const int64_t joint : skin.joints)
            if (!exists(joint, document.nodes))
                gltf_refuse("skin %zu: joint node %lld does not exist", i, (long long)joint);
        if (!absent_or_exists(skin.skeleton, document.nodes))
            gltf_refuse("skin %zu: skeleton node %lld does not exist", i, (long long)skin.skeleton);
        if (skin.inverse_bind_matrices != NONE)
            if (const std::string fault = accessor_fault(document, skin.inverse_bind_matrices); !fault.empty())
                gltf_refuse("skin %zu inverseBindMatrices: %s", i, fault.c_str());
    }
}

void check_textures(const GLTF_DOCUMENT &document) {
    for (size_t i = 0; i < document.materials.size(); i++) {
        const GLTF_MATERIAL &material = document.materials[i];
        std::vector<const GLTF_TEXTURE_REF *> refs = {&material.base_texture, &material.emissive_texture};
        for (const GLTF_TEXTURE_REF &map : material.maps) refs.push_back(&map);
        for (const GLTF_TEXTURE_REF *ref : refs)
            if (!absent_or_exists(ref->index, document.textures))
                gltf_refuse("material %zu: texture %lld does not exist", i, (long long)ref->index);
    }
    for (size_t i = 0; i < document.textures.size(); i++) {
        const GLTF_TEXTURE &texture = document.textures[i];
        if (!absent_or_exists(texture.source, document.images))
            gltf_refuse("texture %zu: image %lld does not exist", i, (long long)texture.source);
        if (!absent_or_exists(texture.sampler, document.samplers))
            gltf_refuse("texture %zu: sampler %lld does not exist", i, (long long)texture.sampler);
    }
    for (size_t i = 0; i < document.images.size(); i++)
        if (!absent_or_exists(document.images[i].view, document.views))
            gltf_refuse("image %zu: bufferView %lld does not exist", i, (long long)document.images[i].view);
}

// A channel left out keeps no target node: readers pass over a channel without one.
void check_channels(GLTF_IMPORT &in) {
    for (size_t a = 0; a < in.document.animations.size(); a++) {
        GLTF_ANIMATION &animation = in.document.animations[a];
        for (GLTF_CHANNEL &channel : animation.channels) {
            if (channel.node == NONE) continue;
            if (!exists(channel.node, in.document.nodes)) {
                gltf_warn(in, "animation %zu: channel target node %lld does not exist; the channel is not played", a,
                          (long long)channel.node);
            } else if (!exists(channel.sampler, animation.samplers)) {
                gltf_warn(in, "animation %zu: sampler %lld does not exist; the channel is not played", a,
                          (long long)channel.sampler);
            } else {
                const GLTF_SAMPLER_ANIM &sampler = animation.samplers[(size_t)channel.sampler];
                const std::string input = accessor_fault(in.document, sampler.input);
                const std::string output = accessor_fault(in.document, sampler.output);
                if (input.empty() && output.empty()) continue;
                gltf_warn(in, "animation %zu sampler %lld %s: %s; the channel is not played", a,
                          (long long)channel.sampler, input.empty() ? "output" : "input",
                          (input.empty() ? output : input).c_str());
            }
            channel.node = NONE;
        }
    }
}

} // namespace

void check_references(GLTF_IMPORT &in) {
    const GLTF_DOCUMENT &document = in.document;
    check_views(document);
    check_accessors(in);
    check_meshes(document);
    check_nodes(in);
    check_skins(document);
    check_textures(document);
    check_channels(in);
}
