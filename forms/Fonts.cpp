#include "forms/Fonts.h"

#include <QStringList>

namespace selbrin {

void InstallFontSubstitutions() {
    static const bool installed = [] {
        // IPA P Gothic comes with fonts-ipafont-gothic under both of its names; Noto as a fallback.
        QFont::insertSubstitutions(kUiFontFamily, {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                                   QStringLiteral("Noto Sans CJK JP")});
        return true;
    }();
    (void)installed;
}

QFont UiFont(int pixelSize, bool bold) {
    InstallFontSubstitutions();
    QFont font(kUiFontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace selbrin
