# A user's handle on an engine file, and the table files' block cache.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/block_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffer_rooms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffer_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffered_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffered_file_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffered_file_mark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/freed_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listed_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spare_memory.cpp
)
