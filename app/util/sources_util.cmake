list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_label.cpp
)
# The product version (the root project's VERSION) reaches GetVersionInfoValue("ProductVersion").
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/globals.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORVELLE_PRODUCT_VERSION=\"${PROJECT_VERSION}\"")
