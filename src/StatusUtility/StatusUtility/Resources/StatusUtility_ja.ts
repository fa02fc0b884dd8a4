<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>StatusUtility</name>
    <message>
        <source>util_chooseTitle</source>
        <translation>QP-40 ステータス</translation>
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
        <translation>ステータスウィンドウを起動できませんでした。</translation>
    </message>
    <message>
        <source>util_usage</source>
        <translation>使い方: %1 [--help] [--version] [キュー]</translation>
    </message>
    <message>
        <source>util_help</source>
        <translation>Morvane QP-40 のプリントキューのステータスウィンドウを開きます。キューを指定しない場合は、ただ一つの QP-40 キューを開くか、複数あればその中から選択できます。</translation>
    </message>
    <message>
        <source>util_queuesHeader</source>
        <translation>QP-40 プリントキュー:</translation>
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
