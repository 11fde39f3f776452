# Deliverables assembled from module libraries. A module that adds a static
# library to the IM deliverable appends it to the global property
# QUORVANE_IM_PARTS:
#   set_property(GLOBAL APPEND PROPERTY QUORVANE_IM_PARTS qv_net_base)
get_property(_im_parts GLOBAL PROPERTY QUORVANE_IM_PARTS)
if(_im_parts)
  # A shared library needs at least one source of its own.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/im_library.cpp CONTENT "// The IM shared library: its code lies in the module libraries.\n")
  add_library(IM SHARED ${CMAKE_BINARY_DIR}/im_library.cpp)
  target_link_libraries(IM PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_im_parts}>")
endif()
