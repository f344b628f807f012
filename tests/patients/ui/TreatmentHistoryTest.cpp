// The treatment history: which posologies give take amounts in the use
// listing, the use rows built from the changes (periods, deleted lines,
// lines numbered per medication), the versions and their lines as the
// screen shows them (colours, only those used in loads), the screen
// offscreen (a line read-only, both listings, the version printed) and
// that printing writes nothing to the history.
#include "data/TreatmentHistory.h"
#include "patients/TreatmentHistoryView.h"
#include "patients/ui/DlgTratamientoEditar.h"
#include "patients/ui/FormPacienteTratamientoHist.h"
#include "patients/ui/HistoryListingDialog.h"
#include "support/ModalHooks.h"
#include "support/ReportCaptionCheck.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

TEST(TreatmentHistoryListing, OnlyRulesWithFourTakeAmountsHaveAKind)
{
    const struct {
        const char* posologia;
        const char* kind;
    } cases[] = {
        {"1;0;0;0;1;0;0;0;:T", "T"}, // weekly table
        {"1-0-0-0:S:1:1010100", ""}, // weekday mask
        {"1-0-0-0:D:P", ""}, // even days
        {"1-0-0-0:D:I", ""}, // odd days
        {"1-0-0-0:M:P:1:1:2", ""}, // k-th weekday of the month
        {"1-0-0-0:M:I:1:10:3", ""}, // interval of the month
        {"1-0-0-0:D:D:3", "D"}, // every n days
        {"1-0-0-0:D:R:21:7", "D"}, // alternating runs
        {"1-0-0-0:M:D:15:1", "D"}, // day of the month
        {"1/2-0-1-0:3", "D"}, // the older single-digit form
        {"1-0-0-0:8", ""},           {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListadoHistoricoTipo(QLatin1String(c.posologia)), QLatin1String(c.kind)) << c.posologia;
}

QVariantMap change(int version, QDate fecha, int med, int id, const QString& desc, QDate inicio, QVariant fin,
                   const QString& dosis, bool spd = true, const QString& dosisS2 = QString())
{
    return {{QStringLiteral("IdVersion"), version},
            {QStringLiteral("Fecha"), QDateTime(fecha, QTime(9, 0))},
            {QStringLiteral("idmedicamento"), med},
            {QStringLiteral("id"), id},
            {QStringLiteral("Desccambio"), desc},
            {QStringLiteral("Inicio"), QDateTime(inicio, QTime(0, 0))},
            {QStringLiteral("Fin"), fin},
            {QStringLiteral("Dosis"), dosis},
            {QStringLiteral("Dosis_et"), dosis},
            {QStringLiteral("DosisS2"), dosisS2},
            {QStringLiteral("SPD"), spd},
            {QStringLiteral("Medicamento"), QStringLiteral("M%1").arg(med)},
            {QStringLiteral("Iucarga"), QStringLiteral("SI")}};
}

TEST(TreatmentHistoryListing, UseRowsGiveEachVersionItsPeriodAndDoses)
{
    MemTable cambios;
    CreateCDSMovHistorico(cambios);
    // Line 10 of medication 700 in three versions; line 11 of 701 new then deleted.
    cambios.append(change(1, QDate(2026, 1, 1), 700, 10, QStringLiteral("NUEVO"), QDate(2025, 12, 20), QVariant(),
                          QStringLiteral("1-0-0-0:D:D:1")));
    cambios.append(change(1, QDate(2026, 1, 1), 701, 11, QStringLiteral("NUEVO"), QDate(2026, 1, 1), QVariant(),
                          QStringLiteral("1;0;0;0;:T")));
    cambios.append(change(2, QDate(2026, 2, 1), 700, 10, QStringLiteral("CAMBIO POSOLOGIA"), QDate(2025, 12, 20),
                          QVariant(), QStringLiteral("1/2-0-1-0:D:D:2")));
    cambios.append(change(3, QDate(2026, 3, 1), 700, 10, QStringLiteral("CAMBIO FECHAS"), QDate(2026, 3, 5),
                          QDateTime(QDate(2026, 6, 30), QTime()), QStringLiteral("SI DOLOR"), false,
                          QStringLiteral("0-0-0-1:D:D:1")));
    cambios.append(change(3, QDate(2026, 3, 1), 701, 11, QStringLiteral("BORRADO"), QDate(2026, 1, 1), QVariant(),
                          QStringLiteral("1;0;0;0;:T")));

    MemTable uso;
    MovimientosUsoHistorico(cambios, uso);
    ASSERT_EQ(uso.rowCount(), 5);
    const auto get = [&uso](int r, const char* f) { return uso.value(r, QLatin1String(f)); };
    const auto day = [&](int r, const char* f) { return dbToDate(get(r, f)); };
    // Medication 700 first (seen first), newest version first.
    EXPECT_EQ(get(0, "IdVersion").toInt(), 3);
    EXPECT_EQ(day(0, "Inicio"), QDate(2026, 3, 5)); // its own start is later than the version
    EXPECT_EQ(day(0, "Fin"), QDate(2026, 6, 30));
    EXPECT_EQ(get(0, "Dosis").toString(), QStringLiteral("0-0-0-1:D:D:1")); // not blistered: the programme
    EXPECT_EQ(get(0, "N").toString(), QString()); // amounts only for blistered lines
    EXPECT_EQ(get(1, "IdVersion").toInt(), 2);
    EXPECT_EQ(day(1, "Inicio"), QDate(2026, 2, 1));
    EXPECT_EQ(day(1, "Fin"), QDate(2026, 2, 1)); // an older version without end ends at its start
    EXPECT_EQ(get(1, "D").toString(), QStringLiteral("1/2"));
    EXPECT_EQ(get(1, "T").toString(), QStringLiteral("1"));
    EXPECT_EQ(get(2, "IdVersion").toInt(), 1);
    EXPECT_EQ(day(2, "Inicio"), QDate(2025, 12, 20)); // the oldest starts at the line's start
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(get(r, "ID").toInt(), 1);
    // The deleted line keeps its dates, loses its doses; the table has no amounts.
    EXPECT_EQ(get(3, "DescCambio").toString(), QStringLiteral("BORRADO"));
    EXPECT_EQ(get(3, "Dosis").toString(), QString());
    EXPECT_EQ(get(3, "Dosis_et").toString(), QString());
    EXPECT_EQ(day(3, "Inicio"), QDate(2026, 3, 1));
    EXPECT_EQ(get(4, "D").toString(), QString());
    EXPECT_EQ(get(4, "ID").toInt(), 2);
}

class TreatmentHistoryData : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_GE(addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1), 0);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        patient = addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("refPaciente"), QStringLiteral("R1")}});
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
        addMedication(700, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"), {{QStringLiteral("SPD"), true}});
        addMedication(
            701, QStringLiteral("SINTROM"), QStringLiteral("4 MG"),
            {{QStringLiteral("SPD"), false}, {QStringLiteral("DescUsuario"), QStringLiteral("SINTROM (USUARIO)")}});
        // Version 1 (used in a load): one line. Version 2: a second line, ended.
        hist(1, 1, 10, 700, {});
        hist(2, 0, 10, 700, {});
        hist(2, 0, 11, 701, {{QStringLiteral("Fin"), QDate(2020, 1, 1)}, {QStringLiteral("SPDP"), QVariant()}});
        hist(2, 0, 12, 999, {{QStringLiteral("toma5"), true}});
    }
    void hist(int version, int iucarga, int id, int med, const QVariantMap& more)
    {
        QVariantMap v{{QStringLiteral("Idversion"), version},
                      {QStringLiteral("FechaActualizacion"), QDateTime(QDate(2026, version, 1), QTime(9, 0))},
                      {QStringLiteral("Idpaciente"), patient},
                      {QStringLiteral("Id"), id},
                      {QStringLiteral("Idmedicamento"), med},
                      {QStringLiteral("Inicio"), QDate(2025, 12, 1)},
                      {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("SPDP"), 1},
                      {QStringLiteral("IactTrat"), 1},
                      {QStringLiteral("username"), QStringLiteral("farma")},
                      {QStringLiteral("Iucarga"), iucarga}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        insert(QStringLiteral("SPDHIST"), v);
    }
    QString snapshot()
    {
        QStringList rows;
        for (const QVariantMap& r : dm->rows(QStringLiteral("SELECT * FROM SPDHIST ORDER BY Idversion, Id")))
            rows << QStringLiteral("%1/%2/%3")
                        .arg(rowValue(r, QStringLiteral("Idversion")).toString(),
                             rowValue(r, QStringLiteral("Id")).toString(),
                             rowValue(r, QStringLiteral("Iucarga")).toString());
        return rows.join(u' ');
    }
    int patient = 0;
};

