# Drawn parts of the screens: the record, the knob and its painter, soft shadows, covers, glyphs;
# and the small logic the screens need from C++: the settings panel's dialog, which keys reach
# the player.
target_sources(orvo_rozedoz_lib PRIVATE
  ui/box_shadow.cpp ui/box_shadow.h
  ui/cover_fetch.cpp ui/cover_fetch.h
  ui/cover_image.cpp ui/cover_image.h
  ui/frame_hover_trim.cpp ui/frame_hover_trim.h
  ui/heart_glyph.cpp ui/heart_glyph.h
  ui/history_clearing.cpp ui/history_clearing.h
  ui/knob_cap_face.cpp ui/knob_cap_face.h
  ui/path_glyph.cpp ui/path_glyph.h
  ui/player_keys.cpp ui/player_keys.h
  ui/rotary_knob_painter.cpp ui/rotary_knob_painter.h
  ui/soft_shadow.cpp ui/soft_shadow.h
  ui/song_actions.cpp ui/song_actions.h
  ui/turn_clock.cpp ui/turn_clock.h
  ui/picture_texture.h
  ui/vinyl_disc.cpp ui/vinyl_disc.h
)
