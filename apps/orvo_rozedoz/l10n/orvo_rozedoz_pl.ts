<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl" sourcelanguage="en">
<context>
    <name>AudioOutputChoice</name>
    <message>
        <source>System default</source>
        <translation>Domyślne systemowe</translation>
    </message>
    <message>
        <source>%1 (not connected)</source>
        <translation>%1 (niepodłączone)</translation>
    </message>
</context>
<context>
    <name>ClearHistoryDialog</name>
    <message>
        <source>DELETE</source>
        <translation>USUŃ</translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation>Wyczyść historię</translation>
    </message>
    <message>
        <source>This removes all played tracks, likes, and search history from this device.</source>
        <translation>Usuwa z tego urządzenia wszystkie odtworzone utwory, polubienia i historię wyszukiwania.</translation>
    </message>
    <message>
        <source>Type %1 to confirm.</source>
        <translation>Wpisz %1, aby potwierdzić.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>ControlsPanel</name>
    <message>
        <source>Search results</source>
        <translation>Wyniki wyszukiwania</translation>
    </message>
    <message>
        <source>Recently played</source>
        <translation>Ostatnio grane</translation>
    </message>
    <message>
        <source>Your listening</source>
        <translation>Twoje słuchanie</translation>
    </message>
</context>
<context>
    <name>EmptyHistoryState</name>
    <message>
        <source>No matches.</source>
        <translation>Brak wyników.</translation>
    </message>
    <message>
        <source>No tracks yet.</source>
        <translation>Brak utworów.</translation>
    </message>
</context>
<context>
    <name>HistoryExportSection</name>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Plays</source>
        <translation>Odtworzenia</translation>
    </message>
    <message>
        <source>All plays</source>
        <translation>Wszystkie odtworzenia</translation>
    </message>
    <message>
        <source>Current search results</source>
        <translation>Bieżące wyniki wyszukiwania</translation>
    </message>
    <message>
        <source>Search the history first to save only its results.</source>
        <translation>Najpierw wyszukaj w historii, aby zapisać tylko wyniki.</translation>
    </message>
    <message>
        <source>Export history…</source>
        <translation>Eksportuj historię…</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Zapisywanie…</translation>
    </message>
    <message numerus="yes">
        <source>Saved %n play(s)</source>
        <translation>
            <numerusform>Zapisano %n odtworzenie</numerusform>
            <numerusform>Zapisano %n odtworzenia</numerusform>
            <numerusform>Zapisano %n odtworzeń</numerusform>
        </translation>
    </message>
    <message>
        <source>Could not save the file.</source>
        <translation>Nie udało się zapisać pliku.</translation>
    </message>
    <message>
        <source>Save history as</source>
        <translation>Zapisz historię jako</translation>
    </message>
    <message>
        <source>Listens that ListenBrainz can import: the time, the artist and the title of each play.</source>
        <translation>Odsłuchania do zaimportowania w ListenBrainz: czas, wykonawca i tytuł każdego odtworzenia.</translation>
    </message>
</context>
<context>
    <name>HistorySearchField</name>
    <message>
        <source>Search artist, title, metadata...</source>
        <translation>Szukaj artysty, tytułu, metadanych...</translation>
    </message>
</context>
<context>
    <name>HistoryTile</name>
    <message>
        <source>Unknown artist</source>
        <translation>Nieznany artysta</translation>
    </message>
    <message>
        <source>Radio ORVO</source>
        <translation>Radio ORVO</translation>
    </message>
    <message>
        <source>Liked</source>
        <translation>Polubiony</translation>
    </message>
    <message>
        <source>Play again</source>
        <translation>Odtwórz ponownie</translation>
    </message>
