#include <cstdio>
#include <cstring>
#include <memory>

#include "import/gltf/json_values.h"

// simdjson reads in wide blocks and may touch bytes beyond the end of the text, so that many must
// be readable there.
static_assert(GLTF_JSON_PADDING >= simdjson::SIMDJSON_PADDING, "the file buffers leave the parser its padding");

namespace {

// A 2.x file is read unless its minVersion asks for a later reader than one of glTF 2.0.
void check_version(const GLTF_DOCUMENT &document) {
    const std::string_view version = document.version, least = document.min_version;
    if (version.empty()) gltf_refuse("asset: version is missing");
    // Without a dot, find gives npos and the whole string is compared, so "2" passes as "2.0" and
    // "2.1" do, while "20.0" does not.
    if (version.substr(0, version.find('.')) != "2")
        gltf_refuse("asset: version is %.*s; only glTF 2.x files are read", (int)version.size(), version.data());
    unsigned major = 0, minor = 0;
    char rest = 0;
    // The view need not end in a zero, so sscanf gets a copy. The %c catches trailing text: "2.1"
    // fills two fields and is refused, while "2.1x" fills three and, like an empty or unreadable
    // minVersion, is passed over.
    if (std::sscanf(std::string(least).c_str(), "%u.%u%c", &major, &minor, &rest) == 2 &&
        (major > 2 || (major == 2 && minor > 0)))
        gltf_refuse("asset: minVersion is %.*s; this reader reads glTF 2.0", (int)least.size(), least.data());
}

void parse_asset(GLTF_IMPORT &in, JSON value) {
    const WHERE where{"asset"};
    json_fields(value, where, "asset", [&](std::string_view key, JSON field) {
        if (key != "version" && key != "minVersion") return;
        // Some writers give the version as a number; its digits name it as well as a string's.
        JSON_TYPE type;
        // Asking for the type does not consume the value, so it can still be read below either
        // way.
        const bool number = field.type().get(type) == simdjson::SUCCESS && type == JSON_TYPE::number;
        (key == "version" ? in.document.version : in.document.min_version) =
            number ? json_token(field) : json_string(field, where, key);
    });
}

void parse_scenes(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "scenes", [&](int64_t i, JSON element) {
        const WHERE where{"scene", i};
        // An entry is added even for a scene without nodes, so that later scenes keep their index.
        // The reference holds because the list does not grow again until the next element.
        std::vector<int64_t> &roots = in.document.scenes.emplace_back();
        json_fields(element, where, "scene", [&](std::string_view key, JSON field) {
            if (key == "nodes") roots = json_index_list(field, where, key);
        });
    });
}

void parse_node(GLTF_IMPORT &in, GLTF_NODE &node, const WHERE &where, JSON element) {
    bool trs = false;
    json_fields(element, where, "node", [&](std::string_view key, JSON field) {
        if (key == "name")
            node.name = json_string(field, where, key);
        else if (key == "children")
            node.children = json_index_list(field, where, key);
        else if (key == "mesh")
            node.mesh = json_index(field, where, key);
        else if (key == "skin")
            node.skin = json_index(field, where, key);
        else if (key == "camera")
            node.camera = json_index(field, where, key);
        else if (key == "matrix") {
            json_floats(field, where, key, node.matrix.m, 16);
            node.has_matrix = true;
        } else if (key == "translation") {
            json_floats(field, where, key, node.translation, 3);
            trs = true;
        } else if (key == "rotation") {
            json_floats(field, where, key, node.rotation, 4);
            trs = true;
        } else if (key == "scale") {
            json_floats(field, where, key, node.scale, 3);
            trs = true;
        } else if (key == "weights") {
            node.weights = json_float_list(field, where, key);
            node.has_weights = true;
        } else if (key == "extensions") {
            json_fields(field, where, key, [&](std::string_view name, JSON extension) {
                if (name != "KHR_lights_punctual") return;
                json_fields(extension, where, name, [&](std::string_view member, JSON light) {
                    if (member == "light") node.light = json_index(light, where, "KHR_lights_punctual light");
                });
            });
        }
    });
    if (node.has_matrix && trs)
        gltf_warn(in, "node %lld has both matrix and translation, rotation or scale: the matrix is used",
                  (long long)where.index);
}

