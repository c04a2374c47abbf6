/*
 * Runs Qt's non-native file dialog, configured from a FileQuestion, and returns the first chosen
 * path, or an empty string when the dialog is cancelled.
 */
#include "ui/filedialogform.h"

#include <QDir>
#include <QFileDialog>

QString askpath(QWidget* parent, const FileQuestion& q)
{
    QFileDialog dlg(parent);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(q.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(q.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(q.filter);
    dlg.setDefaultSuffix(q.suffix);
    dlg.setDirectory(q.folder.isEmpty() ? QDir::currentPath() : q.folder);
    dlg.setObjectName(q.name);
    if (!q.offered.isEmpty())
        dlg.selectFile(q.offered);
    // An accepted dialog with no selected file is treated the same as a cancel.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}