</context>
<context>
    <name>KeepBehindLiveChoice</name>
    <message>
        <source>Keep behind live</source>
        <translation>Przechowuj za live</translation>
    </message>
    <message>
        <source>1 min in memory</source>
        <translation>1 min w pamięci</translation>
    </message>
    <message>
        <source>2 h on disk</source>
        <translation>2 h na dysku</translation>
    </message>
    <message numerus="yes">
        <source>%n min on disk</source>
        <translation>
            <numerusform>%n min na dysku</numerusform>
            <numerusform>%n min na dysku</numerusform>
            <numerusform>%n min na dysku</numerusform>
        </translation>
    </message>
    <message>
        <source>On disk, pause goes on recording; the files are removed when the player quits.</source>
        <translation>Na dysku pauza nadal nagrywa; pliki są usuwane po zamknięciu odtwarzacza.</translation>
    </message>
</context>
<context>
    <name>KeptSongNotice</name>
    <message>
        <source>Song kept: %1</source>
        <translation>Zachowano utwór: %1</translation>
    </message>
    <message>
        <source>The song could not be kept</source>
        <translation>Nie udało się zachować utworu</translation>
    </message>
</context>
<context>
    <name>KeptSongsSection</name>
    <message>
        <source>Choose folder…</source>
        <translation>Wybierz folder…</translation>
    </message>
    <message>
        <source>Music folder</source>
        <translation>Folder muzyki</translation>
    </message>
    <message>
        <source>Songs you keep are for your personal use only.</source>
        <translation>Zachowane utwory są wyłącznie do Twojego osobistego użytku.</translation>
    </message>
    <message>
        <source>Folder for kept songs</source>
        <translation>Folder na zachowane utwory</translation>
    </message>
</context>
<context>
    <name>LanguageChoice</name>
    <message>
        <source>System</source>
        <translation>Systemowy</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Angielski</translation>
    </message>
    <message>
        <source>Polish</source>
        <translation>Polski</translation>
    </message>
</context>
<context>
    <name>ListeningDaysChart</name>
    <message>
        <source>%1 h</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>Hours listened per day</source>
        <translation>Godziny słuchania dziennie</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Dziś</translation>
    </message>
</context>
<context>
    <name>ListeningHeatMap</name>
    <message>
        <source>%1, %2:00–%3:00: %4 h</source>
        <translation>%1, %2:00–%3:00: %4 h</translation>
    </message>
    <message>
        <source>Listening by day of week and hour</source>
        <translation>Słuchanie według dnia tygodnia i godziny</translation>
    </message>
</context>
<context>
    <name>ListeningPeriodChoice</name>
    <message>
        <source>Week</source>
        <translation>Tydzień</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Miesiąc</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Rok</translation>
    </message>
    <message>
        <source>All time</source>
        <translation>Od początku</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>Okres</translation>
    </message>
</context>
<context>
    <name>ListeningRanking</name>
    <message numerus="yes">
        <source>%n play(s)</source>
        <translation>
            <numerusform>%n odtworzenie</numerusform>
            <numerusform>%n odtworzenia</numerusform>
            <numerusform>%n odtworzeń</numerusform>
        </translation>
    </message>
    <message>
        <source>Show in the history</source>
        <translation>Pokaż w historii</translation>
    </message>
