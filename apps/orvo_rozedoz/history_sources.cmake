# Song history: the database store and the parsing of jump queries.
list(APPEND ORVO_APP_SOURCES
  song_history_store.cpp song_history_store.h
  history_jump_query.cpp history_jump_query.h
)
