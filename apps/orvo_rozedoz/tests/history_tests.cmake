# Song history: the database store and the jump-query parsing.
orvo_app_test(tst_song_history_store)
orvo_app_test(tst_history_jump_query)