</context>
<context>
    <name>ListeningStatsView</name>
    <message>
        <source>Your listening</source>
        <translation>Twoje słuchanie</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Wróć</translation>
    </message>
    <message>
        <source>Your listening could not be read.</source>
        <translation>Nie udało się odczytać Twojego słuchania.</translation>
    </message>
    <message>
        <source>The rankings, the map and the share heard to the end cover the period chosen.</source>
        <translation>Rankingi, mapa i odsetek wysłuchanych do końca dotyczą wybranego okresu.</translation>
    </message>
    <message>
        <source>Hours listened, last 30 days</source>
        <translation>Godziny słuchania, ostatnie 30 dni</translation>
    </message>
    <message>
        <source>When you listen</source>
        <translation>Kiedy słuchasz</translation>
    </message>
    <message>
        <source>Liked songs</source>
        <translation>Polubione utwory</translation>
    </message>
    <message>
        <source>Heard to the end</source>
        <translation>Wysłuchane do końca</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n song(s)</source>
        <translation>
            <numerusform>%1 z %n utworu</numerusform>
            <numerusform>%1 z %n utworów</numerusform>
            <numerusform>%1 z %n utworów</numerusform>
        </translation>
    </message>
    <message>
        <source>Top artists</source>
        <translation>Najczęściej słuchani wykonawcy</translation>
    </message>
    <message>
        <source>No songs heard in this period yet.</source>
        <translation>W tym okresie nie wysłuchano jeszcze żadnego utworu.</translation>
    </message>
    <message>
        <source>Top songs</source>
        <translation>Najczęściej słuchane utwory</translation>
    </message>
    <message>
        <source>Whatever the period</source>
        <translation>Niezależnie od okresu</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>ORVO Rozedoz</source>
        <translation>ORVO Rozedoz</translation>
    </message>
</context>
<context>
    <name>NowPlayingPanel</name>
    <message>
        <source>Radio ORVO</source>
        <translation>Radio ORVO</translation>
    </message>
    <message>
        <source>In good taste</source>
        <translation>W dobrym tonie</translation>
    </message>
    <message>
        <source>Show cover</source>
        <translation>Pokaż okładkę</translation>
    </message>
    <message>
        <source>Show record</source>
        <translation>Pokaż płytę</translation>
    </message>
    <message>
        <source>No song is on air</source>
        <translation>Teraz nie gra żadna piosenka</translation>
    </message>
    <message>
        <source>This song began before the player tuned in</source>
        <translation>Ta piosenka zaczęła się przed włączeniem odtwarzacza</translation>
    </message>
    <message>
        <source>The start of this song is more than 60 s back</source>
        <translation>Początek tej piosenki był ponad 60 s temu</translation>
    </message>
    <message numerus="yes">
        <source>The start of this song is more than %n h back</source>
        <translation>
            <numerusform>Początek tej piosenki był ponad %n h temu</numerusform>
            <numerusform>Początek tej piosenki był ponad %n h temu</numerusform>
            <numerusform>Początek tej piosenki był ponad %n h temu</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The start of this song is more than %n min back</source>
        <translation>
            <numerusform>Początek tej piosenki był ponad %n min temu</numerusform>
            <numerusform>Początek tej piosenki był ponad %n min temu</numerusform>
            <numerusform>Początek tej piosenki był ponad %n min temu</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing is buffered while the player is stopped</source>
        <translation>Gdy odtwarzacz stoi, bufor jest pusty</translation>
    </message>
    <message>
        <source>Restart this song</source>
        <translation>Od początku tej piosenki</translation>
    </message>
    <message>
        <source>Unlike song</source>
        <translation>Usuń polubienie</translation>
    </message>
    <message>
        <source>Like song</source>
        <translation>Polub utwór</translation>
    </message>
    <message>
        <source>No audio output</source>
        <translation>Brak wyjścia audio</translation>
    </message>
    <message>
        <source>Cannot write the disk buffer: keeping 1 minute in memory</source>
        <translation>Nie można zapisać bufora na dysku: zostaje 1 minuta w pamięci</translation>
    </message>
</context>
<context>
    <name>QualityTitlebarButton</name>
    <message>
        <source>High quality</source>
        <translation>Wysoka jakość</translation>
    </message>
    <message>
        <source>HIGH</source>
        <translation>WYS</translation>
    </message>
    <message>
        <source>NRML</source>
        <translation>NORM</translation>
    </message>
    <message>
        <source>QLTY</source>
        <translation>JAKOŚĆ</translation>
    </message>
