# The packages the engine links, as imported targets: read by the build and by the installed
# package file, so that a project using the engine finds the same ones.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET glew gl)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
# glTF import: the JSON parser and the decoders of compressed meshes.
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(DRACO REQUIRED IMPORTED_TARGET draco)
find_package(meshoptimizer REQUIRED CONFIG)
# Draco from its archive where the package ships one: the shared library's symbol relocations cost
# every process that loads it about 1.5 ms at start, as much as baking a small file takes.
if(NOT TARGET Draco::linked)
  add_library(Draco::linked INTERFACE IMPORTED)
  find_library(DRACO_ARCHIVE libdraco.a HINTS ${DRACO_LIBRARY_DIRS})
  if(DRACO_ARCHIVE)
    set_target_properties(Draco::linked PROPERTIES INTERFACE_LINK_LIBRARIES "${DRACO_ARCHIVE}"
                                                   INTERFACE_INCLUDE_DIRECTORIES "${DRACO_INCLUDE_DIRS}")
  else()
    set_target_properties(Draco::linked PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::DRACO)
  endif()
endif()
