#include "app/window_menus.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

#include "app/about_box.h"
#include "app/main_form.h"
#include "app/picture_view.h"
#include "ui_main_form.h"

namespace quorvel {

namespace {

// A checkable item, checked or not at the start.
QAction* CheckItem(QAction* item, bool checked) {
  item->setCheckable(true);
  item->setChecked(checked);
  return item;
}

}  // namespace

WindowMenus::WindowMenus(TMainForm& form, Ui::TMainForm& ui, QUndoStack& history) : form_(form) {
  QWidget* settings = ui.ToolWindow972Client;
  // Shortcuts are application-wide, so that they work from a floating tool
  // window too and whatever tool window is hidden.
  const auto add = [&form](const QString& text, QKeySequence keys, const char* name, auto handler) {
    auto* action = new QAction(text, &form);
    action->setObjectName(name);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(action, &QAction::triggered, &form, handler);
    form.addAction(action);
    return action;
  };
  add(tr("画像読み込み"), QKeySequence(Qt::CTRL | Qt::Key_O), "LoadAction", [&form] { form.LoadButtonClick(); });
  add(tr("画像保存"), QKeySequence(Qt::CTRL | Qt::Key_S), "SaveAction", [&form] { form.SaveButtonClick(); });
  add(tr("終了"), QKeySequence(Qt::CTRL | Qt::Key_Q), "QuitAction", [&form] { form.close(); });
  // The zoom keys act on the retouched picture; the original follows.
  PictureView* view = ui.Image;
  fit = add(tr("全体表示"), QKeySequence(Qt::CTRL | Qt::Key_0), "", [view] { view->FitToWindow(); });
  actual_size = add(tr("等倍表示"), QKeySequence(Qt::CTRL | Qt::Key_1), "", [view] { view->ShowActualSize(); });
  zoom_in = add(tr("拡大"), QKeySequence(Qt::CTRL | Qt::Key_Plus), "", [view] { view->ZoomIn(); });
  zoom_in->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  zoom_out = add(tr("縮小"), QKeySequence(Qt::CTRL | Qt::Key_Minus), "", [view] { view->ZoomOut(); });

  // Undo and redo: window-wide like the other shortcuts, and in the
  // settings' and the pictures' right-click menus.
  undo = add(tr("元に戻す"), QKeySequence(Qt::CTRL | Qt::Key_Z), "UndoMenuItem", [&history] { history.undo(); });
  redo = add(tr("やり直す"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "RedoMenuItem",
             [&history] { history.redo(); });
  redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  for (QAction* item : {undo, redo}) {
    item->setEnabled(false);
    settings->addAction(item);
  }
  QObject::connect(&history, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
  QObject::connect(&history, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);

  // The items; triggered, not toggled: a change made by setChecked is no click.
  const auto item = [&form](const QString& text, const char* name, void (TMainForm::*handler)()) {
    auto* action = new QAction(text, &form);
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, &form, handler);
    return action;
  };
  scale = CheckItem(item(tr("写真の大きさに合わせる"), "ScaleMenuItem", &TMainForm::ScaleMenuItemClick), true);
  find_eyes = CheckItem(item(tr("顔から目を探す"), "FindEyesMenuItem", &TMainForm::FindEyesMenuItemClick), true);
  mask_view = CheckItem(item(tr("マスクを表示"), "MaskViewMenuItem", &TMainForm::MaskViewMenuItemClick), false);
  copy_command = item(tr("コマンドをコピー"), "CopyCommandMenuItem", &TMainForm::CopyCommandMenuItemClick);
  tone_curves =
      CheckItem(item(tr("トーンカーブを使わない"), "ToneCurvesMenuItem", &TMainForm::ToneCurvesMenuItemClick), false);
  skin_whitening =
      CheckItem(item(tr("美白は肌だけ"), "SkinWhiteningMenuItem", &TMainForm::SkinWhiteningMenuItemClick), true);
  stack = CheckItem(item(tr("上下に並べる"), "StackMenuItem", &TMainForm::StackMenuItemClick), false);
  save_quality = item(tr("保存の画質…"), "SaveQualityMenuItem", &TMainForm::SaveQualityMenuItemClick);
  // Read at each save; nothing to do when it is clicked.
  drop_location = CheckItem(new QAction(tr("位置情報を残さない"), &form), false);
  drop_location->setObjectName("DropLocationMenuItem");
  about = new QAction(QCoreApplication::translate("quorvel::AboutBox", kAboutMenuText), &form);
  about->setObjectName("AboutMenuItem");
  QObject::connect(about, &QAction::triggered, &form, [&form] { ShowAboutBox(&form); });
  // The settings' right-click menu; the mask view and the stacking are the
  // pictures' alone.
  for (QAction* action :
       {scale, find_eyes, copy_command, tone_curves, skin_whitening, save_quality, drop_location, about})
    settings->addAction(action);
  settings->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void WindowMenus::FillPictureMenu(QMenu& menu, const std::function<void(QMenu&)>& hand_items) const {
  menu.addAction(undo);
  menu.addAction(redo);
  menu.addSeparator();
  menu.addAction(fit);
  menu.addAction(actual_size);
  menu.addAction(zoom_in);
  menu.addAction(zoom_out);
  menu.addSeparator();
  menu.addAction(scale);
  menu.addAction(find_eyes);
  menu.addAction(tone_curves);
  menu.addAction(skin_whitening);
  menu.addAction(mask_view);
  hand_items(menu);
  menu.addAction(copy_command);
  menu.addAction(stack);
  menu.addAction(save_quality);
  menu.addAction(drop_location);
  menu.addAction(tr("すべてのツールウィンドウを表示"), &form_, &TMainForm::ShowAllToolWindows);
  menu.addSeparator();
  menu.addAction(about);
}

}  // namespace quorvel
