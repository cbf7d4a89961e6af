# add_plugin(<target> DELIVERABLE "<file name>" SOURCES ... [LIBRARIES ...] [TEST_ONLY])
# Builds one VST 2 plug-in: the frame compiled into it, only the entry points
# exported, named "<file name>.so" (".dll" on Windows) in the common plug-in
# folder. TEST_ONLY plug-ins go to their own folder and are never installed.
if(WIN32)
  set(SUITE_PLUGIN_SUFFIX ".dll")
else()
  set(SUITE_PLUGIN_SUFFIX ".so")
endif()

function(add_plugin target)
  cmake_parse_arguments(ARG "TEST_ONLY;LV2_UI" "DELIVERABLE;LV2_CLASS" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  if(ARG_TEST_ONLY)
    set(output_dir ${SUITE_TEST_PLUGIN_DIR})
  else()
    set(output_dir ${SUITE_PLUGIN_DIR})
  endif()
  # The effect is compiled once; each format's library links the same objects.
  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  target_link_libraries(${target}_objects PUBLIC frame ${ARG_LIBRARIES})
  target_compile_definitions(${target}_objects PUBLIC ${ARG_DEFINITIONS})
  set_target_properties(${target}_objects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The entry points are compiled into each plug-in itself: nothing in a
  # static library would pull them in.
  add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/frame/entry.cpp)
  target_link_libraries(${target} PRIVATE ${target}_objects)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${ARG_DELIVERABLE}"
    SUFFIX "${SUITE_PLUGIN_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # DllMain hands over the module handle; the .def file exports "main"
    # and, being present, stops the linker from exporting everything else.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/frame/platform/dll_main_windows.cpp
      ${PROJECT_SOURCE_DIR}/frame/exports.def)
    # The static runtime brings its debug sections; shipped DLLs drop them.
    target_link_options(${target} PRIVATE "-Wl,--no-undefined" "$<$<CONFIG:Release>:-s>")
  else()
    target_sources(${target}_objects PRIVATE ${PROJECT_SOURCE_DIR}/frame/platform/module_handle_linux.cpp)
    target_link_options(${target} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map"
      "-Wl,--no-undefined")
  endif()
  if(NOT ARG_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY SUITE_PLUGINS ${target})
    install(TARGETS ${target} LIBRARY DESTINATION "${SUITE_VST_INSTALL_DIR}")
    if(NOT WIN32)
      add_lv2_bundle(${target} "${ARG_DELIVERABLE}" "${ARG_LV2_CLASS}" ${ARG_LV2_UI})
    endif()
  endif()
endfunction()

