#pragma once
// The window's undo history: one step per user action that changed the
// settings, each step the settings before and after it.

#include <functional>

#include <QObject>

#include "retouch/retouch_settings.h"

class QUndoStack;

namespace quorvel {

// Everything the user set that changes the rendering: what one step of the
// undo history puts back. The check box is kept beside the retouch
// settings: the pupil slider makes the mask the eye mask again whatever the
// box shows.
struct WindowSettings {
  RetouchSettings retouch;
  bool eye_check_box = true;

  bool operator==(const WindowSettings& other) const = default;
};

class SettingsHistory : public QObject {
 public:
  // apply sets the window to a step's settings (undo and redo call it).
  SettingsHistory(QObject* parent, std::function<void(const WindowSettings&)> apply);

  QUndoStack& Stack() { return *stack_; }

  // After the user's action: a step from the settings last recorded to
  // now, when they differ.
  void Record(const WindowSettings& now);
  // The window was set to settings without a step (an undo or redo's own).
  void Recorded(const WindowSettings& settings) { recorded_ = settings; }
  // A new picture: no steps, starting from now.
  void Restart(const WindowSettings& now);

 private:
  class Step;

  std::function<void(const WindowSettings&)> apply_;
  QUndoStack* stack_;
  WindowSettings recorded_;
};

}  // namespace quorvel
