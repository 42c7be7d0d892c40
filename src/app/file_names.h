#pragma once
// File names between Qt and the picture files. Qt holds a name as text,
// decoded from the file system's bytes as UTF-8; bytes that are no valid
// UTF-8 (a Latin-1 name, say) become U+FFFD and cannot be encoded back.

#include <string>

#include <QString>

namespace quorvel {

// The bytes of the file the name stands for: QFile::encodeName, or, where
// Qt's decoding lost bytes, the folder entry whose decoded name it is (when
// exactly one is).
std::string NativeFileName(const QString& file_name);

}  // namespace quorvel
