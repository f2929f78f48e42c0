/*
 * Holds a node's rows and announces each single insertion or removal as a will/did pair under
 * "categories", changing the list between the two halves so observers see the old list first and
 * the new one last.
 */
#include "mainwindow/sourcelist/SourceListNode.h"

namespace {
const char kCategories[] = "categories";
}

SourceListNode::SourceListNode(QString title, QString iconName, QObject *parent)
    : platform::ObservableObject(parent)
    , m_title(std::move(title))
    , m_iconName(std::move(iconName))
{}

qsizetype SourceListNode::indexOfObject(const QObject *object) const
{
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories.at(i).object() == object)
            return i;
    }
    return -1;
}

void SourceListNode::insertRow(qsizetype index, const SourceListRow &row)
{
    // The index is not range-checked; it must lie within 0..count.
    willChange(ChangeKind::Insertion, index, kCategories);
    m_categories.insert(index, row);
    didChange(ChangeKind::Insertion, index, kCategories);
}

void SourceListNode::removeRowAt(qsizetype index)
{
    willChange(ChangeKind::Removal, index, kCategories);
    m_categories.removeAt(index);
    didChange(ChangeKind::Removal, index, kCategories);
}
