# The layers and the rooms of shell/, checked on every build: the target
# `taverix_layers` runs this file as a script before the libraries compile,
# and a file that includes what its layer or room may not fails the build,
# naming the rule it broke. The rules (HACKING.md, "Layers"):
#
#  - access/, resources/ and scripts/ include nothing of shell/,
#    notification/ or app/ (they are below them);
#  - a header of a room, shell/<room>/<name>.hpp, is the room's own and the
#    composition root's (shell/root.*, and shell/application.cpp, which
#    builds it): another file includes it only when it is listed below as
#    one of the room's public headers;
#  - shell/root.hpp, the composition root that sees every room, is included
#    by shell/application.cpp (and root.cpp) alone;
#  - an include's path never climbs out of a folder ("../").
#
# Tests, benchmarks and tools may include any header.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Each room's headers that the rest of the code may include: "<room>: <names>".
set(TAVERIX_ROOM_PUBLIC_HEADERS
    "bridge: background.hpp dispatch.hpp schemes.hpp"
    "downloads: downloads.hpp"
    "events: hub.hpp theme.hpp window_events.hpp"
    "launcher: entry.hpp"
    "menus: default_menu.hpp describe.hpp display.hpp gtk_menus.hpp model.hpp"
    "modules: args.hpp module.hpp posix_path.hpp"
    "resources: image.hpp image_codec.hpp table.hpp"
    "tray: dbus_menu.hpp status_item.hpp"
    "windows: geometry.hpp window.hpp")
set(TAVERIX_LAYERED_FOLDERS access app notification resources scripts shell)
# The composition root and the start-up that builds it: they see every room.
set(TAVERIX_ROOT_FILES shell/application.cpp shell/root.cpp shell/root.hpp)
set(TAVERIX_ROOT_USERS shell/application.cpp shell/root.cpp)

# The broken rules among the files under `source_dir`, one line each, into `out`.
function(taverix_layer_errors source_dir out)
  set(errors "")
  foreach(entry IN LISTS TAVERIX_ROOM_PUBLIC_HEADERS)
    string(REGEX MATCH "^([a-z_]+):(.*)$" matched "${entry}")
    set(room "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "[^ \t\r\n]+" headers "${CMAKE_MATCH_2}")
    set(public_${room} ${headers})
  endforeach()
  set(globs "")
  foreach(folder IN LISTS TAVERIX_LAYERED_FOLDERS)
    list(APPEND globs "${source_dir}/${folder}/*.cpp" "${source_dir}/${folder}/*.hpp")
  endforeach()
  file(GLOB_RECURSE files RELATIVE "${source_dir}" ${globs})
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${source_dir}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND errors "${file} includes ${header}: an include names its header from the \
top of the source tree, never with \"..\"")
      elseif(file MATCHES "^(access|resources|scripts)/" AND header MATCHES "^(shell|notification|app)/")
        list(APPEND errors "${file} includes ${header}: access/, resources/ and scripts/ are \
below shell/, notification/ and app/ and include nothing of them")
      elseif(header STREQUAL "shell/root.hpp")
        if(NOT file IN_LIST TAVERIX_ROOT_USERS)
          list(APPEND errors "${file} includes shell/root.hpp: the composition root is \
shell/application.cpp's alone: take references to the rooms you need instead")
        endif()
      elseif(header MATCHES "^shell/([a-z_]+)/([^/]+)$")
        set(room "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        if(NOT file MATCHES "^shell/${room}/" AND NOT file IN_LIST TAVERIX_ROOT_FILES
           AND NOT name IN_LIST public_${room})
          list(JOIN public_${room} " " shown)
          if(shown STREQUAL "")
            set(shown "none")
          endif()
          list(APPEND errors "${file} includes ${header}, which is private to shell/${room}/ \
and the composition root (its public headers, listed in cmake/Layers.cmake: ${shown})")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${errors}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DTAVERIX_SOURCE_DIR=<tree> [-DTAVERIX_STAMP=<file>] -P cmake/Layers.cmake
  taverix_layer_errors("${TAVERIX_SOURCE_DIR}" errors)
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "The layers and rooms (HACKING.md, \"Layers\") are broken:\n  ${text}\n")
  endif()
  if(TAVERIX_STAMP)
    file(TOUCH "${TAVERIX_STAMP}")
  endif()
  return()
endif()

# The check as a step of the build, run again when a file it reads changes.
set(layer_globs "")
foreach(folder IN LISTS TAVERIX_LAYERED_FOLDERS)
  list(APPEND layer_globs "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.hpp")
endforeach()
file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS ${layer_globs})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/layers.stamp
  COMMAND ${CMAKE_COMMAND} -DTAVERIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DTAVERIX_STAMP=${CMAKE_BINARY_DIR}/layers.stamp -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${layer_sources} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Checking the layers and the rooms' private headers"
  VERBATIM)
add_custom_target(taverix_layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.stamp)
unset(layer_globs)
unset(layer_sources)
