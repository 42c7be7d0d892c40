<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
    <context>
        <name>TMainForm</name>
        <message>
            <source>コントラスト</source>
            <translation>Contrast</translation>
        </message>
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
            <translation>Only around the eyes</translation>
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
            <translation>Refine</translation>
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
            <translation>Plain</translation>
        </message>
        <message>
            <source>派手に</source>
            <translation>Vivid</translation>
        </message>
        <message>
            <source>地味に</source>
            <translation>Muted</translation>
        </message>
        <message>
            <source>瞳検出(小)</source>
            <translation>Pupil: smaller</translation>
        </message>
        <message>
            <source>瞳検出(大)</source>
            <translation>Pupil: larger</translation>
        </message>
        <message>
            <source>美人画像</source>
            <translation>Retouched</translation>
        </message>
        <message>
            <source>元の画像</source>
            <translation>Original</translation>
        </message>
        <message>
            <source>美肌</source>
            <translation>Skin</translation>
        </message>
        <message>
            <source>なめらか</source>
            <translation>Smoother</translation>
        </message>
    </context>
    <context>
        <name>faces</name>
        <message>
            <source>顔のモデルがありません: %1</source>
            <translation>face model not found: %1</translation>
        </message>
        <message>
            <source>顔のモデルを読めません: %1</source>
            <translation>face model cannot be read: %1</translation>
        </message>
        <message>
            <source>顔のモデルが空です: %1</source>
            <translation>face model is empty: %1</translation>
        </message>
        <message>
            <source>顔のモデルを読めません: %1 (%2)</source>
            <translation>face model cannot be read: %1 (%2)</translation>
        </message>
        <message>
            <source>顔を探せませんでした (%1)</source>
            <translation>face finding failed (%1)</translation>
        </message>
    </context>
    <context>
        <name>messages</name>
        <message>
            <source>この操作は許可されていません</source>
            <translation>Operation not permitted</translation>
        </message>
        <message>
            <source>アクセス権がありません</source>
            <translation>Permission denied</translation>
        </message>
        <message>
            <source>読み込み専用のファイルシステムです</source>
            <translation>Read-only file system</translation>
        </message>
        <message>
            <source>ディスクに空きがありません</source>
            <translation>No space left on device</translation>
        </message>
        <message>
            <source>ディスクの使用量の上限を超えました</source>
            <translation>Disk quota exceeded</translation>
        </message>
        <message>
            <source>そのファイルまたはフォルダーはありません</source>
            <translation>No such file or folder</translation>
        </message>
        <message>
            <source>ファイル名が長すぎます</source>
            <translation>File name too long</translation>
        </message>
        <message>
            <source>入出力エラーです</source>
            <translation>Input/output error</translation>
        </message>
        <message>
            <source>シンボリックリンクの階層が多すぎます</source>
            <translation>Too many levels of symbolic links</translation>
        </message>
        <message>
            <source>ファイルが大きすぎます</source>
            <translation>File too large</translation>
        </message>
        <message>
            <source>読み出す側がいなくなりました</source>
            <translation>The reader has gone</translation>
        </message>
        <message>
            <source>システムエラー %1 (%2)</source>
            <translation>system error %1 (%2)</translation>
        </message>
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
        <message>
            <source>JPEG: %1 バイトの ICC プロファイルは JPEG ファイルに入る %2 バイトを超えるため書き出しません</source>
            <translation>JPEG: the ICC profile of %1 bytes is over the %2 a JPEG file can hold; left out</translation>
        </message>
        <message>
            <source>JPEG: %1 バイトの %2 は 1 つのセグメントに入る %3 バイトを超えるため書き出しません</source>
            <translation>JPEG: the %2 of %1 bytes is over the %3 one segment holds; left out</translation>
        </message>
    </context>
    <context>
        <name>quorvel-cli</name>
        <message>
            <source>  --drop-location  撮影地の情報 (EXIF の GPS、XMP と IPTC の位置と地名) を
                   書き出しません (既定: ほかのメタデータと同じく残します)
</source>
            <translation>  --drop-location  leave out where the photo was taken (EXIF GPS, the XMP and
                   IPTC location and place names); kept by default, as all
                   metadata is
