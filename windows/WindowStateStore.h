// The file window's state across starts: its size and position, the split between the side list
// and the browser, the widths the user gave the browser's columns, the root shown last and the
// folder open in it, kept in window-state.ini in
// the application folder. The folder is kept as its path inside the root, without the root's
// localized name, so a change of language still finds it.
//
// Thread: GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

class QSplitter;
class QWidget;

namespace stowra {

class WindowStateStore {
public:
    // The state file in the application folder.
    static QString defaultFile();
    explicit WindowStateStore(QString file = defaultFile());

    void save(const QWidget& window, const QSplitter& split, const std::vector<int>& columnWidths,
              std::int32_t rootType, const std::string& folderPath);
    // Gives the window and the split their saved geometry; false when none was saved.
    bool restore(QWidget& window, QSplitter& split) const;
    // The column widths saved last, by column (0: the column's own width); empty when none were
    // saved or the value is damaged (not a list of widths a column can have).
    std::vector<int> columnWidths() const;
    // The root type saved last; 0: none.
    std::int32_t rootType() const;
    // The names on the way to the saved folder inside its root.
    std::vector<std::string> folderNames() const;

private:
    QString file_;
};

} // namespace stowra
