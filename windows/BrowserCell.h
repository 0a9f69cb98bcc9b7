// What one row of a browser column shows: its title, image, tooltip and text colour. The column
// makes it when the row is first drawn and hands it to the browser's owner to dress.
//
// Thread: GUI thread only.
#pragma once

#include <QBrush>
#include <QIcon>
#include <QString>
#include <QVariant>

namespace stowra {

class BrowserCell {
public:
    BrowserCell() = default;
    explicit BrowserCell(const QString& text) : text_(text), toolTip_(text) {}

    QString text() const { return text_; }
    void setText(const QString& text) { text_ = text; }
    QIcon icon() const { return icon_; }
    void setIcon(const QIcon& icon) { icon_ = icon; }
    QString toolTip() const { return toolTip_; }
    void setToolTip(const QString& toolTip) { toolTip_ = toolTip; }
    // Invalid: the view's own text colour.
    QVariant foreground() const { return foreground_; }
    void setForeground(const QBrush& brush) { foreground_ = QVariant::fromValue(brush); }
    void clearForeground() { foreground_ = QVariant(); }

    // The cell's value for an item role; invalid for a role the cell does not keep.
    QVariant data(int role) const;

private:
    QString text_;
    QIcon icon_;
    QString toolTip_;
    QVariant foreground_;
};

} // namespace stowra
