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
  cmake_parse_arguments(ARG "TEST_ONLY" "DELIVERABLE" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  if(ARG_TEST_ONLY)
    set(output_dir ${SUITE_TEST_PLUGIN_DIR})
  else()
    set(output_dir ${SUITE_PLUGIN_DIR})
  endif()
  # The entry points are compiled into each plug-in itself: nothing in a
  # static library would pull them in.
  add_library(${target} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/frame/entry.cpp)
  target_link_libraries(${target} PRIVATE frame ${ARG_LIBRARIES})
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
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/frame/platform/module_handle_linux.cpp)
    target_link_options(${target} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map"
      "-Wl,--no-undefined")
  endif()
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  if(NOT ARG_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY SUITE_PLUGINS ${target})
    install(TARGETS ${target} LIBRARY DESTINATION "${SUITE_VST_INSTALL_DIR}")
  endif()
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