void parse_nodes(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "nodes", [&](int64_t i, JSON element) {
        parse_node(in, in.document.nodes.emplace_back(), WHERE{"node", i}, element);
    });
}

void parse_skins(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "skins", [&](int64_t i, JSON element) {
        const WHERE where{"skin", i};
        GLTF_SKIN &skin = in.document.skins.emplace_back();
        json_fields(element, where, "skin", [&](std::string_view key, JSON field) {
            if (key == "inverseBindMatrices")
                skin.inverse_bind_matrices = json_index(field, where, key);
            else if (key == "skeleton")
                skin.skeleton = json_index(field, where, key);
            else if (key == "joints")
                skin.joints = json_index_list(field, where, key);
        });
        // An empty list is refused here, so code that walks a skin's joints can count on at least
        // one. Whether each joint is an existing node is not checked at this point.
        if (skin.joints.empty()) gltf_refuse("skin %lld: joints is missing or empty", (long long)i);
    });
}

CHANNEL_PATH channel_path(std::string_view path) {
    if (path == "translation") return CHANNEL_PATH::TRANSLATION;
    if (path == "rotation") return CHANNEL_PATH::ROTATION;
    if (path == "scale") return CHANNEL_PATH::SCALE;
    if (path == "weights") return CHANNEL_PATH::WEIGHTS;
    // A path not known here is no error: import_animation skips such a channel and plays the
    // others.
    return CHANNEL_PATH::OTHER;
}

void parse_channel(GLTF_CHANNEL &channel, const WHERE &where, JSON element) {
    json_fields(element, where, "channel", [&](std::string_view key, JSON field) {
        if (key == "sampler")
            channel.sampler = json_index(field, where, "channel sampler");
        else if (key == "target")
            json_fields(field, where, key, [&](std::string_view name, JSON target) {
                if (name == "node")
                    channel.node = json_index(target, where, "channel target node");
                else if (name == "path")
                    channel.path = channel_path(json_string(target, where, "channel target path"));
            });
    });
}

void parse_animation_sampler(GLTF_SAMPLER_ANIM &sampler, const WHERE &where, JSON element) {
    json_fields(element, where, "sampler", [&](std::string_view key, JSON field) {
        if (key == "input")
            sampler.input = json_index(field, where, "sampler input");
        else if (key == "output")
            sampler.output = json_index(field, where, "sampler output");
        else if (key == "interpolation") {
            const std::string_view name = json_string(field, where, key);
            if (name == "STEP")
                sampler.interpolation = INTERPOLATION::STEP;
            else if (name == "CUBICSPLINE")
                sampler.interpolation = INTERPOLATION::CUBICSPLINE;
            else if (name == "LINEAR")
                sampler.interpolation = INTERPOLATION::LINEAR;
            else
                sampler.unknown_interpolation = name;
        }
    });
}

void parse_animations(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "animations", [&](int64_t i, JSON element) {
        const WHERE where{"animation", i};
        GLTF_ANIMATION &animation = in.document.animations.emplace_back();
        json_fields(element, where, "animation", [&](std::string_view key, JSON field) {
            if (key == "name")
                animation.name = json_string(field, where, key);
            else if (key == "channels")
                for (JSON channel : json_array(field, where, key))
                    parse_channel(animation.channels.emplace_back(), where, channel);
            else if (key == "samplers")
                for (JSON sampler : json_array(field, where, key))
                    parse_animation_sampler(animation.samplers.emplace_back(), where, sampler);
        });
    });
}

// The names are views, good only as long as the parser and the text they come from.
std::vector<std::string_view> string_list(JSON value, const char *field) {
    std::vector<std::string_view> names;
    for (JSON name : json_array(value, WHERE{"document"}, field))
        names.push_back(json_string(name, WHERE{"document"}, field));
    return names;
}

} // namespace

