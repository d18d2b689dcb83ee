# Playback engine: the stream's connection and its answer's parser, the time-shift source with its
# in-stream metadata cutter and rate watch, the byte stream the engine reads from it, the player
# interface with the engine chosen at build time, and the limiter of the engine's log messages.
target_sources(orvo_rozedoz_lib PRIVATE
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
  set(_engine_source audio/gst_audio_player.cpp)
  target_sources(orvo_rozedoz_lib PRIVATE audio/gst_audio_player.cpp audio/gst_audio_player.h)
else()
  set(_engine_source audio/mpv_audio_player.cpp)
  target_sources(orvo_rozedoz_lib PRIVATE audio/mpv_audio_player.cpp audio/mpv_audio_player.h)
endif()
# The engine's library is linked, but its headers reach only the engine's own source: every other
# file compiles the same whichever engine is built (and shares the compiler cache).
target_link_libraries(orvo_rozedoz_lib PRIVATE ${ORVO_AUDIO_ENGINE_LIBRARIES})
foreach(_engine_include IN LISTS ORVO_AUDIO_ENGINE_INCLUDE_DIRS)
  set_property(SOURCE ${_engine_source} APPEND PROPERTY COMPILE_OPTIONS "-isystem${_engine_include}")
endforeach()
