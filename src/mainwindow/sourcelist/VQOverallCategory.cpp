/*
 * Keeps an overall row's copy of a vault's items, or of the notes vault's notes, in step with that
 * vault. Each constructor takes the vault's list and, for a files vault, its visible count, then
 * observe() routes the vault's "items" announcements. Indexed ones go to vaultItemsDidChange(),
 * which applies them through mirrorChange(); whole-list ones go to vaultItemsWereSet(), which
 * copies the list again. The vault's destruction goes through vaultDestroyed(), which empties the
 * copy and the count through the same announcements.
 */
#include "mainwindow/sourcelist/VQOverallCategory.h"

#include "notes/VQNotesVault.h"
#include "platform/Log.h"
#include "shared/Localization.h"
#include "vault/VQVault.h"

#include <algorithm>

namespace {

// The key of both the vault's list and this row's copy; announcements under any other key are
// ignored by observe().
const char kItems[] = "items";

// Applies an indexed change of the vault's list `source` to the copy `mirror`, announcing it on
// `owner`. Removals must all fit the copy; insertions take the vault's objects at the new indexes
// and are appended, announced as a change of the whole list, when an index lies beyond the copy.
template<typename T>
void mirrorChange(platform::ObservableObject &owner, QList<T> &mirror, const QList<T> &source,
                  platform::ObservableObject::ChangeKind kind, platform::ObservableObject::Indexes indexes)
{
    using Kind = platform::ObservableObject::ChangeKind;
    // Sorting and dropping duplicates lets removals run from the highest index down and insertions
    // run upwards; {5, 2, 5} becomes {2, 5}.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (kind == Kind::Removal) {
        // Removal indexes address the copy as it was, so each must lie in 0..size-1; one stray
        // index drops the whole change, leaving the copy untouched and announcing nothing.
        const bool fits = std::all_of(indexes.cbegin(), indexes.cend(),
                                      [&](qsizetype index) { return index >= 0 && index < mirror.size(); });
        if (!fits) {
            VLOG_ERROR(
                QStringLiteral("Overall Cat: Error observing items. Removed items indexes out of range."));
            return;
        }
        owner.willChange(kind, indexes, kItems);
        // Removing from the end keeps the lower indexes valid: for {2, 5} on seven entries, index
        // 5 goes first, then 2, taking the original sixth and third.
        for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
            mirror.removeAt(*it);
        owner.didChange(kind, indexes, kItems);
        return;
    }
    if (kind != Kind::Insertion)
        return; // replacements change no membership
    QList<T> inserted;
    // Insertion indexes address the vault's list after the change, so the new objects are read
    // from source at those indexes; one index outside it drops the whole change.
    for (qsizetype index : std::as_const(indexes)) {
        if (index < 0 || index >= source.size()) {
            VLOG_ERROR(
                QStringLiteral("Overall Cat: Error observing items. Inserted items indexes out of range."));
            return;
        }
        inserted.append(source.at(index));
    }
    if (inserted.isEmpty())
        return;
    // When the highest index lies beyond the copy's current size, as with {3, 4} on a copy of 3,
    // the objects are appended in index order and the whole list is announced as changed.
    if (indexes.last() > mirror.size()) {
        owner.willChangeValueForKey(kItems);
        mirror.append(inserted);
        owner.didChangeValueForKey(kItems);
        return;
    }
    owner.willChange(kind, indexes, kItems);
    // Ascending order puts each object at its final index: {0, 2} into [a, b] gives [x, a, b],
    // then [x, a, y, b].
    for (qsizetype i = 0; i < indexes.size(); ++i)
        mirror.insert(indexes.at(i), inserted.at(i));
    owner.didChange(kind, indexes, kItems);
}

} // namespace

// A null vault leaves an empty copy, a count of 0 and nothing observed.
VQOverallCategory::VQOverallCategory(VQVault *vault, QObject *parent)
    : platform::ObservableObject(parent)
    , m_isNotes(false)
    , m_title(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "All Files")))
    , m_vault(vault)
{
    if (!vault)
        return;
    // Copy and count are taken before observing, so the first announcement is applied to this
    // state.
    m_items = vault->items();
    m_unhiddenItemsCount = vault->unhiddenItemsCount();
    observe(vault);
    // Only a files vault has a visible count; the notes row's count stays 0.
    connect(vault, &VQVault::unhiddenItemsCountChanged, this, &VQOverallCategory::takeVaultCount);
    connect(vault, &QObject::destroyed, this, &VQOverallCategory::vaultDestroyed);
}

VQOverallCategory::VQOverallCategory(VQNotesVault *notesVault, QObject *parent)
    : platform::ObservableObject(parent)
    , m_isNotes(true)
    , m_title(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "All Notes")))
    , m_notesVault(notesVault)
{
    if (!notesVault)
        return;
    m_notes = notesVault->items();
    observe(notesVault);
    connect(notesVault, &QObject::destroyed, this, &VQOverallCategory::vaultDestroyed);
}

VQOverallCategory::~VQOverallCategory() = default;

// Both connections use this object as context, so they end when either this row or the vault is
// destroyed.
void VQOverallCategory::observe(platform::ObservableObject *vault)
{
    connect(vault, &platform::ObservableObject::valuesDidChange, this,
            [this](ChangeKind kind, const Indexes &indexes, const QByteArray &key) {
                if (key == kItems)
                    vaultItemsDidChange(kind, indexes);
            });
    connect(vault, &platform::ObservableObject::valueDidChange, this, [this](const QByteArray &key) {
        if (key == kItems)
            vaultItemsWereSet();
    });
}

void VQOverallCategory::vaultItemsDidChange(ChangeKind kind, const Indexes &indexes)
{
    // An empty index list changes nothing.
    if (indexes.isEmpty())
        return;
    // Only the vault of this row's kind is consulted; once it is gone, its weak pointer is null
    // and the change is dropped.
    if (m_isNotes) {
        if (m_notesVault)
            mirrorChange(*this, m_notes, m_notesVault->items(), kind, indexes);
    } else if (m_vault) {
        mirrorChange(*this, m_items, m_vault->items(), kind, indexes);
    }
}

void VQOverallCategory::vaultItemsWereSet()
{
    // Announced even when nothing differs, so observers reload the whole list on every set.
    willChangeValueForKey(kItems);
    if (m_isNotes)
        m_notes = m_notesVault ? m_notesVault->items() : QList<VQNote::Ptr>();
    else
        m_items = m_vault ? m_vault->items() : QList<VQItem::Ptr>();
    didChangeValueForKey(kItems);
}

// Reads the count from the vault rather than from the signal, and announces only a real change; a
// count going from 4 to 4 stays silent.
void VQOverallCategory::takeVaultCount()
{
    if (!m_vault)
        return;
    const quint64 count = m_vault->unhiddenItemsCount();
    if (count == m_unhiddenItemsCount)
        return;
    willChangeValueForKey("unhiddenItemsCount");
    m_unhiddenItemsCount = count;
    didChangeValueForKey("unhiddenItemsCount");
}

void VQOverallCategory::vaultDestroyed()
{
    vaultItemsWereSet(); // the vault is gone: nothing is left to copy
    // As in takeVaultCount(), only a real change is announced; the notes row, whose count is
    // always 0, stops here.
    if (m_unhiddenItemsCount == 0)
        return;
    willChangeValueForKey("unhiddenItemsCount");
    m_unhiddenItemsCount = 0;
    didChangeValueForKey("unhiddenItemsCount");
}
