#include "forms/OpenDialog.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/FileNameText.h"

namespace selbrin {

namespace {

// File names on X11 are case-sensitive: each pattern comes in upper and lower case. The dialog
// shows only the caption before the parentheses (HideNameFilterDetails).
const QStringList kMovieFilters{
    QStringLiteral("Movie File (*.AVI *.MOV *.MPG *.MPEG *.avi *.mov *.mpg *.mpeg)"),
    QStringLiteral("AVI File (*.AVI *.avi)"),
    QStringLiteral("QuickTime File (*.MOV *.mov)"),
    QStringLiteral("MPEG FIle (*.MPG *.MPEG *.mpg *.mpeg)"),
    QStringLiteral("All File (*)"),
};

struct UndecodableFile {
    std::string path;  // the file system's bytes
    QString name;      // FileNameForDisplay of the name
    qint64 size = 0;
    QDateTime modified;
};

// Whether a name matches one of the dialog's patterns, as its own list matches them.
bool MatchesAny(const QString& name, const QStringList& patterns, Qt::CaseSensitivity cases) {
    const auto options =
        cases == Qt::CaseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption;
    return patterns.isEmpty() || std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
               return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern), options)
                   .match(name)
                   .hasMatch();
           });
}

// The regular files of a folder whose names are not valid UTF-8 and match one of the patterns,
// sorted by their readable names. Hidden ones (".") are left out, as the dialog leaves them out.
std::vector<UndecodableFile> UndecodableFiles(const QString& folder, const QStringList& patterns,
                                              Qt::CaseSensitivity cases) {
    namespace fs = std::filesystem;
    std::vector<UndecodableFile> found;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::directory_iterator it(QFile::encodeName(folder).toStdString(), options, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().native();
        const std::string readable = FileNameForDisplay(name);
        std::error_code statError;
        if (readable == name || name.starts_with('.') || !it->is_regular_file(statError)) continue;
        UndecodableFile file;
        file.path = it->path().native();
        file.name = QString::fromStdString(readable);
        if (!MatchesAny(file.name, patterns, cases)) continue;
        file.size = static_cast<qint64>(it->file_size(statError));
        const auto written = it->last_write_time(statError);
        if (!statError) {
            using std::chrono::milliseconds;
            const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
            file.modified = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<milliseconds>(since).count());
        }
        found.push_back(std::move(file));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return found;
}

}  // namespace

// The dialog's file system model with rows of its own after those of one folder: the files
// there that Qt leaves out. QFileDialog reaches the files of its rows through mapToSource;
// for these rows that gives an invalid index, which it takes for the root ("Computer"), so the
// dialog itself steps in where a row is chosen (TOpenDialog).
class UndecodableFileRows : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The files listed under a folder of the source model, in place of those listed before.
    void SetFiles(const QModelIndex& sourceFolder, std::vector<UndecodableFile> files) {
        if (!files_.empty()) {
            beginRemoveRows(Folder(), SourceRows(), SourceRows() + Count() - 1);
            files_.clear();
            endRemoveRows();
        }
        folder_ = sourceFolder;
        if (!files.empty()) {
            beginInsertRows(Folder(), SourceRows(), SourceRows() + static_cast<int>(files.size()) - 1);
            files_ = std::move(files);
            endInsertRows();
        }
    }

    // The file a row of this model lists, or nullptr for the source model's rows.
    const UndecodableFile* File(const QModelIndex& index) const {
        return IsFileRow(index) ? &files_[static_cast<std::size_t>(index.row() - SourceRows())] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (IsFileRow(parent)) return 0;
        return QIdentityProxyModel::rowCount(parent) + (IsFolder(parent) ? Count() : 0);
    }
    bool hasChildren(const QModelIndex& parent = {}) const override {
        if (IsFileRow(parent)) return false;
        return QIdentityProxyModel::hasChildren(parent) || (IsFolder(parent) && Count() > 0);
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (IsFolder(parent) && row >= SourceRows()) {
            if (row - SourceRows() >= Count() || column < 0 || column >= columnCount(parent)) return {};
            return createIndex(row, column, Marker());
        }
        return QIdentityProxyModel::index(row, column, parent);
    }
    QModelIndex parent(const QModelIndex& child) const override {
        return IsFileRow(child) ? Folder() : QIdentityProxyModel::parent(child);
    }
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override {
        return index(row, column, parent(idx));
    }
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override {
        return IsFileRow(proxyIndex) ? QModelIndex() : QIdentityProxyModel::mapToSource(proxyIndex);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (IsFileRow(index)) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        return QIdentityProxyModel::flags(index);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const UndecodableFile* file = File(index);
        if (!file) return QIdentityProxyModel::data(index, role);
        const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                switch (index.column()) {
                    case 0:
                        return file->name;
                    case 1:
                        return QLocale::system().formattedDataSize(file->size);
                    case 2:
                        return files->iconProvider() ? files->iconProvider()->type(QFileInfo(file->name)) : QString();
                    case 3:
                        return QLocale::system().toString(file->modified, QLocale::ShortFormat);
                }
                return {};
            case Qt::DecorationRole:
                if (index.column() == 0 && files->iconProvider())
                    return files->iconProvider()->icon(QAbstractFileIconProvider::File);
                return {};
            case Qt::TextAlignmentRole:
                return index.column() == 1 ? QVariant(Qt::AlignTrailing | Qt::AlignVCenter) : QVariant();
            case QFileSystemModel::FileNameRole:
                return file->name;
            case QFileSystemModel::FilePathRole:
                // The dialog enables its Open button only for rows whose path is a file or
                // folder it knows. The folder is one; the dialog's own accept() never reads it.
                return files->filePath(folder_);
        }
        return {};
    }

