<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>QP-40 の状態</translation>
    </message>
    <message>
        <source>util_chooseLabel</source>
        <translation>状態を表示するプリンターを選択してください：</translation>
    </message>
    <message>
        <source>util_noQueue</source>
        <translation>QP-40 のプリントキューが見つかりません。プリンターを接続して電源を入れるか、プリントキューを作成してください。</translation>
    </message>
    <message>
        <source>util_unknownQueue</source>
        <translation>「%1」は QP-40 のプリントキューではありません。</translation>
    </message>
    <message>
        <source>util_startFailed</source>
        <translation>状態表示ウィンドウを起動できませんでした。</translation>
    </message>
    <message>
        <source>util_usage</source>
        <extracomment>Command-line usage line. %1 = program name. Keep --help and --version as they are; translate only the placeholder QUEUE (a print queue), written the same way in util_help.</extracomment>
        <translation>使い方：%1 [--help] [--version] [キュー]</translation>
    </message>
    <message>
        <source>util_help</source>
        <extracomment>Command-line help. QUEUE is the placeholder of util_usage: write it exactly as there.</extracomment>
        <translation>Morvane QP-40 のプリントキューの状態表示ウィンドウを開きます。キューを指定しない場合は、QP-40 のキューが一つだけならそれを開き、複数あれば選択画面を表示します。</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>QP-40 のプリントキュー：</translation>
    </message>
    <message>
        <source>util_open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>util_cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
</TS>