namespace {

// A glTF 1.0 file fails the 2.0 reading early (its top-level members are objects, not arrays):
// its version, read on its own, is the better reason, or that layout when it has no version.
void refuse_if_other_version(GLTF_IMPORT &in, simdjson::ondemand::parser &parser, simdjson::padded_string_view text) {
    std::string_view version;
    bool named_objects = false;
    try {
        simdjson::ondemand::document parsed = parser.iterate(text);
        json_fields(parsed.get_value(), WHERE{"document"}, "root", [&](std::string_view key, JSON field) {
            if (key == "asset") {
                parse_asset(in, field);
                version = in.document.version;
                throw IMPORT_REFUSAL{};
            }
            JSON_TYPE type;
            if (field.type().get(type) == simdjson::SUCCESS)
                named_objects |= (key == "scene" && type == JSON_TYPE::string) ||
                                 ((key == "scenes" || key == "nodes" || key == "meshes" || key == "accessors") &&
                                  type == JSON_TYPE::object);
        });
    } catch (const simdjson::simdjson_error &) {
    } catch (const IMPORT_REFUSAL &) {}
    if (!version.empty()) check_version(in.document);
    if (named_objects)
        gltf_refuse("asset is missing and objects are keyed by name, as in glTF 1.0; only glTF 2.x files are read");
}

} // namespace

// The parser's string buffer holds the unescaped strings the document's views point into: it lives
// as long as the import.
struct JSON_PARSER {
    simdjson::ondemand::parser parser;
};

void parse_document(GLTF_IMPORT &in, const uint8_t *json, size_t size, size_t capacity) {
    in.parser = std::make_shared<JSON_PARSER>();
    simdjson::ondemand::parser &parser = in.parser->parser;
    GLTF_DOCUMENT &document = in.document;
    // JSON lets a reader pass over a byte order mark, which some Windows tools write.
    if (size >= 3 && std::memcmp(json, "\xEF\xBB\xBF", 3) == 0) {
        json += 3;
        size -= 3;
        capacity -= 3;
    }
    const simdjson::padded_string_view text((const char *)json, size, capacity);
    bool has_asset = false;
    try {
        simdjson::ondemand::document parsed = parser.iterate(text);
        JSON root = parsed.get_value();
        json_fields(root, WHERE{"document"}, "root", [&](std::string_view key, JSON field) {
            if (key == "asset") {
                parse_asset(in, field);
                has_asset = true;
                check_version(document);
            } else if (key == "extensionsUsed")
                document.extensions_used = string_list(field, "extensionsUsed");
            else if (key == "extensionsRequired")
                document.extensions_required = string_list(field, "extensionsRequired");
            else if (key == "scene")
                document.scene = json_index(field, WHERE{"document"}, key);
            else if (key == "scenes")
                parse_scenes(in, field);
            else if (key == "nodes")
                parse_nodes(in, field);
            else if (key == "meshes")
                parse_meshes(in, field);
            else if (key == "accessors")
                parse_accessors(in, field);
            else if (key == "bufferViews")
                parse_buffer_views(in, field);
            else if (key == "buffers")
                parse_buffers(in, field);
            else if (key == "materials")
                parse_materials(in, field);
            else if (key == "textures")
                parse_textures(in, field);
            else if (key == "images")
                parse_images(in, field);
            else if (key == "samplers")
                parse_samplers(in, field);
            else if (key == "skins")
                parse_skins(in, field);
            else if (key == "animations")
                parse_animations(in, field);
            else if (key == "extensions")
                json_fields(field, WHERE{"document"}, key, [&](std::string_view name, JSON extension) {
                    if (name == "KHR_lights_punctual") parse_lights(in, extension);
                });
        });
        if (!has_asset) gltf_refuse("asset is missing: not a glTF file");
    } catch (const simdjson::simdjson_error &error) {
        if (in.json_cut) refuse_truncated_json(in);
        if (!has_asset) refuse_if_other_version(in, parser, text);
        gltf_refuse("JSON: %s", error.what());
    } catch (const IMPORT_REFUSAL &) {
        if (in.json_cut) refuse_truncated_json(in);
        if (!has_asset) refuse_if_other_version(in, parser, text);
        throw;
    }
}
