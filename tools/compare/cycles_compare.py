"""Renders a glTF file with Blender's Cycles on the CPU where `view` puts its camera, lit by the
same Radiance .hdr environment, and measures the difference from view's picture over the model's
pixels. Run by compare.sh:

    blender -b --factory-startup --python cycles_compare.py -- FILE.gltf ENV.hdr VIEW.png YAW PITCH SIZE SAMPLES OUT.png

The framing is view's (tools/view/orbit.cpp): the orbit's centre is the middle of the model's box,
its distance radius / sin(half the 60 degree field) x 1.05 for a square picture, the eye at
centre + distance (cos p sin y, sin p, cos p cos y) in the Y-up frame. Cycles' linear picture is
tone mapped with Khronos PBR Neutral and encoded to sRGB, as view does. The measure is the RMS of
the YIQ difference (the Y, I and Q weights 0.5053, 0.299, 0.1957 of Kotsarenko and Ramos,
normalised so that black against white is 1) over the pixels the model covers in Cycles' picture,
in dB (20 log10 RMS)."""
import math
import sys

import numpy

numpy.bool = bool  # the glTF add-on of Blender 3.4 still names it
import bpy  # noqa: E402
import mathutils  # noqa: E402

argv = sys.argv[sys.argv.index("--") + 1:]
gltf, hdr, view_png, yaw, pitch, size, samples, out_png = argv[:8]
yaw, pitch, size, samples = math.radians(float(yaw)), math.radians(float(pitch)), int(size), int(samples)

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=gltf)
scene = bpy.context.scene

# glTF's Y-up frame is Blender's (x, -z, y).
def to_blender(v):
    return mathutils.Vector((v[0], -v[2], v[1]))

lo = [math.inf] * 3
hi = [-math.inf] * 3
for obj in scene.objects:
    if obj.type != "MESH":
        continue
    for vertex in obj.data.vertices:
        w = obj.matrix_world @ vertex.co
        y_up = (w.x, w.z, -w.y)
        for i in range(3):
            lo[i] = min(lo[i], y_up[i])
            hi[i] = max(hi[i], y_up[i])
centre = [(lo[i] + hi[i]) / 2 for i in range(3)]
radius = math.sqrt(sum((hi[i] - lo[i]) ** 2 for i in range(3))) / 2
distance = radius / math.sin(math.radians(30)) * 1.05
eye = (centre[0] + distance * math.cos(pitch) * math.sin(yaw), centre[1] + distance * math.sin(pitch),
       centre[2] + distance * math.cos(pitch) * math.cos(yaw))

camera_data = bpy.data.cameras.new("view")
camera_data.sensor_fit = "VERTICAL"
camera_data.angle_y = math.radians(60)
camera_data.clip_start = max(distance - 1.5 * radius, 0.01 * distance)
camera_data.clip_end = distance + 4 * radius
camera = bpy.data.objects.new("view", camera_data)
scene.collection.objects.link(camera)
camera.location = to_blender(eye)
camera.rotation_euler = (to_blender(centre) - to_blender(eye)).to_track_quat("-Z", "Y").to_euler()
scene.camera = camera

world = bpy.data.worlds.new("environment")
world.use_nodes = True
nodes = world.node_tree.nodes
texture = nodes.new("ShaderNodeTexEnvironment")
texture.image = bpy.data.images.load(hdr)
world.node_tree.links.new(texture.outputs["Color"], nodes["Background"].inputs["Color"])
scene.world = world

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = samples
scene.cycles.use_denoising = False
scene.cycles.max_bounces = 8
scene.render.film_transparent = True
scene.render.resolution_x = scene.render.resolution_y = size
scene.render.resolution_percentage = 100
scene.view_settings.view_transform = "Standard"
scene.render.image_settings.file_format = "OPEN_EXR"
exr = out_png + ".exr"
scene.render.filepath = exr
bpy.ops.render.render(write_still=True)

def pixels(path):
    image = bpy.data.images.load(path)
    data = numpy.array(image.pixels[:], dtype=numpy.float64).reshape(image.size[1], image.size[0], 4)
    return data  # bottom row first, as Blender keeps it

linear = pixels(exr)
alpha = linear[..., 3]
rgb = linear[..., :3]  # premultiplied: the model over black

def neutral(c):
    x = c.min(axis=-1, keepdims=True)
    offset = numpy.where(x < 0.08, x - 6.25 * x * x, 0.04)
    c = c - offset
    peak = c.max(axis=-1, keepdims=True)
    start, d = 0.76, 0.24
    new_peak = 1 - d * d / (peak + d - start)
    compressed = c * (new_peak / numpy.maximum(peak, 1e-9))
    g = 1 - 1 / (0.15 * (peak - new_peak) + 1)
    compressed = compressed * (1 - g) + new_peak * g
    return numpy.where(peak < start, c, compressed)

def srgb(c):
    c = numpy.clip(c, 0, 1)
    return numpy.where(c <= 0.0031308, 12.92 * c, 1.055 * numpy.power(c, 1 / 2.4) - 0.055)

reference = numpy.round(srgb(neutral(rgb)) * 255) / 255
drawn = pixels(view_png)[..., :3]

def yiq(c):
    r, g, b = c[..., 0], c[..., 1], c[..., 2]
    return (0.29889531 * r + 0.58662247 * g + 0.11448223 * b, 0.59597799 * r - 0.27417610 * g - 0.32180189 * b,
            0.21147017 * r - 0.52261711 * g + 0.31114694 * b)

y1, i1, q1 = yiq(reference)
y2, i2, q2 = yiq(drawn)
delta = 0.5053 * (y1 - y2) ** 2 + 0.299 * (i1 - i2) ** 2 + 0.1957 * (q1 - q2) ** 2
white = 0.5053  # black against white: Y differs by 1, I and Q by 0
mask = alpha > 0.5
rms = math.sqrt(float(delta[mask].mean()) / white) if mask.any() else 0.0
print("COMPARE %s %.2f dB over %d pixels" % (gltf, 20 * math.log10(max(rms, 1e-9)), int(mask.sum())))

out = bpy.data.images.new("reference", size, size, alpha=True)
flat = numpy.concatenate([reference, numpy.ones_like(alpha)[..., None]], axis=-1)
out.pixels = flat.ravel().tolist()
out.filepath_raw = out_png
out.file_format = "PNG"
out.save()
