#include <cerrno>
#include <cstring>

#include "import/gltf/gltf_local.h"
#include "platform/file.h"

namespace {

constexpr uint32_t GLB_MAGIC = 0x46546C67; // "glTF"
constexpr uint32_t CHUNK_JSON = 0x4E4F534A;
constexpr uint32_t CHUNK_BIN = 0x004E4942;

// Little-endian on any host and at any alignment. The top byte is cast before its shift because,
// as an int, a value of 128 or more would reach the sign bit.
uint32_t read_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// URIs carry unsafe characters (spaces above all) %-escaped.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // Both digits must lie inside the text: in "a%2" the bound fails and the '%' is kept as it
        // stands, as it is before characters that are not hex.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += (char)(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Each character's six bits; SKIPPED for padding and line breaks, INVALID for the rest. Standard
// and URL-safe alphabets alike.
enum : uint8_t {
    // Both marks have bit 6 set while real values stay below 64, so OR-ing four values and
    // comparing with 64 finds either mark in one test.
    SKIPPED = 64,
    INVALID = 65
};

struct BASE64_TABLE {
    uint8_t values[256];
    BASE64_TABLE() {
        for (uint8_t &v : values) v = INVALID;
        const auto set = [this](const char *characters, uint8_t value) {
            for (const char *c = characters; *c; c++) values[(uint8_t)*c] = value;
        };
        for (int i = 0; i < 26; i++) values['A' + i] = (uint8_t)i, values['a' + i] = (uint8_t)(26 + i);
        for (int i = 0; i < 10; i++) values['0' + i] = (uint8_t)(52 + i);
        set("+-", 62);
        set("/_", 63);
        set("=\n\r ", SKIPPED);
    }
};

// Whole meshes travel in base64: four characters at a time while they are plain, one by one
// around anything else. false at a character outside the alphabet.
bool base64_decode(std::string_view text, std::vector<uint8_t> &bytes) {
    static const BASE64_TABLE table;
    const uint8_t *in = (const uint8_t *)text.data();
    const size_t size = text.size();
    // Room for the most the text can yield, trimmed at the end: 7 characters reserve 6 bytes and
    // yield at most 5. The writes through out are not checked one by one, so this bound must hold.
    bytes.resize(size / 4 * 3 + 3);
    uint8_t *out = bytes.data();
    uint32_t bits = 0;
    int held = 0;
    size_t i = 0;
    while (i < size) {
        // Only with no bits held do the next four characters start on a byte boundary.
        if (held == 0 && i + 4 <= size) {
            const uint32_t a = table.values[in[i]], b = table.values[in[i + 1]], c = table.values[in[i + 2]],
                           d = table.values[in[i + 3]];
            if ((a | b | c | d) < 64) {
                // "TWFu" has the values 19, 22, 5 and 46, which make 0x4D616E: the bytes of "Man".
                const uint32_t quad = a << 18 | b << 12 | c << 6 | d;
                *out++ = (uint8_t)(quad >> 16);
                *out++ = (uint8_t)(quad >> 8);
                *out++ = (uint8_t)quad;
                i += 4;
                continue;
            }
        }
        const uint8_t value = table.values[in[i++]];
        if (value == SKIPPED) continue;
        if (value == INVALID) return false;
        // Bits already written are not cleared; only the low held bits count. "TQ==" gives 19 and
        // 16, so 12 bits worth 1232; 1232 >> 4 is 77, 'M', and the 4 bits left over are dropped.
        bits = bits << 6 | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            *out++ = (uint8_t)(bits >> held);
        }
    }
    bytes.resize((size_t)(out - bytes.data()));
    return true;
}

} // namespace

bool is_data_uri(std::string_view uri) { return uri.substr(0, 5) == "data:"; }

