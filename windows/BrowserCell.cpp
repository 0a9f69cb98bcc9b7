/*
 * Answers a view's role queries from the cell's stored values, with the same text for display and
 * for editing.
 */
#include "windows/BrowserCell.h"

namespace stowra {

QVariant BrowserCell::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text_;
    case Qt::DecorationRole:
        return icon_;
    case Qt::ToolTipRole:
        return toolTip_;
    case Qt::ForegroundRole:
        return foreground_;
    default:
        return {};
    }
}

} // namespace stowra
