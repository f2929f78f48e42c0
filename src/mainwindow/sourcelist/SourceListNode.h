#pragma once

// The base of the top-level nodes of the source list (a vault, the secure notes, the tags): a
// title, an icon name and the node's own list of rows (`categories`). Every change of that list is
// announced as an indexed insertion or removal of the key "categories" (valuesWillChange /
// valuesDidChange, one index at a time), which the source-list model turns into row insertions and
// removals under the node.
//
// Main thread only.

#include "mainwindow/sourcelist/SourceListRow.h"
#include "platform/ObservableObject.h"

#include <QList>
#include <QString>

class SourceListNode : public platform::ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString icon READ iconName CONSTANT)
    Q_PROPERTY(bool isNotesVault READ isNotesVault CONSTANT)

public:
    enum class Kind { Vault, Notes, Tags };

    // Upper-cased at creation, localized.
    QString title() const { return m_title; }
    // The image name of the node's icon ("LocalVaultIcon", "ExternalVaultIcon", "SecureNotesIcon",
    // "TagsVaultIcon").
    QString iconName() const { return m_iconName; }
    virtual Kind kind() const = 0;
    bool isNotesVault() const { return kind() == Kind::Notes; }

    const QList<SourceListRow> &categories() const { return m_categories; }
    // The index of the row of `object`, or -1.
    qsizetype indexOfObject(const QObject *object) const;

Q_SIGNALS:
    // The vault, notes vault or tags collector the node mirrors was destroyed: the node stays
    // harmless (it no longer reaches it) and should leave the source list.
    void modelObjectDestroyed();

protected:
    SourceListNode(QString title, QString iconName, QObject *parent = nullptr);

    // Changes of `categories`, each announced at its index.
    void insertRow(qsizetype index, const SourceListRow &row);
    void appendRow(const SourceListRow &row) { insertRow(m_categories.size(), row); }
    void removeRowAt(qsizetype index);

    // Fills `categories` before anyone observes the node (nothing announced).
    void setInitialRows(QList<SourceListRow> rows) { m_categories = std::move(rows); }

private:
    const QString m_title;
    const QString m_iconName;
    QList<SourceListRow> m_categories;
};
