# Drawn parts of the screens: the record, the knob and its painter, soft shadows, rounded covers.
list(APPEND ORVO_APP_SOURCES
  ui/box_shadow.cpp ui/box_shadow.h
  ui/knob_cap_face.cpp ui/knob_cap_face.h
  ui/path_glyph.cpp ui/path_glyph.h
  ui/rounded_cover.cpp ui/rounded_cover.h
  ui/rotary_knob_painter.cpp ui/rotary_knob_painter.h
  ui/soft_shadow.cpp ui/soft_shadow.h
  ui/turn_clock.cpp ui/turn_clock.h
  ui/vinyl_disc.cpp ui/vinyl_disc.h
)
