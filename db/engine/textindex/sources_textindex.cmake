# Full-text index words: the default full-text parameters, the text and word hooks, and the splitting of a text into
# words.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/text_index_words.cpp
)