</translation>
        </message>
        <message>
            <source>OUTDIR '%1' はフォルダーではありません</source>
            <translation>the OUTDIR '%1' is not a folder</translation>
        </message>
        <message>
            <source>美人化する画像ファイルがありません</source>
            <translation>no picture files to retouch</translation>
        </message>
        <message>
            <source>'%1' は '%2' に書き出され、入力 '%3' を置き換えてしまいます</source>
            <translation>'%1' would be written to '%2', replacing the input '%3'</translation>
        </message>
        <message>
            <source>'%1' は '%2' に書き出され、出力フォルダーの中の画像 '%3' (入力にしていません) を置き換えてしまいます: --skip-existing で残すか、入力フォルダーの外に書き出してください</source>
            <translation>'%1' would be written to '%2', replacing the picture '%3' inside OUTDIR (not taken as an input): keep it with --skip-existing, or write outside the input folders</translation>
        </message>
        <message>
            <source>出力フォルダーの中の画像 '%1' を残すため飛ばしました</source>
            <translation>skipped, keeping the picture '%1' inside OUTDIR</translation>
        </message>
        <message>
            <source>出力フォルダーの中にあるため入力にしません</source>
            <translation>inside OUTDIR, not taken as an input</translation>
        </message>
        <message>
            <source>通常のファイルではないため飛ばしました</source>
            <translation>skipped: not a regular file</translation>
        </message>
        <message>
            <source>'%1' と '%2' がどちらも '%3' に書き出されてしまいます</source>
            <translation>'%1' and '%2' would both be written to '%3'</translation>
        </message>
        <message>
            <source>出力フォルダー '%1' を作れません: %2</source>
            <translation>cannot make the output folder '%1': %2</translation>
        </message>
        <message>
            <source>美人化 %1 件、破損 %2 件、スキップ %3 件、失敗 %4 件 (%5 秒)</source>
            <translation>%1 retouched, %2 damaged, %3 skipped, %4 failed in %5 s</translation>
        </message>
        <message>
            <source>美人化 %1 件、破損 %2 件、失敗 %3 件 (%4 秒)</source>
            <translation>%1 retouched, %2 damaged, %3 failed in %4 s</translation>
        </message>
        <message>
            <source>%1 には %2..%3 の整数を指定します ('%4' は不可)</source>
            <translation>%1 takes a whole number in %2..%3, not '%4'</translation>
        </message>
        <message>
            <source>%1 には値が必要です</source>
            <translation>%1 needs a value</translation>
        </message>
        <message>
            <source>%1 には値が必要です。オプション '%2' は値になりません ("-" で始まる値は %3=値 と書きます)</source>
            <translation>%1 needs a value, not the option '%2' (write %3=VALUE for a value starting with "-")</translation>
        </message>
        <message>
            <source>コマンドラインを読めません (%1)</source>
            <translation>cannot read the command line (%1)</translation>
        </message>
        <message>
            <source>'%1' というオプションはありません</source>
            <translation>unknown option '%1'</translation>
        </message>
        <message>
            <source>  --quality N      非可逆形式の画質、1..100。既定: JPEG 92 (90 以上では色も
                   全解像度)、WebP 90 (入力が可逆で --quality がなければ
                   可逆)、HEIC 66、AVIF 82。BMP, PNG, TIFF は常に可逆です
</source>
            <translation>  --quality N      quality of a lossy output, 1..100; defaults: JPEG 92 (full-
                   resolution colour from 90 up), WebP 90 (lossless when the
                   input was lossless and no quality is given), HEIC 66,
                   AVIF 82; BMP, PNG and TIFF are always lossless
</translation>
        </message>
        <message>
            <source>使い方: quorvel-cli convert INPUT OUTPUT [--quality N] [--drop-location]

</source>
            <translation>usage: quorvel-cli convert INPUT OUTPUT [--quality N] [--drop-location]

</translation>
        </message>
        <message>
            <source>convert には INPUT と OUTPUT が必要です</source>
            <translation>convert needs INPUT and OUTPUT</translation>
        </message>
        <message>
            <source>OUTPUT '%1' は INPUT '%2' と同じファイルです</source>
            <translation>the OUTPUT '%1' is the INPUT '%2'</translation>
        </message>
        <message>
            <source>使い方: quorvel-cli コマンド [引数]