TEST_F(TreatmentHistoryData, VersionsNewestFirstLinesWithTheirNamesAndColours)
{
    const auto all = VersionesHistorico(*dm, patient, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].version, 2);
    EXPECT_EQ(all[0].icarga, QStringLiteral("NO"));
    EXPECT_EQ(all[1].icarga, QStringLiteral("SI"));
    EXPECT_EQ(all[0].username, QStringLiteral("farma"));
    const auto loads = VersionesHistorico(*dm, patient, true);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].version, 1);

    const auto lines = LineasVersionHistorico(*dm, patient, 2);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(rowValue(lines[0], QStringLiteral("Medicamento")).toString(), QStringLiteral("ENALAPRIL 5 MG"));
    EXPECT_EQ(rowValue(lines[1], QStringLiteral("Medicamento")).toString(), QStringLiteral("SINTROM (USUARIO)"));
    EXPECT_EQ(rowValue(lines[2], QStringLiteral("Medicamento")).toString(), QStringLiteral("[999]"));
    EXPECT_TRUE(rowValue(lines[0], QStringLiteral("Qorv")).toBool());
    EXPECT_FALSE(rowValue(lines[1], QStringLiteral("Qorv")).toBool()); // SPDP Null: the medication's flag
    EXPECT_EQ(ColorLineaHistorico(lines[0]), QColor(Qt::blue));
    EXPECT_EQ(ColorLineaHistorico(lines[1]), QColor(0xC1, 0x09, 0x37)); // ended wins over not blistered
    EXPECT_EQ(ColorLineaHistorico(lines[2]), QColor(0x80, 0x00, 0x80));
    QVariantMap off = lines[0];
    off.insert(QStringLiteral("IActTrat"), 0);
    EXPECT_EQ(ColorLineaHistorico(off), QColor(0x90, 0x90, 0x90));
}

