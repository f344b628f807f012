// Golden cases of load planning: each folder under tests/data/planning/ holds
// case.json (settings, load window, patient, catalogue, treatment lines and
// stock rows) and expected.txt (the planned doses with their 28 cells, lots
// and blister numbers, and the lines reported as not planned). The rows go
// into a database built from the real schema and are read back by the
// planner's own queries. QORV_UPDATE_GOLDEN=1 rewrites expected.txt (review
// the difference before keeping it).
#include "TestDataDir.h"
#include "data/LoadPlanning.h"
#include "support/data/DataFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>

namespace qorv::test {
namespace {

// The macro is joined to "/planning" at compile time, so it has to expand to a string literal.
QString casesDir()
{
    return QStringLiteral(QORV_TEST_DATA_DIR "/planning");
}

// Runs when the tests are registered, before any fixture exists. With the error code argument, a
// folder that cannot be opened gives an empty list instead of an exception. The names are sorted
// because a directory is listed in no fixed order.
std::vector<std::string> caseNames()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(casesDir().toStdString(), ec))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives an empty QVariant for a JSON null, whereas toVariant() would give one that holds a
// nullptr.
QVariant jsonValue(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() ? QVariant() : v.toVariant();
}

// Turns a JSON object into a row whose keys serve as column names. Keys that are not columns must
// therefore be listed in skip.
QVariantMap withoutKeys(const QJsonObject& o, const QStringList& skip)
{
    QVariantMap m;
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!skip.contains(it.key()))
            m.insert(it.key(), jsonValue(it.value()));
    return m;
}

QString cells(const TArrayPastillas& a)
{
    QStringList out;
    for (qint32 v : a)
        out << QString::number(v);
    return out.join(u';');
}

// Writes the text that is compared with expected.txt, so any change of wording, order or spacing
// here changes the result of every case.
QString dump(const TRecarga& load, const PlanOutcome& outcome)
{
    QString t;
    t += QStringLiteral("blisters %1\n").arg(outcome.blisters);
    int i = 0;
    for (const TDosisPtr& d : load.Doses()) {
        ++i;
        // Each arg() call fills the lowest marker still open, so the calls must keep the order of
        // the markers; a call with two texts fills two. Format 'g' with 6 digits prints 12.5 as
        // 12.5 and hides small rounding differences.
        t += QStringLiteral("dose %1 blister=%2 spd=%3 med=%4 real=%5 portion=%6 toma5=%7 tipo=%8 lot=%9 expiry=%10 "
                            "total=%11 avail=%12 mode=%13\n")
                 .arg(i)
                 .arg(d->NBlisterCarga)
                 .arg(int(d->SPD))
                 .arg(d->idMedicamento)
                 .arg(d->IDMedicamento_R)
                 .arg(d->Porcion.ratioText())
                 .arg(int(d->toma5))
                 .arg(d->TipoCarga)
                 .arg(d->Lote, d->Caducidad)
                 .arg(d->TotalPills)
                 .arg(QString::number(d->AvailablePills, 'g', 6), DispenserModeName(d->Mode));
        t += QStringLiteral("  name=%1\n").arg(d->ProductName);
        t += QStringLiteral("  cells=%1\n").arg(cells(d->FDosisOriginal));
    }
    // Problems and warnings have different prefixes, so a line that moves from one list to the
    // other shows up as a difference.
    for (const PlanProblem& p : outcome.problems)
        t += QStringLiteral("problem line=%1 med=%2: %3\n").arg(p.idSPD).arg(p.idMedicamento).arg(p.reason);
    for (const PlanProblem& p : outcome.warnings)
        t += QStringLiteral("warning line=%1 med=%2: %3\n").arg(p.idSPD).arg(p.idMedicamento).arg(p.reason);
    return t;
}

