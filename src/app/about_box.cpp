/*
 * Builds the about text as HTML from the program's version and the versions its libraries report,
 * then shows it in a message box over the given parent.
 */
#include "app/about_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>
#include <QtGlobal>

#include "app/error_box.h"
#include "faces/face_finder.h"
#include "formats/codec_versions.h"
#include "version/version.h"

namespace quorvel {

QString AboutText() {
  // qVersion() names the Qt library loaded at run time, not the one compiled against.
  QStringList libraries{QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()))};
  for (const LibraryVersion& library : CodecLibraryVersions())
    libraries << QString::fromStdString(library.name + " " + library.version);
  libraries << QString::fromStdString("OpenCV " + FaceFinderLibraryVersion());
  const QString version = QString::fromStdString(VersionText()).toHtmlEscaped();
  // The three-argument arg() fills the places in one pass, so a percent sign inside a version is
  // not expanded again. Versions are escaped because the text is HTML.
  return QCoreApplication::translate(
             "quorvel::AboutBox",
             "<p><b>%1</b> %2</p>"
             "<p>ポートレートをすばやく美人化します。</p>"
             "<p>フリーソフトウェアです。GNU 一般公衆利用許諾書 (GNU General Public License) "
             "バージョン 3、またはそれ以降のバージョンの下で配布されます (GPL-3.0-or-later)。無保証です。</p>"
             "<p>使用ライブラリ: %3</p>")
      .arg(QString::fromUtf8(kApplicationTitle), version, libraries.join(QStringLiteral(", ")).toHtmlEscaped());
}

void ShowAboutBox(QWidget* parent) {
  QMessageBox::about(parent, QCoreApplication::translate("quorvel::AboutBox", kAboutMenuText), AboutText());
}

}  // namespace quorvel
