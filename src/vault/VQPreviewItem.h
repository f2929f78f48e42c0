#pragma once

// What the preview panel reads of an item.

#include <QImage>
#include <QString>

class VQPreviewItem
{
public:
    virtual ~VQPreviewItem() = default;
    virtual bool isHidden() const = 0;
    // True once the new state is stored (or when there is nothing stored to change yet).
    virtual bool setIsHidden(bool hidden) = 0;
    virtual QString title() const = 0;
    virtual QImage icon() = 0;
    virtual quint64 size() const = 0;
};
