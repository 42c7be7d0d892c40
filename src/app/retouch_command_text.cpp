#include "app/retouch_command_text.h"

#include <QDir>

#include "app/file_names.h"

namespace quorvel {

namespace {

// A file name as a shell word: in single quotes, each quote in it closed,
// escaped and opened again.
QString ShellWord(const QString& text) {
  QString quoted = text;
  quoted.replace("'", "'\\''");
  return "'" + quoted + "'";
}

}  // namespace

QString RetouchCommandText(const QString& file_name, const WindowSettings& settings, const EncodeOptions& save) {
  const RetouchSettings& retouch = settings.retouch;
  QString command = "quorvel-cli retouch " + ShellWord(QDir::toNativeSeparators(file_name)) + " " +
                    ShellWord(QDir::toNativeSeparators(ProposedSaveName(file_name)));
  command += QString(" --shade %1 --whiten %2 --contrast %3 --pupil %4")
                 .arg(retouch.shade)
                 .arg(retouch.whiten)
                 .arg(retouch.contrast)
                 .arg(retouch.pupil);
  if (retouch.whole) command += " --whole";
  if (!retouch.tone_curves) command += " --no-curves";
  if (retouch.scale == ScaleMode::kNative) command += " --scale native";
  if (retouch.whiten_area == WhitenArea::kAll) command += " --whiten-area all";
  if (retouch.smooth != kSmoothSlider.start) command += QString(" --smooth %1").arg(retouch.smooth);
  // Eyes changed by hand are written out; those found, the command finds
  // again. With none left it is the dark-spot mask.
  if (retouch.eyes == EyeMode::kSpots || (retouch.given_eyes && retouch.given_eyes->empty())) {
    command += " --eyes spots";
  } else if (retouch.given_eyes) {
    for (const PlacedEye& eye : *retouch.given_eyes) command += " --eye " + QString::fromStdString(EyeText(eye));
  }
  if (save.quality != 0) command += QString(" --quality %1").arg(save.quality);
  if (save.drop_location) command += " --drop-location";
  return command;
}

}  // namespace quorvel
