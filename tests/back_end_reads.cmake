# What draw_world calls reads the frame's view, never the engine's current objects: no source of
# the front end or the back end names an engine. field, nor asks the state cache which program is
# current instead of taking the entry's. Run as: cmake -DSOURCE_DIR=<repository> -P back_end_reads.cmake
set(BELOW_DRAW_WORLD
    draw_list draw_matrices draw_sort draw_walk light_upload mesh_draw outline_draw skin_uniforms sprite
    uniform_values vertex_layout view)
set(found "")
foreach(name ${BELOW_DRAW_WORLD})
  set(path ${SOURCE_DIR}/src/render/${name}.cpp)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is gone: name what replaced it here")
  endif()
  file(STRINGS ${path} lines REGEX "(^|[^A-Za-z0-9_])engine\\.|render_state\\.current_program")
  foreach(line ${lines})
    string(APPEND found "\n  src/render/${name}.cpp: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "below draw_world, read from the entry and the view instead:${found}")
endif()
