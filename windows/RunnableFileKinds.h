// Which downloaded files can run code when handed to the desktop's opener: desktop entries, scripts,
// executables, installers and application archives. The kinds are a table of MIME types (matched
// with their parents, so every shell dialect counts) and of name endings for the kinds the MIME
// database may not know; the file's content is looked at too, so a renamed executable still counts.
//
// Thread: any (QMimeDatabase is thread-safe).
#pragma once

#include <optional>
#include <string>

namespace stowra {

class RunnableFileKinds {
public:
    // The kind's description (e.g. "shell script", "desktop entry") when the file can run code;
    // none for documents, pictures and other data.
    static std::optional<std::string> kindOf(const std::string& localPath);
};

} // namespace stowra
