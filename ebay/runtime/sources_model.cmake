set(EBAY_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model_placeholder.cpp
)
