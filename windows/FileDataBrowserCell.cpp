/*
 * Paints a row in two passes: the style first draws background and selection from an option
 * stripped of icon and text, then the icon and the elided title are drawn at the places that
 * imageRect and titleRect compute. sizeHint keeps room for the title's inset, so the three must go
 * by the same constants.
 */
#include "windows/FileDataBrowserCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace stowra {

QRectF FileDataBrowserCell::imageRect(const QRectF& bounds, const QSizeF& imageSize)
{
    // An image without a size would lead to a division by zero below, so it gets the whole slot.
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return QRectF(bounds.x() + 4, bounds.y() + std::trunc((bounds.height() - kImageSide) / 2), kImageSide,
                      kImageSide);
    // The image is fitted to the slot's height first and refitted by width if that comes out too
    // wide: 32 x 16 gives a width of 32, so it becomes 16 x 8. Smaller images are enlarged the
    // same way.
    double width = imageSize.width() * kImageSide / imageSize.height();
    double height = kImageSide;
    if (width > kImageSide) {
        width = kImageSide;
        height = imageSize.height() * kImageSide / imageSize.width();
    }
    const double x = bounds.x() + 4 + (kImageSide - width) / 2;
    const double y = bounds.y() + std::trunc((bounds.height() - kImageSide) / 2) + (kImageSide - height) / 2;
    return QRectF(x, y, width, height);
}

QRectF FileDataBrowserCell::titleRect(const QRectF& bounds) { return bounds.adjusted(kTitleInset, 0, 0, 0); }

void FileDataBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Icon and text are taken out before the style draws, or both would appear twice.
    const QIcon icon = opt.icon;
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    opt.textElideMode = Qt::ElideRight;

    // Background and selection over the whole row, the title in its own rectangle.
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const QString text = opt.text;
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    if (!icon.isNull()) {
        const QList<QSize> sizes = icon.availableSizes();
        const QSize natural = sizes.isEmpty() ? QSize(kImageSide, kImageSide) : sizes.last();
        const QRectF target = imageRect(opt.rect, natural);
        icon.paint(painter, target.toAlignedRect());
    }
    const QRectF title = titleRect(opt.rect).adjusted(0, 1, 0, 0);
    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    QColor colour = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The model's own colour is ignored on a selected row, where the text must stand out from the
    // highlight.
    if (const QVariant fore = index.data(Qt::ForegroundRole); fore.isValid() && !selected)
        colour = fore.value<QBrush>().color();
    painter->setPen(colour);
    painter->setFont(opt.font);
    const QString shown = opt.fontMetrics.elidedText(text, Qt::ElideRight, static_cast<int>(title.width()) - 2);
    painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft, shown);
    painter->restore();
}

QSize FileDataBrowserCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + kTitleInset);
    size.setHeight(kRowHeight);
    return size;
}

} // namespace stowra
