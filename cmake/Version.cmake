# The project's version for the programs: <build>/generated/skarvel_version.h
# defines SKARVEL_VERSION ("1.1.0") from project(VERSION ...). A target that
# prints the version links skarvel_version and includes the header:
#
#   target_link_libraries(skarvel PRIVATE skarvel_version)
#   #include "skarvel_version.h"
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/skarvel_version.h @ONLY)
add_library(skarvel_version INTERFACE)
target_include_directories(skarvel_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
