// The document: the tree walked into nodes, meshes, materials, skins, lights and animations, then the
// arrays assembled in one order, so that one tree gives one text.
#include <cmath>

#include "export/gltf/export_local.h"
#include "platform/file.h"

namespace {

void write_node(JSON_OUT &json, const NODE_OUT &node) {
    json_open_object(json);
    if (!node.name.empty()) json_string(json, "name", node.name);
    if (!node.children.empty()) json_integers(json, "children", node.children);
    if (node.mesh >= 0) json_integer(json, "mesh", node.mesh);
    if (node.skin >= 0) json_integer(json, "skin", node.skin);
    const TRS &trs = node.trs;
    if (trs.translation[0] != 0 || trs.translation[1] != 0 || trs.translation[2] != 0)
        json_floats(json, "translation", trs.translation, 3);
    if (trs.rotation[0] != 0 || trs.rotation[1] != 0 || trs.rotation[2] != 0 || trs.rotation[3] != 1)
        json_floats(json, "rotation", trs.rotation, 4);
    if (trs.scale[0] != 1 || trs.scale[1] != 1 || trs.scale[2] != 1) json_floats(json, "scale", trs.scale, 3);
    if (!node.weights.empty()) json_floats(json, "weights", node.weights.data(), node.weights.size());
    if (node.light >= 0) {
        json_open_object(json, "extensions");
        json_open_object(json, "KHR_lights_punctual");
        json_integer(json, "light", node.light);
        json_close_object(json);
        json_close_object(json);
    }
    json_close_object(json);
}

void write_list(JSON_OUT &json, const char *key, JSON_LIST &list) {
    if (!list.count) return;
    json_close_array(list.json);
    json_raw(json, key, list.json.text);
}

void write_animation(JSON_OUT &json, const ANIMATION_OUT &animation) {
    json_open_object(json);
    if (!animation.name.empty()) json_string(json, "name", animation.name);
    json_open_array(json, "channels");
    for (const CHANNEL_OUT &channel : animation.channels) {
        json_open_object(json);
        json_integer(json, "sampler", channel.sampler);
        json_open_object(json, "target");
        json_integer(json, "node", channel.node);
        json_string(json, "path", channel.path);
        json_close_object(json);
        json_close_object(json);
    }
    json_close_array(json);
    json_raw(json, "samplers", animation.samplers.text);
    json_close_object(json);
}

} // namespace

void export_warn(GLTF_EXPORT &ex, const std::string &text) { ex.warnings[text]++; }

std::string gltf_bin_name(const std::string &path) {
    std::string name(file_name_of(path));
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".bin";
}

std::string document_json(GLTF_EXPORT &ex) {
    JSON_OUT json;
    json_open_object(json);
    json_open_object(json, "asset");
    json_string(json, "generator", ex.options.generator);
    json_string(json, "version", "2.0");
    json_close_object(json);
    const bool meshopt = ex.options.compression == GLTF_COMPRESSION::MESHOPT && !ex.views.empty();
    if (meshopt) ex.extensions.insert("EXT_meshopt_compression");
    if (!ex.extensions.empty()) {
        json_open_array(json, "extensionsUsed");
        for (const std::string &name : ex.extensions) json_string(json, nullptr, name);
        json_close_array(json);
    }
    // Neither keeps uncompressed data: meshopt's fallback buffer has none, Draco's primitives none.
    const bool draco = ex.extensions.count("KHR_draco_mesh_compression") > 0;
    if (meshopt || draco) {
        json_open_array(json, "extensionsRequired");
        if (meshopt) json_string(json, nullptr, "EXT_meshopt_compression");
        if (draco) json_string(json, nullptr, "KHR_draco_mesh_compression");
        json_close_array(json);
    }
    json_integer(json, "scene", 0);
    json_open_array(json, "scenes");
    json_open_object(json);
    if (!ex.scene.empty()) json_integers(json, "nodes", ex.scene);
    json_close_object(json);
    json_close_array(json);
    if (!ex.nodes.empty()) {
        json_open_array(json, "nodes");
        for (const NODE_OUT &node : ex.nodes) write_node(json, node);
        json_close_array(json);
    }
    write_list(json, "meshes", ex.meshes);
    write_list(json, "materials", ex.materials);
    write_list(json, "textures", ex.textures);
    write_list(json, "images", ex.images);
    write_list(json, "samplers", ex.samplers);
    write_list(json, "skins", ex.skins);
    if (!ex.animations.empty()) {
        json_open_array(json, "animations");
        for (const ANIMATION_OUT &animation : ex.animations) write_animation(json, animation);
        json_close_array(json);
    }
    write_list(json, "accessors", ex.accessors);
    write_views(ex, json);
    if (ex.lights.count) {
        json_open_object(json, "extensions");
        json_open_object(json, "KHR_lights_punctual");
        write_list(json, "lights", ex.lights);
        json_close_object(json);
        json_close_object(json);
    }
    json_close_object(json);
    return std::move(json.text);
}

GLTF_WRITTEN gltf_encode(const MODEL3D *root, const std::string &path, const GLTF_WRITE_OPTIONS &options) {
    GLTF_EXPORT ex;
    ex.options = options;
    ex.path = path;
    ex.directory = directory_of(path);
    const std::string name(file_name_of(path));
    ex.stem = name.substr(0, name.rfind('.'));
    if (ex.stem.empty()) ex.stem = "model";
    write_nodes(ex, root);
    write_animations(ex, root);
    const std::string json = document_json(ex);
    GLTF_WRITTEN written = std::move(ex.written);
    written.json.assign(json.begin(), json.end());
    written.bin = std::move(ex.bin);
    for (const auto &[text, count] : ex.warnings)
        written.warnings.push_back(count > 1 ? text + " (" + std::to_string(count) + " times)" : text);
    return written;
}
