/*
 * Builds the two models the store tests use and offers small helpers around them. notesModel
 * declares notes and groups linked both ways; shapesModel declares an inheritance pair and a box
 * holding shapes, optionally with one extra attribute so tests can compare two versions. Each call
 * builds a fresh model, so tests can compare two builds for equal hashes. fileBytes reads a file
 * whole, and on runs a body on a context's own queue, blocking until it finishes.
 */
#pragma once

// Models and helpers shared by the store tests.

#include "TestSupport.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "store/Model.h"

#include <QDateTime>
#include <QFile>
#include <ostream>

namespace storetest {

// The notes model: notes with an optional group; a group's notes are the other side.
inline std::shared_ptr<const store::Model> notesModel(int version = 1)
{
    store::Model::Builder b(version);
    // The to-one category names items as its inverse, and items below names category back; both
    // sides must agree or the build fails.
    b.entity(QStringLiteral("VQNoteManagedObject"))
        .attribute(QStringLiteral("title"), QMetaType::QString)
        .attribute(QStringLiteral("content"), QMetaType::QByteArray)
        .attribute(QStringLiteral("lastUsedDate"), QMetaType::QDateTime)
        .attribute(QStringLiteral("creationDate"), QMetaType::QDateTime)
        .toOne(QStringLiteral("category"), QStringLiteral("VQNoteCategoryManagedObject"),
               QStringLiteral("items"));
    b.entity(QStringLiteral("VQNoteCategoryManagedObject"))
        .attribute(QStringLiteral("title"), QMetaType::QString)
        .toMany(QStringLiteral("items"), QStringLiteral("VQNoteManagedObject"), QStringLiteral("category"));
    return b.build();
}

// A model with inheritance and every attribute type.
inline std::shared_ptr<const store::Model> shapesModel(int version = 1, bool withColour = false)
{
    store::Model::Builder b(version);
    b.entity(QStringLiteral("Shape"))
        .attribute(QStringLiteral("name"), QMetaType::QString, true)
        .attribute(QStringLiteral("count"), QMetaType::LongLong)
        .attribute(QStringLiteral("ratio"), QMetaType::Double)
        .attribute(QStringLiteral("flag"), QMetaType::Bool)
        .attribute(QStringLiteral("when"), QMetaType::QDateTime)
        .attribute(QStringLiteral("blob"), QMetaType::QByteArray)
        .toOne(QStringLiteral("box"), QStringLiteral("Box"), QStringLiteral("shapes"));
    // Only with withColour set; colour is declared through the builder after Shape and before
    // Circle, which changes the version hash ModelTest compares.
    if (withColour)
        b.attribute(QStringLiteral("colour"), QMetaType::QString);
    // Circle names Shape as its super entity, inheriting all of Shape's attributes and the box
    // relationship.
    b.entity(QStringLiteral("Circle"), QStringLiteral("Shape"))
        .attribute(QStringLiteral("radius"), QMetaType::Double);
    b.entity(QStringLiteral("Box"))
        .attribute(QStringLiteral("label"), QMetaType::QString)
        .toMany(QStringLiteral("shapes"), QStringLiteral("Shape"), QStringLiteral("box"));
    return b.build();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as a file with no bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `body` on the context's queue and waits.
template<typename F> void on(const std::shared_ptr<store::Context> &context, F &&body)
{
    // Blocks until body has run on the context's queue, so results can be checked straight after.
    context->performAndWait(std::forward<F>(body));
}

} // namespace storetest
