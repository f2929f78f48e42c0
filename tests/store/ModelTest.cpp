/*
 * Checks that the store's model builder refuses bad declarations and keeps stable, reproducible
 * identifiers. A parameterised suite feeds builder declarations that should fail into one test,
 * which expects build() to return null and report InvalidModel with a description. Two
 * instantiations share that test: one for malformed entities, attributes and relationships, one
 * for values carried from an older column into a related table. The plain tests check that entity
 * type numbers and the version hash stay the same across builds and JSON round trips, that
 * sub-entities inherit properties, and that attribute values are checked against their declared
 * type.
 */
#include "StoreFixtures.h"
#include "store/StoreError.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using store::Model;

namespace {

// One refused model: its name labels the case in output and test names, and declare fills a fresh
// builder.
struct InvalidModelCase
{
    const char *name;
    std::function<void(Model::Builder &)> declare;
};

// Found by gtest through argument-dependent lookup, so failure messages show the case name instead
// of raw bytes.
void PrintTo(const InvalidModelCase &c, std::ostream *os)
{
    *os << c.name;
}

class InvalidModelTest : public ::testing::TestWithParam<InvalidModelCase>
{
};

// Every case must fail at build() rather than at declaration, because references such as
// destinations are only resolved when the whole model is known.
TEST_P(InvalidModelTest, IsRefusedWhenBuilt)
{
    Model::Builder b;
    GetParam().declare(b);
    platform::Error error;
    // Build must return null and set both the code and a non-empty description; a model that
    // builds with an error set, or fails silently, does not pass.
    EXPECT_EQ(b.build(&error), nullptr);
    EXPECT_EQ(error.code(), store::InvalidModel);
    EXPECT_FALSE(error.description().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Models, InvalidModelTest,
    ::testing::Values(
        InvalidModelCase{
            "UnencodableType",
            [](Model::Builder &b) {
                // A map-valued attribute is a type the store cannot encode into a column.
                b.entity(QStringLiteral("A")).attribute(QStringLiteral("map"), QMetaType::QVariantMap);
            }},
        InvalidModelCase{"UrlType",
                         [](Model::Builder &b) {
                             // URLs are refused as an attribute type too, even though they are
                             // plain values.
                             b.entity(QStringLiteral("A")).attribute(QStringLiteral("u"), QMetaType::QUrl);
                         }},
        InvalidModelCase{
            "ToManyWithoutInverse",
            [](Model::Builder &b) {
                // A to-many relationship given an empty inverse is refused even though B is
                // declared.
                b.entity(QStringLiteral("A")).toMany(QStringLiteral("bs"), QStringLiteral("B"), {});
                b.entity(QStringLiteral("B"));
            }},
        InvalidModelCase{"ManyToMany",
                         [](Model::Builder &b) {
                             // Two to-many sides naming each other form a many-to-many, which the
                             // builder refuses.
                             b.entity(QStringLiteral("A"))
                                 .toMany(QStringLiteral("bs"), QStringLiteral("B"), QStringLiteral("as"));
                             b.entity(QStringLiteral("B"))
                                 .toMany(QStringLiteral("as"), QStringLiteral("A"), QStringLiteral("bs"));
                         }},
        InvalidModelCase{"UnknownDestination",
                         [](Model::Builder &b) {
                             // Nope is never declared, so the destination cannot be resolved at
                             // build time.
                             b.entity(QStringLiteral("A")).toOne(QStringLiteral("b"), QStringLiteral("Nope"));
                         }},
        InvalidModelCase{"SqlInName",
                         [](Model::Builder &b) {
                             // A name carrying a quote and SQL must be refused outright rather
                             // than quoted into a statement.
                             b.entity(QStringLiteral("A"))
                                 .attribute(QStringLiteral("x\"; DROP TABLE meta; --"), QMetaType::QString);
                         }},
        InvalidModelCase{
            "ReservedColumn",
            [](Model::Builder &b) {
                // "id" is expected to be refused as a column the store keeps for itself.
                b.entity(QStringLiteral("A")).attribute(QStringLiteral("id"), QMetaType::LongLong);
            }},
        InvalidModelCase{"ColumnCollision",
                         [](Model::Builder &b) {
                             // An attribute b_id next to a to-one named b on the same entity is
                             // expected to be refused as a column collision.
                             b.entity(QStringLiteral("A"))
                                 .attribute(QStringLiteral("b_id"), QMetaType::LongLong)
                                 .toOne(QStringLiteral("b"), QStringLiteral("A"));
                         }},
        InvalidModelCase{
            "MetaTable",
            [](Model::Builder &b) {
                // An entity may not take the name meta, which is expected to clash with the
                // store's own table.
                b.entity(QStringLiteral("meta")).attribute(QStringLiteral("x"), QMetaType::QString);
            }},
        InvalidModelCase{"UnknownSuperEntity",
                         [](Model::Builder &b) { b.entity(QStringLiteral("A"), QStringLiteral("Base")); }}),
    [](const auto &param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    CarriedValues, InvalidModelTest,
    ::testing::Values(
        // Values an older model kept in the entity itself move only into a table of their own,
        // into an attribute that exists, and only when the entity no longer has that column.
        InvalidModelCase{
            "CarriedIntoAnUnknownAttribute",
            [](Model::Builder &b) {
                // The carry moves picture through relationship b into an attribute nope that B
                // does not declare.
                b.entity(QStringLiteral("A"))
                    .toOne(QStringLiteral("b"), QStringLiteral("B"))
                    .carry(QStringLiteral("picture"), QStringLiteral("b"), QStringLiteral("nope"));
                b.entity(QStringLiteral("B")).attribute(QStringLiteral("data"), QMetaType::QByteArray);
            }},
        InvalidModelCase{
            "CarriedIntoAnUndeclaredRelationship",
            [](Model::Builder &b) {
                // A declares no relationship b, so the carry has no table to move into.
                b.entity(QStringLiteral("A"))
                    .carry(QStringLiteral("picture"), QStringLiteral("b"), QStringLiteral("data"));
                b.entity(QStringLiteral("B")).attribute(QStringLiteral("data"), QMetaType::QByteArray);
            }},
        InvalidModelCase{"CarriedIntoItsOwnTable",
                         [](Model::Builder &b) {
                             // The carry goes through a to-one pointing back at A, so the values
                             // would stay in their own table.
                             b.entity(QStringLiteral("A"))
                                 .attribute(QStringLiteral("data"), QMetaType::QByteArray)
                                 .toOne(QStringLiteral("self_"), QStringLiteral("A"))
                                 .carry(QStringLiteral("picture"), QStringLiteral("self_"),
                                        QStringLiteral("data"));
                         }},
        InvalidModelCase{
            "CarriedFromAColumnStillThere",
            [](Model::Builder &b) {
                // A still declares picture, so there is no vanished column for the carry to read
                // from.
                b.entity(QStringLiteral("A"))
                    .attribute(QStringLiteral("picture"), QMetaType::QByteArray)
                    .toOne(QStringLiteral("b"), QStringLiteral("B"))
                    .carry(QStringLiteral("picture"), QStringLiteral("b"), QStringLiteral("data"));
                b.entity(QStringLiteral("B")).attribute(QStringLiteral("data"), QMetaType::QByteArray);
            }}),
    [](const auto &param) { return std::string(param.param.name); });

// The literal numbers are compared as given; a change to how names become numbers breaks this test
// first.
TEST(ModelTest, EntityTypeNumbersAreFixedAcrossRuns)
{
    // Stored in databases: these numbers must never change.
    const auto model = storetest::shapesModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->entity(QStringLiteral("Shape"))->entityTypeNumber(), 1132518854u);
    EXPECT_EQ(model->entity(QStringLiteral("Circle"))->entityTypeNumber(), 19351209u);
    // A root entity's list holds its own number followed by its sub-entity's, here Shape then
    // Circle.
    EXPECT_EQ(model->entity(QStringLiteral("Shape"))->entityTypeNumbers(),
              (QList<quint32>{1132518854u, 19351209u}));
}

TEST(ModelTest, DescriptionHashFollowsTheModel)
{
    // Two separate builds of the same declarations must give equal hashes, so the hash cannot
    // depend on addresses or run order.
    EXPECT_EQ(storetest::notesModel()->versionHash(), storetest::notesModel()->versionHash());
    // The only difference between these two builds is the colour attribute, which must move the
    // hash.
    EXPECT_NE(storetest::shapesModel(1)->versionHash(), storetest::shapesModel(1, true)->versionHash());
    // A model read back from its description is the same model.
    const auto back = Model::fromJson(storetest::shapesModel()->toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->versionHash(), storetest::shapesModel()->versionHash());
    // The delete rule is part of the description, and read back with it; a model with none but the
    // default describes itself as before (its stored hash still matches).
    const auto albums = [](store::DeleteRule rule) {
        Model::Builder b;
        // The inverse is left empty ({}) so only the delete rule varies between the two models
        // compared below.
        b.entity(QStringLiteral("Album")).toOne(QStringLiteral("cover"), QStringLiteral("Cover"), {}, rule);
        b.entity(QStringLiteral("Cover")).attribute(QStringLiteral("data"), QMetaType::QByteArray);
        return b.build();
    };
    const auto cascading = albums(store::DeleteRule::Cascade);
    ASSERT_TRUE(cascading);
    EXPECT_NE(cascading->versionHash(), albums(store::DeleteRule::Nullify)->versionHash());
    const auto cascadingBack = Model::fromJson(cascading->toJson());
    ASSERT_TRUE(cascadingBack);
    // The rule must survive toJson and fromJson, otherwise the read-back hash would differ from
    // the built one.
    EXPECT_EQ(cascadingBack->versionHash(), cascading->versionHash());
    EXPECT_EQ(
        cascadingBack->entity(QStringLiteral("Album"))->relationship(QStringLiteral("cover"))->deleteRule,
        store::DeleteRule::Cascade);
    // The notes model uses only the default rule, so its description must not mention deleteRule
    // at all.
    EXPECT_FALSE(QJsonDocument(storetest::notesModel()->toJson()).toJson().contains("deleteRule"));
}

TEST(ModelTest, SubEntitiesInheritProperties)
{
    const auto model = storetest::shapesModel();
    const store::Entity *circle = model->entity(QStringLiteral("Circle"));
    // Circle's root is found by walking up to Shape, the entity named as its super entity in the
    // fixture.
    EXPECT_EQ(circle->rootEntity()->name(), QStringLiteral("Shape"));
    EXPECT_TRUE(circle->attribute(QStringLiteral("name")));
    EXPECT_TRUE(circle->relationship(QStringLiteral("box")));
    // Inheritance runs one way: Shape does not see Circle's radius.
    EXPECT_FALSE(model->entity(QStringLiteral("Shape"))->attribute(QStringLiteral("radius")));
}

TEST(ModelTest, ValuesAreCheckedAgainstTheAttributeType)
{
    const store::Attribute integer{QStringLiteral("n"), QMetaType::LongLong};
    const store::Attribute text{QStringLiteral("t"), QMetaType::QString};
    QVariant out;
    // A plain int 7 is accepted and widened so the output holds a LongLong.
    EXPECT_TRUE(store::Entity::normalizeValue(integer, QVariant(7), &out));
    EXPECT_EQ(out.typeId(), QMetaType::LongLong);
    // Text is not parsed into a number, even when it reads as one.
    EXPECT_FALSE(store::Entity::normalizeValue(integer, QVariant(QStringLiteral("7")), &out));
    // The largest unsigned 64-bit value does not fit a signed 64-bit column and is refused rather
    // than wrapped.
    EXPECT_FALSE(
        store::Entity::normalizeValue(integer, QVariant(std::numeric_limits<qulonglong>::max()), &out));
    EXPECT_FALSE(store::Entity::normalizeValue(text, QVariant(QByteArray("x")), &out));
    // A null input is accepted for any type and leaves the output invalid, standing for no value.
    EXPECT_TRUE(store::Entity::normalizeValue(text, QVariant(), &out));
    EXPECT_FALSE(out.isValid());
}

} // namespace
