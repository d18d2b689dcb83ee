# The languages and their translations; the texts themselves are in the code (English) and in
# the .ts files beside this one (see translations.cmake).
target_sources(orvo_rozedoz_lib PRIVATE
  l10n/app_localizations.cpp l10n/app_localizations.h
)
