#include "confirm_boxes.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "kovradb.h"

namespace app {

void InstallMessageBoxConfirmHandler(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    kovra::SetConfirmHandler([owner](kovra::WindowHandle, kovra::ConfirmKind kind,
                                     const std::string& question,
                                     const std::string& text) -> std::int32_t {
        QMessageBox box(owner.data());
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QString::fromLocal8Bit(question.c_str()));
        box.setText(QString::fromLocal8Bit(question.c_str()));
        // The library's texts separate their lines with a carriage return.
        QString body = QString::fromLocal8Bit(text.c_str());
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        box.setInformativeText(body);
        if (kind == kovra::ConfirmKind::OKCancel) {
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            return box.exec() == QMessageBox::Ok ? 1 : -1;
        }
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
            case QMessageBox::Yes:
                return 1;
            case QMessageBox::No:
                return 0;
            default:
                return -1;
        }
    });
}

}  // namespace app