class LoadPlanningGolden : public DataModuleTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LoadPlanningGolden, PlansTheExpectedDoses)
{
    const QString dir = casesDir() + u'/' + QString::fromStdString(GetParam());
    QFile in(dir + QStringLiteral("/case.json"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << dir.toStdString();
    QJsonParseError err;
    const QJsonObject c = QJsonDocument::fromJson(in.readAll(), &err).object();
    // Text that cannot be parsed gives an empty object, which would otherwise run as a case
    // without any rows.
    ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();

    for (const QJsonValue& m : c.value(QStringLiteral("medications")).toArray())
        insert(QStringLiteral("Medicamento"), withoutKeys(m.toObject(), {}));

    // Patients come before treatment lines and stock, because those rows need the ids that
    // addPatient returns.
    const QJsonObject po = c.value(QStringLiteral("patient")).toObject();
    const int patient = addPatient(QStringLiteral("PACIENTE"), withoutKeys(po, {}));
    // Kept in the order of the file, because a stock row names its owner by position in this list.
    std::vector<int> related;
    for (const QJsonValue& r : c.value(QStringLiteral("related")).toArray())
        related.push_back(addPatient(QStringLiteral("RELACIONADO"), withoutKeys(r.toObject(), {})));

    for (const QJsonValue& l : c.value(QStringLiteral("lines")).toArray()) {
        QVariantMap row = withoutKeys(l.toObject(), {});
        // Set after the copy, so it replaces any idPaciente written in the case file.
        row.insert(QStringLiteral("idPaciente"), patient);
        insert(QStringLiteral("SPD"), row);
    }
    for (const QJsonValue& s : c.value(QStringLiteral("stock")).toArray()) {
        const QJsonObject so = s.toObject();
        QVariantMap row = withoutKeys(so, {QStringLiteral("owner")});
        // The owner is a position in related, not a column, which is why it is left out of the
        // row. Without it the value is -1 and the stock belongs to the patient; owner 1 means the
        // second related patient. A position past the end throws from at().
        const int owner = so.value(QStringLiteral("owner")).toInt(-1);
        row.insert(QStringLiteral("idPaciente"), owner < 0 ? patient : related.at(std::size_t(owner)));
        insert(QStringLiteral("Inventario"), row);
    }

    const QJsonObject so = c.value(QStringLiteral("settings")).toObject();
    // A case lists only the settings that matter to it. The others take the defaults given here,
    // which are 0 except for iCarporLote, which is 1.
    LoadSettings s;
    s.TipoCarga = so.value(QStringLiteral("TipoCarga")).toInt(0);
    s.IordenCarga = so.value(QStringLiteral("IordenCarga")).toInt(0);
    s.iCarporLote = so.value(QStringLiteral("iCarporLote")).toInt(1);
    s.iDesInvenNoSPD = so.value(QStringLiteral("iDesInvenNoSPD")).toInt(0);
    s.Pais = so.value(QStringLiteral("Pais")).toString(QStringLiteral("0"));

    const QJsonObject lo = c.value(QStringLiteral("load")).toObject();
    const QDate desde = QDate::fromString(lo.value(QStringLiteral("desde")).toString(), Qt::ISODate);
    const QDate hasta = QDate::fromString(lo.value(QStringLiteral("hasta")).toString(), Qt::ISODate);
    TRecarga load;
    load.FormaBlister = lo.value(QStringLiteral("FormaBlister")).toInt(0);
    load.AgruparCargas = lo.value(QStringLiteral("AgruparCargas")).toBool(true);

    // Must follow all the inserts, since it reads what is in the database at this moment.
    // PlanificarRecarga then puts the doses into load and returns the blister count, problems and
    // warnings, so dump needs both.
    const PatientPlanData data = LeerDatosPlanificacion(*dm, patient);
    const PlanOutcome outcome = PlanificarRecarga(load, data, desde, hasta, lo.value(QStringLiteral("toma")).toInt(0),
                                                  s);
    const QString actual = dump(load, outcome);

    QFile exp(dir + QStringLiteral("/expected.txt"));
    // Only the value 1 turns this on; an unset variable reads as 0. The test ends here without
    // comparing, so in this mode a run passes whatever the plan is. Truncate keeps the tail of a
    // longer old text from staying behind.
    if (qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(exp.open(QIODevice::WriteOnly | QIODevice::Truncate));
        exp.write(actual.toUtf8());
        return;
    }
    ASSERT_TRUE(exp.open(QIODevice::ReadOnly)) << "missing " << exp.fileName().toStdString();
    // The whole text is compared exactly, line ends included. As std::string, a mismatch is
    // printed by GoogleTest in readable form.
    EXPECT_EQ(QString::fromUtf8(exp.readAll()).toStdString(), actual.toStdString());
}

// The folder name becomes the test name, so it must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, LoadPlanningGolden, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace qorv::test
