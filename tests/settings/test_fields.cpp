// The program's one description of the settings fields, held against the tests' own account of
// the designed layout: every field where the design puts it, the checksum's span, kinds and
// ranges, the unit's encoding order, the frames' order, the factory values, and the window's
// settings controls matching the rows one to one.
#include "settings/fields.h"
#include "settings/image.h"
#include "settings/settingsfile.h"
#include "settings/strtoint.h"
#include "tests/support/factorybytes.h"
#include "tests/support/fixture.h"
#include "tests/support/layout.h"

#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QSlider>
#include <QtTest>

#include <array>
#include <memory>
#include <variant>

using Image = std::array<std::uint8_t, settings::ImageSize>;

namespace {

layout::Kind kindof(settings::FieldKind k)
{
    switch (k) {
    case settings::FieldKind::Edit:
        return layout::Kind::Edit;
    case settings::FieldKind::Bar:
        return layout::Kind::Bar;
    case settings::FieldKind::Flag:
        break;
    }
    return layout::Kind::Flag;
}

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The text field of the row with this key, through the program's own accessor.
QString& edittext(settings::Fields& f, const char* key)
{
    return *std::get<QString*>(settings::findkey(QLatin1String(key))->member(f));
}

QString encodeerror(const settings::Fields& f)
{
    Image im{};
    try {
        settings::encode(f, im.data());
    } catch (const v2::Error& e) {
        return e.message();
    }
    return QString();
}

// The window's settings frames by their design names.
QHash<QString, QFrame*> bevels(TForm1& form)
{
    return {{"Bevel3", form.Bevel3}, {"Bevel4", form.Bevel4},   {"Bevel5", form.Bevel5},
            {"Bevel6", form.Bevel6}, {"Bevel7", form.Bevel7},   {"Bevel9", form.Bevel9},
            {"Bevel10", form.Bevel10}, {"Bevel11", form.Bevel11}};
}

// The bevel of a frame by its title, as the tests' account has it.
QString bevelof(const char* frame)
{
    for (const layout::Frame& f : layout::Frames)
        if (QByteArray(f.title) == frame)
            return QLatin1String(f.bevel);
    return QString();
}

// The controls an operator sets: the window's own QLineEdits that take typing, QCheckBoxes and
// QSliders whose middle lies inside the frame.
QSet<QString> settingscontrols(TForm1& form, const QFrame* frame)
{
    QSet<QString> names;
    for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const auto* edit = qobject_cast<QLineEdit*>(w);
        const bool control = (edit && !edit->isReadOnly()) || qobject_cast<QCheckBox*>(w)
                             || qobject_cast<QSlider*>(w);
        if (control && frame->geometry().contains(w->geometry().center()))
            names.insert(w->objectName());
    }
    return names;
}

// What the control with this design name shows, as the number a settings file would carry.
int shown(TForm1& form, const layout::Field& k)
{
    const QString name = QLatin1String(k.control);
    switch (k.kind) {
    case layout::Kind::Edit:
        return form.findChild<QLineEdit*>(name)->text().toInt();
    case layout::Kind::Bar:
        return form.findChild<QSlider*>(name)->value();
    case layout::Kind::Flag:
        break;
    }
    return form.findChild<QCheckBox*>(name)->isChecked() ? 1 : 0;
}

// The designed encoding order as the rows' keys.
QList<const layout::Field*> designedorder()
{
    QList<const layout::Field*> order;
    for (const char* c : layout::EncodeOrder)
        for (const layout::Field& k : layout::Written)
            if (k.control && QByteArray(k.control) == c)
                order << &k;
    return order;
}

// Every field at the low end of its range, as a settings file sets it.
settings::Fields lowest()
{
    settings::Fields f;
    for (const layout::Field& k : layout::Written)
        f = settings::setkey(f, QStringLiteral("%1=%2").arg(QLatin1String(k.key)).arg(k.min));
    return f;
}

} // namespace

class FieldsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<fixture::Scratch> scratch;
    std::unique_ptr<TForm1> form; // built offscreen, never shown
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowsAsDesigned_data();
    void rowsAsDesigned();
    void everyRowDesigned();
    void bytesOnceEach();
    void checksumSpan();
    void encodingOrder();
    void firstRefusalInEncodingOrder();
    void framesInOrder();
    void factoryValues();
    void controlsMatchRows();
    void bindingFollowsDesign_data();
    void bindingFollowsDesign();
};

