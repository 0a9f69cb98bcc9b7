// Base of the records kept as small XML files: one root element named after the record, one child
// element per field with a "type" attribute ("string" or "integer") and the value as text.
//
// Thread: a record is owned by one thread at a time; save() and load() may be called from any
// thread but not at once on the same record (ConfigInfo adds its own lock).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "CloudService/records/ErrorValue.h"

namespace stowra {

class StowraEntity {
public:
    explicit StowraEntity(std::string name) : entityName(std::move(name)) {}
    virtual ~StowraEntity() = default;

    std::string entityName;

    // A new element named entityName; subclasses add their children. The caller frees it.
    virtual xmlNodePtr entity2XmlElement() const;
    // Reads the fields from the root element; the base reads nothing.
    virtual void xmlElement2Entity(xmlNodePtr root) {}

    // The file's bytes: the XML declaration with the UTF-8 encoding, then the root, no indentation.
    std::string toXmlText() const;
    // False (and nothing read) when the text is not an XML document.
    bool fromXmlText(std::string_view text);

    // Writes to the record's file, atomically: a temporary file in the same folder replaces the
    // old one only when it is complete. The file is readable by the user alone. On failure the
    // cause goes to `failure` when given.
    virtual bool save(ErrorValue* failure = nullptr);
    // Reads the record's file; false when it is missing or damaged (the fields stay as they were).
    virtual bool load();

    // The file that save() and load() use: pathOfConfigEntity of the entity name unless set here.
    void setFilePath(std::optional<std::string> path) { filePath_ = std::move(path); }
    std::string filePath(bool forSave) const;

    // False with the system's cause in `failure` (file-system domain, errno) when any step fails;
    // the old file is then untouched.
    static bool writeFileAtomically(const std::string& path, std::string_view bytes, ErrorValue* failure = nullptr);

protected:
    // Appends <name type="...">text</name>; an absent or empty text gives an empty element.
    static void appendTypedChild(xmlNodePtr parent, const char* name, const char* type,
                                 const std::optional<std::string>& text);
    // Text content of the first direct child element with the name; none when there is none.
    static std::optional<std::string> firstChildText(xmlNodePtr parent, const char* name);

private:
    std::optional<std::string> filePath_;
};

} // namespace stowra
