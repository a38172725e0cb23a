// Sprite quads: position and the texture coordinates of texture 0; sprites are not lit.
uniform mat4 ModelViewProjectionMatrix;

varying vec2 texcoord0;

void main()
{
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
    texcoord0 = gl_MultiTexCoord0.xy;
}
