<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
    <context>
        <name>TMainForm</name>
        <message>
            <source>Quorvel</source>
            <translation>Quorvel</translation>
        </message>
        <message>
            <source>ボタン</source>
            <translation>Buttons</translation>
        </message>
        <message>
            <source>画像読み込み</source>
            <translation>Load picture</translation>
        </message>
        <message>
            <source>画像保存</source>
            <translation>Save picture</translation>
        </message>
        <message>
            <source>目の周りだけ美人化する</source>
            <translation>Retouch only around the eyes</translation>
        </message>
        <message>
            <source>設定</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>美人度</source>
            <translation>Degree of beauty</translation>
        </message>
        <message>
            <source>美白度</source>
            <translation>Degree of whitening</translation>
        </message>
        <message>
            <source>美人化</source>
            <translation>Beautify</translation>
        </message>
        <message>
            <source>ブサイク化</source>
            <translation>Uglify</translation>
        </message>
        <message>
            <source>▲</source>
            <translation>▲</translation>
        </message>
        <message>
            <source>美白化</source>
            <translation>Whiten</translation>
        </message>
        <message>
            <source>普通肌</source>
            <translation>Natural</translation>
        </message>
        <message>
            <source>派手に</source>
            <translation>Vivid</translation>
        </message>
        <message>
            <source>地味に</source>
            <translation>Subdued</translation>
        </message>
        <message>
            <source>瞳検出(小)</source>
            <translation>Pupils (small)</translation>
        </message>
        <message>
            <source>瞳検出(大)</source>
            <translation>Pupils (large)</translation>
        </message>
        <message>
            <source>美人画像</source>
            <translation>Retouched</translation>
        </message>
        <message>
            <source>元の画像</source>
            <translation>Original</translation>
        </message>
    </context>
    <context>
        <name>messages</name>
        <message>
            <source>ファイル %1 は開けません</source>
            <translation>Cannot open file %1</translation>
        </message>
        <message>
            <source>ファイル %1 を作成できません</source>
            <translation>Cannot create file %1</translation>
        </message>
        <message>
            <source>ストリームからの読み込みエラー</source>
            <translation>Stream read error</translation>
        </message>
        <message>
            <source>ストリームへの書き込みエラー</source>
            <translation>Stream write error</translation>
        </message>
        <message>
            <source>ビットマップイメージが不正です</source>
            <translation>Bitmap image is not valid</translation>
        </message>
        <message>
            <source>システムエラー。コード：8.
このコマンドを実行するのに十分な記憶域がありません。</source>
            <translation>System error. Code: 8.
Not enough memory resources are available to process this command.</translation>
        </message>
        <message>
            <source>スキャンライン のインデックスが範囲を越えました</source>
            <translation>Scan line index out of range</translation>
        </message>
    </context>
</TS>
