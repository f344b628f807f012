// A card's load and patient rows as read from the database: every column
// by any letter case, the patient's picture column left unread, and the
// same card printed whatever that column holds.
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/LoadSaveTestSupport.h"
#include "labels/LabelContext.h"
#include "labels/LabelLayouts.h"

#include <QBuffer>
#include <QImage>

namespace qorv::labels {
namespace {

// Stores one patient and one load with two doses, which both tests read back through the ids in
// pac and carga.
class CardRows : public qorv::test::LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        // Only these two columns are given, and NOMBREET differs from the NOMBRE the tests expect,
        // so "Maria L." against "Maria Lopez" shows which column a value came from.
        pac = paciente({{QStringLiteral("NOMBREET"), QStringLiteral("Maria L.")}, {QStringLiteral("IConInven"), 1}});
        // Both doses have to be in r before guardar() stores it; the id it returns is the one the
        // tests look up.
        TRecarga r;
        dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
        dosis(r, 200, lineaSpd(pac, 200, 1), celdas(1));
        carga = guardar(r);
        settings.ofNombre = QStringLiteral("FARMACIA CENTRAL");
    }

    // Every item of the printed card as "name|text|lines".
    QStringList card()
    {
        // New tables are filled on each call, so a second card() reads the load from the database
        // again and sees changes made in between.
        MemTable rec, otros, inv;
        CreateRECARGACDS(rec);
        CreateRECARGACDS(otros);
        CreateinventarioCDS(inv);
        LoadRecargasETI(*dm, carga, rec, otros, inv, false, ajustes);
        LabelInput in;
        // The input holds only the addresses of these local tables, so they have to live until the
        // layout has run.
        in.CDSRecarga = &rec;
        in.CDSOtros = &otros;
        in.cdsInventario = &inv;
        in.idPaciente = pac;
        in.idRecarga = carga;
        LabelContext ctx(dm.get(), settings, in);
        const LayoutOutcome o = ImprimirEtiquetas004(ctx);
        // An EXPECT, since an ASSERT would return without a value from a function that has to give
        // a list.
        EXPECT_TRUE(o.ok) << qPrintable(o.error);
        QStringList out;
        for (const Page& p : o.document.pages)
            for (const Item& it : p.items)
                out << it.name + u'|' + it.text + u'|' + it.lines.join(u'/');
        return out;
    }

    int pac = 0;
    int carga = 0;
    LabelSettings settings;
};

TEST_F(CardRows, ColumnsAreFoundInAnyLetterCase)
{
    LabelInput in;
    in.idPaciente = pac;
    in.idRecarga = carga;
    LabelContext ctx(dm.get(), settings, in);
    ASSERT_TRUE(ctx.loadFound());
    ASSERT_TRUE(ctx.patientFound());
    EXPECT_EQ(ctx.patient("nombre").toString(), QStringLiteral("Maria Lopez"));
    EXPECT_EQ(ctx.patient("NOMBRE"), ctx.patient("Nombre"));
    EXPECT_EQ(ctx.patientName(), QStringLiteral("Maria L."));
    EXPECT_EQ(ctx.load("idpaciente").toInt(), pac);
    EXPECT_EQ(ctx.load("IDPACIENTE"), ctx.load("idPaciente"));
    EXPECT_EQ(ctx.preparerName(), QStringLiteral("Ana Perez"));
    // An unknown column gives an invalid value, not an error.
    EXPECT_FALSE(ctx.load("NoSuchColumn").isValid());

    // Rows set by hand answer the same way.
    LabelContext byHand(nullptr, settings, in);
    // Without a data module these rows are the only source: the first is the load's, the second
    // the patient's.
    byHand.setRows({{QStringLiteral("BFRefRecarga"), QStringLiteral("B-1")}},
                   {{QStringLiteral("NOMBRE"), QStringLiteral("X")}});
    EXPECT_EQ(byHand.load("bfrefrecarga").toString(), QStringLiteral("B-1"));
    EXPECT_EQ(byHand.patient("Nombre").toString(), QStringLiteral("X"));
    EXPECT_FALSE(byHand.patient("DNI").isValid());
}

TEST_F(CardRows, ThePatientsPictureIsNotReadAndTheCardIsTheSame)
{
    const QStringList without = card();
    // Two empty cards would compare equal at the end and prove nothing.
    ASSERT_FALSE(without.isEmpty());

    // A photo of some size kept in the patient's row.
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // BMP keeps the single colour uncompressed, so 800 x 600 pixels take over a megabyte.
    photo.save(&buf, "BMP");
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Foto = :f WHERE idPaciente = :p"),
             {{QStringLiteral("f"), bytes}, {QStringLiteral("p"), pac}});
    // An UPDATE that matched no row would leave Foto empty, and the checks below would pass
    // without testing anything.
    ASSERT_EQ(
        valor(QStringLiteral("SELECT length(Foto) FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), pac}})
            .toInt(),
        bytes.size());

    LabelInput in;
    in.idPaciente = pac;
    in.idRecarga = carga;
    LabelContext ctx(dm.get(), settings, in);
    // The column holds bytes by now, yet it answers like an unknown one, while NOMBREET shows that
    // the rest of the row was read.
    EXPECT_FALSE(ctx.patient("Foto").isValid());
    EXPECT_EQ(ctx.patient("NOMBREET").toString(), QStringLiteral("Maria L."));
    EXPECT_EQ(card(), without);
}

} // namespace
} // namespace qorv::labels
