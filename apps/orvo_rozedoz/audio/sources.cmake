# Playback engine: the stream's connection and its answer's parser, the time-shift source with its
# in-stream metadata cutter and rate watch, the byte stream the engine reads from it, the player
# interface with its GStreamer engine, and the limiter of the engine's log messages.
target_sources(orvo_rozedoz_lib PRIVATE
  audio/audio_player.cpp audio/audio_player.h
  audio/engine_log_limiter.cpp audio/engine_log_limiter.h
  audio/gst_audio_player.cpp audio/gst_audio_player.h
  audio/gst_stream_branch.cpp audio/gst_stream_branch.h
  audio/http_response_parser.cpp audio/http_response_parser.h
  audio/icy_metadata.cpp audio/icy_metadata.h
  audio/source_byte_stream.cpp audio/source_byte_stream.h
  audio/stream_connection.cpp audio/stream_connection.h
  audio/time_shift_audio_source.cpp audio/time_shift_audio_source.h
  audio/time_shift_audio_source_stream.cpp
  audio/upstream_rate.cpp audio/upstream_rate.h
  audio/disk_buffer_store.cpp audio/disk_buffer_store.h
  audio/time_shift_audio_source_disk.cpp audio/time_shift_audio_source_segment.cpp
  audio/audio_outputs.cpp audio/audio_outputs.h audio/gst_audio_outputs.cpp
  audio/loudness_leveler.cpp audio/loudness_leveler.h
)
# GStreamer's headers reach only the engine's own source; everything else sees AudioPlayer.
target_link_libraries(orvo_rozedoz_lib PRIVATE ${GST_LINK_LIBRARIES} ${EBUR128_LINK_LIBRARIES})
foreach(_gst_include IN LISTS GST_INCLUDE_DIRS EBUR128_INCLUDE_DIRS)
  set_property(SOURCE audio/gst_audio_player.cpp audio/gst_stream_branch.cpp
               audio/gst_audio_outputs.cpp audio/loudness_leveler.cpp
               APPEND PROPERTY COMPILE_OPTIONS "-isystem${_gst_include}")
endforeach()
# Keeping a song: reads of the buffer by offset, frame cutting, the tagged file and the AAC remux.
target_sources(orvo_rozedoz_lib PRIVATE
  audio/time_shift_audio_source_reads.cpp
  audio/audio_frames.cpp audio/audio_frames.h
  audio/song_file_writer.cpp audio/song_file_writer.h
  audio/aac_remux.cpp
)
target_link_libraries(orvo_rozedoz_lib PRIVATE PkgConfig::TAGLIB)
foreach(_gst_include IN LISTS GST_INCLUDE_DIRS)
  set_property(SOURCE audio/aac_remux.cpp APPEND PROPERTY COMPILE_OPTIONS "-isystem${_gst_include}")
endforeach()
