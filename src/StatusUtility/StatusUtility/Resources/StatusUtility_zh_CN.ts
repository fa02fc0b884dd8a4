<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>QP-40 状态</translation>
    </message>
    <message>
        <source>util_chooseLabel</source>
        <translation>请选择要查看状态的打印机：</translation>
    </message>
    <message>
        <source>util_noQueue</source>
        <translation>未找到 QP-40 打印队列。请连接打印机并开机，或创建其打印队列。</translation>
    </message>
    <message>
        <source>util_unknownQueue</source>
        <translation>“%1”不是 QP-40 打印队列。</translation>
    </message>
    <message>
        <source>util_startFailed</source>
        <translation>无法启动状态窗口。</translation>
    </message>
    <message>
        <source>util_usage</source>
        <extracomment>Command-line usage line. %1 = program name. Keep --help and --version as they are; translate only the placeholder QUEUE (a print queue), written the same way in util_help.</extracomment>
        <translation>用法：%1 [--help] [--version] [队列]</translation>
    </message>
    <message>
        <source>util_help</source>
        <extracomment>Command-line help. QUEUE is the placeholder of util_usage: write it exactly as there.</extracomment>
        <translation>打开 Morvane QP-40 打印队列的状态窗口。未指定队列时，打开唯一的 QP-40 队列；若有多个，则可从中选择。</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>QP-40 打印队列：</translation>
    </message>
    <message>
        <source>util_open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>util_cancel</source>
        <translation>取消</translation>
    </message>
</context>
</TS>
