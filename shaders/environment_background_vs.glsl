// The environment behind everything: a quad over the whole window at the far plane, each corner
// carrying the direction it looks along (homogeneous, divided per fragment).
uniform mat4 clip_to_direction; // the inverse of projection x the view's rotation

varying vec4 direction;

void main()
{
    gl_Position = vec4(gl_Vertex.xy, 1.0, 1.0);
    direction = clip_to_direction * vec4(gl_Vertex.xy, 1.0, 1.0);
}
