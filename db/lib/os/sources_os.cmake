# The operating-system layer: the seam interface, its POSIX and fault-injecting implementations, byte-range locks,
# error mapping, process and machine identity, paths and file masks.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/error_mapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fault_os.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_mask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_misc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix_os.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_info.cpp
)
