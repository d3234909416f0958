# Sources are collected per folder, so adding a file needs no edit here.
function(zenquil_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A library over the sources of some folders; headers are included as "Folder/File.h"
# relative to the source root. TARGET passes its arguments on to zenquil_target.
function(zenquil_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINK;TARGET" ${ARGN})
  zenquil_collect(srcs ${ARG_DIRS})
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Zenquil)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    zenquil_target(${name} UNITY ${ARG_TARGET})
  else()
    # Folder still empty: keep the target so dependants link it already.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Zenquil)
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()
