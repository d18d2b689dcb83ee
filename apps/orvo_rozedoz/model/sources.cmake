# The player model, split by concern.
target_sources(orvo_rozedoz_lib PRIVATE
  model/playback_status.cpp model/playback_status.h
  model/player_model.cpp model/player_model.h
  model/player_model_playback.cpp
  model/player_model_metadata.cpp
  model/player_model_history.cpp
  model/player_model_sleep.cpp
  model/player_model_track_marks.cpp
)