コマンド:
  convert INPUT OUTPUT [--quality N]
                       画像を読み、OUTPUT の拡張子が示す形式で書き出します
  retouch INPUT OUTPUT [--shade N] [--whiten N] [--contrast N] [--pupil N]
                       [--whole] [--no-curves] [--scale auto|native]
                       [--mask-out FILE] [--quality N]
  retouch INPUT... -o OUTDIR [オプション]
                       スライダーをその位置にしたときのウィンドウと同じに
                       美人化します (--whole: 目の周りだけでなく画像全体を
                       美人化); 詳しくは quorvel-cli retouch --help

画像: BMP, JPEG, PNG, TIFF, WebP, HEIC, AVIF はファイル名によらず読めます。
  出力は名前の拡張子 (.bmp .jpg .jpeg .png .tif .tiff .webp .heic .heif
  .avif、大文字も可) が示す形式で、それ以外の名前では BMP で書き出します。
  どちらのコマンドも次を受け付けます:
</source>
            <translation>usage: quorvel-cli COMMAND [ARGS]

commands:
  convert INPUT OUTPUT [--quality N]
                       read a picture and write it in the format OUTPUT's
                       extension names
  retouch INPUT OUTPUT [--shade N] [--whiten N] [--contrast N] [--pupil N]
                       [--whole] [--no-curves] [--scale auto|native]
                       [--mask-out FILE] [--quality N]
  retouch INPUT... -o OUTDIR [options]
                       retouch as the window does with the sliders at those
                       positions (--whole: shade the whole picture, not just
                       around the eyes); see quorvel-cli retouch --help

pictures: BMP, JPEG, PNG, TIFF, WebP, HEIC and AVIF are read whatever the
  file's name; the output is written in the format its extension names
  (.bmp .jpg .jpeg .png .tif .tiff .webp .heic .heif .avif, any case), as
  BMP under any other name. Both commands take:
</translation>
        </message>
        <message>
            <source>
終了ステータス: 0 完了、1 ファイルを読めないか書けない、2 コマンドラインの
  誤り、3 完了したが入力が途中で終わっていた (読めた所まで処理して書き出し)

オプション:
  --help                 このヘルプを表示します
  --version              バージョンを表示します
</source>
            <translation>
exit status: 0 done, 1 a file could not be read or written, 2 a wrong
  command line, 3 done, but an input ended early (written as far as it went)

options:
  --help                 show this help
  --version              show the version
</translation>
        </message>
        <message>
            <source>ファイルに画像がありません (空のファイルです)</source>
            <translation>no picture in the file (it is empty)</translation>
        </message>
        <message>
            <source>ファイルが途中で終わっています: 読めた所まで処理しました</source>
            <translation>the file ends early: processed as far as it could be read</translation>
        </message>
        <message>
            <source>警告: %1: 画素データが最後の行の後も続いています (その先は読んでいません)</source>
            <translation>warning: %1: the pixel data goes on after the last row (what follows was not read)</translation>
        </message>
        <message>
            <source>'%1' というコマンドはありません (quorvel-cli --help を参照してください)</source>
            <translation>unknown command '%1' (see quorvel-cli --help)</translation>
        </message>
        <message>
            <source>%1/%2 ファイル</source>
            <translation>%1/%2 files</translation>
        </message>
        <message>
            <source>%1/%2 ファイル、%3 ファイル/秒、%4 MB/秒、残り %5</source>
            <translation>%1/%2 files, %3 files/s, %4 MB/s, %5 left</translation>
        </message>
        <message>
            <source>使い方: quorvel-cli retouch INPUT OUTPUT [オプション]
        quorvel-cli retouch INPUT... -o OUTDIR [オプション]

スライダーを指定の位置にしたときのウィンドウと同じに美人化します。-o を
付けると、各 INPUT (画像、または画像のフォルダー) を同じ位置で美人化し、
OUTDIR にそれぞれの名前で書き出します。