</context>
<context>
    <name>ScrobblingSection</name>
    <message>
        <source>Connected as %1</source>
        <translation>Połączono jako %1</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Połączono</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Łączenie…</translation>
    </message>
    <message>
        <source>Approve the sign-in in your browser, then press Done.</source>
        <translation>Zatwierdź logowanie w przeglądarce, a potem naciśnij Gotowe.</translation>
    </message>
    <message>
        <source>The service refused the sign-in: reconnect to send again.</source>
        <translation>Serwis odrzucił logowanie: połącz ponownie, aby dalej wysyłać.</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nie połączono</translation>
    </message>
    <message>
        <source>No secret store on this desktop: sign-ins last until the program closes.</source>
        <translation>Brak magazynu haseł na tym pulpicie: logowanie trwa do zamknięcia programu.</translation>
    </message>
    <message>
        <source>User token</source>
        <translation>Token użytkownika</translation>
    </message>
    <message>
        <source>Server address</source>
        <translation>Adres serwera</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Połącz ponownie</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Połącz</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Rozłącz</translation>
    </message>
    <message numerus="yes">
        <source>%n listen(s) waiting to be sent</source>
        <translation>
            <numerusform>%n odsłuchanie czeka na wysłanie</numerusform>
            <numerusform>%n odsłuchania czekają na wysłanie</numerusform>
            <numerusform>%n odsłuchań czeka na wysłanie</numerusform>
        </translation>
    </message>
    <message>
        <source>Last error: %1</source>
        <translation>Ostatni błąd: %1</translation>
    </message>
    <message>
        <source>Not available in this build.</source>
        <translation>Niedostępne w tej wersji programu.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Gotowe</translation>
    </message>
</context>
<context>
    <name>SettingsPanel</name>
    <message>
        <source>Settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Język</translation>
    </message>
    <message>
        <source>Desktop behavior</source>
        <translation>Zachowanie aplikacji</translation>
    </message>
    <message>
        <source>Minimize to tray</source>
        <translation>Minimalizuj do zasobnika</translation>
    </message>
    <message>
        <source>Tray-only app icon</source>
        <translation>Tylko ikona w zasobniku</translation>
    </message>
    <message>
        <source>Keep playback reachable from the tray.</source>
        <translation>Pozostaw odtwarzanie dostępne z zasobnika.</translation>
    </message>
    <message>
        <source>Tray is not available on this desktop.</source>
        <translation>Zasobnik nie jest dostępny na tym pulpicie.</translation>
    </message>
    <message>
        <source>Track notifications</source>
        <translation>Powiadomienia o utworach</translation>
    </message>
    <message>
        <source>Playback behavior</source>
        <translation>Zachowanie odtwarzania</translation>
    </message>
    <message>
        <source>Auto play on launch</source>
        <translation>Autoodtwarzanie po uruchomieniu</translation>
    </message>
    <message>
        <source>Start the stream automatically when the app opens.</source>
        <translation>Uruchamiaj stream automatycznie po otwarciu aplikacji.</translation>
    </message>
    <message>
        <source>Export history</source>
        <translation>Eksport historii</translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation>Wyczyść historię</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Wersja</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>nieznana</translation>
    </message>
    <message>
        <source>Your listening</source>
        <translation>Twoje słuchanie</translation>
    </message>
    <message>
        <source>Show your listening</source>
        <translation>Pokaż swoje słuchanie</translation>
    </message>
    <message>
        <source>Scrobbling</source>
        <translation>Scrobbling</translation>
    </message>
    <message>
        <source>No tray on this desktop: the window minimizes instead.</source>
        <translation>Brak zasobnika na tym pulpicie: okno zostanie zminimalizowane.</translation>
    </message>
    <message>
        <source>Kept songs</source>
        <translation>Zachowane utwory</translation>
    </message>
    <message>
        <source>Audio output</source>
        <translation>Wyjście audio</translation>
    </message>
    <message>
        <source>Even out loudness</source>
        <translation>Wyrównuj głośność</translation>
    </message>
    <message>
        <source>Adverts, speech and music play at a similar level.</source>
        <translation>Reklamy, mowa i muzyka grają na podobnym poziomie.</translation>
    </message>
    <message>
        <source>Go on after computer sleep</source>
        <translation>Wznów po uśpieniu komputera</translation>
    </message>
    <message>
        <source>Play goes on where the computer&apos;s sleep cut in; off, it goes back to live.</source>
        <translation>Gra od chwili uśpienia komputera; wyłączone: wraca na żywo.</translation>
    </message>
