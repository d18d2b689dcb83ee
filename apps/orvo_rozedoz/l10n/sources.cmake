# Every visible text by key, in English and Polish.
list(APPEND ORVO_APP_SOURCES
  l10n/app_localizations.cpp l10n/app_localizations.h
  l10n/app_localizations_en.cpp l10n/app_localizations_en.h
  l10n/app_localizations_pl.cpp l10n/app_localizations_pl.h
)
