#include "collada_writer.h"

#include <cstdio>

#include "import/collada/collada.h"

namespace {

// Element text with two-space indentation; attributes are written as given (ids and names here
// never need escaping).
struct XML {
    std::string text;
    // Tags started and not yet ended, innermost last. Its size sets the indentation and its last
    // entry names the next closing tag.
    std::vector<std::string> open;

    void indent() { text.append(open.size() * 2, ' '); }
    // Each start needs a matching end, in reverse order; end takes the last tag without checking
    // that there is one.
    void start(const std::string &tag, const std::string &attributes = "") {
        indent();
        text += "<" + tag + (attributes.empty() ? "" : " " + attributes) + ">\n";
        open.push_back(tag);
    }
    void end() {
        const std::string tag = open.back();
        // Removed before indenting, so that the closing tag lines up with its opening tag.
        open.pop_back();
        indent();
        text += "</" + tag + ">\n";
    }
    // Writes a self-closing element, so nothing is pushed and no end may follow.
    void empty(const std::string &tag, const std::string &attributes) {
        indent();
        text += "<" + tag + " " + attributes + "/>\n";
    }
    // The content stays on the line of its tags, with no whitespace added around it, and is not
    // escaped.
    void leaf(const std::string &tag, const std::string &attributes, const std::string &content) {
        indent();
        text += "<" + tag + (attributes.empty() ? "" : " " + attributes) + ">" + content + "</" + tag + ">\n";
    }
};

std::string number(float value, int digits = 7) {
    char buffer[32];
    // The digits are significant digits, not decimals: 0.1f prints as 0.1 with 7 of them, but as
    // 0.100000001 with 9.
    snprintf(buffer, sizeof buffer, "%.*g", digits, double(value) + 0.0); // + 0.0: no "-0"
    return buffer;
}

template <typename T> std::string number_list(const std::vector<T> &values, int digits = 7) {
    std::string text;
    for (size_t i = 0; i < values.size(); i++) {
        if (i) text += ' ';
        text += number(float(values[i]), digits);
    }
    return text;
}

std::string integer_list(const std::vector<uint32_t> &values) {
    std::string text;
    for (size_t i = 0; i < values.size(); i++) {
        if (i) text += ' ';
        text += std::to_string(values[i]);
    }
    return text;
}

// COLLADA lists a matrix row by row; MATRIX keeps row r, column c at 4c + r.
std::string matrix_text(const MATRIX &m) {
    std::string text;
    // Swaps the storage order while writing. The x translation sits at m[12], which is r = 0, c =
    // 3, and so comes out as the fourth number of the first row.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) text += (r || c ? " " : "") + number(m[4 * c + r], 8);
    return text;
}

std::string attr(const char *name, const std::string &value) { return std::string(name) + "=\"" + value + "\""; }

// Names a rotation after the first non-zero component of its axis, which assumes axes along X, Y
// or Z. The names have to agree with the targets in channel_form, and a transform should hold one
// rotation per axis, or two elements would share a sid.
std::string rotation_sid(const DAE_ROTATION &rotation) {
    if (rotation.axis[0] != 0) return "rotationX";
    if (rotation.axis[1] != 0) return "rotationY";
    return "rotationZ";
}

void write_transform(XML &xml, const DAE_TRANSFORM &transform) {
    // The sid "matrix" is the one that a DAE_MATRIX channel targets.
    if (transform.as_matrix) {
        xml.leaf("matrix", attr("sid", "matrix"), matrix_text(transform.matrix));
        return;
    }
    const float *t = transform.translate;
    // COLLADA applies transform elements in document order, so translate, rotate, scale has to
    // match the order of calls in transform_matrix. Translation and scale are written even when
    // they change nothing, which gives channels a sid to aim at.
    xml.leaf("translate", attr("sid", "translation"), number(t[0]) + " " + number(t[1]) + " " + number(t[2]));
    for (const DAE_ROTATION &r : transform.rotations)
        xml.leaf("rotate", attr("sid", rotation_sid(r)),
                 number(r.axis[0]) + " " + number(r.axis[1]) + " " + number(r.axis[2]) + " " + number(r.degrees));
    const float *s = transform.scale;
    xml.leaf("scale", attr("sid", "scale"), number(s[0]) + " " + number(s[1]) + " " + number(s[2]));
}

void write_color(XML &xml, const char *tag, const float color[4]) {
    xml.start(tag);
    xml.leaf("color", "", number(color[0]) + " " + number(color[1]) + " " + number(color[2]) + " " + number(color[3]));
    xml.end();
}

// A source holding numbers: its float_array and an accessor naming each value of a group.
void write_float_source(XML &xml, const std::string &id, const std::string &values, size_t count, size_t stride,
                        const std::vector<std::pair<std::string, std::string>> &params) {
    xml.start("source", attr("id", id));
    // This count is in single floats, while the accessor below counts groups. Positions of 10
    // vertices give 30 here and, with stride 3, 10 there. The count should be a multiple of the
    // stride.
    xml.leaf("float_array", attr("id", id + "-array") + " " + attr("count", std::to_string(count)), values);
    xml.start("technique_common");
    xml.start("accessor", attr("source", "#" + id + "-array") + " " + attr("count", std::to_string(count / stride)) +
                              " " + attr("stride", std::to_string(stride)));
    // A group of three floats has a param for each value, whereas a 16-float matrix is described
    // by a single float4x4 param.
    for (const auto &p : params) xml.empty("param", attr("name", p.first) + " " + attr("type", p.second));
    xml.end();
    xml.end();
    xml.end();
}

void write_name_source(XML &xml, const std::string &id, const std::vector<std::string> &names, const char *param,
                       const char *type) {
    std::string text;
    // Spaces separate the entries, so a name containing a space would be read as two and upset the
    // count.
    for (size_t i = 0; i < names.size(); i++) text += (i ? " " : "") + names[i];
    xml.start("source", attr("id", id));
    xml.leaf("Name_array", attr("id", id + "-array") + " " + attr("count", std::to_string(names.size())), text);
    xml.start("technique_common");
    xml.start("accessor", attr("source", "#" + id + "-array") + " " + attr("count", std::to_string(names.size())) +
                              " " + attr("stride", "1"));
    xml.empty("param", attr("name", param) + " " + attr("type", type));
    xml.end();
    xml.end();
    xml.end();
}

const std::vector<std::pair<std::string, std::string>> XYZ = {{"X", "float"}, {"Y", "float"}, {"Z", "float"}};

void write_asset(XML &xml) {
    xml.start("asset");
    xml.start("contributor");
    xml.leaf("author", "", "make-demo-data");
    xml.leaf("authoring_tool", "", ENGINE_AUTHORING_TOOL); // what AUTO conventions recognise
    xml.end();
    xml.leaf("created", "", "2012-03-29T12:00:00Z");
    xml.leaf("modified", "", "2012-03-29T12:00:00Z");
    xml.empty("unit", attr("name", "centimeter") + " " + attr("meter", "0.01"));
    xml.leaf("up_axis", "", "Z_UP");
    xml.end();
}

// Numbers an image by the position of its material, counting materials without an image too. If
// the first and third of three materials have images, the ids are Map_1 and Map_3. The image and
// effect loops can thus build the same id independently.
std::string image_id(size_t material) { return "Map_" + std::to_string(material + 1); }

void write_materials(XML &xml, const DAE_DOCUMENT &document) {
    xml.start("library_images");
    for (size_t i = 0; i < document.materials.size(); i++) {
        const DAE_MATERIAL &m = document.materials[i];
        // The effect loop tests the same condition, so no effect refers to an image left out here.
        if (m.image.empty()) continue;
        xml.start("image", attr("id", image_id(i)) + " " + attr("name", image_id(i)));
        xml.leaf("init_from", "", "./" + m.image);
        xml.end();
    }
    xml.end();
    xml.start("library_materials");
    for (const DAE_MATERIAL &m : document.materials) {
        xml.start("material", attr("id", m.name) + " " + attr("name", m.name));
        // The "-fx" suffix is repeated in the effect's id below; the material reaches its colours
        // only through this link.
        xml.empty("instance_effect", attr("url", "#" + m.name + "-fx"));
        xml.end();
    }
    xml.end();
    xml.start("library_effects");
    for (size_t i = 0; i < document.materials.size(); i++) {
        const DAE_MATERIAL &m = document.materials[i];
        const std::string map = image_id(i);
        xml.start("effect", attr("id", m.name + "-fx") + " " + attr("name", m.name));
        xml.start("profile_COMMON");
        if (!m.image.empty()) {
            // A texture is reached in steps: the diffuse texture names the sampler sid, the
            // sampler names the surface sid, and the surface names the image id from
            // library_images.
            xml.start("newparam", attr("sid", map + "-surface"));
            xml.start("surface", attr("type", "2D"));
            xml.leaf("init_from", "", map);
            xml.leaf("format", "", "A8R8G8B8");
            xml.end();
            xml.end();
            xml.start("newparam", attr("sid", map + "-sampler"));
            xml.start("sampler2D");
            xml.leaf("source", "", map + "-surface");
            xml.leaf("minfilter", "", "LINEAR_MIPMAP_LINEAR");
            xml.leaf("magfilter", "", "LINEAR");
            xml.end();
            xml.end();
        }
        xml.start("technique", attr("sid", "common"));
        xml.start("blinn");
        write_color(xml, "emission", m.emission);
        write_color(xml, "ambient", m.ambient);
        if (m.image.empty()) {
            write_color(xml, "diffuse", m.diffuse);
        } else {
            xml.start("diffuse");
            // CHANNEL1 is only a label. write_bind_material maps it to TEXCOORD set 1, the set
            // that write_geometry gives its texture coordinates.
            xml.empty("texture", attr("texture", map + "-sampler") + " " + attr("texcoord", "CHANNEL1"));
            xml.end();
        }
        write_color(xml, "specular", m.specular);
        xml.start("shininess");
        xml.leaf("float", "", number(m.shininess));
        xml.end();
        // With A_ONE and a white colour of alpha 1, the transparency value alone sets the opacity:
        // 1 is opaque and 0 is invisible.
        xml.start("transparent", attr("opaque", "A_ONE"));
        xml.leaf("color", "", "1 1 1 1");
        xml.end();
        xml.start("transparency");
        xml.leaf("float", "", number(m.transparency));
        xml.end();
        xml.end();
        xml.end();
        xml.end();
        xml.end();
    }
    xml.end();
}

void write_geometry(XML &xml, const DAE_DOCUMENT &document) {
    const std::string id = document.name + "-mesh";
    const DAE_MESH &mesh = document.mesh;
    // Positions, normals and texture coordinates are all expected to have one entry per vertex, so
    // n serves for the three sources.
    const size_t n = mesh.vertex_count();
    xml.start("library_geometries");
    xml.start("geometry", attr("id", id) + " " + attr("name", document.name));
    xml.start("mesh");
    write_float_source(xml, id + "-positions", number_list(mesh.positions, 6), n * 3, 3, XYZ);
    write_float_source(xml, id + "-normals", number_list(mesh.normals, 5), n * 3, 3, XYZ);
    // map1 carries three values a vertex (u, v, w), as the exporter writes texture channels.
    std::vector<float> uvw;
    // Vertex 2 takes texcoords[4] and texcoords[5] and gets 0 as its third value.
    for (size_t v = 0; v < n; v++) uvw.insert(uvw.end(), {mesh.texcoords[v * 2], mesh.texcoords[v * 2 + 1], 0.0f});
    write_float_source(xml, id + "-map1", number_list(uvw, 5), n * 3, 3,
                       {{"S", "float"}, {"T", "float"}, {"P", "float"}});
    // Triangles refer to this element rather than to the positions directly, as COLLADA requires
    // for the VERTEX input.
    xml.start("vertices", attr("id", id + "-vertices"));
    xml.empty("input", attr("semantic", "POSITION") + " " + attr("source", "#" + id + "-positions"));
    xml.end();
    // One triangles element per material group. The material attribute is a symbol that
    // write_bind_material later ties to a material, and group.material has to be a valid index
    // into document.materials.
    for (const DAE_TRIANGLES &group : mesh.groups) {
        xml.start("triangles", attr("material", document.materials[size_t(group.material)].name) + " " +
                                   attr("count", std::to_string(group.indices.size() / 3)));
        // All three inputs share offset 0, so a single number in the index list selects position,
        // normal and texture coordinate together. Six indices make a count of 2, not 18 numbers.
        xml.empty("input", attr("semantic", "VERTEX") + " " + attr("source", "#" + id + "-vertices") + " " +
                               attr("offset", "0"));
        xml.empty("input",
                  attr("semantic", "NORMAL") + " " + attr("source", "#" + id + "-normals") + " " + attr("offset", "0"));
        xml.empty("input", attr("semantic", "TEXCOORD") + " " + attr("source", "#" + id + "-map1") + " " +
                               attr("offset", "0") + " " + attr("set", "1"));
        xml.leaf("p", "", integer_list(group.indices));
        xml.end();
    }
    xml.end();
    xml.end();
    xml.end();
}

void write_controller(XML &xml, const DAE_DOCUMENT &document) {
    const std::string id = document.name + "-skin";
    xml.start("library_controllers");
    xml.start("controller", attr("id", id) + " " + attr("name", "Skin"));
    xml.start("skin", attr("source", "#" + document.name + "-mesh"));
    xml.leaf("bind_shape_matrix", "", matrix_text(document.bind_shape));
    // The order of this list defines the joint numbers: the inverse bind matrices follow it, and
    // the influence pairs index into it.
    std::vector<std::string> names;
    for (const DAE_JOINT &j : document.joints) names.push_back(j.name);
    write_name_source(xml, id + "-joints", names, "JOINT", "name");
    std::string inverse_binds;
    // The skin needs the way back from bind pose to joint space, hence the inverse of each joint's
    // accumulated matrix and not of its local one.
    for (const MATRIX &bind : joint_bind_matrices(document.joints)) {
        MATRIX inverse;
        mat_invert(bind, inverse);
        inverse_binds += (inverse_binds.empty() ? "" : " ") + matrix_text(inverse);
    }
    write_float_source(xml, id + "-bind_poses", inverse_binds, names.size() * 16, 16, {{"TRANSFORM", "float4x4"}});
    // Every influence gets its own weight entry, as the exporter writes them.
    std::vector<float> weights;
    std::vector<uint32_t> counts, pairs;
    // Flattens the influences. If vertex 0 has joint 3 at 0.7 and joint 1 at 0.3, and vertex 1 has
    // joint 3 at 1, the counts are 2 1, the weights 0.7 0.3 1 and the pairs 3 0 1 1 3 2.
    for (const auto &vertex : document.influences) {
        counts.push_back(uint32_t(vertex.size()));
        for (const DAE_INFLUENCE &influence : vertex) {
            pairs.push_back(uint32_t(influence.joint));
            // The size before the push is the index the weight is about to get, so this has to
            // come before the weight is added.
            pairs.push_back(uint32_t(weights.size()));
            weights.push_back(influence.weight);
        }
    }
    write_float_source(xml, id + "-weights", number_list(weights, 6), weights.size(), 1, {{"WEIGHT", "float"}});
    xml.start("joints");
    xml.empty("input", attr("semantic", "JOINT") + " " + attr("source", "#" + id + "-joints"));
    xml.empty("input", attr("semantic", "INV_BIND_MATRIX") + " " + attr("source", "#" + id + "-bind_poses"));
    xml.end();
    // One count per entry of influences, which therefore has to list the vertices in mesh order. A
    // vertex without influences still needs its empty entry, written as 0.
    xml.start("vertex_weights", attr("count", std::to_string(counts.size())));
    xml.empty("input",
              attr("semantic", "JOINT") + " " + attr("source", "#" + id + "-joints") + " " + attr("offset", "0"));
    // Offsets 0 and 1 say that each pair in the v list is a joint number followed by a weight
    // index.
    xml.empty("input",
              attr("semantic", "WEIGHT") + " " + attr("source", "#" + id + "-weights") + " " + attr("offset", "1"));
    xml.leaf("vcount", "", integer_list(counts));
    xml.leaf("v", "", integer_list(pairs));
    xml.end();
    xml.end();
    xml.end();
    xml.end();
}

// Ties a channel kind to the sid that write_transform gives the animated element. For rotations,
// ".ANGLE" picks the angle out of the four numbers and leaves the axis alone; the stem omits it.
struct CHANNEL_FORM {
    const char *target; // the part after the node id
    const char *stem;   // in the ids of the channel's sources
    // Floats per key.
    size_t stride;
};

CHANNEL_FORM channel_form(DAE_CHANNEL_KIND kind) {
    switch (kind) {
    case DAE_MATRIX: return {"matrix", "matrix", 16};
    case DAE_TRANSLATION: return {"translation", "translation", 3};
    case DAE_ROTATION_X: return {"rotationX.ANGLE", "rotationX", 1};
    case DAE_ROTATION_Y: return {"rotationY.ANGLE", "rotationY", 1};
    case DAE_ROTATION_Z: return {"rotationZ.ANGLE", "rotationZ", 1};
    case DAE_SCALE: return {"scale", "scale", 3};
    }
    // Fallback for a value matched by no case. The stride is 1 rather than 0 because
    // write_float_source divides by it.
    return {"", "", 1};
}

// One animation element holding every channel: sources first, then samplers, then channels.
void write_animation(XML &xml, const DAE_DOCUMENT &document) {
    xml.start("library_animations");
    xml.start("animation", attr("id", document.name + "-animation"));
    // Common start of the ids of each channel, such as "Hip-rotationX" for a joint named Hip. It
    // is indexed like document.channels in the loops below. Two channels of the same kind on one
    // joint would produce duplicate ids.
    std::vector<std::string> bases;
    for (const DAE_CHANNEL &channel : document.channels)
        bases.push_back(document.joints[size_t(channel.joint)].name + "-" + channel_form(channel.kind).stem);
    const size_t keys = document.key_times.size();
    for (size_t c = 0; c < document.channels.size(); c++) {
        const DAE_CHANNEL &channel = document.channels[c];
        const CHANNEL_FORM form = channel_form(channel.kind);
        // Each channel gets its own copy of the shared key times, so its sampler refers only to
        // sources with its own base name.
        write_float_source(xml, bases[c] + "-input", number_list(document.key_times, 7), keys, 1, {{"TIME", "float"}});
        std::string values;
        // Matrix keys are stored in MATRIX order and have to go through matrix_text to come out
        // row by row; the other kinds are already in file order. Key k starts at value 16k.
        if (channel.kind == DAE_MATRIX) {
            for (size_t k = 0; k < keys; k++) {
                MATRIX m;
                for (int i = 0; i < 16; i++) m[i] = channel.values[k * 16 + size_t(i)];
                values += (k ? " " : "") + matrix_text(m);
            }
        } else {
            values = number_list(channel.values, 7);
        }
        const std::vector<std::pair<std::string, std::string>> params =
            channel.kind == DAE_MATRIX ? std::vector<std::pair<std::string, std::string>>{{"TRANSFORM", "float4x4"}}
            : form.stride == 3         ? XYZ
                                       : std::vector<std::pair<std::string, std::string>>{{"ANGLE", "float"}};
        // Ten translation keys make 30 floats in groups of 3. The channel has to hold exactly keys
        // times stride values for the declared count to be true.
        write_float_source(xml, bases[c] + "-output", values, keys * form.stride, form.stride, params);
        // The interpolation source needs one entry per key, even though they are all the same.
        write_name_source(xml, bases[c] + "-interpolation", std::vector<std::string>(keys, "LINEAR"), "INTERPOLATION",
                          "name");
    }
    for (const std::string &base : bases) {
        xml.start("sampler", attr("id", base + "-sampler"));
        xml.empty("input", attr("semantic", "INPUT") + " " + attr("source", "#" + base + "-input"));
        xml.empty("input", attr("semantic", "OUTPUT") + " " + attr("source", "#" + base + "-output"));
        xml.empty("input", attr("semantic", "INTERPOLATION") + " " + attr("source", "#" + base + "-interpolation"));
        xml.end();
    }
    for (size_t c = 0; c < document.channels.size(); c++) {
        const DAE_CHANNEL &channel = document.channels[c];
        // The target is the node id, a slash and the sid of the element, for example
        // "Hip/rotationX.ANGLE".
        xml.empty("channel", attr("source", "#" + bases[c] + "-sampler") + " " +
                                 attr("target", document.joints[size_t(channel.joint)].name + "/" +
                                                    channel_form(channel.kind).target));
    }
    xml.end();
    xml.end();
}

void write_joint_node(XML &xml, const DAE_DOCUMENT &document, int joint) {
    const DAE_JOINT &j = document.joints[size_t(joint)];
    // The name serves as both id and sid: channels and skeleton elements look a joint up by id,
    // the skin's joint names by sid. Joint names therefore have to be unique in the document.
    xml.start("node", attr("id", j.name) + " " + attr("name", j.name) + " " + attr("sid", j.name) + " " +
                          attr("type", "JOINT"));
    write_transform(xml, j.rest);
    // Joints store only their parent, so the children are found by scanning the whole list, and
    // siblings keep their list order. Nested calls put each child inside its parent's node before
    // that is closed.
    for (size_t child = 0; child < document.joints.size(); child++)
        if (document.joints[child].parent == joint) write_joint_node(xml, document, int(child));
    xml.end();
}

void write_bind_material(XML &xml, const DAE_DOCUMENT &document) {
    xml.start("bind_material");
    xml.start("technique_common");
    for (const DAE_MATERIAL &m : document.materials) {
        // The symbol repeats the material attribute of the triangles, and the target is the id in
        // library_materials. Both come from the material name, so names have to be unique.
        xml.start("instance_material", attr("symbol", m.name) + " " + attr("target", "#" + m.name));
        xml.empty("bind_vertex_input", attr("semantic", "CHANNEL1") + " " + attr("input_semantic", "TEXCOORD") + " " +
                                           attr("input_set", "1"));
        xml.end();
    }
    xml.end();
    xml.end();
}

void write_visual_scene(XML &xml, const DAE_DOCUMENT &document) {
    xml.start("library_visual_scenes");
    xml.start("visual_scene", attr("id", document.name + "-scene") + " " + attr("name", document.name + "-scene"));
    // Starts from each joint without a parent; the recursion reaches the rest.
    for (size_t j = 0; j < document.joints.size(); j++)
        if (document.joints[j].parent < 0) write_joint_node(xml, document, int(j));
    xml.start("node", attr("id", document.name) + " " + attr("name", document.name) + " " + attr("type", "NODE"));
    // A skinned mesh is placed by its joints, so node_transform is written only for a rigid one.
    if (document.skinned()) {
        xml.start("instance_controller", attr("url", "#" + document.name + "-skin"));
        // Names each root joint as a place to start looking for the sids in the skin's joint list;
        // a skeleton with two roots needs both.
        for (const DAE_JOINT &j : document.joints)
            if (j.parent < 0) xml.leaf("skeleton", "", "#" + j.name);
    } else {
        write_transform(xml, document.node_transform);
        xml.start("instance_geometry", attr("url", "#" + document.name + "-mesh"));
    }
    // Either branch leaves its instance element open, so the materials land inside it and the same
    // closing calls fit both cases.
    write_bind_material(xml, document);
    xml.end();
    xml.end();
    xml.end();
    xml.end();
    xml.start("scene");
    xml.empty("instance_visual_scene", attr("url", "#" + document.name + "-scene"));
    xml.end();
}

} // namespace

