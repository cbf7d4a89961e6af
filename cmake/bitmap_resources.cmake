# add_bitmap_resources(<target> <id> <png file> [<id> <png file> ...])
# Compiles the PNG files into <target> as bitmap resources found by numeric
# id (Bitmap(id) in the editor toolkit); nothing is read at run time. Files
# are relative to the calling folder. On Windows they become the module's
# own bitmap resources through a generated resource script.
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

function(add_bitmap_resources target)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "add_bitmap_resources(${target}): give pairs of id and PNG file")
  endif()
  set(arguments "")
  set(files "")
  while(pairs)
    list(POP_FRONT pairs id file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND arguments "${id}=${file}")
    list(APPEND files "${file}")
  endwhile()
  if(WIN32)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_bitmap_resources.rc")
    add_custom_command(OUTPUT "${output}"
      COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/bitmap_resource_script.py" "${output}" ${arguments}
      DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/bitmap_resource_script.py"
      COMMENT "Bitmap resources of ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    return()
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_bitmap_resources.cpp")
  string(REPLACE ";" "|" joined "${arguments}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DRESOURCES=${joined}" "-DOUTPUT=${output}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_bitmaps.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/embed_bitmaps.cmake"
    COMMENT "Bitmap resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
