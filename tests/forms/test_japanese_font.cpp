// The windows ask for "ＭＳ Ｐゴシック", which no Linux machine has: the program maps it to the
// IPA P Gothic font of fonts-ipafont-gothic. These tests check that the mapping really lands on
// that font, that every text of the windows has its glyphs there, and that the error window's
// Japanese line is drawn as those glyphs, not as the boxes of a font without them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>

#include "core/ErrorTable.h"
#include "forms/Fonts.h"
#include "forms/about.h"
#include "forms/errorwin.h"
#include "forms/option.h"
#include "forms/support/QtPrint.h"

using namespace selbrin;

namespace {

// The family names fontconfig gives IPA P Gothic (English and Japanese).
bool IsIpaPGothic(const QString& family) {
    return family == QStringLiteral("IPAPGothic") || family == QStringLiteral("IPA Pゴシック");
}

// A widget's text with its access-key marks removed.
QString VisibleText(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    return text.remove(QLatin1Char('&'));
}

// The characters of text that the font itself has no glyph for (fallback fonts not counted).
QString MissingGlyphs(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    QString missing;
    for (const uint ucs4 : text.toUcs4()) {
        if (ucs4 != ' ' && !metrics.inFontUcs4(ucs4))
            missing += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ucs4), 1);
    }
    return missing;
}

// The text in a label of the given font and palette, drawn offscreen.
QImage Render(const QString& text, const QFont& font, const QPalette& palette) {
    QLabel label;
    label.setFont(font);
    label.setPalette(palette);
    label.setText(text);
    label.adjustSize();
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int InkPixels(const QImage& image) {
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

}  // namespace

TEST(JapaneseFont, TheWindowsFamilyResolvesToIpaPGothic) {
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("IPAPGothic"))) << "fonts-ipafont-gothic is not installed";
    for (const int pixelSize : {12, 15}) {
        for (const bool bold : {false, true}) {
            const QFontInfo info(UiFont(pixelSize, bold));
            EXPECT_TRUE(IsIpaPGothic(info.family())) << info.family().toStdString() << " at " << pixelSize;
            EXPECT_EQ(info.pixelSize(), pixelSize);
        }
    }
}

// Every label, check box and button of the windows, in the font it really gets.
TEST(JapaneseFont, EveryTextOfTheWindowsHasItsGlyphsInThatFont) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"error window",
         [] {
             auto w = std::make_unique<TErrorWindow>();
             const ErrorTexts texts = ErrorTextsFor(ERR_MOVIE_TOO_LARGE);
             w->SetTexts(QString::fromStdString(texts.line1), QString::fromStdString(texts.line2));
             return std::unique_ptr<QWidget>(std::move(w));
         }},
        {"options dialog", [] { return std::unique_ptr<QWidget>(std::make_unique<TOptionWin>()); }},
        {"About box", [] { return std::unique_ptr<QWidget>(std::make_unique<TAboutBox>()); }},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        const std::unique_ptr<QWidget> w = window.make();
        int texts = 0;
        for (QWidget* child : w->findChildren<QWidget*>()) {
            const QString text = VisibleText(child);
            if (text.isEmpty()) continue;
            ++texts;
            const QFontInfo info(child->font());
            EXPECT_TRUE(IsIpaPGothic(info.family()))
                << child->objectName().toStdString() << ": " << info.family().toStdString();
            EXPECT_EQ(MissingGlyphs(child->font(), text), QString())
                << child->objectName().toStdString() << ": " << text.toStdString();
        }
        EXPECT_GT(texts, 1);
    }
}

TEST(JapaneseFont, ErrorWindowLineIsDrawnInIpaPGothicGlyphs) {
    TErrorWindow window;
    const ErrorTexts texts = ErrorTextsFor(ERR_MOVIE_TOO_LARGE);
    const QString line2 = QString::fromStdString(texts.line2);
    window.SetTexts(QString::fromStdString(texts.line1), line2);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* label = window.findChild<QLabel*>("Error2");
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->text(), line2);
    QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The same line drawn by Qt in IPA P Gothic itself, in the same colours: the same pixels.
    QFont ipa(QStringLiteral("IPAPGothic"));
    ipa.setPixelSize(15);
    const QImage reference = Render(line2, ipa, label->palette());
    EXPECT_EQ(shown, reference) << "the line is not drawn in IPA P Gothic";
    EXPECT_GT(InkPixels(shown), 200);

    // And not what a font without Japanese glyphs draws (boxes, or nothing).
    QFont latinOnly(QStringLiteral("DejaVu Sans"));
    latinOnly.setPixelSize(15);
    latinOnly.setStyleStrategy(QFont::NoFontMerging);
    ASSERT_NE(MissingGlyphs(latinOnly, line2), QString()) << "the comparison font must lack the glyphs";
    EXPECT_NE(shown, Render(line2, latinOnly, label->palette()));
}
