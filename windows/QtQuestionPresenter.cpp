/*
 * Shows a question with one button per title and returns the index of the button chosen, counted
 * in the order of the titles.
 */
#include "windows/QtQuestionPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace stowra {

std::size_t QtQuestionPresenter::present(const QuestionContent& question)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                    QString::fromStdString(question.messageText));
    // A short message would otherwise wrap into a narrow column of several lines.
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 26em; }"));
    box.setInformativeText(QString::fromStdString(question.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (const std::string& title : question.buttonTitles)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    // Without titles an OK button stands in, so front() and back() below are valid and the answer
    // is 0.
    if (buttons.empty())
        buttons.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    box.setEscapeButton(buttons.back());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Three titles give answers 0 to 2; when no button matches, the last index is returned, the
    // same as for Escape.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return i;
    return buttons.size() - 1;
}

} // namespace stowra