スライダー:
  --shade N        美人度、-300..300 (初期値 0。左 (負) ほど輪郭を暗く)
  --whiten N       美白度、20..100 (初期値 100。小さいほど白く)
  --contrast N     コントラストの曲線、-50..100 (初期値 100。小さいほど派手に)
  --pupil N        瞳検出、0..255 (初期値 80)
  --smooth N       美肌、0..100 (初期値 0 = しない。顔の肌のしみやむらを
                   ならし、毛穴のきめは残します)
  --whole          目の周りだけでなく画像全体の輪郭を美人化します
  --no-curves      トーンカーブ (美白のべき曲線とコントラストの S 字曲線) を
                   使いません: 写真を変えるのは輪郭の陰影だけになります
  --eyes MODE      find (既定): 見つかった顔の目の周り、顔がなければ暗い点;
                   spots: 暗い点
  --eye X,Y[,D]    見つけた目の代わりに、X,Y ピクセルに目を置きます (両目の
                   間隔が D ピクセルの顔として)。繰り返せます (INPUT が 1 つのとき)
  --whiten-area A  skin (既定): 美白は見つかった顔 (または置いた目の顔) の肌だけ、
                   顔がなければ画像全体; all: 画像全体
  --scale MODE     auto (既定): 800 px を超える写真は 512 px のときと同じに
                   美人化; native: 写真の大きさのまま全ピクセルを美人化

出力:
  --mask-out FILE  使ったマスクも書き出します (INPUT OUTPUT が 1 組のとき)
  --skin-mask-out FILE  美白に使った肌のマスクも書き出します (灰色の濃さが重み。
                   INPUT OUTPUT が 1 組のとき)
</source>
            <translation>usage: quorvel-cli retouch INPUT OUTPUT [options]
       quorvel-cli retouch INPUT... -o OUTDIR [options]

Retouches as the window does with the sliders at the given positions. With
-o, every INPUT (a picture, or a folder of pictures) is retouched with the
same positions into OUTDIR under its own base name.

