# The player model, split by concern.
list(APPEND ORVO_APP_SOURCES
  model/playback_status.cpp model/playback_status.h
  model/player_model.cpp model/player_model.h
  model/player_model_playback.cpp
  model/player_model_metadata.cpp
  model/player_model_history.cpp
  model/player_model_sleep.cpp
  model/player_model_track_marks.cpp
)
