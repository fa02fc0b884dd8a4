<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>État de la QP-40</translation>
    </message>
    <message>
        <source>util_chooseLabel</source>
        <translation>Choisissez l'imprimante dont vous voulez voir l'état :</translation>
    </message>
    <message>
        <source>util_noQueue</source>
        <translation>Aucune file d'impression QP-40 n'a été trouvée. Branchez l'imprimante et allumez-la, ou créez sa file d'impression.</translation>
    </message>
    <message>
        <source>util_unknownQueue</source>
        <translation>« %1 » n'est pas une file d'impression QP-40.</translation>
    </message>
    <message>
        <source>util_startFailed</source>
        <translation>La fenêtre d'état n'a pas pu être ouverte.</translation>
    </message>
    <message>
        <source>util_usage</source>
        <extracomment>Command-line usage line. %1 = program name. Keep --help and --version as they are; translate only the placeholder QUEUE (a print queue), written the same way in util_help.</extracomment>
        <translation>Utilisation : %1 [--help] [--version] [FILE_D_IMPRESSION]</translation>
    </message>
    <message>
        <source>util_help</source>
        <extracomment>Command-line help. QUEUE is the placeholder of util_usage: write it exactly as there.</extracomment>
        <translation>Ouvre la fenêtre d'état d'une file d'impression Morvane QP-40. Sans FILE_D_IMPRESSION, ouvre la seule file QP-40 ou, s'il y en a plusieurs, vous laisse choisir.</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>Files d'impression QP-40 :</translation>
    </message>
    <message>
        <source>util_open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>util_cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
</TS>