</context>
<context>
    <name>SleepTimerChoice</name>
    <message>
        <source>Sleep timer</source>
        <translation>Wyłącznik czasowy</translation>
    </message>
    <message numerus="yes">
        <source>Sleeps in %n min</source>
        <translation>
            <numerusform>Wyłączy się za %n min</numerusform>
            <numerusform>Wyłączy się za %n min</numerusform>
            <numerusform>Wyłączy się za %n min</numerusform>
        </translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Wył.</translation>
    </message>
    <message numerus="yes">
        <source>%n min</source>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SongMenu</name>
    <message>
        <source>Copy artist and title</source>
        <translation>Kopiuj wykonawcę i tytuł</translation>
    </message>
    <message>
        <source>Look it up</source>
        <translation>Wyszukaj w katalogu</translation>
    </message>
    <message>
        <source>Play again</source>
        <translation>Odtwórz ponownie</translation>
    </message>
    <message>
        <source>not a song</source>
        <translation>to nie utwór</translation>
    </message>
    <message>
        <source>still playing</source>
        <translation>jeszcze trwa</translation>
    </message>
    <message>
        <source>start not known</source>
        <translation>początek nieznany</translation>
    </message>
    <message>
        <source>start no longer kept</source>
        <translation>początku nie ma już w buforze</translation>
    </message>
    <message>
        <source>nothing is buffered</source>
        <translation>bufor jest pusty</translation>
    </message>
    <message>
        <source>Keep this song</source>
        <translation>Zachowaj ten utwór</translation>
    </message>
</context>
<context>
    <name>StepRewindButton</name>
    <message>
        <source>Rewind</source>
        <translation>Cofanie</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>Volume knob</source>
        <translation>Pokrętło głośności</translation>
    </message>
    <message>
        <source>SET</source>
        <translation>UST</translation>
    </message>
    <message>
        <source>Close settings</source>
        <translation>Zamknij ustawienia</translation>
    </message>
    <message>
        <source>Open settings</source>
        <translation>Otwórz ustawienia</translation>
    </message>
    <message>
        <source>MIN</source>
        <translation>MIN</translation>
    </message>
    <message>
        <source>Hide to tray</source>
        <translation>Ukryj do zasobnika</translation>
    </message>
    <message>
        <source>MAX</source>
        <translation>MAKS</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maksymalizuj</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>WYŁ</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Wyjdź</translation>
    </message>
    <message numerus="yes">
        <source>Sleeps in %n min</source>
        <translation>
            <numerusform>Wyłączy się za %n min</numerusform>
            <numerusform>Wyłączy się za %n min</numerusform>
            <numerusform>Wyłączy się za %n min</numerusform>
        </translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimalizuj</translation>
    </message>
