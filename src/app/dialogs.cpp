#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace app {

QStringList ToNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");  // also names without a dot
        }
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return out;
}

void SetUpFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setWindowTitle(request.title);
    dialog.setDirectory(request.initialDir);
    dialog.setNameFilters(ToNameFilters(request.filter));
    // The list shows each filter's own description ("Text Files (.txt)"), not the
    // description followed by the toolkit's copy of its patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    switch (request.mode) {
        case FileDialogRequest::Mode::OpenOne:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case FileDialogRequest::Mode::OpenMany:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case FileDialogRequest::Mode::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
            break;
    }
    if (!request.presetName.isEmpty()) dialog.selectFile(request.presetName);
}

QString BoxCaption(const QWidget* parent) {
    const QWidget* window = parent ? parent->window() : nullptr;
    return window ? window->windowTitle() : QApplication::applicationName();
}

QStringList QtDialogs::AskFiles(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(parent);
    SetUpFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

void QtDialogs::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, BoxCaption(parent), text);
}

void QtDialogs::ShowError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, BoxCaption(parent), text);
}

}  // namespace app
