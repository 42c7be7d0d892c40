#include "app/busy_feedback.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

namespace quorvel {

BusyFeedback::BusyFeedback(QWidget& window, QLabel* status_text, const QString& text, QProgressBar* busy_bar)
    : status_text_(status_text), busy_bar_(busy_bar) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (status_text_) {
    normal_text_ = status_text_->text();
    status_text_->setText(text);
  }
  if (busy_bar_) {
    busy_bar_->setRange(0, 0);  // no steps to count: "working"
    busy_bar_->show();
  }
  // The work holds the thread: paint now what would otherwise wait for it
  // (a text is only given for work that follows a dialog).
  if (status_text_)
    window.repaint();
  else if (busy_bar_)
    busy_bar_->repaint();
}

BusyFeedback::~BusyFeedback() {
  if (busy_bar_) busy_bar_->hide();
  if (status_text_) status_text_->setText(normal_text_);
  QApplication::restoreOverrideCursor();
}

}  // namespace quorvel
