#pragma once

// One file-manager tag found on items: its tag string (the name, then "\n" and a colour index when
// the tag has a colour), the items that carry it and how many of them are visible. Made and
// filled by the tags collector; the source list shows it as one row.
//
// Thread-safety: the member list changes on the main thread between its announcements ("items"),
// whichever thread asks for the change (the caller waits); the visible count follows the members'
// hidden-state changes on any thread and is announced on the main thread.

#include "platform/ObservableObject.h"
#include "vault/AnnouncedItemList.h"
#include "vault/VQItem.h"
#include "vault/VQItemHiddenStateListener.h"
#include "vault/VQVisibleItemCounter.h"

#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

class VQTag : public platform::ObservableObject, public VQItemHiddenStateListener
{
    Q_OBJECT
    Q_PROPERTY(quint64 unhiddenItemsCount READ unhiddenItemsCount NOTIFY unhiddenItemsCountChanged)

public:
    using Ptr = std::shared_ptr<VQTag>;

    // Colour indexes as tag strings carry them; any other value has no colour.
    enum Color : qint64 { None = 0, Gray, Green, Purple, Blue, Yellow, Red, Orange };

    // A tag with that string as title, no items and a count of 0.
    explicit VQTag(const QString &name);
    // Unregisters from every member.
    ~VQTag() override;

    // The colour index of a tag string: the integer value of the text between its first and second
    // "\n" (leading blanks and a sign allowed, digits up to the first other character, saturated),
    // 0 when the string has no "\n".
    static qint64 colorIndexOfTagString(const QString &name);
    // The resource image of a colour index: ":/images/tags/Tag<Colour>.svg", "TagEmpty" for no colour.
    static QString iconResourcePathForColorIndex(qint64 colorIndex);

    QString title() const { return m_title; }
    qint64 colorIndex() const { return m_colorIndex; }
    QList<VQItem::Ptr> items() const;
    bool containsItem(const VQItem *item) const;
    bool hasItems() const;
    quint64 unhiddenItemsCount() const;
    // Sets the count and announces it on the main thread.
    void setUnhiddenItemsCount(quint64 count);
    // A tag row has no children.
    QList<Ptr> categories() const { return {}; }
    QImage icon() const;
    // "<Class VQTag : 0x... name ; Color Index = n>", the name without its colour suffix.
    QString description() const;

    // Adds a member unless it is one already; a visible one raises the count.
    void addItem(const VQItem::Ptr &item);
    // Removes a member; nothing for an item that is not one.
    void removeItem(const VQItem *item);

    void didHideItem(VQItem *item) override;
    void didUnhideItem(VQItem *item) override;

Q_SIGNALS:
    void unhiddenItemsCountChanged();

private:
    const QString m_title;
    const qint64 m_colorIndex;

    mutable std::mutex m_mutex; // m_items
    vault::ItemMembers m_items;
    VQVisibleItemCounter m_visibleItems{this};
};
