# The packages the engine links, as imported targets: read by the build and by the installed
# package file, so that a project using the engine finds the same ones.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET glew gl)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
# glTF import: the JSON parser and the decoder of meshopt-compressed meshes (Draco's decoder is a
# module of the engine's own, which a project using the engine does not link).
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
find_package(meshoptimizer REQUIRED CONFIG)
