#pragma once
// The thin drag handle a docked tool window shows instead of Qt's title
// bar, so that each dock row is as high as its tool window's client area.
// It leaves presses and moves to the tool window, which takes them as drags
// out of the dock. Double-clicks it keeps: Qt floats a tool window on a
// double-click on its docked title but then leaves the floating window
// undrawn and its place in the dock held open.

#include <QWidget>

namespace quorvel {

class ToolWindowGrip : public QWidget {
  Q_OBJECT

 public:
  explicit ToolWindowGrip(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace quorvel
