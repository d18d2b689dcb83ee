# Playback engine: the stream's connection and its answer's parser, the time-shift source with its
# in-stream metadata cutter and rate watch, the byte stream the engine reads from it, the player
# interface with the engine chosen at build time, and the limiter of the engine's log messages.
list(APPEND ORVO_APP_SOURCES
  audio/audio_player.cpp audio/audio_player.h
  audio/engine_log_limiter.cpp audio/engine_log_limiter.h
  audio/http_response_parser.cpp audio/http_response_parser.h
  audio/icy_metadata.cpp audio/icy_metadata.h
  audio/source_byte_stream.cpp audio/source_byte_stream.h
  audio/stream_connection.cpp audio/stream_connection.h
  audio/time_shift_audio_source.cpp audio/time_shift_audio_source.h
  audio/time_shift_audio_source_stream.cpp
  audio/upstream_rate.cpp audio/upstream_rate.h
)
if(ORVO_AUDIO_ENGINE STREQUAL "gstreamer")
  set(ORVO_AUDIO_ENGINE_SOURCE audio/gst_audio_player.cpp)
  list(APPEND ORVO_APP_SOURCES audio/gst_audio_player.cpp audio/gst_audio_player.h)
else()
  set(ORVO_AUDIO_ENGINE_SOURCE audio/mpv_audio_player.cpp)
  list(APPEND ORVO_APP_SOURCES audio/mpv_audio_player.cpp audio/mpv_audio_player.h)
endif()