// A line a version holds under its medicine's seven-digit national code
// (the six digits and their check digit) while the catalogue holds the six
// digits: the history screen names it by the catalogue's medicine, not
// "[7000013]"; a seven-digit code whose last digit is not the check digit is
// still no medicine of the catalogue.
TEST_F(TreatmentHistoryData, ALineUnderTheNationalCodeIsNamedByItsSixDigitMedicine)
{
    addMedication(700001, QStringLiteral("AMLODIPINO"), QStringLiteral("5 MG"), {{QStringLiteral("SPD"), true}});
    hist(3, 0, 20, 7000013, {});
    hist(3, 0, 21, 7000017, {});
    TFormPacienteTratamientoHist form(patient);
    ASSERT_EQ(form.DBGridThist->rowCount(), 3);
    form.cargarLineas(0);
    QStringList names;
    for (int r = 0; r < form.DBGridTratamiento->rowCount(); ++r)
        names << form.DBGridTratamiento->item(r, 0)->text() + u' ' + form.DBGridTratamiento->item(r, 1)->text();
    EXPECT_TRUE(names.contains(QStringLiteral("7000013 AMLODIPINO 5 MG"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("7000017 [7000017]"))) << names.join(u'|').toStdString();
    const auto lines = LineasVersionHistorico(*dm, patient, 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(rowValue(lines[0], QStringLiteral("Qorv")).toBool());
}

TEST_F(TreatmentHistoryData, ListingsPrintWithoutWritingToTheHistory)
{
    const QString before = snapshot();
    const labels::Document changes = ListadoHistorico(*dm, patient, 1, false, {});
    const labels::Document use = ListadoHistorico(*dm, patient, 2, false, {});
    EXPECT_EQ(snapshot(), before);
    const auto named = [](const labels::Document& d, const QString& name) {
        QStringList out;
        for (const labels::Page& p : d.pages)
            for (const labels::Item& i : p.items)
                if (i.name == name)
                    out << (i.lines.isEmpty() ? i.text : i.lines.join(u'|'));
        return out;
    };
    ASSERT_FALSE(changes.pages.empty());
    EXPECT_EQ(named(changes, QStringLiteral("QRVersion")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(named(changes, QStringLiteral("QRPaciente")).value(0), QStringLiteral("R1  ANA LOPEZ"));
    // The use listing: the load's version and the newest; one group per medication.
    EXPECT_EQ(named(use, QStringLiteral("QRMedicamento")).size(), 3);
    EXPECT_TRUE(named(use, QStringLiteral("QRD")).contains(QStringLiteral("1")));
}

// Both listings' titles and fixed captions are translatable form texts.
TEST_F(TreatmentHistoryData, ListingCaptionsFollowTheLanguageFile)
{
    expectReportCaptionsTranslate(
        [&] { return ListadoHistorico(*dm, patient, 1, false, {}); },
        {
            {"Titulo", "FQRMovHistoricoTrata.Titulo.text", "HISTORIA DE CAMBIOS: FRECUENCIA, ACTUALIZACIÓN",
             "CHANGE HISTORY"},
            {"LQRUsuario", "FQRMovHistoricoTrata.LQRUsuario.text", "USUARIO", "USER"},
            {"LCambios", "FQRMovHistoricoTrata.LCambios.text", "CAMBIOS", "CHANGES"},
            {"LFechaAlta", "FQRMovHistoricoTrata.LFechaAlta.text", "FECHA ALTA:", "REGISTERED:"},
        });
    expectReportCaptionsTranslate(
        [&] { return ListadoHistorico(*dm, patient, 2, false, {}); },
        {
            {"Titulo", "FQRMovHistoricoTrataMedicamento.Titulo.text", "HISTORICO DE USO DE MEDICAMENTOS",
             "MEDICINE USE HISTORY"},
            {"LMedicamento", "FQRMovHistoricoTrataMedicamento.LMedicamento.text", "MEDICAMENTO", "MEDICINE"},
            {"TQRDosis_et", "FQRMovHistoricoTrataMedicamento.TQRDosis_et.text", "DOSIS", "DOSE"},
            {"QRLabel6", "FQRMovHistoricoTrataMedicamento.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
        });
}

// A version is stored with its day alone: the changes listing prints the
// day, and a time only where one was stored, never an invented midnight.
TEST_F(TreatmentHistoryData, TheChangesListingPrintsATimeOnlyWhereOneWasStored)
{
    QSqlQuery q(dm->mainDb());
    q.prepare(QStringLiteral("UPDATE SPDHIST SET FechaActualizacion = :d WHERE Idversion = 2"));
    q.bindValue(QStringLiteral(":d"), QDate(2026, 12, 15));
    ASSERT_TRUE(q.exec());
    const labels::Document changes = ListadoHistorico(*dm, patient, 1, false, {});
    QStringList fechas;
    for (const labels::Page& p : changes.pages)
        for (const labels::Item& i : p.items)
            if (i.name == QLatin1String("QRFecha"))
                fechas << i.text;
    EXPECT_EQ(fechas, (QStringList{QStringLiteral("01/01/2026 09:00"), QStringLiteral("15/12/2026")}));
}

TEST_F(TreatmentHistoryData, ScreenBrowsesOpensALineReadOnlyAndPrints)
{
    TFormPacienteTratamientoHist form(patient);
    std::vector<labels::Document> printed;
    form.documentViewer = [&printed](const labels::Document& d) {
        printed.push_back(d);
        return true;
    };
    EXPECT_EQ(form.LTitulo->text(), QStringLiteral("R1   ANA LOPEZ"));
    ASSERT_EQ(form.DBGridThist->rowCount(), 2);
    EXPECT_EQ(form.DBGridTratamiento->rowCount(), 3);
    EXPECT_EQ(form.DBGridTratamiento->item(1, 1)->foreground().color(), QColor(0xC1, 0x09, 0x37));
    form.cargarLineas(1);
    EXPECT_EQ(form.DBGridTratamiento->rowCount(), 1);

    // Sorting by a title: ascending, then descending.
    form.cargarLineas(0);
    form.ordenarPor(0);
    EXPECT_EQ(form.DBGridTratamiento->item(0, 0)->text(), QStringLiteral("700"));
    form.ordenarPor(0);
    EXPECT_EQ(form.DBGridTratamiento->item(0, 0)->text(), QStringLiteral("999"));

    // A line opens in the editor read-only.
    bool readOnly = false;
    whenModalOf<TDlgTratamientoEditarv2>([&readOnly](TDlgTratamientoEditarv2* d) {
        readOnly = d->editor.ModoConsulta && !d->edtDosis->isEnabled();
        d->reject();
    });
    form.abrirLinea(0);
    EXPECT_TRUE(readOnly);

    // Shown, a version's date and a line's code and dose are whole.
    form.show();
    flushEvents();
    EXPECT_FALSE(form.ToolButton1->isVisible()) << "no help file in the program folder: nothing to open";
    const auto whole = [](QTableWidget* g, int column) {
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->columnWidth(column) < g->fontMetrics().horizontalAdvance(g->item(r, column)->text()) + 6)
                return g->item(r, column)->text();
        return QString();
    };
    EXPECT_EQ(whole(form.DBGridThist, 1), QString()) << "FECHA";
    EXPECT_EQ(whole(form.DBGridTratamiento, 0), QString()) << "CODIGO";
    EXPECT_EQ(whole(form.DBGridTratamiento, 3), QString()) << "DOSIS";
    if (const QByteArray dir = qgetenv("QORV_SCREENSHOTS"); !dir.isEmpty())
        form.grab().save(QString::fromUtf8(dir) + QStringLiteral("/treatment-history.png"));
    // The exit tool button closes the screen as CERRAR does.
    form.ToolButton3->click();
    EXPECT_FALSE(form.isVisible());
    form.Label1->click();
    ASSERT_EQ(printed.size(), 1u);
    for (int choice : {1, 2}) {
        whenModalOf<TDlgSelectListadoHistorico>([choice](TDlgSelectListadoHistorico* d) {
            (choice == 1 ? d->RB1 : d->rb2)->setChecked(true);
            d->Aceptar->click();
        });
        form.Label3->click();
    }
    EXPECT_EQ(printed.size(), 3u);
    // Cancelling the choice prints nothing.
    whenModalOf<TDlgSelectListadoHistorico>([](TDlgSelectListadoHistorico* d) { d->Cancelar->click(); });
    form.Label3->click();
    EXPECT_EQ(printed.size(), 3u);

    // Only the versions used in loads; none used at all empties both grids.
    form.chCARGA->setChecked(true);
    EXPECT_EQ(form.DBGridThist->rowCount(), 1);
    EXPECT_EQ(form.DBGridTratamiento->rowCount(), 1);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPDHIST SET Iucarga = 0"));
    form.cargarVersiones();
    EXPECT_EQ(form.DBGridThist->rowCount(), 0);
    EXPECT_EQ(form.DBGridTratamiento->rowCount(), 0);
    form.Label1->click();
    EXPECT_EQ(printed.size(), 3u);
}

TEST_F(TreatmentHistoryData, AnAssistantBrowsesButCannotOpenALine)
{
    ASSERT_GE(addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 3), 0);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    ASSERT_FALSE(dm->Usuario_isAdmin());
    TFormPacienteTratamientoHist form(patient);
    QStringList seen;
    whenModal([&seen](QWidget* w) {
        seen << QString::fromLatin1(w->metaObject()->className());
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    });
    form.abrirLinea(0);
    EXPECT_FALSE(seen.contains(QStringLiteral("qorv::TDlgTratamientoEditarv2")));
    EXPECT_EQ(seen.size(), 1);
}

} // namespace
} // namespace qorv::test
