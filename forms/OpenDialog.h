#pragma once
#include <QFileDialog>
#include <string>

namespace selbrin {

class UndecodableFileRows;

// The Open command's file dialog: Qt's own, with the movie file types, one existing file to
// choose. Qt 6 leaves every file whose name is not valid UTF-8 out of its directory listings
// (they could not be named by a QString); this dialog lists those files too, after the others,
// under a readable form of their names, and hands the chosen file on as the bytes of its name.
class TOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TOpenDialog(QWidget* parent);

    // Back to how a new dialog starts, in the folder the last one was in: the first file type,
    // nothing chosen, an empty name field.
    void Reset();

    // After exec() returned Accepted: the chosen file, named as the file system names it.
    std::string ChosenFile() const { return chosen_; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ListUndecodableFiles();
    // The listed file whose name the user has chosen (selected in the list, or shown in the
    // name field), or nullptr.
    const std::string* ChosenUndecodableFile() const;

    UndecodableFileRows* rows_;
    std::string chosen_;
};

}  // namespace selbrin
