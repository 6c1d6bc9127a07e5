# The link graph of the build as CMake itself resolved it, for the layer check
# (scripts/check_layers.py): every target and the targets it links, written at
# the end of configuring to <build>/link-graph.json as
#
#     {"kn_ui": ["kn_modelkit", "Qt6::Widgets", "Qt6::Svg"], ...}
#
# Reading the CMakeLists.txt files as text misses what CMake resolves only as
# it runs them: a library named through a variable or a function's argument,
# inside a generator expression ("$<BUILD_INTERFACE:kn_ui>", also one for a
# configuration other than the one being built), through an alias, by a
# directory's link_libraries(), or from any CMakeLists.txt at all, the
# top-level one and those of tests/ included. The target properties hold all
# of them once every directory has been read.

# The targets of `directory` and of every directory below it, with the
# imported ones that can be seen from the top.
function(kn_link_graph_targets directory out)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(imported DIRECTORY "${directory}" PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    if(TARGET ${target})
      list(APPEND targets ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kn_link_graph_targets("${subdirectory}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kn_write_link_graph)
  # Runs after every other deferred call of the top directory, since one of
  # those could still add a link.
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" GET_CALL_IDS pending)
  if(pending)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kn_write_link_graph)
    return()
  endif()

  kn_link_graph_targets("${CMAKE_SOURCE_DIR}" targets)
  list(REMOVE_DUPLICATES targets)
  list(SORT targets)
  set(entries)
  foreach(target IN LISTS targets)
    set(linked)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INTERFACE_LINK_LIBRARIES_DIRECT)
      get_property(value TARGET ${target} PROPERTY ${property})
      # Every name in the value, generator expressions taken apart: what is
      # no target (a keyword of an expression, a system library, a flag) drops out.
      string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${value}")
      foreach(name IN LISTS names)
        if(TARGET ${name})
          get_property(aliased TARGET ${name} PROPERTY ALIASED_TARGET)
          if(aliased)
            set(name ${aliased})
          endif()
          list(APPEND linked "\"${name}\"")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES linked)
    string(JOIN ", " linked ${linked})
    list(APPEND entries "  \"${target}\": [${linked}]")
  endforeach()
  string(JOIN ",\n" body ${entries})
  file(WRITE "${CMAKE_BINARY_DIR}/link-graph.json" "{\n${body}\n}\n")
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kn_write_link_graph)
