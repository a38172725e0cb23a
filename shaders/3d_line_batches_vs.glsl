// Lines drawn many to a call: each vertex brings the model-view-projection matrix of its line,
// which the single lines take from a uniform; the product is the same, so are the pixels.
attribute mat4 line_matrix;

varying vec2 texcoord0;

void main()
{
    gl_Position = line_matrix * gl_Vertex;
    texcoord0 = gl_MultiTexCoord0.xy;
}
