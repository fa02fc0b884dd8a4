<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>Stato QP-40</translation>
    </message>
    <message>
        <source>util_chooseLabel</source>
        <translation>Scegliere la stampante di cui visualizzare lo stato:</translation>
    </message>
    <message>
        <source>util_noQueue</source>
        <translation>Non è stata trovata alcuna coda di stampa QP-40. Collegare la stampante e accenderla, oppure crearne la coda.</translation>
    </message>
    <message>
        <source>util_unknownQueue</source>
        <translation>«%1» non è una coda di stampa QP-40.</translation>
    </message>
    <message>
        <source>util_startFailed</source>
        <translation>Impossibile avviare la finestra di stato.</translation>
    </message>
    <message>
        <source>util_usage</source>
        <extracomment>Command-line usage line. %1 = program name. Keep --help and --version as they are; translate only the placeholder QUEUE (a print queue), written the same way in util_help.</extracomment>
        <translation>Uso: %1 [--help] [--version] [CODA]</translation>
    </message>
    <message>
        <source>util_help</source>
        <extracomment>Command-line help. QUEUE is the placeholder of util_usage: write it exactly as there.</extracomment>
        <translation>Apre la finestra di stato di una coda di stampa Morvane QP-40. Senza CODA apre l'unica coda QP-40 o permette di scegliere tra più code.</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>Code di stampa QP-40:</translation>
    </message>
    <message>
        <source>util_open</source>
        <translation>Apri</translation>
    </message>
    <message>
        <source>util_cancel</source>
        <translation>Annulla</translation>
    </message>
</context>
</TS>
