# Song history: the database store (its worker, schema, writes, reads and export), the jump
# queries, and the entries and list model that the history view shows.
target_sources(orvo_rozedoz_lib PRIVATE
  history/song_history_store.cpp history/song_history_store.h history/song_history_sql.h
  history/song_history_schema.cpp
  history/song_history_writes.cpp
  history/song_history_reads.cpp
  history/song_history_export.cpp
  history/song_history_statistics.cpp history/local_offsets.h
  history/song_history_listening.cpp
  history/listening_summaries.cpp history/listening_summaries.h
  history/history_jump_query.cpp history/history_jump_query.h
  history/now_playing_history_entry.h
  history/history_list_model.cpp history/history_list_model.h
  history/played_time_format.cpp history/played_time_format.h
)
