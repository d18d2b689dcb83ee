# The player model: the root with its settings and operations, and one part per concern.
target_sources(orvo_rozedoz_lib PRIVATE
  model/playback_status.cpp model/playback_status.h
  model/player_model.cpp model/player_model.h
  model/playback.cpp model/playback_failover.cpp model/playback_interruptions.cpp
  model/playback_pause_recording.cpp model/playback_segments.cpp model/past_segment.h
  model/playback.h
  model/time_shift.cpp model/time_shift_track_marks.cpp model/time_shift.h
  model/time_shift_disk.cpp model/time_shift_replay.cpp
  model/current_track.cpp model/current_track.h
  model/play_history.cpp model/play_history_export.cpp model/play_history.h
  model/sleep_timer.cpp model/sleep_timer.h
  model/listening_stats.cpp model/listening_stats.h
  model/sound_output.cpp model/sound_output.h
)
# Keeping a song from the buffer as a tagged file.
target_sources(orvo_rozedoz_lib PRIVATE model/song_keeping.cpp model/song_keeping.h)
