# What draw_world calls reads the frame's view, never the engine's current objects: no source of
# the render layer names an engine. field, nor asks the state cache which program is current
# instead of taking the entry's, apart from the files below, which hold what is not under
# draw_world. Every other file is checked, so a file added to the layer is checked too; the layers
# under render (gpu, scene, model) cannot name engine at all, since its header is render's.
# Run as: cmake -DSOURCE_DIR=<repository> -P back_end_reads.cmake
cmake_minimum_required(VERSION 3.20)
set(NOT_BELOW_DRAW_WORLD
    current_view.cpp  # the current-object forms, which build a view from the globals
    frame.cpp         # draw_world itself, which sets them and makes the view: checked above it
    render_world.cpp  # a destroyed world or camera is no longer current
    renderer.cpp      # start-up: the matrix stack and the default camera
    screen_space.cpp  # the 2D state of what draws outside the frame's lists (text, the overlay)
    shader.cpp        # the program set's build, bound behind the state cache's back
    skeleton_draw.cpp # the skeleton, drawn through the current objects after the frame
    text.cpp          # text, the same
    world_update.cpp) # the update step, which makes a world's camera current
set(PATTERN "([^A-Za-z0-9_\n]engine\\.|render_state\\.current_program)")
set(found "")
foreach(name ${NOT_BELOW_DRAW_WORLD})
  if(NOT EXISTS ${SOURCE_DIR}/src/render/${name})
    message(FATAL_ERROR "src/render/${name} is gone: take it out of this list")
  endif()
endforeach()
file(GLOB sources RELATIVE ${SOURCE_DIR}/src/render ${SOURCE_DIR}/src/render/*.cpp ${SOURCE_DIR}/src/render/*.h)
foreach(name ${sources})
  file(READ ${SOURCE_DIR}/src/render/${name} text)
  if(name STREQUAL "frame.cpp")
    # The layer passes above draw_world are its back end. Their one use of a global is a write:
    # the matrix stack's top takes the world's base matrix for a caller that draws after the pass.
    string(FIND "${text}" "\nvoid draw_world(" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "src/render/frame.cpp no longer defines draw_world: say here where it went")
    endif()
    string(SUBSTRING "${text}" 0 ${end} text)
    string(REPLACE "stack_load(&engine.matrix_stack, world->base_matrix)" "" text "${text}")
  elseif(name IN_LIST NOT_BELOW_DRAW_WORLD)
    continue()
  endif()
  string(REGEX REPLACE "//[^\n]*" "" code "${text}") # comments may name what the code must not read
  string(REPLACE ";" "," code "${code}") # a semicolon would split a line in the list of hits
  string(REGEX MATCHALL "[^\n]*${PATTERN}[^\n]*" hits "${code}")
  foreach(hit ${hits})
    string(APPEND found "\n  src/render/${name}: ${hit}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "below draw_world, read from the entry and the view instead:${found}")
endif()
