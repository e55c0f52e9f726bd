# The tablebase layer reads Gaviota files through Debian's Gaviota probing library.
find_path(GAVIOTA_INCLUDE_DIR gtb-probe.h)
find_library(GAVIOTA_LIBRARY gaviotatb)
if(NOT GAVIOTA_INCLUDE_DIR OR NOT GAVIOTA_LIBRARY)
  message(FATAL_ERROR "Gaviota tablebase library not found (gtb-probe.h and libgaviotatb): "
                      "install the Debian package libgaviotatb-dev, as scripts/deps.sh does.")
endif()
target_include_directories(varnel_front PRIVATE ${GAVIOTA_INCLUDE_DIR})
target_link_libraries(varnel_front PUBLIC ${GAVIOTA_LIBRARY})
