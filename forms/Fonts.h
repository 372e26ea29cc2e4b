#pragma once
#include <QFont>
#include <QString>

namespace selbrin {

// The family every window asks for.
inline const QString kUiFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

// Maps kUiFontFamily to the Japanese proportional gothic fonts installed here, once per run.
void InstallFontSubstitutions();

// kUiFontFamily at the given pixel size (the windows use 12; the error window's lines 15).
QFont UiFont(int pixelSize = 12, bool bold = false);

}  // namespace selbrin
