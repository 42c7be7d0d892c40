#pragma once
// The window's actions: the shortcuts, the undo items, the settings' and
// the pictures' right-click menus and their items. TMainForm wires them to
// its handlers.

#include <functional>

#include <QCoreApplication>

class QAction;
class QMenu;
class QUndoStack;

namespace Ui {
class TMainForm;
}

namespace quorvel {

class TMainForm;

class WindowMenus {
  // The window's own texts, translated in its context.
  Q_DECLARE_TR_FUNCTIONS(quorvel::TMainForm)

 public:
  // Makes every action, owned by form, each calling form's handler; the
  // settings' items join the settings tool window's menu.
  WindowMenus(TMainForm& form, Ui::TMainForm& ui, QUndoStack& history);

  // The pictures' right-click menu: undo, zoom, the settings, the items
  // hand_items adds (those that act where the menu was opened), the rest.
  void FillPictureMenu(QMenu& menu, const std::function<void(QMenu&)>& hand_items) const;

  QAction* undo = nullptr;
  QAction* redo = nullptr;
  QAction* fit = nullptr;
  QAction* actual_size = nullptr;
  QAction* zoom_in = nullptr;
  QAction* zoom_out = nullptr;
  // "写真の大きさに合わせる": checked, large photos are retouched at the
  // working scale; unchecked, at their own size.
  QAction* scale = nullptr;
  QAction* find_eyes = nullptr;       // "顔から目を探す"
  QAction* tone_curves = nullptr;     // "トーンカーブを使わない": checked, no tone curves
  QAction* skin_whitening = nullptr;  // "美白は肌だけ": checked, the whitening on the faces' skin only
  QAction* mask_view = nullptr;       // "マスクを表示"
  QAction* copy_command = nullptr;
  QAction* stack = nullptr;  // "上下に並べる"
  QAction* save_quality = nullptr;
  QAction* drop_location = nullptr;  // "位置情報を残さない": checked, saves leave out the location
  QAction* about = nullptr;

 private:
  TMainForm& form_;
};

}  // namespace quorvel
