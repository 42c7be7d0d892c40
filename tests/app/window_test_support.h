#pragma once
// Helpers for the window tests: dialogs answered by the test, pictures
// made to order, and picture comparison.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QString>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/main_form_dialogs.h"
#include "core/pixel_image.h"

namespace quorvel::testing {

// Answers the file dialogs as told and records every error box shown.
class FakeDialogs : public MainFormDialogs {
 public:
  struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QString informative_text;
    QWidget* parent;
  };

  std::optional<QString> AskOpenFile(QWidget*) override;
  std::optional<QString> AskSaveFile(QWidget*, const QString& proposed_name) override;
  std::optional<int> AskSaveQuality(QWidget*, int current) override;
  void ShowError(QMessageBox& box) override;

  std::optional<QString> open_answer;
  std::optional<QString> save_answer;
  std::optional<int> quality_answer;
  // What the save and quality dialogs were last opened with.
  QString proposed_save_name;
  int quality_shown = -1;
  // When set, asking for a file runs this instead (e.g. to throw).
  std::function<void()> on_ask;
  std::vector<ShownBox> shown_boxes;
};

// A window whose dialogs the test answers.
struct TestWindow {
  TestWindow();
  FakeDialogs* dialogs;  // owned by form
  TMainForm form;

  template <typename T>
  T* Find(const char* name) const {
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Loads file_name through the load button.
  void Load(const QString& file_name);
};

// A width x height picture with a smooth background, some edges and small
// dark spots, so that every filter has something to do.
void MakeTestPicture(PixelImage& picture, int width, int height);

// Writes a test picture to file_name.
void WriteTestPicture(const std::string& file_name, int width, int height);

::testing::AssertionResult SamePicture(const PixelImage& actual, const PixelImage& expected);

}  // namespace quorvel::testing
