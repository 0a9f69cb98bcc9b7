/*
 * Builds the bar once in the constructor and afterwards only changes texts and values. Notices use
 * the temporary message of QStatusBar, which covers the name while it shows but leaves the
 * permanent widgets on the right visible.
 */
#include "windows/FileWindowStatusBar.h"

#include <QLabel>
#include <QProgressBar>

namespace stowra {
namespace {
constexpr int kNoticeMilliseconds = 6000;
}

FileWindowStatusBar::FileWindowStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    name_ = new QLabel;
    addWidget(name_);
    activity_ = new QProgressBar;
    // An empty range makes Qt draw a busy indicator without a level.
    activity_->setRange(0, 0);
    activity_->setMaximumWidth(80);
    activity_->setTextVisible(false);
    activity_->hide();
    space_ = new QLabel;
    // A thin level with its percentage, so that it reads as a meter and not as an input field.
    meter_ = new QProgressBar;
    meter_->setRange(0, 100);
    meter_->setTextVisible(true);
    meter_->setFormat(QStringLiteral("%p%"));
    meter_->setMaximumWidth(140);
    meter_->setMaximumHeight(16);
    addPermanentWidget(activity_);
    addPermanentWidget(space_);
    addPermanentWidget(meter_);
}

void FileWindowStatusBar::showNotice(const std::string& text)
{
    showMessage(QString::fromStdString(text), kNoticeMilliseconds);
}

std::string FileWindowStatusBar::notice() const { return currentMessage().toStdString(); }

void FileWindowStatusBar::setStorage(const std::string& text, double usedFraction)
{
    space_->setText(QString::fromStdString(text));
    // Adding 0.5 before the cast rounds to the nearest percent: 0.256 becomes 26. The fraction is
    // expected between 0 and 1, matching the meter's range.
    meter_->setValue(static_cast<int>(usedFraction * 100.0 + 0.5));
    meter_->setToolTip(QString::fromStdString(text));
}

} // namespace stowra
