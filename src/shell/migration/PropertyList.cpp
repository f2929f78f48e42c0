#include "shell/migration/PropertyList.h"

#include "shell/migration/PropertyListShape.h"

#include <limits>

namespace shell {

PropertyList parsePropertyList(const QByteArray &bytes, QString *problem)
{
    PropertyListShape shape;
    PropertyList root = parsePropertyList(bytes, &shape, {});
    if (problem)
        *problem = shape.why;
    return root;
}

PropertyList parsePropertyList(const QByteArray &bytes, PropertyListShape *problem,
                               const ShapeCancelCheck &isCancelled)
{
    using Verdict = PropertyListShape::Verdict;
    const auto fail = [problem](Verdict verdict, const QString &why) {
        if (problem)
            *problem = {verdict, why};
        return PropertyList();
    };
    if (bytes.isEmpty())
        return fail(Verdict::Malformed, QStringLiteral("empty property list"));
    if (quint64(bytes.size()) > std::numeric_limits<uint32_t>::max())
        return fail(Verdict::TooLarge, QStringLiteral("property list too large"));
    const PropertyListShape shape =
        checkPropertyListShape(bytes, PropertyListLimits::forSize(bytes.size()), isCancelled);
    if (!shape.isFine())
        return fail(shape.verdict, shape.why);
    // The parser itself never looks at the cancel; what it builds is bounded by the check.
    if (isCancelled && isCancelled())
        return fail(Verdict::Cancelled, QStringLiteral("cancelled"));
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return fail(Verdict::Malformed, QStringLiteral("not a property list"));
    return PropertyList(root);
}

std::optional<QString> plistString(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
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
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dictionary, key);
}

} // namespace shell
