// The window's file dialogs and message boxes behind one seam, so that tests can
// answer them without a modal dialog ("next file name", "next answer").
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace app {

struct FileDialogRequest {
    enum class Mode { OpenOne, OpenMany, Save };
    Mode mode = Mode::OpenOne;
    QString title;
    // Filter in the form "Text Files (.txt)|*.txt|All Files|*.*" (pairs of name and pattern).
    QString filter;
    QString presetName;
    QString initialDir;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // The chosen files (one for OpenOne and Save), or none when the user cancelled.
    // Open dialogs accept only existing files; the save dialog asks before it
    // overwrites an existing file.
    virtual QStringList AskFiles(QWidget* parent, const FileDialogRequest& request) = 0;
    // An information message box with an OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // The standard error box.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

// The toolkit's dialogs and message boxes.
class QtDialogs : public Dialogs {
  public:
    QStringList AskFiles(QWidget* parent, const FileDialogRequest& request) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
};

// "A|*.a|B|*.*" as a toolkit name filter list: "A (*.a)", "B (*)".
QStringList ToNameFilters(const QString& filter);
// Prepares the toolkit's file dialog for a request: title, folder, filters (shown by
// their descriptions alone), mode and preset name.
void SetUpFileDialog(QFileDialog& dialog, const FileDialogRequest& request);
// The caption of a message box whose text names none: the caption of the window it
// belongs to.
QString BoxCaption(const QWidget* parent);

}  // namespace app
