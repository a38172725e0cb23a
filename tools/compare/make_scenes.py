#!/usr/bin/env python3
"""Writes the comparison scenes as self-contained .gltf files (buffers and images embedded) into
DIRECTORY: a metallic x roughness grid of spheres, a clear-coated sphere, an emissive label over a
dark plate, a vertex-coloured sphere, a normal-mapped plane and a textured sphere with a texture
transform. Python's standard library only."""
import base64
import json
import math
import struct
import sys
import zlib


def png(width, height, pixel):
    """An RGBA PNG whose texel (x, y) is pixel(x, y), row 0 at the top."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class Document:
    def __init__(self):
        self.gltf = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": []}], "nodes": [], "meshes": [],
                     "materials": [], "accessors": [], "bufferViews": [], "buffers": []}
        self.blob = bytearray()
        self.extensions = set()

    def view(self, data, target=None):
        while len(self.blob) % 4:
            self.blob.append(0)
        view = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.blob += data
        self.gltf["bufferViews"].append(view)
        return len(self.gltf["bufferViews"]) - 1

    def accessor(self, values, kind, components):
        flat = [c for v in values for c in (v if isinstance(v, (tuple, list)) else (v,))]
        if kind == "SCALAR" and components == 5123:
            data = struct.pack("<%dH" % len(flat), *flat)
            target = 34963
        else:
            data = struct.pack("<%df" % len(flat), *flat)
            target = 34962
        accessor = {"bufferView": self.view(data, target), "componentType": components, "count": len(values),
                    "type": kind}
        if kind == "VEC3" and components == 5126:
            accessor["min"] = [min(v[i] for v in values) for i in range(3)]
            accessor["max"] = [max(v[i] for v in values) for i in range(3)]
        self.gltf["accessors"].append(accessor)
        return len(self.gltf["accessors"]) - 1

    def image(self, data):
        self.gltf.setdefault("images", []).append(
            {"uri": "data:image/png;base64," + base64.b64encode(data).decode()})
        self.gltf.setdefault("textures", []).append({"source": len(self.gltf["images"]) - 1})
        return len(self.gltf["textures"]) - 1

    def material(self, material):
        self.gltf["materials"].append(material)
        return len(self.gltf["materials"]) - 1

    def mesh(self, geometry, material):
        positions, normals, uvs, indices = geometry[:4]
        attributes = {"POSITION": self.accessor(positions, "VEC3", 5126),
                      "NORMAL": self.accessor(normals, "VEC3", 5126),
                      "TEXCOORD_0": self.accessor(uvs, "VEC2", 5126)}
        if len(geometry) > 4:
            attributes["COLOR_0"] = self.accessor(geometry[4], "VEC4", 5126)
        self.gltf["meshes"].append({"primitives": [{"attributes": attributes,
                                                     "indices": self.accessor(indices, "SCALAR", 5123),
                                                     "material": material}]})
        return len(self.gltf["meshes"]) - 1

    def node(self, mesh, translation=(0, 0, 0)):
        self.gltf["nodes"].append({"mesh": mesh, "translation": list(translation)})
        self.gltf["scenes"][0]["nodes"].append(len(self.gltf["nodes"]) - 1)

    def write(self, path):
        self.gltf["buffers"] = [{"byteLength": len(self.blob),
                                 "uri": "data:application/octet-stream;base64," + base64.b64encode(self.blob).decode()}]
        if self.extensions:
            self.gltf["extensionsUsed"] = sorted(self.extensions)
        for key in ("images", "textures"):
            if key in self.gltf and not self.gltf[key]:
                del self.gltf[key]
        with open(path, "w") as out:
            json.dump(self.gltf, out)


def sphere(radius=1.0, rings=32, segments=64, colour=None):
    positions, normals, uvs, colours, indices = [], [], [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), -math.sin(theta) * math.sin(phi))
            positions.append(tuple(radius * c for c in n))
            normals.append(n)
            uvs.append((s / segments, r / rings))
            if colour:
                colours.append(colour(n))
    for r in range(rings):
        for s in range(segments):
            a = r * (segments + 1) + s
            b = a + segments + 1
            indices += [a, b, a + 1, a + 1, b, b + 1]
    return (positions, normals, uvs, indices, colours) if colour else (positions, normals, uvs, indices)


def plane(size=2.0):
    h = size / 2
    positions = [(-h, -h, 0), (h, -h, 0), (h, h, 0), (-h, h, 0)]
    return positions, [(0, 0, 1)] * 4, [(0, 1), (1, 1), (1, 0), (0, 0)], [0, 1, 2, 0, 2, 3]


def sphere_grid(path):
    d = Document()
    for i, metallic in enumerate((0.0, 0.5, 1.0)):
        for j, roughness in enumerate((0.1, 0.4, 0.8)):
            material = d.material({"pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.55, 0.25, 1],
                                                            "metallicFactor": metallic,
                                                            "roughnessFactor": roughness}})
            d.node(d.mesh(sphere(0.45), material), ((j - 1) * 1.1, (1 - i) * 1.1, 0))
    d.write(path)


def clear_coat(path):
    d = Document()
    d.extensions.add("KHR_materials_clearcoat")
    material = d.material({"pbrMetallicRoughness": {"baseColorFactor": [0.15, 0.25, 0.8, 1], "metallicFactor": 0,
                                                    "roughnessFactor": 0.7},
                           "extensions": {"KHR_materials_clearcoat": {"clearcoatFactor": 1,
                                                                      "clearcoatRoughnessFactor": 0.05}}})
    d.node(d.mesh(sphere(1), material))
    d.write(path)


def emissive_label(path):
    d = Document()
    d.extensions.add("KHR_materials_emissive_strength")
    def label(x, y):
        inside = 16 <= y < 48 and (8 <= x < 24 or 40 <= x < 56 or (24 <= x < 40 and 28 <= y < 36))
        return (255, 200, 60, 255) if inside else (0, 0, 0, 255)
    texture = d.image(png(64, 64, label))
    material = d.material({"pbrMetallicRoughness": {"baseColorFactor": [0.05, 0.05, 0.05, 1], "metallicFactor": 0,
                                                    "roughnessFactor": 0.6},
                           "emissiveFactor": [1, 1, 1], "emissiveTexture": {"index": texture},
                           "extensions": {"KHR_materials_emissive_strength": {"emissiveStrength": 2}}})
    d.node(d.mesh(plane(), material))
    d.write(path)


def vertex_colours(path):
    d = Document()
    material = d.material({"pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 0.5}})
    d.node(d.mesh(sphere(1, colour=lambda n: (0.5 + 0.5 * n[0], 0.5 + 0.5 * n[1], 0.5 + 0.5 * n[2], 1)), material))
    d.write(path)


def normal_mapped(path):
    d = Document()
    def bumps(x, y):  # rows of ridges along u: the normal tilts along +-u
        t = math.cos(2 * math.pi * x / 16)
        n = (0.6 * t, 0.0, math.sqrt(1 - 0.36 * t * t))
        return tuple(int(round((c * 0.5 + 0.5) * 255)) for c in n) + (255,)
    texture = d.image(png(64, 64, bumps))
    material = d.material({"pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.8, 0.8, 1], "metallicFactor": 0,
                                                    "roughnessFactor": 0.35},
                           "normalTexture": {"index": texture}, "doubleSided": True})
    d.node(d.mesh(plane(), material))
    d.write(path)


def textured(path):
    d = Document()
    d.extensions.add("KHR_texture_transform")
    checker = d.image(png(32, 32, lambda x, y: (230, 60, 40, 255) if (x // 8 + y // 8) % 2 else (240, 240, 230, 255)))
    material = d.material({"pbrMetallicRoughness": {"baseColorTexture": {
        "index": checker, "extensions": {"KHR_texture_transform": {"scale": [2, 1], "rotation": 0.3}}},
        "metallicFactor": 0, "roughnessFactor": 0.5}})
    d.node(d.mesh(sphere(1), material))
    d.write(path)


SCENES = {"sphere_grid": sphere_grid, "clear_coat": clear_coat, "emissive_label": emissive_label,
          "vertex_colours": vertex_colours, "normal_mapped": normal_mapped, "textured": textured}

if __name__ == "__main__":
    directory = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, make in SCENES.items():
        make("%s/%s.gltf" % (directory, name))
        print("%s/%s.gltf" % (directory, name))
