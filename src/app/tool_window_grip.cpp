#include "app/tool_window_grip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace quorvel {

namespace {
constexpr int kGripWidth = 9;
}

ToolWindowGrip::ToolWindowGrip(QWidget* parent) : QWidget(parent) {}

QSize ToolWindowGrip::sizeHint() const { return {kGripWidth, kGripWidth}; }

void ToolWindowGrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // The handle runs along the grip's length: a vertical grip gets a vertical handle.
  if (height() >= width()) option.state |= QStyle::State_Horizontal;
  style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter, this);
}

void ToolWindowGrip::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace quorvel
