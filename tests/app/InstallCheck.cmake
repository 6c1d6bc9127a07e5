# Installs the build into a fresh folder and checks that the program lands
# where a desktop finds it: the program, its desktop entry (valid, starting
# the program with the opened files as arguments) and its icon.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P InstallCheck.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "install failed: ${installed}")
endif()

foreach(item bin/kestrelon share/applications/kestrelon.desktop share/icons/hicolor/scalable/apps/kestrelon.svg)
  if(NOT EXISTS "${PREFIX}/${item}")
    message(FATAL_ERROR "not installed: ${item}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${PREFIX}/bin" OR IS_DIRECTORY "${PREFIX}/bin/kestrelon")
  message(FATAL_ERROR "the program is not a file")
endif()

set(entry "${PREFIX}/share/applications/kestrelon.desktop")
file(STRINGS "${entry}" lines)
foreach(wanted "Type=Application" "Exec=kestrelon %F" "Icon=kestrelon" "Terminal=false")
  if(NOT wanted IN_LIST lines)
    message(FATAL_ERROR "the desktop entry lacks \"${wanted}\"")
  endif()
endforeach()
# The kinds of file the program takes: shoot and camera folders (the main
# input), recorder WAV files and camera clips.
file(READ "${entry}" text)
foreach(kind "inode/directory" "audio/x-wav" "video/mp4" "video/quicktime")
  string(FIND "${text}" "${kind};" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry does not take ${kind}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${said}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
