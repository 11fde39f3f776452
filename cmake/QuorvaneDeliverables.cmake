# Deliverables assembled from module libraries. A module that adds a static
# library to the IM deliverable appends it to the global property
# QUORVANE_IM_PARTS:
#   set_property(GLOBAL APPEND PROPERTY QUORVANE_IM_PARTS qv_net_base)
#
# The parts go into the shared library whole and privately: a program that
# links IM gets their code once, from the shared library, and only their
# include folders. Parts may link each other normally.
get_property(_im_parts GLOBAL PROPERTY QUORVANE_IM_PARTS)
if(_im_parts)
  # A shared library needs at least one source of its own.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/im_library.cpp
       CONTENT "// The IM shared library: its code lies in the module libraries.\n")
  add_library(IM SHARED ${CMAKE_BINARY_DIR}/im_library.cpp)
  set(_im_archives "")
  foreach(part IN LISTS _im_parts)
    list(APPEND _im_archives "$<TARGET_FILE:${part}>")
    target_include_directories(IM INTERFACE
      "$<TARGET_PROPERTY:${part},INTERFACE_INCLUDE_DIRECTORIES>")
  endforeach()
  add_dependencies(IM ${_im_parts})
  # The archives' own dependencies (outside libraries) follow from the part
  # targets listed after the whole-archive block.
  target_link_libraries(IM PRIVATE
    -Wl,--whole-archive ${_im_archives} -Wl,--no-whole-archive ${_im_parts})
endif()