void FieldsTest::initTestCase()
{
    scratch = std::make_unique<fixture::Scratch>();
    form = std::make_unique<TForm1>();
}

void FieldsTest::cleanupTestCase()
{
    form.reset();
    scratch.reset();
}

void FieldsTest::rowsAsDesigned_data()
{
    QTest::addColumn<int>("which");
    for (int i = 0; i < int(std::size(layout::Written)); ++i)
        QTest::newRow(layout::Written[i].key) << i;
}

void FieldsTest::rowsAsDesigned()
{
    QFETCH(int, which);
    const layout::Field& want = layout::Written[which];
    const settings::Field* got = settings::findkey(QLatin1String(want.key));
    QVERIFY(got);
    QCOMPARE(got->index, want.index);
    QCOMPARE(got->width, want.width);
    QCOMPARE(kindof(got->kind), want.kind);
    QCOMPARE(got->min, want.min);
    QCOMPARE(got->max, want.max);
    QCOMPARE(text(got->control), text(want.control));
    QCOMPARE(settings::frametitle(got->frame), text(want.frame));
    if (want.control)
        QCOMPARE(settings::findcontrol(QLatin1String(want.control)), got);

    // The member the row reaches holds what its kind says.
    settings::Fields f;
    const settings::Ref ref = got->member(f);
    QCOMPARE(ref.index(), std::size_t(got->kind == settings::FieldKind::Edit  ? 0
                                      : got->kind == settings::FieldKind::Bar ? 1
                                                                              : 2));
}

void FieldsTest::everyRowDesigned()
{
    // The rows are the designed fields, in the order of the image, and no more.
    const settings::FieldTable rows = settings::fieldtable();
    QCOMPARE(rows.size(), int(std::size(layout::Written)));
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(text(rows[i].key), text(layout::Written[i].key));
    // Each member is reached by one row only.
    settings::Fields f;
    QSet<const void*> members;
    for (const settings::Field& k : rows)
        members.insert(std::visit([](auto* p) -> const void* { return p; }, k.member(f)));
    QCOMPARE(members.size(), rows.size());
}

void FieldsTest::bytesOnceEach()
{
    std::array<QString, settings::ImageSize> owner;
    for (const settings::Field& k : settings::fieldtable()) {
        QVERIFY2(k.width == 1 || k.width == 2, k.key);
        for (int i = k.index; i < k.index + k.width; ++i) {
            QString& at = owner[std::size_t(i)];
            QVERIFY2(i >= layout::SumFirst && i <= layout::SumLast, k.key);
            QVERIFY2(at.isEmpty(), qPrintable(QStringLiteral("%1 overlaps %2").arg(k.key, at)));
            at = QLatin1String(k.key);
        }
        // A number field takes its whole width, a flag 0 or 1, a bar what its byte can hold.
        if (k.kind == settings::FieldKind::Edit)
            QVERIFY2(k.min == 0 && k.max == (1 << (8 * k.width)) - 1, k.key);
        if (k.kind == settings::FieldKind::Flag)
            QVERIFY2(k.width == 1 && k.min == 0 && k.max == 1, k.key);
        if (k.kind == settings::FieldKind::Bar)
            QVERIFY2(k.width == 1 && k.min >= 0 && k.min < k.max && k.max <= 0xFF, k.key);
    }
    for (int i = 0; i < settings::ImageSize; ++i)
        QCOMPARE(!owner[std::size_t(i)].isEmpty(), layout::written(i));
}

void FieldsTest::checksumSpan()
{
    QCOMPARE(settings::SumIndex, layout::SumIndex);
    Image im{};
    for (int i = 0; i < settings::ImageSize; ++i) {
        im.fill(0);
        im[std::size_t(i)] = 1;
        const bool summed = i >= layout::SumFirst && i <= layout::SumLast;
        QVERIFY2(settings::imagesum(im.data()) == (summed ? 1 : 0), qPrintable(QString::number(i)));
    }
    // Written fields lie inside the span, so the sum covers everything a write changes.
    settings::encode(settings::factoryfields(), im.data());
    unsigned sum = 0;
    for (int i = layout::SumFirst; i <= layout::SumLast; ++i)
        sum += im[std::size_t(i)];
    QCOMPARE(int(im[layout::SumIndex]), int(sum % 256));
}

