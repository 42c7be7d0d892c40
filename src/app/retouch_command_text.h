#pragma once
// The quorvel-cli retouch command that writes what the window's save writes.

#include <QString>

#include "app/settings_history.h"
#include "core/picture_metadata.h"

namespace quorvel {

// The command for the loaded file file_name, the window's settings and how
// its save writes (the quality, the location left out or kept), writing to
// the name the save dialog proposes.
QString RetouchCommandText(const QString& file_name, const WindowSettings& settings, const EncodeOptions& save);

}  // namespace quorvel
