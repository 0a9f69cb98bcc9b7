// The file window's status bar: the signed-in user's name on the left, passing notices (a file
// was locked or unlocked) in the middle, the activity indicator and the storage meter on the
// right. Notices stay a few seconds and ask nothing of the user, unlike an alert.
//
// Thread: GUI thread only.
#pragma once

#include <string>

#include <QStatusBar>

class QLabel;
class QProgressBar;

namespace stowra {

class FileWindowStatusBar : public QStatusBar {
public:
    explicit FileWindowStatusBar(QWidget* parent = nullptr);

    // Shows a notice for a few seconds (texts already localized).
    void showNotice(const std::string& text);
    // The notice on show, "" when none.
    std::string notice() const;
    // Used and total bytes; a total of 0 (no quota) leaves the meter empty.
    void setStorage(const std::string& text, double usedFraction);

    QLabel* nameLabel() const { return name_; }
    QLabel* spaceLabel() const { return space_; }
    QProgressBar* spaceMeter() const { return meter_; }
    QProgressBar* activity() const { return activity_; }

private:
    QLabel* name_;
    QLabel* space_;
    QProgressBar* meter_;
    QProgressBar* activity_;
};

} // namespace stowra
