#pragma once
// The quorvel-cli retouch command that renders what the window shows.

#include <QString>

#include "app/settings_history.h"

namespace quorvel {

// The command for the loaded file file_name and the window's settings,
// writing to the name the save dialog proposes.
QString RetouchCommandText(const QString& file_name, const WindowSettings& settings);

}  // namespace quorvel