</context>
<context>
    <name>TitleBarTexts</name>
    <message>
        <source>Volume, current level %1%</source>
        <translation>Głośność, aktualnie %1%</translation>
    </message>
    <message>
        <source>Live edge</source>
        <translation>Na żywo</translation>
    </message>
    <message numerus="yes">
        <source>%ns behind live</source>
        <extracomment>&quot;s&quot; stands for seconds.</extracomment>
        <translation>
            <numerusform>%ns za live</numerusform>
            <numerusform>%ns za live</numerusform>
            <numerusform>%ns za live</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>(%ns buffered)</source>
        <translation>
            <numerusform>(%ns w buforze)</numerusform>
            <numerusform>(%ns w buforze)</numerusform>
            <numerusform>(%ns w buforze)</numerusform>
        </translation>
    </message>
    <message>
        <source>Connecting to %1</source>
        <extracomment>%1 is the stream&apos;s label, such as &quot;TOVANI 128&quot;.</extracomment>
        <translation>Łączenie z %1</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Odtwarzanie</translation>
    </message>
    <message>
        <source>Buffering %1</source>
        <translation>Buforowanie %1</translation>
    </message>
    <message>
        <source>Reconnecting via %1</source>
        <translation>Ponowne łączenie przez %1</translation>
    </message>
    <message numerus="yes">
        <source>Ready %ns behind live</source>
        <translation>
            <numerusform>Gotowe %ns za live</numerusform>
            <numerusform>Gotowe %ns za live</numerusform>
            <numerusform>Gotowe %ns za live</numerusform>
        </translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Gotowe</translation>
    </message>
    <message>
        <source>High quality</source>
        <translation>Wysoka jakość</translation>
    </message>
    <message>
        <source>Normal quality</source>
        <translation>Normalna jakość</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Źródło</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>No audio output</source>
        <translation>Brak wyjścia audio</translation>
    </message>
    <message>
        <source>(%1 buffered)</source>
        <extracomment>%1 is a length in minutes and seconds, such as &quot;12:30&quot;.</extracomment>
        <translation>(%1 w buforze)</translation>
    </message>
    <message>
        <source>%1 behind live</source>
        <extracomment>%1 is a length in minutes and seconds, such as &quot;12:30&quot;.</extracomment>
        <translation>%1 za live</translation>
    </message>
</context>
<context>
    <name>TitlebarTransportButton</name>
    <message>
        <source>Pause stream</source>
        <translation>Wstrzymaj stream</translation>
    </message>
    <message>
        <source>Play stream</source>
        <translation>Odtwórz stream</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Spacja</translation>
    </message>
</context>
<context>
    <name>orvo::DesktopShellController</name>
    <message>
        <source>Play</source>
        <translation>Odtwórz</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Głośność</translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation>Głośniej</translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation>Ciszej</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Wycisz</translation>
    </message>
    <message>
        <source>Show ORVO Rozedoz</source>
        <translation>Pokaż ORVO Rozedoz</translation>
    </message>
    <message>
        <source>Hide to tray</source>
        <translation>Ukryj do zasobnika</translation>
    </message>
    <message>
        <source>Sleep timer</source>
        <translation>Wyłącznik czasowy</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Wyjdź</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pauza</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Włącz dźwięk</translation>
    </message>
    <message numerus="yes">
        <source>Sleeps in %n min</source>
        <translation>
            <numerusform>Wyłączy się za %n min</numerusform>
            <numerusform>Wyłączy się za %n min</numerusform>
            <numerusform>Wyłączy się za %n min</numerusform>
        </translation>
    </message>
    <message>
        <source>Off</source>
        <extracomment>The sleep timer is off.</extracomment>
        <translation>Wył.</translation>
    </message>
    <message numerus="yes">
        <source>%n min</source>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvo::Scrobbling</name>
    <message>
        <source>Not a web address: %1</source>
        <translation>To nie jest adres internetowy: %1</translation>
    </message>
    <message>
        <source>The token was refused</source>
        <translation>Token został odrzucony</translation>
    </message>
    <message>
        <source>Last.fm gave no sign-in token</source>
        <translation>Last.fm nie podał tokenu logowania</translation>
    </message>
    <message>
        <source>Approve the sign-in in the browser first</source>
        <translation>Najpierw zatwierdź logowanie w przeglądarce</translation>
    </message>
    <message>
        <source>The sign-in was refused</source>
        <translation>Logowanie zostało odrzucone</translation>
    </message>
</context>
</TS>
