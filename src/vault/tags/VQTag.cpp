/*
 * Keeps one tag's title, its colour index parsed once from that title, its member items and a
 * count of the members that are not hidden. Members join and leave through the announced-list
 * helpers under m_mutex. Each member that joins is registered as a hidden-state listener, so that
 * didHideItem and didUnhideItem keep the count in step; leaving or destruction unregisters it.
 */
#include "vault/tags/VQTag.h"

#include "platform/MainThread.h"
#include "vault/AnnouncedItemList.h"

#include <QRegularExpression>
#include <limits>

namespace {

// The integer at the start of `text`: blanks, an optional sign, then digits up to the first other
// character; 0 without digits, the nearest limit when the value does not fit.
qint64 leadingInteger(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at) {
        const quint64 digit = quint64(text[at].unicode() - '0');
        // This tests for overflow before multiplying, since value*10+digit exceeds kLimit+1
        // exactly when value > (kLimit+1-digit)/10. The value then sticks at kLimit+1, the
        // magnitude of the minimum, so "-9223372036854775808" still parses exactly and any larger
        // magnitude clamps to the limit of its sign.
        if (value > (kLimit + 1 - digit) / 10) {
            value = kLimit + 1;
            break;
        }
        value = value * 10 + digit;
    }
    if (negative)
        return value > kLimit ? std::numeric_limits<qint64>::min() : -qint64(value);
    return value > kLimit ? std::numeric_limits<qint64>::max() : qint64(value);
}

} // namespace

VQTag::VQTag(const QString &name)
    : m_title(name)
    , m_colorIndex(colorIndexOfTagString(name))
{}

VQTag::~VQTag()
{
    for (const VQItem::Ptr &item : m_items.list())
        item->unregisterHiddenStateListener(this);
}

qint64 VQTag::colorIndexOfTagString(const QString &name)
{
    // Example: "Work\n6" has its first "\n" at 4 and no second, so the text between runs from 5 to
    // the end, "6", giving 6 (Red). "Work" alone gives None.
    const qsizetype first = name.indexOf(QLatin1Char('\n'));
    if (first < 0)
        return None;
    const qsizetype second = name.indexOf(QLatin1Char('\n'), first + 1);
    const QStringView between =
        QStringView(name).sliced(first + 1, (second < 0 ? name.size() : second) - first - 1);
    return leadingInteger(between);
}

QString VQTag::iconResourcePathForColorIndex(qint64 colorIndex)
{
    static const char *const kWords[] = {"Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};
    // Indexes 1 to 7 map onto the seven words in enum order, so Red (6) picks kWords[5]. Values of
    // 0, negatives and anything above 7 give "Empty".
    const char *word = colorIndex >= Gray && colorIndex <= Orange ? kWords[colorIndex - Gray] : "Empty";
    return QStringLiteral(":/images/tags/Tag%1.svg").arg(QLatin1String(word));
}

QList<VQItem::Ptr> VQTag::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items.list();
}

bool VQTag::containsItem(const VQItem *item) const
{
    std::lock_guard lock(m_mutex);
    return m_items.contains(item);
}

bool VQTag::hasItems() const
{
    std::lock_guard lock(m_mutex);
    return !m_items.isEmpty();
}

quint64 VQTag::unhiddenItemsCount() const
{
    return m_visibleItems.value();
}

void VQTag::setUnhiddenItemsCount(quint64 count)
{
    m_visibleItems.set(count);
}

QImage VQTag::icon() const
{
    return QImage(iconResourcePathForColorIndex(m_colorIndex));
}

QString VQTag::description() const
{
    // The name without its colour suffix ("\n" and digits); a title without one is shown whole.
    static const QRegularExpression colorSuffix(QStringLiteral("\n[0-9]+\\z"));
    QString name = m_title;
    const QRegularExpressionMatch suffix = colorSuffix.match(name);
    if (suffix.hasMatch())
        name.truncate(suffix.capturedStart());
    return QStringLiteral("<Class %1 : %2 %3 ; Color Index = %4>")
        .arg(QLatin1String(metaObject()->className()),
             QString::asprintf("%p", static_cast<const void *>(this)), name)
        .arg(m_colorIndex);
}

void VQTag::addItem(const VQItem::Ptr &item)
{
    if (!item)
        return;
    const bool added = vault::appendAnnounced(*this, m_mutex, m_items, item, "items");
    if (!added)
        return;
    // The count includes a member only if it is not hidden when it joins; after that, the listener
    // calls registered next move the count.
    if (!item->isHidden())
        m_visibleItems.change(1);
    item->registerHiddenStateListener(this);
}

void VQTag::removeItem(const VQItem *item)
{
    if (!item)
        return;
    // takeAnnounced yields the member it took out, or null when the item was not one, so a
    // repeated removal changes neither the count nor the registrations.
    const VQItem::Ptr removed = vault::takeAnnounced(*this, m_mutex, m_items, item, "items");
    if (!removed)
        return;
    if (!removed->isHidden())
        m_visibleItems.change(-1);
    removed->unregisterHiddenStateListener(this);
}

void VQTag::didHideItem(VQItem *)
{
    m_visibleItems.change(-1);
}

void VQTag::didUnhideItem(VQItem *)
{
    m_visibleItems.change(1);
}
