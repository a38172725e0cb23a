// The lights nodes carry (model/model_light.h) as lights of the world their tree is in: made when
// the tree enters, placed from their nodes before each frame's lights are uploaded, taken out when
// their node leaves. They share the world's MAX_LIGHTS slots with the lights placed by hand.
#pragma once

struct MODEL3D;
struct RENDER_WORLD;

// A light of the world for each node light of tree, in walk order, into the free slots; the ones
// past the last slot are left out with one warning.
void add_node_lights(RENDER_WORLD *world, MODEL3D *tree);
// Takes the lights of tree's nodes out of world and deletes them.
void remove_node_lights(RENDER_WORLD *world, MODEL3D *tree);
// Each node light at its node's world origin, shining down the node's -Z; hidden when a node on
// its way up is hidden or the world's node lights are switched off.
void place_node_lights(RENDER_WORLD *world);
