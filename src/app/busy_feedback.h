#pragma once
// Tells the user that slow work runs on the window's thread: a wait cursor,
// a status text and, for work on large pictures, a busy bar; all of it on
// screen (the window repainted, so no stale dialog stays over it) before the
// work starts, and gone when the work ends, however it ends.

#include <QString>

class QLabel;
class QProgressBar;
class QWidget;

namespace quorvel {

class BusyFeedback {
 public:
  // status_text shows text while the work runs (null: no text); busy_bar,
  // when not null, is shown meanwhile.
  BusyFeedback(QWidget& window, QLabel* status_text, const QString& text, QProgressBar* busy_bar);
  ~BusyFeedback();
  BusyFeedback(const BusyFeedback&) = delete;
  BusyFeedback& operator=(const BusyFeedback&) = delete;

 private:
  QLabel* status_text_;
  QString normal_text_;
  QProgressBar* busy_bar_;
};

}  // namespace quorvel