// Failure is a warning and false, so the caller decides what the loss means; bytes count only on
// true. read_path, when given, receives the path that was read or, if none could be, the first one
// tried. A data: URI or a foreign scheme leaves it untouched.
bool load_uri(GLTF_IMPORT &in, std::string_view uri, std::vector<uint8_t> &bytes, const std::string &what,
              std::string *read_path) {
    if (is_data_uri(uri)) {
        const size_t comma = uri.find(',');
        if (comma == std::string_view::npos) {
            gltf_warn(in, "%s: its data: URI has no comma", what.c_str());
            return false;
        }
        const std::string_view header = uri.substr(0, comma), payload = uri.substr(comma + 1);
        const bool base64 = header.size() >= 7 && header.substr(header.size() - 7) == ";base64";
        if (!base64) {
            const std::string text = percent_decoded(payload);
            bytes.assign(text.begin(), text.end());
            return true;
        }
        if (!base64_decode(payload, bytes)) {
            gltf_warn(in, "%s: its data: URI is not base64", what.c_str());
            return false;
        }
        return true;
    }
    std::string name = percent_decoded(uri);
    if (name.rfind("file://", 0) == 0) name.erase(0, 7);
    if (name.find("://") != std::string::npos) {
        gltf_warn(in, "%s: URI \"%s\" is not a file", what.c_str(), name.c_str());
        return false;
    }
    // The directory is joined with no separator added, so it has to end in its own.
    const std::string path = name[0] == '/' ? name : in.directory + name;
    FILE_READ read = read_whole_file(path.c_str(), (uint64_t)1 << 32, &bytes);
    std::string found = path;
    // Converters copy the authoring machine's paths ("C:\maps\wood.png", folders not shipped):
    // the file name alone beside the glTF file is where such a file usually is.
    const std::string bare = in.directory + std::string(file_name_of(name));
    if (read.status != FILE_READ_OK && bare != path) {
        const FILE_READ beside = read_whole_file(bare.c_str(), (uint64_t)1 << 32, &bytes);
        // The first failure is kept unless this read succeeds, so the warning gives the error of
        // the path the URI named.
        if (beside.status == FILE_READ_OK) {
            read = beside;
            found = bare;
        }
    }
    if (read.status != FILE_READ_OK) {
        std::string tried = "\"" + path + "\"";
        if (bare != path) tried += " nor \"" + bare + "\"";
        gltf_warn(in, "%s: cannot read %s%s%s", what.c_str(), tried.c_str(), read.error ? ": " : "",
                  read.error ? strerror(read.error) : "");
        if (read_path) *read_path = path;
        return false;
    }
    if (read_path) *read_path = found;
    return true;
}

std::pair<const uint8_t *, size_t> open_container(GLTF_IMPORT &in, const uint8_t *data, size_t size) {
    in.glb = size >= 4 && read_u32(data) == GLB_MAGIC;
    if (!in.glb) return {data, size};
    if (size < 20) gltf_refuse("GLB: %zu bytes cannot hold the header and a chunk", size);
    const uint32_t version = read_u32(data + 4), length = read_u32(data + 8);
    if (version != 2) gltf_refuse("GLB: version %u; only glTF 2.x files are read", version);
    // A cut file is said once: what it then lacks follows from that.
    if (length > size) {
        in.glb_declared = length;
        in.glb_present = size;
        gltf_warn(in, "GLB: the file is truncated: it holds %zu of the %u bytes its header declares", size, length);
    }
    const size_t end = length < size ? length : size;
    std::pair<const uint8_t *, size_t> json{nullptr, 0};
    for (size_t at = 12; at + 8 <= end;) {
        const uint32_t chunk_length = read_u32(data + at), type = read_u32(data + at + 4);
        const size_t start = at + 8;
        size_t available = end - start;
        if (chunk_length > available) {
            if (glb_truncated(in))
                in.json_cut |= type == CHUNK_JSON && !json.first;
            else
                gltf_warn(in, "GLB: chunk at byte %zu is %u bytes, the file holds %zu of them", at, chunk_length,
                          available);
        } else {
            available = chunk_length;
        }
        if (type == CHUNK_JSON && !json.first) {
            json = {data + start, available};
        } else if (type == CHUNK_BIN && !in.bin && json.first) {
            in.bin = data + start;
            in.bin_size = available;
        }
        at = start + available;
        at += (4 - at % 4) % 4;
    }
    if (!json.first) gltf_refuse("GLB: the first chunk is not JSON");
    return json;
}

bool glb_truncated(const GLTF_IMPORT &in) { return in.glb_declared > in.glb_present; }

void refuse_truncated_json(const GLTF_IMPORT &in) {
    gltf_refuse("GLB: the file is truncated inside its JSON: it holds %llu of the %llu bytes its header declares",
                (unsigned long long)in.glb_present, (unsigned long long)in.glb_declared);
}

void load_buffers(GLTF_IMPORT &in) {
    std::vector<GLTF_BUFFER> &buffers = in.document.buffers;
    for (size_t i = 0; i < buffers.size(); i++) {
        GLTF_BUFFER &buffer = buffers[i];
        if (!buffer.has_uri) {
            // Without data (a compression's fallback, say): a view that reads it is refused then.
            if (i != 0 || !in.glb) continue;
            if (!in.bin) gltf_refuse("buffer 0: the GLB has no BIN chunk");
            buffer.data = in.bin;
            buffer.size = in.bin_size;
        } else {
            if (!load_uri(in, buffer.uri, buffer.owned, "buffer " + std::to_string(i))) continue;
            buffer.data = buffer.owned.data();
            buffer.size = buffer.owned.size();
        }
        if (buffer.size < buffer.byte_length && !(buffer.data == in.bin && glb_truncated(in)))
            gltf_warn(in, "buffer %zu: byteLength is %llu, its data holds %llu bytes", i,
                      (unsigned long long)buffer.byte_length, (unsigned long long)buffer.size);
        else if (buffer.size > buffer.byte_length)
            buffer.size = buffer.byte_length;
    }
}
