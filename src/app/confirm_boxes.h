// The project database library's confirmation boxes as toolkit message boxes.
#pragma once

class QWidget;

namespace app {

// Installs the handler behind GetOKCancel and GetYesNoCancel: a question box owned
// by parent. OK = 1, Cancel = -1; Yes = 1, No = 0, Cancel = -1.
void InstallMessageBoxConfirmHandler(QWidget* parent);

}  // namespace app
