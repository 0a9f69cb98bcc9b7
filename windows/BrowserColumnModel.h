// The rows of one browser column over the records of its folder. A row's cell is made and
// dressed only when something first asks for it (mostly the paint of the rows in sight), so a
// folder of a hundred thousand entries opens in the time of a few dozen rows. A record's row
// keeps its index: rows map to the list as it was when the column was last filled.
//
// Thread: GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractListModel>

#include "CloudService/records/fileInformation.h"
#include "windows/BrowserCell.h"

namespace stowra {

class BrowserColumnModel : public QAbstractListModel {
public:
    // Dresses a row's cell, which starts with the record's name as title and tooltip.
    using Dresser = std::function<void(BrowserCell& cell, const FileInfoPtr& item, int row)>;

    explicit BrowserColumnModel(QObject* parent = nullptr);

    void setDresser(Dresser dresser) { dress_ = std::move(dresser); }
    // Shows these records from now on; every row is dressed anew when next asked for.
    void setRows(FileInfoList rows);
    const FileInfoList& rows() const { return rows_; }
    FileInfoPtr itemAt(int row) const;
    // Forgets the row's cell, so that it is dressed again (a thumbnail arrived).
    void redress(int row);
    // Whether the row has been dressed since the column was filled.
    bool isDressed(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Typing a name's first letters looks through the titles without dressing the rows it passes:
    // a row not yet dressed is compared by its record's name.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

private:
    const BrowserCell& cell(int row) const;

    FileInfoList rows_;
    Dresser dress_;
    mutable std::vector<std::unique_ptr<BrowserCell>> cells_;
};

} // namespace stowra
