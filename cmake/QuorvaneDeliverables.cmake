# Deliverables assembled from module libraries. A module that adds a static
# library to the IM deliverable appends it to the global property
# QUORVANE_IM_PARTS:
#   set_property(GLOBAL APPEND PROPERTY QUORVANE_IM_PARTS qv_net_base)
#
# The parts go into the shared library whole and privately: a program that
# links IM gets their code once, from the shared library, and only their
# include folders. Parts link each other normally; the link line names each
# part once, whole, whether IM lists it or another part depends on it.
get_property(_im_parts GLOBAL PROPERTY QUORVANE_IM_PARTS)
if(_im_parts)
  # A shared library needs at least one source of its own.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/im_library.cpp
       CONTENT "// The IM shared library: its code lies in the module libraries.\n")
  add_library(IM SHARED ${CMAKE_BINARY_DIR}/im_library.cpp)
  foreach(part IN LISTS _im_parts)
    target_include_directories(IM INTERFACE
      "$<TARGET_PROPERTY:${part},INTERFACE_INCLUDE_DIRECTORIES>")
  endforeach()
  # The public headers use the platform's thread-safety annotations.
  target_include_directories(IM INTERFACE
    "$<TARGET_PROPERTY:qv_platform_os,INTERFACE_INCLUDE_DIRECTORIES>")
  # Parts are appended in module order, dependencies first; listed the other
  # way round each part comes before what it needs and is named only once.
  list(REVERSE _im_parts)
  string(JOIN "," _im_part_list ${_im_parts})
  target_link_libraries(IM PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_im_part_list}>")
  # A part that another part links reaches IM also without the feature.
  set_property(TARGET IM PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${_im_part_list}")
endif()
