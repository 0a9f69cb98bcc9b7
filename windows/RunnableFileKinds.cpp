#include "windows/RunnableFileKinds.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include <array>
#include <string_view>

namespace stowra {

namespace {

// MIME types whose files run code when opened; a type inheriting from one of them counts too.
constexpr std::array kRunnableTypes = {
    "application/x-desktop",    // desktop entries: Exec= runs a command
    "application/x-executable", // ELF programs
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-executable-script",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "application/x-ms-dos-executable", // run by an emulator where one is installed
    "application/x-msdownload",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.snap",
};

// Name endings that run code whatever the MIME database says of them.
constexpr std::array kRunnableEndings = {
    ".desktop", ".sh",  ".bash",       ".zsh",     ".csh",  ".ksh", ".command", ".run", ".bin", ".appimage",
    ".exe",     ".com", ".bat",        ".cmd",     ".msi",  ".scr", ".ps1",     ".vbs", ".jar", ".jnlp",
    ".deb",     ".rpm", ".flatpakref", ".flatpak", ".snap", ".py",  ".pl",      ".rb",  ".elf",
};

bool isRunnable(const QMimeType& type)
{
    for (const char* name : kRunnableTypes)
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    return false;
}

} // namespace

std::optional<std::string> RunnableFileKinds::kindOf(const std::string& localPath)
{
    QMimeDatabase database;
    const QString path = QString::fromStdString(localPath);
    // By content first: a program or script renamed to "notes.txt" is still a program.
    const QMimeType byContent = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (isRunnable(byContent))
        return byContent.comment().toStdString();
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (isRunnable(byName))
        return byName.comment().toStdString();
    const std::string name = QFileInfo(path).fileName().toLower().toStdString();
    for (std::string_view ending : kRunnableEndings)
        if (name.size() > ending.size() && name.ends_with(ending))
            return byName.isDefault() ? std::string(ending.substr(1)) + " file" : byName.comment().toStdString();
    return std::nullopt;
}

} // namespace stowra
