// What the mesh vertex shaders hand to default_fs.glsl, and with PHYSICALLY_BASED defined to pbr_fs.glsl.
varying vec3 world_position;
varying vec3 world_normal; // not normalised
varying vec2 texcoord0;
varying vec2 texcoord1;
#ifdef PHYSICALLY_BASED
varying vec3 world_tangent;   // zero: the mesh brings no tangents
varying vec3 world_bitangent;
varying vec4 vertex_color;    // linear; white when the mesh has none
#endif
