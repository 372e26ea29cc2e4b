/*
 * Turns a player error code, the file name and an optional technical detail into a short Japanese
 * message for the user, as UTF-8.
 */
#include "platform/PlayerErrors.h"

#include <QString>

#include "core/FileNameText.h"

namespace selbrin {

std::string PlayerErrorText(PlayerError error, const std::string& fileName, const std::string& detail) {
    // Readable and exact also where the name is not valid UTF-8.
    const QString name = QString::fromStdString(FileNameForDisplay(fileName));
    // Stays empty for a value outside the enum, since the switch has no default; the result is
    // then empty or just the bracketed detail.
    QString text;
    switch (error) {
        case PlayerError::NoError:
            // Returns at once, so a detail passed along with NoError is dropped.
            return {};
        case PlayerError::NoFileName:
            text = QStringLiteral("ムービーファイルが指定されていません。");
            break;
        case PlayerError::FileMissing:
            text = QStringLiteral("ファイル '%1' が見つかりません。").arg(name);
            break;
        case PlayerError::NotReadable:
            text = QStringLiteral("ファイル '%1' を読み込めません。").arg(name);
            break;
        case PlayerError::IsDirectory:
            text = QStringLiteral("'%1' はフォルダーです。ムービーファイルを指定してください。").arg(name);
            break;
        case PlayerError::NotRegularFile:
            text = QStringLiteral("'%1' は通常のファイルではないため、ムービーとして再生できません。").arg(name);
            break;
        case PlayerError::NotAMovie:
            text = QStringLiteral("ファイル '%1' はムービーとして再生できません。").arg(name);
            break;
        case PlayerError::LoadTimedOut:
            text = QStringLiteral("ファイル '%1' の読み込みが時間内に終わりませんでした。").arg(name);
            break;
        case PlayerError::PlayerUnavailable:
            text = QStringLiteral("ムービーを再生する準備ができませんでした。");
            break;
        case PlayerError::NotOpen:
            text = QStringLiteral("ムービーが開かれていません。");
            break;
    }
    // Formatted on its own and then appended: a %1 inside the file name already in text is not
    // taken for a placeholder.
    if (!detail.empty()) text += QStringLiteral("（%1）").arg(QString::fromStdString(detail));
    return text.toStdString();
}

}  // namespace selbrin
