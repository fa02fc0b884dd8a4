<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>QP-40-Status</translation>
    </message>
    <message>
        <source>util_chooseLabel</source>
        <translation>Wählen Sie den Drucker, dessen Status Sie sehen möchten:</translation>
    </message>
    <message>
        <source>util_noQueue</source>
        <translation>Es wurde keine QP-40-Druckwarteschlange gefunden. Schließen Sie den Drucker an und schalten Sie ihn ein, oder legen Sie seine Warteschlange an.</translation>
    </message>
    <message>
        <source>util_unknownQueue</source>
        <translation>„%1“ ist keine QP-40-Druckwarteschlange.</translation>
    </message>
    <message>
        <source>util_startFailed</source>
        <translation>Das Statusfenster konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>util_usage</source>
        <extracomment>Command-line usage line. %1 = program name. Keep --help and --version as they are; translate only the placeholder QUEUE (a print queue), written the same way in util_help.</extracomment>
        <translation>Aufruf: %1 [--help] [--version] [WARTESCHLANGE]</translation>
    </message>
    <message>
        <source>util_help</source>
        <extracomment>Command-line help. QUEUE is the placeholder of util_usage: write it exactly as there.</extracomment>
        <translation>Öffnet das Statusfenster einer Druckwarteschlange des Morvane QP-40. Ohne WARTESCHLANGE öffnet es die einzige QP-40-Warteschlange oder lässt Sie zwischen mehreren wählen.</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>QP-40-Druckwarteschlangen:</translation>
    </message>
    <message>
        <source>util_open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>util_cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