// Computes in memory the transform that write_transform writes as text. The two have to apply the
// same steps in the same order, or the inverse bind matrices would not fit the joint nodes in the
// file.
MATRIX transform_matrix(const DAE_TRANSFORM &transform) {
    if (transform.as_matrix) return transform.matrix;
    MATRIX m;
    mat_translate(m, transform.translate[0], transform.translate[1], transform.translate[2]);
    // Angles are stored in degrees, as COLLADA wants them, and converted for mat_rotate: 90
    // becomes about 1.5708.
    for (const DAE_ROTATION &r : transform.rotations)
        mat_rotate(m, r.degrees * 3.14159265358979f / 180, r.axis[0], r.axis[1], r.axis[2]);
    mat_scale(m, transform.scale[0], transform.scale[1], transform.scale[2]);
    return m;
}

// Accumulates rest transforms from the root down in a single pass. Each parent has to come before
// its children in the list, because its result is read as soon as a child is reached.
std::vector<MATRIX> joint_bind_matrices(const std::vector<DAE_JOINT> &joints) {
    std::vector<MATRIX> binds(joints.size());
    for (size_t j = 0; j < joints.size(); j++) {
        MATRIX local = transform_matrix(joints[j].rest);
        if (joints[j].parent >= 0) {
            // Starts from a copy of the parent's finished matrix, and mat_multiply then applies
            // the local transform to that copy.
            binds[j] = binds[size_t(joints[j].parent)];
            mat_multiply(binds[j], local);
        } else {
            binds[j] = local;
        }
    }
    return binds;
}

std::string collada_document_text(const DAE_DOCUMENT &document) {
    XML xml;
    xml.text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml.start("COLLADA",
              attr("xmlns", "http://www.collada.org/2005/11/COLLADASchema") + " " + attr("version", "1.4.1"));
    write_asset(xml);
    // Channels target joint nodes, which are written only from the joint list, so a rigid document
    // gets no animation section even if it has channels.
    if (document.skinned() && !document.channels.empty()) write_animation(xml, document);
    write_materials(xml, document);
    write_geometry(xml, document);
    if (document.skinned()) write_controller(xml, document);
    write_visual_scene(xml, document);
    // Closes the root element, the last one still open.
    xml.end();
    return xml.text;
}
