// Draws one entry of the column browser: its 16 x 16 image at the left, then the title, truncated
// at the tail; every row is 20 points high.
//
// Thread: GUI thread only.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QStyledItemDelegate>

namespace stowra {

class FileDataBrowserCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kImageSide = 16;
    static constexpr int kTitleInset = 22;
    static constexpr int kRowHeight = 20;

    // The image fitted into 16 x 16 keeping its aspect ratio, centred in the 16-point slot that
    // starts 4 points in from the left and vertically in the middle of the bounds.
    static QRectF imageRect(const QRectF& bounds, const QSizeF& imageSize);
    // The bounds moved 22 points right and made 22 points narrower.
    static QRectF titleRect(const QRectF& bounds);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace stowra
