set(EBAY_XML_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/quvo_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quvo_xml_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_expat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_literal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_serializer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xwsdl_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_entry.cpp
)
# The parser of the reading direction (expat), zlib for the ZIP form and ICU for the other encodings.
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
set(EBAY_XML_LIBS EXPAT::EXPAT ZLIB::ZLIB ICU::uc)
