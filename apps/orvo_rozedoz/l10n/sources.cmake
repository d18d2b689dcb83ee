# Every visible text by key, in English and Polish.
target_sources(orvo_rozedoz_lib PRIVATE
  l10n/app_localizations.cpp l10n/app_localizations.h
  l10n/app_localizations_en.cpp l10n/app_localizations_en.h
  l10n/app_localizations_pl.cpp l10n/app_localizations_pl.h
)
