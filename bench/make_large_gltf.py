#!/usr/bin/env python3
"""Writes large glTF files for timing `bake` as a whole process against `assimp info`.

usage: bench/make_large_gltf.py OUT_DIR

The same files on every run (no randomness but a fixed linear congruential generator):
  textured.glb   one mesh of 1 000 000 triangles (position, normal, texture coordinates, 32-bit
                 indices) under an OPAQUE material whose base colour is a 1024 x 1024 RGBA PNG
                 held in the file
  character.glb  a skinned body of 160 000 vertices and 300 joints (a tree of 30 chains of 10),
                 one animation of 300 channels (a rotation and a translation for 150 joints), each
                 sampler with its own key time accessor: 573 identical times at 30 per second
  city.glb       20 021 nodes in a three-level hierarchy instancing 40 meshes of 25 vertices and
                 8 materials, each node named and placed by a translation, rotation and scale
  city.gltf      the same with its buffer as a base64 data: URI in the JSON
Each is then timed as a whole process against Assimp's command-line tool, for example
  farm-bench -n 9 --vs "assimp info OUT_DIR/city.glb" -- build/bake OUT_DIR/city.glb /tmp/city.bin
"""
import base64
import json
import math
import os
import struct
import sys
import zlib

FLOAT, UNSIGNED_INT, UNSIGNED_SHORT, UNSIGNED_BYTE = 5126, 5125, 5123, 5121


class Builder:
    """One buffer, its views and accessors, and the JSON that names them."""

    def __init__(self):
        self.bin = bytearray()
        self.doc = {"asset": {"version": "2.0", "generator": "make_large_gltf.py"},
                    "buffers": [], "bufferViews": [], "accessors": []}

    def view(self, data, target=None):
        while len(self.bin) % 4:
            self.bin.append(0)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.bin += data
        self.doc["bufferViews"].append(view)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, data, component, count, kind, bounds=None, target=None):
        accessor = {"bufferView": self.view(data, target), "componentType": component, "count": count, "type": kind}
        if bounds:
            accessor["min"], accessor["max"] = bounds
        self.doc["accessors"].append(accessor)
        return len(self.doc["accessors"]) - 1

    def floats(self, values, kind, width, bounds=False, target=34962):
        box = None
        if bounds:
            box = ([min(values[i::width]) for i in range(width)], [max(values[i::width]) for i in range(width)])
        return self.accessor(struct.pack("<%df" % len(values), *values), FLOAT, len(values) // width, kind, box,
                             target)

    def indices(self, values):
        large = max(values) > 65535
        data = struct.pack("<%d%s" % (len(values), "I" if large else "H"), *values)
        return self.accessor(data, UNSIGNED_INT if large else UNSIGNED_SHORT, len(values), "SCALAR", None, 34963)

    def write_glb(self, path):
        self.doc["buffers"] = [{"byteLength": len(self.bin)}]
        text = json.dumps(self.doc, separators=(",", ":")).encode()
        text += b" " * (-len(text) % 4)
        payload = bytes(self.bin) + b"\0" * (-len(self.bin) % 4)
        with open(path, "wb") as out:
            out.write(struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + 8 + len(payload)))
            out.write(struct.pack("<I4s", len(text), b"JSON") + text)
            out.write(struct.pack("<I4s", len(payload), b"BIN\0") + payload)

    def write_gltf(self, path):
        uri = "data:application/octet-stream;base64," + base64.b64encode(bytes(self.bin)).decode()
        self.doc["buffers"] = [{"byteLength": len(self.bin), "uri": uri}]
        with open(path, "w") as out:
            json.dump(self.doc, out, indent=1)


