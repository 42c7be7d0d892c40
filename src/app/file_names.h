#pragma once
// File names between Qt and the picture files. Qt holds a name as text,
// decoded from the file system's bytes as UTF-8; bytes that are no valid
// UTF-8 (a Latin-1 name, say) become U+FFFD and cannot be encoded back.
// Also the names the save dialog proposes and completes.

#include <string>

#include <QString>
#include <QStringList>

namespace quorvel {

// The bytes of the file the name stands for: QFile::encodeName, or, where
// Qt's decoding lost bytes, the folder entry whose decoded name it is (when
// exactly one is).
std::string NativeFileName(const QString& file_name);

// A file name as the window's messages show it: quoted as a shell quotes
// it when it holds control characters (PrintableFileName in the core).
QString PrintableFileName(const QString& file_name);

// The name the save dialog proposes for a picture loaded from loaded_file:
// "_retouched" before its extension, in its folder (/p/IMG_1.HEIC ->
// /p/IMG_1_retouched.HEIC). Empty when nothing was loaded.
QString ProposedSaveName(const QString& loaded_file);

// The filters both file dialogs carry, in the interface's language, the
// first one chosen at the start: every supported picture, then one per
// format of kPictureFormats (formats/picture_formats.h) in its order, the
// bitmap one first: "画像ファイル (*.bmp *.jpg ...)", "ビットマップ (*.bmp)",
// "JPEG (*.jpg *.jpeg)", ...
QStringList PictureFilters();

// The index in PictureFilters() of the filter of the format file_name's
// extension names (any case); 0, every picture, for any other name.
int PictureFilterOfName(const QString& file_name);

// The extension a name typed without one gets under the filter
// PictureFilters()[filter]: that of its format when it is a single photo
// format; none under every picture's filter or the bitmap one, where a name
// is written as typed (as BMP unless its extension names another format).
QString SaveFilterSuffix(int filter);

}  // namespace quorvel
