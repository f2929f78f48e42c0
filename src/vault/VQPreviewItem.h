#pragma once

// What the preview panel reads of an item.

#include <QImage>
#include <QString>

class VQPreviewItem
{
public:
    virtual ~VQPreviewItem() = default;
    virtual bool isHidden() const = 0;
    virtual void setIsHidden(bool hidden) = 0;
    virtual QString title() const = 0;
    virtual QImage icon() = 0;
    virtual quint64 size() const = 0;
};
