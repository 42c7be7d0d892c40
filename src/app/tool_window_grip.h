#pragma once
// The thin drag handle a docked tool window shows instead of Qt's title
// bar, so that each dock row is as high as its tool window's client area.
// It ignores the mouse, which lets the tool window take drags and
// double-clicks the way it does on its own title bar.

#include <QWidget>

namespace quorvel {

class ToolWindowGrip : public QWidget {
  Q_OBJECT

 public:
  explicit ToolWindowGrip(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvel
