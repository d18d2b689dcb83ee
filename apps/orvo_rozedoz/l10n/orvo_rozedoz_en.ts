<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>HistoryExportSection</name>
    <message numerus="yes">
        <source>Saved %n play(s)</source>
        <translation>
            <numerusform>Saved %n play</numerusform>
            <numerusform>Saved %n plays</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>KeepBehindLiveChoice</name>
    <message numerus="yes">
        <source>%n min on disk</source>
        <translation>
            <numerusform>%n min on disk</numerusform>
            <numerusform>%n min on disk</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ListeningRanking</name>
    <message numerus="yes">
        <source>%n play(s)</source>
        <translation>
            <numerusform>%n play</numerusform>
            <numerusform>%n plays</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ListeningStatsView</name>
    <message numerus="yes">
        <source>%1 of %n song(s)</source>
        <translation>
            <numerusform>%1 of %n song</numerusform>
            <numerusform>%1 of %n songs</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NowPlayingPanel</name>
    <message numerus="yes">
        <source>The start of this song is more than %n h back</source>
        <translation>
            <numerusform>The start of this song is more than %n h back</numerusform>
            <numerusform>The start of this song is more than %n h back</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The start of this song is more than %n min back</source>
        <translation>
            <numerusform>The start of this song is more than %n min back</numerusform>
            <numerusform>The start of this song is more than %n min back</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ScrobblingSection</name>
    <message numerus="yes">
        <source>%n listen(s) waiting to be sent</source>
        <translation>
            <numerusform>%n listen waiting to be sent</numerusform>
            <numerusform>%n listens waiting to be sent</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SleepTimerChoice</name>
    <message numerus="yes">
        <source>Sleeps in %n min</source>
        <translation>
            <numerusform>Sleeps in %n min</numerusform>
            <numerusform>Sleeps in %n min</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n min</source>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message numerus="yes">
        <source>Sleeps in %n min</source>
        <translation>
            <numerusform>Sleeps in %n min</numerusform>
            <numerusform>Sleeps in %n min</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TitleBarTexts</name>
    <message numerus="yes">
        <source>%ns behind live</source>
        <extracomment>&quot;s&quot; stands for seconds.</extracomment>
        <translation>
            <numerusform>%ns behind live</numerusform>
            <numerusform>%ns behind live</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>(%ns buffered)</source>
        <translation>
            <numerusform>(%ns buffered)</numerusform>
            <numerusform>(%ns buffered)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Ready %ns behind live</source>
        <translation>
            <numerusform>Ready %ns behind live</numerusform>
            <numerusform>Ready %ns behind live</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvo::DesktopShellController</name>
    <message numerus="yes">
        <source>Sleeps in %n min</source>
        <translation>
            <numerusform>Sleeps in %n min</numerusform>
            <numerusform>Sleeps in %n min</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n min</source>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
</context>
</TS>
