/*
 * Holds a column's records in rows_ and, in step with them, one slot per row in cells_ that stays
 * null until data() needs the row. setRows swaps both vectors inside one model reset, redress
 * empties a slot and announces the change, and cell() fills it again through the dresser. Size
 * hints and the title searches that comparesTitles accepts are answered without building a cell.
 */
#include "windows/BrowserColumnModel.h"

#include <QSize>

#include "windows/FileDataBrowserCell.h"

namespace stowra {
namespace {
// Every row has the same size, so the view lays out a column without asking each row.
constexpr int kRowWidth = 96;

QString nameOf(const FileInfoPtr& item) { return QString::fromStdString(item->displayName.value_or("")); }

bool titleMatches(const QString& title, const QString& text, Qt::MatchFlags flags)
{
    const Qt::CaseSensitivity cs = flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The mask strips the wrap and case flags and leaves the kind of match. The default branch
    // stands for MatchStartsWith, the one kind without a case of its own that comparesTitles lets
    // through.
    switch (flags.toInt() & Qt::MatchTypeMask) {
    case Qt::MatchFixedString:
        return title.compare(text, cs) == 0;
    case Qt::MatchContains:
        return title.contains(text, cs);
    case Qt::MatchEndsWith:
        return title.endsWith(text, cs);
    default:
        return title.startsWith(text, cs);
    }
}

// The kinds of comparison titleMatches makes; the others go to the model's general search.
bool comparesTitles(Qt::MatchFlags flags)
{
    const int kind = flags.toInt() & Qt::MatchTypeMask;
    return kind == Qt::MatchStartsWith || kind == Qt::MatchContains || kind == Qt::MatchEndsWith ||
           kind == Qt::MatchFixedString;
}
} // namespace

BrowserColumnModel::BrowserColumnModel(QObject* parent) : QAbstractListModel(parent) {}

void BrowserColumnModel::setRows(FileInfoList rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    // Clearing first matters: resize alone would keep the old cells at the indexes that survive,
    // and they would show the previous records.
    cells_.clear();
    cells_.resize(rows_.size());
    endResetModel();
}

FileInfoPtr BrowserColumnModel::itemAt(int row) const
{
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row] : nullptr;
}

void BrowserColumnModel::redress(int row)
{
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    cells_[row].reset();
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
}

bool BrowserColumnModel::isDressed(int row) const
{
    return row >= 0 && row < static_cast<int>(cells_.size()) && cells_[row];
}

int BrowserColumnModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const BrowserCell& BrowserColumnModel::cell(int row) const
{
    // There is no range check here; data() makes it before calling. The slot is set before the
    // dresser runs, and the dresser must not call setRows, because this reference points into
    // cells_.
    std::unique_ptr<BrowserCell>& cell = cells_[row];
    if (!cell) {
        cell = std::make_unique<BrowserCell>(nameOf(rows_[row]));
        if (dress_)
            dress_(*cell, rows_[row], row);
    }
    return *cell;
}

QVariant BrowserColumnModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    // Answered before cell() is reached, so measuring a row does not dress it.
    if (role == Qt::SizeHintRole)
        return QSize(kRowWidth, FileDataBrowserCell::kRowHeight);
    return cell(index.row()).data(role);
}

Qt::ItemFlags BrowserColumnModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the empty area below the rows, which takes drops too.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QModelIndexList BrowserColumnModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                          Qt::MatchFlags flags) const
{
    const int count = rowCount();
    if (role != Qt::DisplayRole || !comparesTitles(flags) || count == 0 || !start.isValid())
        return QAbstractListModel::match(start, role, value, hits, flags);
    const QString text = value.toString();
    const bool wrap = flags.testFlag(Qt::MatchWrap);
    QModelIndexList found;
    const int first = start.row();
    // With 5 rows and a start at row 3, wrapping visits 3, 4, 0, 1, 2; without it the loop ends
    // after 4. Negative hits ask for all matches.
    for (int step = 0; step < count && (hits < 0 || found.size() < hits); ++step) {
        const int row = first + step;
        if (row >= count && !wrap)
            break;
        const int at = row % count;
        // The dresser may have changed a title, so a dressed row is compared by the text it shows.
        const QString title = cells_[at] ? cells_[at]->text() : nameOf(rows_[at]);
        if (titleMatches(title, text, flags))
            found.push_back(index(at, 0));
    }
    return found;
}

} // namespace stowra