private:
    void* Marker() const { return const_cast<UndecodableFileRows*>(this); }
    bool IsFileRow(const QModelIndex& index) const {
        return index.isValid() && index.model() == this && index.internalPointer() == Marker();
    }
    bool IsFolder(const QModelIndex& index) const {
        return folder_.isValid() && index.isValid() && !IsFileRow(index) && mapToSource(index) == folder_;
    }
    QModelIndex Folder() const { return mapFromSource(folder_); }
    int SourceRows() const { return sourceModel()->rowCount(folder_); }
    int Count() const { return static_cast<int>(files_.size()); }

    QPersistentModelIndex folder_;
    std::vector<UndecodableFile> files_;
};

TOpenDialog::TOpenDialog(QWidget* parent) : QFileDialog(parent), rows_(new UndecodableFileRows(this)) {
    setObjectName(QStringLiteral("OpenDialog1"));
    // Qt's dialogs have no read-only check box, so there is none to hide. (The ReadOnly
    // option is something else: it stops renaming and deleting files inside the dialog.)
    // Qt's own dialog, not the desktop's: a desktop dialog may show the patterns anyway.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilters(kMovieFilters);
    setProxyModel(rows_);
    // A new folder or file type: list that folder's files anew.
    if (auto* files = qobject_cast<QFileSystemModel*>(rows_->sourceModel()))
        connect(files, &QFileSystemModel::rootPathChanged, this, &TOpenDialog::ListUndecodableFiles);
    connect(this, &QFileDialog::filterSelected, this, &TOpenDialog::ListUndecodableFiles);
    // A listed file chosen in the list shows in the name field, as any other file does.
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
            const QModelIndexList chosen = list->selectionModel()->selectedRows();
            auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (chosen.size() == 1 && name && !name->hasFocus())
                if (const UndecodableFile* file = rows_->File(chosen.first())) name->setText(file->name);
        });
    // Opened by a double click or Enter in the list, where the dialog would go to its root.
    for (const char* view : {"listView", "treeView"})
        if (auto* items = findChild<QAbstractItemView*>(QString::fromLatin1(view))) {
            items->installEventFilter(this);
            items->viewport()->installEventFilter(this);
        }
}

void TOpenDialog::Reset() {
    // Qt has no call that empties the name field (selectFile ignores an empty name), so it is
    // reached by the name Qt's dialog gives it. The selection goes after the field: an empty
    // name makes Qt select the folder itself, which Enter would then open in place of the file
    // typed next. setText, not clear: clear is a step the field can undo, and its undo list
    // kept every key ever typed into it.
    chosen_.clear();
    selectNameFilter(kMovieFilters.first());
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(QString());
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
        if (QItemSelectionModel* selection = list->selectionModel()) selection->clear();
    ListUndecodableFiles();
}

void TOpenDialog::ListUndecodableFiles() {
    auto* files = qobject_cast<QFileSystemModel*>(rows_->sourceModel());
    if (!files) return;
    const QString folder = files->rootPath();
    const QModelIndex sourceFolder = folder.isEmpty() ? QModelIndex() : files->index(folder);
    const Qt::CaseSensitivity cases = files->filter() & QDir::CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    rows_->SetFiles(sourceFolder, sourceFolder.isValid() ? UndecodableFiles(folder, files->nameFilters(), cases)
                                                         : std::vector<UndecodableFile>{});
}

const std::string* TOpenDialog::ChosenUndecodableFile() const {
    const auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!list || !name) return nullptr;
    const QModelIndexList chosen = list->selectionModel()->selectedRows();
    // The name field has the last word, as in the dialog's own accept(): a file typed there
    // after a row was picked is the one to open.
    for (const QModelIndex& row : chosen)
        if (const UndecodableFile* file = rows_->File(row))
            if (file->name == name->text()) return &file->path;
    return nullptr;
}

void TOpenDialog::accept() {
    if (const std::string* file = ChosenUndecodableFile()) {
        chosen_ = *file;
        QDialog::accept();
        return;
    }
    chosen_.clear();
    QFileDialog::accept();
    if (result() == QDialog::Accepted) {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) chosen_ = QFile::encodeName(files.first()).toStdString();
    }
}

bool TOpenDialog::eventFilter(QObject* watched, QEvent* event) {
    const bool enter = event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                                             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (enter || event->type() == QEvent::MouseButtonDblClick) {
        QWidget* widget = qobject_cast<QWidget*>(watched);
        auto* items = qobject_cast<QAbstractItemView*>(widget ? (enter ? widget : widget->parentWidget()) : nullptr);
        if (items && rows_->File(items->currentIndex())) {
            accept();
            return true;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

}  // namespace selbrin
