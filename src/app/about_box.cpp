#include "app/about_box.h"

#include <QMessageBox>
#include <QStringList>
#include <QtGlobal>

#include "app/error_box.h"
#include "platform/codec_versions.h"
#include "version/version.h"

namespace quorvel {

QString AboutText() {
  QStringList libraries{QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()))};
  for (const LibraryVersion& library : CodecLibraryVersions())
    libraries << QString::fromStdString(library.name + " " + library.version);
  const QString version = QString::fromStdString(VersionText()).toHtmlEscaped();
  return QStringLiteral(
             "<p><b>%1</b> %2</p>"
             "<p>Quick portrait retouching.</p>"
             "<p>Free software under the GNU General Public License, version 3 or "
             "(at your option) any later version (GPL-3.0-or-later). It comes with no warranty.</p>"
             "<p>Libraries: %3</p>")
      .arg(QString::fromUtf8(kApplicationTitle), version, libraries.join(QStringLiteral(", ")).toHtmlEscaped());
}

void ShowAboutBox(QWidget* parent) {
  QMessageBox::about(parent, QString::fromUtf8(kAboutMenuText), AboutText());
}

}  // namespace quorvel
