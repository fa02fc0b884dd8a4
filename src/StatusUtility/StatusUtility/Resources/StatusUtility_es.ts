<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>Estado de la QP-40</translation>
    </message>
    <message>
        <source>util_chooseLabel</source>
        <translation>Elija la impresora cuyo estado desea ver:</translation>
    </message>
    <message>
        <source>util_noQueue</source>
        <translation>No se ha encontrado ninguna cola de impresión de QP-40. Conecte la impresora y enciéndala, o cree su cola.</translation>
    </message>
    <message>
        <source>util_unknownQueue</source>
        <translation>«%1» no es una cola de impresión de QP-40.</translation>
    </message>
    <message>
        <source>util_startFailed</source>
        <translation>No se ha podido abrir la ventana de estado.</translation>
    </message>
    <message>
        <source>util_usage</source>
        <extracomment>Command-line usage line. %1 = program name. Keep --help and --version as they are; translate only the placeholder QUEUE (a print queue), written the same way in util_help.</extracomment>
        <translation>Uso: %1 [--help] [--version] [COLA]</translation>
    </message>
    <message>
        <source>util_help</source>
        <extracomment>Command-line help. QUEUE is the placeholder of util_usage: write it exactly as there.</extracomment>
        <translation>Abre la ventana de estado de una cola de impresión de Morvane QP-40. Sin COLA, abre la única cola de QP-40 o le permite elegir entre varias.</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>Colas de impresión de QP-40:</translation>
    </message>
    <message>
        <source>util_open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>util_cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
</TS>
