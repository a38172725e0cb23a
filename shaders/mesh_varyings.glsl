// What the mesh vertex shaders hand to default_fs.glsl.
varying vec3 world_position;
varying vec3 world_normal; // not normalised
varying vec2 texcoord0;
varying vec2 texcoord1;