class Random:
    """A fixed linear congruential generator, so that every run writes the same bytes."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state


def png(width, height, rgba_of):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows += rgba_of(y)
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) +
            chunk(b"IEND", b""))


def grid(side, size, height_of):
    """A side x side grid of vertices over size x size, with its normals, texture coordinates and triangles."""
    positions, normals, uvs, indices = [], [], [], []
    step = size / (side - 1)
    for y in range(side):
        for x in range(side):
            h = height_of(x, y)
            dx = height_of(x + 1, y) - h
            dy = height_of(x, y + 1) - h
            length = math.sqrt(dx * dx + dy * dy + step * step)
            positions += (x * step, h, y * step)
            normals += (-dx / length, step / length, -dy / length)
            uvs += (x / (side - 1), y / (side - 1))
    for y in range(side - 1):
        for x in range(side - 1):
            a = y * side + x
            indices += (a, a + side, a + 1, a + 1, a + side, a + side + 1)
    return positions, normals, uvs, indices


def textured(path):
    b = Builder()
    side = 708  # 707 * 707 * 2 = 999 698 triangles
    positions, normals, uvs, indices = grid(side, 100.0, lambda x, y: 2 * math.sin(x * 0.05) * math.cos(y * 0.07))
    p = b.floats(positions, "VEC3", 3, bounds=True)
    n = b.floats(normals, "VEC3", 3)
    t = b.floats(uvs, "VEC2", 2)
    i = b.indices(indices)
    r = Random(7)

    def row(y):
        out = bytearray()
        for x in range(1024):
            noise = r.next() >> 27
            out += bytes(((x * 255 // 1023 + noise) & 255, (y * 255 // 1023 + noise) & 255,
                          ((x ^ y) & 255), 255 if (x // 64 + y // 64) % 2 else 250))
        return out

    image = b.view(png(1024, 1024, row))
    b.doc.update({
        "images": [{"bufferView": image, "mimeType": "image/png", "name": "ground"}],
        "samplers": [{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}],
        "textures": [{"sampler": 0, "source": 0}],
        "materials": [{"name": "ground", "alphaMode": "OPAQUE", "pbrMetallicRoughness": {
            "baseColorTexture": {"index": 0}, "metallicFactor": 0.0, "roughnessFactor": 0.8}}],
        "meshes": [{"name": "terrain", "primitives": [{"attributes": {"POSITION": p, "NORMAL": n, "TEXCOORD_0": t},
                                                       "indices": i, "material": 0}]}],
        "nodes": [{"name": "terrain", "mesh": 0}],
        "scenes": [{"nodes": [0]}], "scene": 0})
    b.write_glb(path)


def character(path):
    b = Builder()
    chains, links = 30, 10
    joints = chains * links
    side = 400  # 160 000 vertices, a cylinder rolled from the grid
    positions, normals, uvs, indices = [], [], [], []
    for y in range(side):
        for x in range(side):
            angle = 2 * math.pi * x / (side - 1)
            positions += (math.cos(angle), y * 0.01, math.sin(angle))
            normals += (math.cos(angle), 0.0, math.sin(angle))
            uvs += (x / (side - 1), y / (side - 1))
    for y in range(side - 1):
        for x in range(side - 1):
            a = y * side + x
            indices += (a, a + side, a + 1, a + 1, a + side, a + side + 1)
    weights = []
    # Four influences a vertex, 16-bit joint indices (300 joints do not fit in a byte).
    joint_ids = bytearray()
    for y in range(side):
        for x in range(side):
            chain = x * chains // side
            link = y * links // side
            first = chain * links + link
            second = chain * links + min(link + 1, links - 1)
            third = ((chain + 1) % chains) * links + link
            joint_ids += struct.pack("<4H", first, second, third, 0)
            weights += (0.6, 0.25, 0.15, 0.0)
    ibm = []
    for c in range(chains):
        for l in range(links):
            ibm += (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -l * side * 0.01 / links, 0, 1)
    p = b.floats(positions, "VEC3", 3, bounds=True)
    n = b.floats(normals, "VEC3", 3)
    t = b.floats(uvs, "VEC2", 2)
    j = b.accessor(bytes(joint_ids), UNSIGNED_SHORT, side * side, "VEC4", None, 34962)
    w = b.floats(weights, "VEC4", 4)
    i = b.indices(indices)
    m = b.floats(ibm, "MAT4", 16, target=None)
    nodes = [{"name": "body", "mesh": 0, "skin": 0}, {"name": "root", "children": []}]
    for c in range(chains):
        for l in range(links):
            index = len(nodes)
            node = {"name": "joint_%d_%d" % (c, l), "translation": [0, side * 0.01 / links if l else 0, 0]}
            if l + 1 < links:
                node["children"] = [index + 1]
            nodes.append(node)
            if l == 0:
                nodes[1]["children"].append(index)
    keys = 573
    times = [k / 30.0 for k in range(keys)]
    samplers, channels = [], []
    for c in range(chains):
        for l in range(0, links, 2):  # 150 animated joints
            node = 2 + c * links + l
            rotation, translation = [], []
            for k in range(keys):
                angle = 0.3 * math.sin(k * 0.05 + c * 0.1 + l)
                rotation += (math.sin(angle / 2), 0, 0, math.cos(angle / 2))
                translation += (0, side * 0.01 / links if l else 0, 0.01 * math.sin(k * 0.02 + c))
            for path_name, values, kind in (("rotation", rotation, "VEC4"), ("translation", translation, "VEC3")):
                time_accessor = b.floats(times, "SCALAR", 1, bounds=True, target=None)
                output = b.floats(values, kind, 4 if kind == "VEC4" else 3, target=None)
                samplers.append({"input": time_accessor, "output": output})
                channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": path_name}})
    b.doc.update({
        "materials": [{"name": "skin", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.6, 0.5, 1]}}],
        "meshes": [{"name": "body", "primitives": [{"attributes": {
            "POSITION": p, "NORMAL": n, "TEXCOORD_0": t, "JOINTS_0": j, "WEIGHTS_0": w}, "indices": i,
            "material": 0}]}],
        "skins": [{"joints": list(range(2, 2 + joints)), "inverseBindMatrices": m, "skeleton": 1}],
        "nodes": nodes,
        "animations": [{"name": "wave", "channels": channels, "samplers": samplers}],
        "scenes": [{"nodes": [0, 1]}], "scene": 0})
    b.write_glb(path)


def city(glb_path, gltf_path):
    b = Builder()
    meshes = []
    for m in range(40):
        positions, normals, uvs, indices = grid(5, 1.0 + m * 0.05, lambda x, y: 0.1 * ((x * 7 + y * 3 + m) % 5))
        p = b.floats(positions, "VEC3", 3, bounds=True)
        n = b.floats(normals, "VEC3", 3)
        t = b.floats(uvs, "VEC2", 2)
        i = b.indices(indices)
        meshes.append({"name": "block%d" % m, "primitives": [{
            "attributes": {"POSITION": p, "NORMAL": n, "TEXCOORD_0": t}, "indices": i, "material": m % 8}]})
    materials = [{"name": "facade%d" % k, "pbrMetallicRoughness": {
        "baseColorFactor": [0.2 + 0.1 * k, 0.5, 0.9 - 0.1 * k, 1], "metallicFactor": 0.1, "roughnessFactor": 0.7}}
        for k in range(8)]
    r = Random(11)
    nodes = [{"name": "city", "children": []}]
    for d in range(20):
        district = len(nodes)
        nodes.append({"name": "district%d" % d, "translation": [d * 200.0, 0, 0], "children": []})
        nodes[0]["children"].append(district)
        for s in range(10):
            street = len(nodes)
            nodes.append({"name": "street%d_%d" % (d, s), "translation": [0, 0, s * 20.0], "children": []})
            nodes[district]["children"].append(street)
            for k in range(99):
                angle = (r.next() % 360) * math.pi / 360
                nodes.append({"name": "building%d_%d_%d" % (d, s, k), "mesh": r.next() % 40,
                              "translation": [k * 2.0, 0, (r.next() % 100) / 10.0],
                              "rotation": [0, math.sin(angle), 0, math.cos(angle)],
                              "scale": [1, 1 + (r.next() % 40) / 10.0, 1]})
                nodes[street]["children"].append(len(nodes) - 1)
    b.doc.update({"materials": materials, "meshes": meshes, "nodes": nodes, "scenes": [{"nodes": [0]}], "scene": 0})
    b.write_glb(glb_path)
    b.write_gltf(gltf_path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    textured(os.path.join(out, "textured.glb"))
    character(os.path.join(out, "character.glb"))
    city(os.path.join(out, "city.glb"), os.path.join(out, "city.gltf"))


if __name__ == "__main__":
    main()