# add_lv2_bundle(<target> "<product name>" <LV2 plug-in class> [<with UI>])
# The LV2 twin of a plug-in: <target>_lv2, in build/lv2/<name>.lv2/ with the
# Turtle <target>_lv2_turtle writes from the effect whenever it changes. The
# bundle's name and the end of its URI are the product name in lower case,
# blanks as dashes; the URI's start is SUITE_LV2_URI_PREFIX, which never changes.
# With a UI (an effect with an editor), <target>_lv2_ui is the editor as an
# X11 UI in <name>_ui.so beside it, URI <plug-in URI>:ui.
set(SUITE_LV2_URI_PREFIX "urn:ketterhollow:lv2:")
set(SUITE_LV2_DIR ${CMAKE_BINARY_DIR}/lv2)
function(add_lv2_bundle target deliverable class)
  set(with_ui ${ARGN})
  if(NOT class)
    message(FATAL_ERROR "add_plugin(${target}): give LV2_CLASS (an LV2 plug-in class such as ReverbPlugin)")
  endif()
  string(TOLOWER "${deliverable}" name)
  string(REPLACE " " "-" name "${name}")
  set(bundle ${SUITE_LV2_DIR}/${name}.lv2)
  set(uri "${SUITE_LV2_URI_PREFIX}${name}")

  add_library(${target}_lv2 MODULE ${PROJECT_SOURCE_DIR}/formats/lv2/lv2_plugin.cpp)
  target_link_libraries(${target}_lv2 PRIVATE ${target}_objects lv2_format)
  target_compile_definitions(${target}_lv2 PRIVATE SUITE_LV2_URI="${uri}")
  set_target_properties(${target}_lv2 PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${name}"
    LIBRARY_OUTPUT_DIRECTORY ${bundle}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target}_lv2 PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/formats/lv2/exports.map" "-Wl,--no-undefined")

  add_executable(${target}_lv2_turtle)
  target_link_libraries(${target}_lv2_turtle PRIVATE ${target}_objects lv2_turtle)
  set(ui_binary "-")
  if(with_ui)
    set(ui_binary ${name}_ui.so)
    add_library(${target}_lv2_ui MODULE ${PROJECT_SOURCE_DIR}/formats/lv2/lv2_ui.cpp)
    target_link_libraries(${target}_lv2_ui PRIVATE ${target}_objects lv2_format)
    target_compile_definitions(${target}_lv2_ui PRIVATE SUITE_LV2_UI_URI="${uri}:ui")
    set_target_properties(${target}_lv2_ui PROPERTIES
      PREFIX ""
      OUTPUT_NAME "${name}_ui"
      LIBRARY_OUTPUT_DIRECTORY ${bundle}
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${target}_lv2_ui PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/formats/lv2/ui_exports.map" "-Wl,--no-undefined")
    add_dependencies(${target}_lv2 ${target}_lv2_ui)
    install(TARGETS ${target}_lv2_ui LIBRARY DESTINATION "${SUITE_LV2_INSTALL_DIR}/${name}.lv2")
  endif()
  add_custom_command(OUTPUT ${bundle}/manifest.ttl ${bundle}/${name}.ttl
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
    COMMAND ${target}_lv2_turtle ${bundle} ${uri} "${deliverable}" ${name}.so ${class}
            ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${ui_binary}
    DEPENDS ${target}_lv2_turtle
    COMMENT "LV2 Turtle of ${deliverable}"
    VERBATIM)
  add_custom_target(${target}_lv2_bundle ALL DEPENDS ${bundle}/manifest.ttl ${bundle}/${name}.ttl)
  add_dependencies(${target}_lv2 ${target}_lv2_bundle)
  set_property(GLOBAL APPEND PROPERTY SUITE_LV2_PLUGINS ${target}_lv2)
  install(TARGETS ${target}_lv2 LIBRARY DESTINATION "${SUITE_LV2_INSTALL_DIR}/${name}.lv2")
  install(DIRECTORY ${bundle}/ DESTINATION "${SUITE_LV2_INSTALL_DIR}/${name}.lv2" FILES_MATCHING PATTERN "*.ttl")
endfunction()

# add_suite_test(<name> SOURCES ... [LIBRARIES ...] [LABELS ...])
# A GoogleTest binary; tests that load plug-ins find them through
# SUITE_PLUGIN_DIR.
function(add_suite_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE SUITE_PLUGIN_DIR="${SUITE_PLUGIN_DIR}"
    SUITE_TEST_PLUGIN_DIR="${SUITE_TEST_PLUGIN_DIR}" SUITE_PLUGIN_SUFFIX="${SUITE_PLUGIN_SUFFIX}")
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator each start costs a second: one test per binary.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60
      DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

if(NOT SUITE_VST_INSTALL_DIR)
  # Relative to the install prefix: /usr/local/lib/vst by default, where Linux
  # hosts look. A per-user install passes -DSUITE_VST_INSTALL_DIR=$HOME/.vst.
  set(SUITE_VST_INSTALL_DIR "lib/vst")
endif()

if(NOT SUITE_LV2_INSTALL_DIR)
  # /usr/local/lib/lv2 by default; a per-user install passes
  # -DSUITE_LV2_INSTALL_DIR=$HOME/.lv2.
  set(SUITE_LV2_INSTALL_DIR "lib/lv2")
endif()
