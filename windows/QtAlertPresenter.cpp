/*
 * Builds a box from the alert's title, detail and button texts, then blocks in a nested event loop
 * until the user closes it.
 */
#include "windows/QtAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace stowra {

void QtAlertPresenter::present(const AlertContent& alert)
{
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(),
                    QString::fromStdString(alert.messageText));
    // A short message would otherwise wrap into a narrow column of several lines.
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 26em; }"));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    QPushButton* button = box.addButton(QString::fromStdString(alert.buttonTitle), QMessageBox::AcceptRole);
    // Return and Escape both press the one button, so either key closes the box.
    box.setDefaultButton(button);
    box.setEscapeButton(button);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace stowra
