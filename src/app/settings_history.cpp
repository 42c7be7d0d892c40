#include "app/settings_history.h"

#include <QUndoCommand>
#include <QUndoStack>
#include <utility>

namespace quorvel {

// One step: the settings before and after the user's action. The action
// has already rendered when the step is pushed.
class SettingsHistory::Step : public QUndoCommand {
 public:
  Step(SettingsHistory& history, WindowSettings before, WindowSettings after)
      : history_(history), before_(std::move(before)), after_(std::move(after)) {}

  void undo() override { history_.apply_(before_); }
  void redo() override {
    if (done_) history_.apply_(after_);
    done_ = true;
  }

 private:
  SettingsHistory& history_;
  WindowSettings before_;
  WindowSettings after_;
  bool done_ = false;
};

SettingsHistory::SettingsHistory(QObject* parent, std::function<void(const WindowSettings&)> apply)
    : QObject(parent), apply_(std::move(apply)), stack_(new QUndoStack(this)) {}

void SettingsHistory::Record(const WindowSettings& now) {
  if (now == recorded_) return;
  stack_->push(new Step(*this, recorded_, now));
  recorded_ = now;
}

void SettingsHistory::Restart(const WindowSettings& now) {
  stack_->clear();
  recorded_ = now;
}

}  // namespace quorvel