void FieldsTest::encodingOrder()
{
    // The ranks are a permutation, and by rank the rows come in the designed order.
    const settings::FieldTable rows = settings::fieldtable();
    QStringList byrank(rows.size());
    for (const settings::Field& k : rows) {
        QVERIFY2(k.rank >= 0 && k.rank < rows.size(), k.key);
        QVERIFY2(byrank[k.rank].isNull(), k.key);
        byrank[k.rank] = text(k.key);
    }
    QStringList designed;
    for (const layout::Field* k : designedorder())
        designed << QLatin1String(k->key);
    QCOMPARE(byrank, designed);
}

void FieldsTest::firstRefusalInEncodingOrder()
{
    // Of any two number fields that cannot be converted, the error names the one the unit
    // encodes first.
    QList<const layout::Field*> edits;
    for (const layout::Field* k : designedorder())
        if (k->kind == layout::Kind::Edit)
            edits << k;
    QCOMPARE(edits.size(), 10);
    for (int a = 0; a < edits.size(); ++a)
        for (int b = a + 1; b < edits.size(); ++b) {
            settings::Fields f = settings::factoryfields();
            edittext(f, edits[b]->key) = QStringLiteral("later");
            edittext(f, edits[a]->key) = QStringLiteral("earlier");
            QVERIFY2(encodeerror(f) == settings::notvalidtext(QStringLiteral("earlier")),
                     qPrintable(QStringLiteral("%1 before %2").arg(edits[a]->key, edits[b]->key)));
        }
}

void FieldsTest::framesInOrder()
{
    QCOMPARE(int(settings::Frame::Count), int(std::size(layout::Frames)));
    for (int i = 0; i < int(settings::Frame::Count); ++i)
        QCOMPARE(settings::frametitle(settings::Frame(i)), text(layout::Frames[i].title));
}

void FieldsTest::factoryValues()
{
    for (const settings::Field& k : settings::fieldtable())
        QVERIFY2(k.factory == factorybytes::value(k.key), k.key);
    Image im{};
    settings::encode(settings::factoryfields(), im.data());
    for (const auto& [index, value] : FactoryBytes)
        QVERIFY2(im[index] == value, qPrintable(QString::number(index)));
}

void FieldsTest::controlsMatchRows()
{
    const QHash<QString, QFrame*> frames = bevels(*form);

    // Every row's control is one of the window's, of the sort its kind asks for, inside the
    // frame the row names.
    QHash<QString, QSet<QString>> rowsin; // bevel: controls of the rows in it
    for (const settings::Field& k : settings::fieldtable()) {
        if (!k.control)
            continue;
        const QString name = QLatin1String(k.control);
        QWidget* w = form->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY2(w, k.control);
        const bool sort = k.kind == settings::FieldKind::Edit ? bool(qobject_cast<QLineEdit*>(w))
                          : k.kind == settings::FieldKind::Bar ? bool(qobject_cast<QSlider*>(w))
                                                               : bool(qobject_cast<QCheckBox*>(w));
        QVERIFY2(sort, k.control);
        const QString bevel = bevelof(settings::frametitle(k.frame).toUtf8().constData());
        QVERIFY2(frames.contains(bevel), k.key);
        rowsin[bevel].insert(name);
    }

    // And every control an operator sets in those frames has its row.
    for (const layout::Frame& f : layout::Frames) {
        const QString bevel = QLatin1String(f.bevel);
        QVERIFY2(!rowsin.value(bevel).isEmpty(), f.title);
        QCOMPARE(settingscontrols(*form, frames.value(bevel)), rowsin.value(bevel));
    }
}

void FieldsTest::bindingFollowsDesign_data()
{
    QTest::addColumn<int>("which");
    for (int i = 0; i < int(std::size(layout::Written)); ++i)
        if (layout::Written[i].control)
            QTest::newRow(layout::Written[i].control) << i;
}

void FieldsTest::bindingFollowsDesign()
{
    // One field at the top of its range, every other at the bottom: the control the design
    // names shows it, no other control moves, and the window gives the same values back.
    QFETCH(int, which);
    const layout::Field& k = layout::Written[which];
    const settings::Fields fields
        = settings::setkey(lowest(), QStringLiteral("%1=%2").arg(QLatin1String(k.key)).arg(k.max));
    form->setfields(fields);
    for (const layout::Field& other : layout::Written)
        if (other.control)
            QVERIFY2(shown(*form, other) == (&other == &k ? other.max : other.min), other.control);
    QCOMPARE(settings::keyvalues(form->getfields()), settings::keyvalues(fields));
}

QTEST_MAIN(FieldsTest)
#include "test_fields.moc"
