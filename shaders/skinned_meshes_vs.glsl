// Skinned meshes deformed on the GPU: the bind-pose vertex goes through the bind shape matrix,
// then through each influencing joint's inverse bind and pose matrices, weighted and summed
// exactly as the CPU path does it. Each matrix acts as an affine map: w is 1 again after every
// step, so the matrices' fourth rows take no part. Weights are used as stored (not normalised); a
// weight that is not above 0 is skipped; joint index -1 means the bind shape alone; other indices
// outside the uploaded joints contribute nothing.
#include "mesh_varyings.glsl"

uniform mat4 ModelViewProjectionMatrix;
uniform mat4 WorldMatrix;
uniform mat4 NormalMatrix;
uniform mat4 bind_shape_matrix;
uniform mat4 transformation_matrix[NUMERO_MAXIMO_JOINTS_POR_ARMATURE]; // joint pose, skeleton space
uniform mat4 inverse_bind_matrix[NUMERO_MAXIMO_JOINTS_POR_ARMATURE];

attribute vec4 joint_indices; // floats, truncated towards zero
attribute vec4 joint_weights;
#ifdef PHYSICALLY_BASED
attribute vec4 vertex_tangent; // xyz along +u, w the bitangent's sign; zero when the mesh has none
attribute vec4 vertex_colour;
#endif

void main()
{
    vec3 bind_position = (bind_shape_matrix * vec4(gl_Vertex.xyz, 1.0)).xyz;
    vec3 bind_normal = mat3(bind_shape_matrix) * gl_Normal;
    vec3 position = vec3(0.0);
    vec3 normal = vec3(0.0);
#ifdef PHYSICALLY_BASED
    vec3 bind_tangent = mat3(bind_shape_matrix) * vertex_tangent.xyz;
    vec3 tangent = vec3(0.0);
#endif
    for (int k = 0; k < NUMERO_MAXIMO_INFLUENCIAS_POR_VERTICE; k++) {
        float weight = joint_weights[k];
        if (!(weight > 0.0))
            continue;
        int joint = int(joint_indices[k]);
        if (joint == -1) {
            position += weight * bind_position;
            normal += weight * bind_normal;
#ifdef PHYSICALLY_BASED
            tangent += weight * bind_tangent;
#endif
        } else if (joint >= 0 && joint < NUMERO_MAXIMO_JOINTS_POR_ARMATURE) {
            vec3 joint_space = (inverse_bind_matrix[joint] * vec4(bind_position, 1.0)).xyz;
            position += weight * (transformation_matrix[joint] * vec4(joint_space, 1.0)).xyz;
            normal += weight * (mat3(transformation_matrix[joint]) * (mat3(inverse_bind_matrix[joint]) * bind_normal));
#ifdef PHYSICALLY_BASED
            tangent += weight * (mat3(transformation_matrix[joint]) * (mat3(inverse_bind_matrix[joint]) * bind_tangent));
#endif
        }
    }
    vec4 skinned = vec4(position, 1.0);
    gl_Position = ModelViewProjectionMatrix * skinned;
    world_position = (WorldMatrix * skinned).xyz;
    world_normal = (NormalMatrix * vec4(normal, 0.0)).xyz;
    texcoord0 = gl_MultiTexCoord0.xy;
    texcoord1 = gl_MultiTexCoord1.xy;
#ifdef PHYSICALLY_BASED
    world_tangent = mat3(WorldMatrix) * tangent;
    world_bitangent = mat3(WorldMatrix) * (cross(normal, tangent) * vertex_tangent.w);
    vertex_color = vertex_colour;
#endif
}
