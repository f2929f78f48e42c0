/*
 * Parses property-list bytes into a libplist tree owned by PropertyList, and reads typed values
 * out of single nodes. Parsing refuses empty input, input too long for a 32-bit length, and bytes
 * failing the shape check before the library parser ever sees them; each reader gives nothing for
 * a null node or one of another type.
 */
#include "shell/migration/PropertyList.h"

#include "shell/migration/PropertyListShape.h"

#include <limits>

namespace shell {

PropertyList parsePropertyList(const QByteArray &bytes, QString *problem)
{
    // Every refusal fills `problem` when one is given and returns a null tree.
    const auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return PropertyList();
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("empty property list"));
    // The parser takes a uint32_t length, so anything longer could not be passed whole.
    if (quint64(bytes.size()) > std::numeric_limits<uint32_t>::max())
        return fail(QStringLiteral("property list too large"));
    const PropertyListShape shape = checkPropertyListShape(bytes);
    if (!shape.isFine())
        return fail(shape.why);
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return fail(QStringLiteral("not a property list"));
    return PropertyList(root);
}

std::optional<QString> plistString(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    // A string node without text reads as an empty string, not as nothing.
    if (!text)
        return QString();
    return QString::fromUtf8(text, qsizetype(length));
}

std::optional<bool> plistBool(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN)
        return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

plist_t plistDictItem(plist_t dictionary, const char *key)
{
    // Only dictionary nodes reach the library lookup; any other node gives null.
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dictionary, key);
}

} // namespace shell
