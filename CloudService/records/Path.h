// Naming conventions of the application: the remote path vocabulary, escaping of paths into URLs,
// the rules for new file and folder names, the layout of the local working folder, and the one
// rule by which a name that came from the server becomes part of a local path.
//
// Thread: stateless; every operation may be called from any thread. checkFileName raises an alert
// (scheduled on the main queue by AlertView).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CloudService/records/ErrorValue.h"

namespace stowra {

class fileInformation;

class Path {
public:
    // Remote paths and URLs.
    static inline const std::string kMyFolderRoot = "/FOLDER";
    static inline const std::string kShareFolderRoot = "/SHAREFOLDER";
    static inline const std::string kFavoriteFolder = "/FOLDER/.Favorite.";
    // Files are addressed in a file area of their own: a file a.txt in /FOLDER/x is /FILE/x/a.txt,
    // in /SHAREFOLDER/x it is /SHAREFILE/x/a.txt.
    static inline const std::string kMyFileArea = "/FILE";
    static inline const std::string kShareFileArea = "/SHAREFILE";

    // True when key is the area word itself or lies below it ("/FOLDER", "/FOLDER/x"; not "/FOLDERX").
    static bool isInArea(const std::string& key, const std::string& area);
    // The file-area key of a folder key: "/FOLDER/x" -> "/FILE/x", "/SHAREFOLDER" -> "/SHAREFILE".
    // None for a key in neither folder area; it is never cut at a guessed length.
    static std::optional<std::string> fileAreaKey(const std::string& folderKey);
    // The folder key of a file-area key: "/FILE/x" -> "/FOLDER/x", "/SHAREFILE" -> "/SHAREFOLDER".
    // None for a key in neither file area.
    static std::optional<std::string> folderAreaKey(const std::string& fileAreaKey);

    // The one rule by which a key becomes a request path (AnswerText::percentEscape): UTF-8,
    // "/" kept between segments, "?", "#", "%" and whatever else may not stand in a path segment
    // escaped, so that every name reaches the server whole. A key is escaped exactly once; a query
    // ("?thumbnail=", "?md5=", ...) is appended after it. None stays none.
    static std::optional<std::string> urlPathFromPath(const std::optional<std::string>& path);
    // The same with the given characters escaped as well (":/?-=." for header values).
    static std::optional<std::string> urlPathFromPath(const std::optional<std::string>& path,
                                                      const std::string& legalURLCharactersToBeEscaped);
    static bool isPdfPath(const std::string& path);
    static bool isBackupFolder(const fileInformation& record);
    static bool isFavoriteFolder(const std::string& path);
    // A document page rendered by the server: a "/PDF/" or "/SHAREPDF/" path with "?pageno=".
    static bool isPdfPagePath(const std::string& path);

    // Names for new files and folders, renames. checkFileName alerts with the reason and returns
    // false; fileNameProblem gives that reason's message key without an alert.
    static bool checkFileName(const std::string& name);
    static std::optional<std::string> fileNameProblem(const std::string& name);
    static bool hasIllegalCharacter(const std::string& name);
    static bool hasIllegalSuffix(const std::string& name);
    static bool isSpecialFileName(const std::string& name);
    static bool hasSpecialPrefix(const std::string& name);

    // Server-supplied names that become local path components: the name itself when it is safe,
    // none when it is empty, ".", "..", absolute, or holds "/" or NUL.
    static std::optional<std::string> safeLocalName(const std::string& name);
    // folder + "/" + name when the name is safe; none otherwise.
    static std::optional<std::string> safeLocalPath(const std::string& folder, const std::string& name);
    // True when the relative path has no "..", no empty component, no NUL and is not absolute.
    static bool isSafeRelativePath(const std::string& relativePath);

    // Local working folders. The application directory is $STOWRA_HOME when set, else
    // $XDG_DATA_HOME (default ~/.local/share) + "/Stowra".
    static std::string documentDirectory();
    static std::string temporaryDirectory();
    // temporaryDirectory/category/file; an empty category is the file's extension, or "other".
    // Creates the category folder. Empty, "." and ".." components of file and category are dropped,
    // so the result never leaves the temporary folder.
    static std::string fullPathOfTempFile(const std::string& file, const std::string& category);
    static std::string pathOfConfigEntity(const std::string& name, bool forSave);
    static void createIfNotExistDir(const std::string& directory);
    static void deleteFile(const std::string& path);
    static void deletePDFXmlInfoFile();
    // Lowercase hexadecimal MD5 of the current date and a random number.
    static std::string randomName();
    // A fresh path CacheFile/<random>/<last component of path>.
    static std::string randomFileNameBasedOnInCacheFolder(const std::string& path);
    // The cache path of a rendered document page: the page name (its "/" kept as folders) with the
    // extension, inside the download cache folder.
    static std::string pdf2JPGFileNameBasedOnInCacheFolder(const std::string& pageName,
                                                           const std::string& pathExtension);
    // False without doing anything when the destination is absent or empty, or already exists.
    static bool move(const std::string& source, const std::optional<std::string>& destination);
    static std::uint64_t sizeOfFile(const std::string& path);
    static std::uint64_t sizeOfFile(const std::string& path, OptionalError& error);
    // documentDirectory + "/OffLineData" + key [+ "." + extension]; none for an empty key or a key
    // that climbs out with "..".
    static std::optional<std::string> getOffLineLocalPath(const std::string& key);
    static std::optional<std::string> getOffLineLocalPath(const std::string& key,
                                                          const std::optional<std::string>& extension);
    // Now, formatted with a date pattern (yyyy, yy, MM, M, dd, d, HH, H, hh, h, mm, m, ss, s, SSS, a,
    // 'quoted text') in the local time zone.
    static std::string dateStringWithFormat(const std::string& pattern);

    // Last path component and extension (without the dot, "" when none) of a path.
    static std::string lastPathComponent(const std::string& path);
    static std::string pathExtension(const std::string& path);
};

} // namespace stowra
