# plughost.exe: the same host for Windows, cross-built with mingw-w64. What
# it does not have there, and why:
# - audio files: WAV only (32-bit float, 16 and 24-bit PCM), read and written
#   by platform/windows/sndfile.cpp behind the subset of libsndfile's
#   interface plughost uses; Debian has no libsndfile for mingw.
# - no editor commands (edit, screenshot) and no editor check: their windows
#   are X11 windows.
# - no child processes: each piece of work runs in plughost's own process
#   (platform/windows/child_process.cpp), so a plug-in that crashes or hangs
#   takes plughost with it, and time limits are not enforced; render and
#   bench run in plughost's own process too (process/watched_absent.cpp).
# - no allocator interposition: the real-time check says it cannot run.
# CLI11 and nlohmann-json are header-only: their Debian headers serve here.
set(header_links ${CMAKE_CURRENT_BINARY_DIR}/header-only)
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "plughost.exe needs /usr/include/${folder} (Debian: libcli11-dev, nlohmann-json3-dev)")
  endif()
  file(MAKE_DIRECTORY ${header_links})
  file(CREATE_LINK /usr/include/${folder} ${header_links}/${folder} SYMBOLIC)
endforeach()

add_library(plughost_core STATIC ${PLUGHOST_SHARED_SOURCES}
  formats/lv2/lv2_absent.cpp
  validate/lv2_absent.cpp
  platform/windows/child_process.cpp
  process/watched_absent.cpp
  platform/windows/pending_output.cpp
  platform/windows/audio_streams.cpp
  platform/windows/standard_streams.cpp
  platform/windows/sndfile.cpp)
target_include_directories(plughost_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows)
target_include_directories(plughost_core SYSTEM PUBLIC ${header_links})
# The Windows C runtime has no EDQUOT: there a full quota is a full disk.
target_compile_definitions(plughost_core PUBLIC PLUGHOST_WITHOUT_EDITORS=1 PRIVATE EDQUOT=ENOSPC)
target_link_libraries(plughost_core PUBLIC Threads::Threads hostkit)

add_executable(plughost main.cpp)
target_compile_definitions(plughost PRIVATE PLUGHOST_VERSION="${PROJECT_VERSION}")
target_link_libraries(plughost PRIVATE plughost_core)