sliders:
  --shade N        edge shading, -300..300 (start 0; left darkens edges)
  --whiten N       whitening, 20..100 (start 100; lower is whiter)
  --contrast N     contrast curve, -50..100 (start 100; lower is harsher)
  --pupil N        pupil detection, 0..255 (start 80)
  --smooth N       skin smoothing, 0..100 (start 0 = off: evens out spots and
                   blotches on the faces' skin and keeps the pore texture)
  --whole          shade the whole picture, not just around the eyes
  --no-curves      leave out the tone curves (the whitening power curve and
                   the contrast S-curve): only the edge shading changes the photo
  --eyes MODE      find (default): around the eyes of the faces found, or the
                   dark spots when no face is found; spots: the dark spots
  --eye X,Y[,D]    an eye at X,Y pixels (of a face whose eyes are D pixels
                   apart) instead of those found; repeatable (one INPUT only)
  --whiten-area A  skin (default): whiten only the skin of the faces found (or
                   of the eyes placed), the whole picture without faces;
                   all: the whole picture
  --scale MODE     auto (default): photos over 800 px retouched as at 512 px;
                   native: every pixel at the photo's own size

output:
  --mask-out FILE  also write the mask used (one INPUT OUTPUT only)
  --skin-mask-out FILE  also write the skin mask of the whitening (grey is the
                   weight; one INPUT OUTPUT only)
</translation>
        </message>
        <message>
            <source>
まとめて (-o のとき):
  -o, --output-dir OUTDIR  美人化した画像を書き出すフォルダー
  --format F       どの画像も F の形式で書き出します: bmp, jpeg, png, tiff,
                   webp, heic, avif (既定: 入力と同じ形式)
  --suffix TEXT    各ファイル名の拡張子の前に TEXT を付けます
  -r, --recursive  フォルダーのサブフォルダーの画像も、その構成を OUTDIR に
                   保って美人化します
  -j, --jobs N     N ファイルを同時に美人化します (既定かつ上限: コア数と空き
                   メモリーが許す数)
  --shard K/N      並べた一覧での番号を N で割った余りが K の入力だけ
  --skip-existing  出力が最後まで読める画像としてすでにある入力を除きます
                   (止まった実行の再開に; 途中で切れた出力は書き直します)
  --follow-links   OUTDIR の中のシンボリックリンクの先に書きます (既定では
                   拒否)
  -q, --quiet      進行状況の行もまとめも出しません

"-" で始まるファイル名の前には -- を置きます。終了ステータス: 0 すべて
完了、1 失敗した画像がある、2 コマンドラインの誤り、3 すべて書き出したが、
途中で終わっている入力があった (読めた所まで美人化)。
</source>
            <translation>
batch (with -o):
  -o, --output-dir OUTDIR  folder the retouched pictures are written to
  --format F       write every picture as F: bmp, jpeg, png, tiff, webp,
                   heic or avif (default: the input's own format)
  --suffix TEXT    add TEXT to each name before its extension
  -r, --recursive  also take the pictures in a folder's subfolders, keeping
                   their structure under OUTDIR
  -j, --jobs N     retouch N files at once (default, and at most: as many as
                   the cores and free memory allow)
  --shard K/N      only the inputs whose index in the sorted list is K mod N
  --skip-existing  leave out inputs whose output is already there as a
                   picture that reads to its end (to resume a stopped run;
                   an output cut short is written again)
  --follow-links   write through symbolic links found in OUTDIR (refused
                   otherwise)
  -q, --quiet      no progress line and no summary

Use -- before file names that start with "-". Exit status: 0 all done,
1 a picture failed, 2 a wrong command line, 3 all written, but an input
ended early (retouched as far as it went).
</translation>
        </message>
        <message>
            <source>%1 には %2 のどれかを指定します ('%3' は不可)</source>
            <translation>%1 takes %2, not '%3'</translation>
        </message>
        <message>
            <source>--shard には 0 &lt;= K &lt; N となる K/N を指定します ('%1' は不可)</source>
            <translation>--shard takes K/N with 0 &lt;= K &lt; N, not '%1'</translation>
        </message>
        <message>
            <source>--eye にはピクセル単位の X,Y か X,Y,D (D は 0 より大きい) を指定します ('%1' は不可)</source>
            <translation>--eye takes X,Y or X,Y,D in pixels (D above 0), not '%1'</translation>
        </message>
        <message>
            <source>--eye は目を置き、--eyes spots は目を使いません: どちらか一方を指定します</source>
            <translation>--eye places eyes, --eyes spots leaves them out: give one of them</translation>
        </message>
        <message>
            <source>--suffix に '/' は使えません ('%1' は不可)</source>
            <translation>--suffix may not contain '/', not '%1'</translation>
        </message>
        <message>
            <source>-o にはフォルダー名が必要です ('' は不可)</source>
            <translation>-o needs a folder name, not ''</translation>
        </message>
        <message>
            <source>retouch -o OUTDIR には INPUT が 1 つ以上必要です</source>
            <translation>retouch -o OUTDIR needs at least one INPUT</translation>
        </message>
        <message>
            <source>--mask-out が書き出すマスクは 1 つです: -o なしで INPUT OUTPUT を指定します</source>
            <translation>--mask-out writes one mask: give INPUT OUTPUT without -o</translation>
        </message>
        <message>
            <source>--skin-mask-out が書き出すマスクは 1 つです: -o なしで INPUT OUTPUT を指定します</source>
            <translation>--skin-mask-out writes one mask: give INPUT OUTPUT without -o</translation>
        </message>
        <message>
            <source>--eye は 1 枚の画像に目を置きます: -o なしで INPUT OUTPUT を指定します</source>
            <translation>--eye places eyes on one picture: give INPUT OUTPUT without -o</translation>
        </message>
        <message>
            <source>%1 は -o OUTDIR と一緒に使います</source>
            <translation>%1 needs -o OUTDIR</translation>
        </message>
        <message>
            <source>retouch には INPUT と OUTPUT、または INPUT... -o OUTDIR が必要です</source>
            <translation>retouch needs INPUT and OUTPUT, or INPUT... -o OUTDIR</translation>
        </message>
        <message>
            <source>%1 '%2' は OUTPUT '%3' と同じファイルです</source>
            <translation>%1 '%2' names the OUTPUT '%3'</translation>
        </message>
        <message>
            <source>%1 '%2' は INPUT '%3' と同じファイルです</source>
            <translation>%1 '%2' names the INPUT '%3'</translation>
        </message>
        <message>
            <source>--skin-mask-out '%1' は --mask-out と同じファイルです</source>
            <translation>--skin-mask-out '%1' names the --mask-out file</translation>
        </message>
        <message>
            <source>quorvel-cli retouch --help を参照してください
</source>
            <translation>see quorvel-cli retouch --help
</translation>
        </message>
        <message>
            <source>警告: %1: 暗い点のマスクを使います</source>
            <translation>warning: %1; the dark-spot mask is used</translation>
        </message>
    </context>
    <context>
        <name>quorvel::AboutBox</name>
        <message>
            <source>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;/p&gt;&lt;p&gt;ポートレートをすばやく美人化します。&lt;/p&gt;&lt;p&gt;フリーソフトウェアです。GNU 一般公衆利用許諾書 (GNU General Public License) バージョン 3、またはそれ以降のバージョンの下で配布されます (GPL-3.0-or-later)。無保証です。&lt;/p&gt;&lt;p&gt;使用ライブラリ: %3&lt;/p&gt;</source>
            <translation>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;/p&gt;&lt;p&gt;Quick portrait retouching.&lt;/p&gt;&lt;p&gt;Free software, distributed under the GNU General Public License, version 3 or any later version (GPL-3.0-or-later). There is no warranty.&lt;/p&gt;&lt;p&gt;Libraries in use: %3&lt;/p&gt;</translation>
        </message>
        <message>
            <source>バージョン情報</source>
            <translation>About Quorvel</translation>
        </message>
    </context>
    <context>
        <name>quorvel::ErrorBox</name>
        <message>
            <source>ファイル: %1</source>
            <translation>File: %1</translation>
        </message>
        <message>
            <source>理由: %1</source>
            <translation>Reason: %1</translation>
        </message>
    </context>
    <context>
        <name>quorvel::MainFormDialogs</name>
        <message>
            <source>既定: JPEG %1、WebP %2（可逆の元画像からは可逆）、HEIC %3、AVIF %4</source>
            <translation>Defaults: JPEG %1, WebP %2 (lossless from a lossless original), HEIC %3, AVIF %4</translation>
        </message>
        <message>
            <source>保存の画質</source>
            <translation>Save quality</translation>
        </message>
        <message>
            <source>JPEG、WebP、HEIC、AVIF の画質 (1～100):</source>
            <translation>Quality of JPEG, WebP, HEIC and AVIF (1–100):</translation>
        </message>
        <message>
            <source>既定</source>
            <translation>Default</translation>
        </message>
        <message>
            <source>画像ファイル</source>
            <translation>Pictures</translation>
        </message>
        <message>
            <source>ビットマップ</source>
            <translation>Bitmap</translation>
        </message>
    </context>
    <context>
        <name>quorvel::TMainForm</name>
        <message>
            <source>保存できませんでした: %1</source>
            <translation>Not saved: %1</translation>
        </message>
        <message>
            <source>顔を探していません。暗い点を瞳として美人化します</source>
            <translation>Not looking for faces. Retouching around dark spots taken as pupils</translation>
        </message>
        <message>
            <source>目をすべて外しました。暗い点を瞳として美人化します</source>
            <translation>Every eye removed. Retouching around dark spots taken as pupils</translation>
        </message>
        <message>
            <source>画像全体の輪郭を美人化します</source>
            <translation>Retouching the edges of the whole picture</translation>
        </message>
        <message>
            <source>位置情報を残さない</source>
            <translation>Leave out location</translation>
        </message>
        <message>
            <source>画像を読み込んで、スライダーで美人化の具合を調整してください</source>
            <translation>Load a picture, then adjust the retouching with the sliders</translation>
        </message>
        <message>
            <source>写真の大きさに合わせる</source>
            <translation>Fit to the photo's size</translation>
        </message>
        <message>
            <source>顔から目を探す</source>
            <translation>Find eyes from faces</translation>
        </message>
        <message>
            <source>マスクを表示</source>
            <translation>Show mask</translation>
        </message>
        <message>
            <source>ここを目にする</source>
            <translation>Put an eye here</translation>
        </message>
        <message>
            <source>この目を外す</source>
            <translation>Remove this eye</translation>
        </message>
        <message>
            <source>コマンドをコピー</source>
            <translation>Copy command</translation>
        </message>
        <message>
            <source>顔が見つかりません。暗い点を瞳として美人化します</source>
            <translation>No face found. Retouching around dark spots taken as pupils</translation>
        </message>
        <message>
            <source>顔を探せません（%1）。暗い点を瞳として美人化します</source>
            <translation>Cannot look for faces (%1). Retouching around dark spots taken as pupils</translation>
        </message>
        <message>
            <source>見つけた目のまわりの範囲の大きさ（左ほど小さく）。顔が見つからないときは、瞳とみなす暗さ</source>
            <translation>Size of the area around the eyes found (smaller to the left). When no face is found, how dark a spot must be to count as a pupil</translation>
        </message>
        <message>
            <source>ファイルが途中で終わっています: 読めた所まで表示しています</source>
            <translation>The file ends early: showing as much as could be read</translation>
        </message>
        <message>
            <source>画素データが最後の行の後も続いています: その先は読んでいません</source>
            <translation>The pixel data goes on after the last row: what follows was not read</translation>
        </message>
        <message>
            <source>保存しました: %1</source>
            <translation>Saved: %1</translation>
        </message>
        <message>
            <source>読み込み中…</source>
            <translation>Loading…</translation>
        </message>
        <message>
            <source>保存中…</source>
            <translation>Saving…</translation>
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
            <source>コントラスト</source>
            <translation>Contrast</translation>
        </message>
        <message>
            <source>瞳検出</source>
            <translation>Pupil detection</translation>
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
            <source>終了</source>
            <translation>Quit</translation>
        </message>
        <message>
            <source>全体表示</source>
            <translation>Fit to window</translation>
        </message>
        <message>
            <source>等倍表示</source>
            <translation>Actual size</translation>
        </message>
        <message>
            <source>拡大</source>
            <translation>Zoom in</translation>
        </message>
        <message>
            <source>縮小</source>
            <translation>Zoom out</translation>
        </message>
        <message>
            <source>すべてのツールウィンドウを表示</source>
            <translation>Show all tool windows</translation>
        </message>
        <message>
            <source>元に戻す</source>
            <translation>Undo</translation>
        </message>
        <message>
            <source>やり直す</source>
            <translation>Redo</translation>
        </message>
        <message>
            <source>トーンカーブを使わない</source>
            <translation>No tone curves</translation>
        </message>
        <message>
            <source>美白は肌だけ</source>
            <translation>Whiten the skin only</translation>
        </message>
        <message>
            <source>上下に並べる</source>
            <translation>Stack vertically</translation>
        </message>
        <message>
            <source>保存の画質…</source>
            <translation>Save quality…</translation>
        </message>
        <message numerus="yes">
            <source>顔が %n 人見つかりました。目のまわりを美人化します</source>
            <translation>
                <numerusform>%n face found. Retouching around the eyes</numerusform>
                <numerusform>%n faces found. Retouching around the eyes</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>目 %n 個のまわりを美人化します</source>
            <translation>
                <numerusform>Retouching around %n eye</numerusform>
                <numerusform>Retouching around %n eyes</numerusform>
            </translation>
        </message>
        <message>
            <source>%1（%2）</source>
            <translation>%1 (%2)</translation>
        </message>
        <message>
            <source>見つけた顔の肌のしみやむらをならします（右ほど強く。毛穴のきめは残します）。0 でしない</source>
            <translation>Evens out spots and blotches on the skin of the faces found (more to the right; pore texture is kept). 0: off</translation>
        </message>
        <message>
            <source>美肌</source>
            <translation>Smooth skin</translation>
        </message>
    </context>
    <context>
        <name>quorvel::SliderValueBox</name>
        <message>
            <source>%1 (%2..%3): 数値を入力して Enter</source>
            <translation>%1 (%2..%3): type a value, then Enter</translation>
        </message>
        <message>
            <source>%1には %2..%3 の整数を入力してください</source>
            <translation>%1: a whole number from %2 to %3, please</translation>
        </message>
    </context>
    <context>
        <name>quorvel::TrackBar</name>
        <message>
            <source>初期値に戻す</source>
            <translation>Reset to start position</translation>
        </message>
    </context>
</TS>
