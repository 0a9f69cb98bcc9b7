#include "windows/QtAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace stowra {

void QtAlertPresenter::present(const AlertContent& alert)
{
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(),
                    QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    QPushButton* button = box.addButton(QString::fromStdString(alert.buttonTitle), QMessageBox::AcceptRole);
    box.setDefaultButton(button);
    box.setEscapeButton(button);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace stowra
