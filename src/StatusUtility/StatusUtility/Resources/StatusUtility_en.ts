<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>QP-40 Status</translation>
    </message>
    <message>
        <source>util_chooseLabel</source>
        <translation>Choose the printer whose status you want to see:</translation>
    </message>
    <message>
        <source>util_noQueue</source>
        <translation>No QP-40 print queue was found. Plug in the printer and switch it on, or create its queue.</translation>
    </message>
    <message>
        <source>util_unknownQueue</source>
        <translation>"%1" is not a QP-40 print queue.</translation>
    </message>
    <message>
        <source>util_startFailed</source>
        <translation>The status window could not be started.</translation>
    </message>
    <message>
        <source>util_usage</source>
        <extracomment>Command-line usage line. %1 = program name. Keep --help and --version as they are; translate only the placeholder QUEUE (a print queue), written the same way in util_help.</extracomment>
        <translation>Usage: %1 [--help] [--version] [QUEUE]</translation>
    </message>
    <message>
        <source>util_help</source>
        <extracomment>Command-line help. QUEUE is the placeholder of util_usage: write it exactly as there.</extracomment>
        <translation>Opens the status window of a Morvane QP-40 print queue. Without QUEUE it opens the only QP-40 queue, or lets you choose among several.</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>QP-40 print queues:</translation>
    </message>
    <message>
        <source>util_open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>util_cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
