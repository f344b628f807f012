// The follow-up lists and the inventory query without their screens: cell
// texts, returned-cell comments and the incidents they tell, the parameters
// due on a date, the red rule, problem states, the analysis results of a
// date as they are typed, deletions that must be all or nothing, lists that
// read only their own patient and keep rows whose master row has gone, and
// the inventory's filters, sorts and printed report.
#include "base/db/Database.h"
#include "care/CareListings.h"
#include "care/DiagnosisStore.h"
#include "care/IncidentStore.h"
#include "care/IncidentsReport.h"
#include "care/InventoryQuery.h"
#include "care/ParameterStore.h"
#include "care/PrmStore.h"
#include "care/ResourceUseStore.h"
#include "labels/Render.h"
#include "support/ReportCaptionCheck.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace qorv::test {
namespace {

class CareListingsTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        paciente = addPatient(QStringLiteral("PACIENTE PRUEBA"),
                              {{QStringLiteral("refPaciente"), QStringLiteral("R1")}});
        otro = addPatient(QStringLiteral("OTRO PACIENTE"), {{QStringLiteral("refPaciente"), QStringLiteral("R2")}});
        addMedication(1000001, QStringLiteral("ASPIRINA"), QStringLiteral("100 MG 30 COMP"));
        addMedication(1000002, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"));
    }
    void refuse(const QString& table, const QString& what)
    {
        runQuery(dm->mainDb(),
                 QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(table, what));
    }
    int diagnostico(int idPaciente, const QString& codigo, const QDate& inicio, const QDate& fin = QDate())
    {
        Diagnostico d;
        d.idPaciente = idPaciente;
        d.codigo = codigo;
        d.descripcion = QStringLiteral("DIAGNOSTICO ") + codigo;
        d.inicio = inicio;
        d.fin = fin;
        return GuardarDiagnostico(*dm, d);
    }
    int parametro(const QString& desc, const QString& min, const QString& max)
    {
        ParametroAnalitico p;
        p.descripcion = desc;
        p.minimo = min;
        p.maximo = max;
        return GuardarParametro(*dm, p, QLocale::c());
    }
    int incidencia(int idPaciente, int idMedicamento, const QDate& fecha, const QString& texto)
    {
        Incidencia i;
        i.idPaciente = idPaciente;
        i.idMedicamento = idMedicamento;
        i.fecha = fecha;
        i.texto = texto;
        return GuardarIncidencia(*dm, i);
    }
    int paciente = 0, otro = 0;
};

const MismoMedicamento soloIguales = [](const QString& a, const QString& b) { return a == b; };

TEST(CareListingCells, TextoCeldaTomaFrom0To30)
{
    const QStringList dias{QStringLiteral("LUNES"),  QStringLiteral("MARTES"),  QStringLiteral("MIERCOLES"),
                           QStringLiteral("JUEVES"), QStringLiteral("VIERNES"), QStringLiteral("SABADO"),
                           QStringLiteral("DOMINGO")};
    const QStringList tomas{QStringLiteral("DESAYUNO"), QStringLiteral("COMIDA"), QStringLiteral("CENA"),
                            QStringLiteral("NOCHE")};
    for (int celda = 0; celda <= 30; ++celda) {
        QString esperado;
        if (celda >= 1 && celda <= 28)
            esperado = dias[(celda - 1) / 4] + u' ' + tomas[(celda - 1) % 4];
        else if (celda == 29)
            esperado = QStringLiteral("TOMA EXTRA ");
        EXPECT_EQ(TextoCeldaToma(celda), esperado) << celda;
    }
}

TEST(CareListingCells, ReturnedCellComments)
{
    const MismoMedicamento grupo = [](const QString& a, const QString& b) {
        // 1000009 is a generic of 1000001's group.
        const auto g = [](const QString& c) { return c == QLatin1String("1000009") ? QStringLiteral("1000001") : c; };
        return g(a) == g(b);
    };
    struct Caso {
        const char* nombre;
        QString comentario;
        std::optional<QString> cantidad;
        QString libres;
    } casos[] = {
        {"own code", QStringLiteral("|1000002|OMEPRAZOL|1\n|1000001|ASPIRINA|2"), QStringLiteral("2"), QString()},
        {"same group", QStringLiteral("|1000009|ACIDO ACETILSALICILICO|0,5\nse le cayó"), QStringLiteral("0,5"),
         QStringLiteral("se le cayó\n")},
        {"free line only", QStringLiteral("no quiso la 1000001\notra nota"), std::nullopt,
         QStringLiteral("no quiso la 1000001\notra nota\n")},
        {"no match", QStringLiteral("|1000002|OMEPRAZOL|1"), std::nullopt, QString()},
        {"quantity with bars", QStringLiteral("|1000001|ASPIRINA|1|2"), QStringLiteral("1|2"), QString()},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(CantidadMedicamentoComentario(c.comentario, 1000001, grupo), c.cantidad) << c.nombre;
        EXPECT_EQ(ComentariosLibres(c.comentario), c.libres) << c.nombre;
    }
}

TEST(CareListingCells, RedRuleAndPrmStates)
{
    const QVariant nada;
    struct {
        QVariant valor, vmax, vmin;
        bool fuera;
    } casos[] = {{110.0, 110.0, 70.0, false}, {70.0, 110.0, 70.0, false}, {110.5, 110.0, 70.0, true},
                 {69.9, 110.0, 70.0, true},   {5.0, 110.0, nada, false},  {500.0, nada, 70.0, false},
                 {-1.0, nada, nada, false},   {nada, 110.0, 70.0, false}};
    for (const auto& c : casos)
        EXPECT_EQ(FueraDeLimites(c.valor, c.vmax, c.vmin), c.fuera) << c.valor.toString().toStdString();

    EXPECT_EQ(TextoEstadoPrm(0), QStringLiteral("NO RESUELTO"));
    EXPECT_EQ(TextoEstadoPrm(1), QStringLiteral("RESUELTO"));
    EXPECT_EQ(TextoEstadoPrm(2), QString());
    EXPECT_EQ(TextoEstadoPrm(QVariant()), QString());
    EXPECT_EQ(ColorEstadoPrm(0), QColor(Qt::red));
    EXPECT_EQ(ColorEstadoPrm(1), QColor(0, 128, 0));
    EXPECT_FALSE(ColorEstadoPrm(2).isValid()) << "the grid's own colour";
    EXPECT_TRUE(ColorEstadoPrm(QVariant()).isValid()) << "grey";
}

TEST_F(CareListingsTest, IncidentsOfAMedicineWithReturnedCellsFromBothDatabases)
{
    const int diag = diagnostico(paciente, QStringLiteral("I10"), QDate(2024, 3, 1), QDate(2024, 3, 31));
    incidencia(paciente, 1000001, QDate(2024, 3, 1), QStringLiteral("el primer día"));
    incidencia(paciente, 1000001, QDate(2024, 3, 31), QStringLiteral("el último día"));
    incidencia(paciente, 1000001, QDate(2024, 4, 1), QStringLiteral("fuera"));
    incidencia(paciente, 1000002, QDate(2024, 3, 10), QStringLiteral("otro medicamento"));
    incidencia(otro, 1000001, QDate(2024, 3, 10), QStringLiteral("otro paciente"));
    // A load starting Monday 4/3/2024, first take breakfast; cells 6 and 29 came back.
    const int carga = addLoad(
        paciente, {{QStringLiteral("BFRefRecarga"), QStringLiteral("B-77")}, {QStringLiteral("PrimeraToma"), 0}});
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), carga},
            {QStringLiteral("idToma"), 6},
            {QStringLiteral("Comentario"), QStringLiteral("|1000001|ASPIRINA|1\nse negó")}});
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), carga},
            {QStringLiteral("idToma"), 29},
            {QStringLiteral("Comentario"), QStringLiteral("|1000001|ASPIRINA|2")}});
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), carga},
            {QStringLiteral("idToma"), 7},
            {QStringLiteral("Comentario"), QStringLiteral("aspirina en texto libre")}});
    // An older load moved to the history database, starting Monday 11/3.
    insertHistory(QStringLiteral("RecargaHist"),
                  {{QStringLiteral("idRecarga"), 500},
                   {QStringLiteral("idPaciente"), paciente},
                   {QStringLiteral("FechaInicio"), QDate(2024, 3, 11)},
                   {QStringLiteral("BFRefRecarga"), QStringLiteral("H-5")}});
    insertHistory(QStringLiteral("RecargaTomasRetornadasHist"),
                  {{QStringLiteral("idRecarga"), 500},
                   {QStringLiteral("idToma"), 28},
                   {QStringLiteral("Comentario"), QStringLiteral("|1000001|ASPIRINA|1")}});
    // Another patient's history load.
    insertHistory(QStringLiteral("RecargaHist"),
                  {{QStringLiteral("idRecarga"), 501},
                   {QStringLiteral("idPaciente"), otro},
                   {QStringLiteral("FechaInicio"), QDate(2024, 3, 11)}});
    insertHistory(QStringLiteral("RecargaTomasRetornadasHist"),
                  {{QStringLiteral("idRecarga"), 501},
                   {QStringLiteral("idToma"), 1},
                   {QStringLiteral("Comentario"), QStringLiteral("|1000001|ASPIRINA|1")}});

    const MemTable t = IncidenciasMedicamento(*dm, paciente, diag, 1000001, soloIguales, QDate(2024, 6, 1));
    struct Fila {
        int id;
        QDate fecha;
        QString texto;
    };
    const std::vector<Fila> esperadas{
        {2, QDate(2024, 3, 31), QStringLiteral("el último día")},
        {-1, QDate(2024, 3, 17),
         QStringLiteral("Ref. Blister : H-5 ,   No se tomó la medicación de la toma DOMINGO NOCHE Cantidad : 1")},
        {-1, QDate(2024, 3, 5),
         QStringLiteral("Ref. Blister : B-77 ,   No se tomó la medicación de la toma MARTES COMIDA Cantidad : 1 "
                        "Comentarios : se negó\n")},
        // The extra take has no day of its own: the load's first day.
        {-2, QDate(2024, 3, 4),
         QStringLiteral("Ref. Blister : B-77 ,   No se tomó la medicación de la toma TOMA EXTRA  Cantidad : 2")},
        {1, QDate(2024, 3, 1), QStringLiteral("el primer día")},
    };
    ASSERT_EQ(t.rowCount(), int(esperadas.size()));
    for (int i = 0; i < t.rowCount(); ++i) {
        const int id = t.value(i, QStringLiteral("IDINCI")).toInt();
        EXPECT_EQ(id < 0 ? id : (id == 1 ? 1 : 2), esperadas[i].id) << i;
        EXPECT_EQ(t.value(i, QStringLiteral("Fecha")).toDate(), esperadas[i].fecha) << i;
        EXPECT_EQ(t.value(i, QStringLiteral("Texto")).toString(), esperadas[i].texto) << i;
    }
    // An open diagnosis reaches the April incident; no medicine, no rows.
    const int abierto = diagnostico(paciente, QStringLiteral("E11"), QDate(2024, 3, 1));
    EXPECT_EQ(IncidenciasMedicamento(*dm, paciente, abierto, 1000001, soloIguales, QDate(2024, 6, 1)).rowCount(), 6);
    EXPECT_EQ(IncidenciasMedicamento(*dm, paciente, abierto, 0, soloIguales).rowCount(), 0);
}

TEST_F(CareListingsTest, ParametersDueOnADate)
{
    const int glucosa = parametro(QStringLiteral("GLUCOSA"), QStringLiteral("70"), QStringLiteral("110"));
    const int colesterol = parametro(QStringLiteral("COLESTEROL"), QString(), QStringLiteral("200"));
    const int tension = parametro(QStringLiteral("TENSION"), QStringLiteral("60"), QString());
    const int cerrado = diagnostico(paciente, QStringLiteral("E11"), QDate(2024, 1, 1), QDate(2024, 3, 10));
    const int siguiente = diagnostico(paciente, QStringLiteral("I10"), QDate(2024, 3, 11));
    const int abierto = diagnostico(paciente, QStringLiteral("E78"), QDate(2023, 1, 1));
    VincularParametroDiagnostico(*dm, cerrado, glucosa);
    VincularParametroDiagnostico(*dm, siguiente, tension);
    VincularParametroDiagnostico(*dm, abierto, colesterol);
    VincularParametroDiagnostico(*dm, abierto, glucosa);
    // Another patient's diagnosis open that day.
    VincularParametroDiagnostico(*dm, diagnostico(otro, QStringLiteral("I10"), QDate(2024, 1, 1)), tension);

    const auto debidos = [&](const QDate& d) {
        QStringList out;
        const MemTable t = ParametrosDebidos(*dm, paciente, d);
        for (int i = 0; i < t.rowCount(); ++i)
            out << t.value(i, QStringLiteral("DescParam")).toString();
        return out;
    };
    EXPECT_EQ(debidos(QDate(2024, 3, 10)), (QStringList{QStringLiteral("COLESTEROL"), QStringLiteral("GLUCOSA")}))
        << "the day a diagnosis ends counts; one parameter of two diagnoses once";
    EXPECT_EQ(debidos(QDate(2024, 3, 11)),
              (QStringList{QStringLiteral("COLESTEROL"), QStringLiteral("GLUCOSA"), QStringLiteral("TENSION")}));
    EXPECT_EQ(debidos(QDate(2022, 12, 31)), QStringList());
    const MemTable t = ParametrosDebidos(*dm, paciente, QDate(2024, 3, 11));
    const int row = t.locate({QStringLiteral("IDParam")}, {colesterol});
    EXPECT_TRUE(t.value(row, QStringLiteral("VMin")).isNull());
    EXPECT_EQ(t.value(row, QStringLiteral("Vmax")).toDouble(), 200.0);
}

TEST_F(CareListingsTest, AnalysisResultsOfADate)
{
    const int glucosa = parametro(QStringLiteral("GLUCOSA"), QStringLiteral("70"), QStringLiteral("110"));
    VincularParametroDiagnostico(*dm, diagnostico(paciente, QStringLiteral("E11"), QDate(2024, 1, 1)), glucosa);
    const QDate dia(2024, 5, 2);

    ASSERT_TRUE(NuevaFechaAnalisis(*dm, paciente, QDate()));
    EXPECT_EQ(NuevaFechaAnalisis(*dm, paciente, QDate())->key, QStringLiteral("ERR_OSA_FECHA_ANA_OBLIGATORIO"));
    bool creada = false;
    EXPECT_FALSE(NuevaFechaAnalisis(*dm, paciente, QDate(2023, 5, 2), &creada));
    EXPECT_FALSE(creada) << "nothing due that day";
    EXPECT_TRUE(FechasAnalisis(*dm, paciente).isEmpty());

    EXPECT_FALSE(NuevaFechaAnalisis(*dm, paciente, dia, &creada));
    EXPECT_TRUE(creada);
    EXPECT_EQ(FechasAnalisis(*dm, paciente), QList<QDate>{dia});
    const auto again = NuevaFechaAnalisis(*dm, paciente, dia);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->key, QStringLiteral("ERR_OSA_FECHA_ANA_EXISTE")) << "refused even though every value is empty";

    MemTable t = ResultadosFecha(*dm, paciente, dia);
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_TRUE(t.value(0, QStringLiteral("Valor")).isNull());
    // Typed over the value shown, which then shows the typed one.
    const auto teclear = [&](const QVariant& valor) {
        QVariantMap fila = t.row(0);
        const QVariant mostrado = fila.value(QStringLiteral("Valor"));
        fila.insert(QStringLiteral("Valor"), valor);
        const RowEditOutcome o = EscribirValorAnalisis(*dm, fila, mostrado);
        t.setValue(0, QStringLiteral("Valor"), valor);
        return o;
    };
    EXPECT_EQ(teclear(121.5), RowEditOutcome::Written);
    EXPECT_EQ(ResultadosFecha(*dm, paciente, dia).value(0, QStringLiteral("Valor")).toDouble(), 121.5);
    EXPECT_EQ(teclear(121.5), RowEditOutcome::Unchanged);
    EXPECT_EQ(teclear(QVariant()), RowEditOutcome::Written);
    EXPECT_TRUE(dm->fgleerdato(QStringLiteral("SELECT Valor FROM OSA_Param_Paci_Result")).isNull())
        << "emptied: Null, not 0";

    // The stored row went away meanwhile: told, and the date does not come back.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM OSA_Param_Paci_Result"));
    try {
        teclear(88.0);
        ADD_FAILURE() << "a deleted result was written";
    } catch (const RowEditRefused& r) {
        EXPECT_EQ(r.outcome(), RowEditOutcome::Deleted);
        EXPECT_TRUE(r.message().contains(QStringLiteral("BORRADO"))) << r.message().toStdString();
    }
    EXPECT_TRUE(FechasAnalisis(*dm, paciente).isEmpty());

    insert(QStringLiteral("OSA_Param_Paci_Result"),
           {{QStringLiteral("IDPaciente"), otro},
            {QStringLiteral("IDParam"), glucosa},
            {QStringLiteral("Fecha"), dia},
            {QStringLiteral("Valor"), 1.0}});
    EliminarResultadosFecha(*dm, paciente, dia);
    EXPECT_TRUE(FechasAnalisis(*dm, paciente).isEmpty());
    EXPECT_EQ(FechasAnalisis(*dm, otro), QList<QDate>{dia}) << "another patient's results stay";
}

// Two desks press "Nuevo" for one date: the second, whose list did not
// hold the date yet, is refused in its write and stores nothing.
TEST_F(CareListingsTest, ADateMadeAtAnotherDeskMeanwhileIsMadeOnce)
{
    const int glucosa = parametro(QStringLiteral("GLUCOSA"), QString(), QString());
    VincularParametroDiagnostico(*dm, diagnostico(paciente, QStringLiteral("E11"), QDate(2024, 1, 1)), glucosa);
    const QDate dia(2024, 5, 2);
    OtherWorkstation other;
    AtNextBegin meanwhile(dm->mainDb(), [&] {
        other.exec(
            QStringLiteral("INSERT INTO OSA_Param_Paci_Result (IDPaciente, IDParam, Fecha) VALUES (:p, :i, :f)"),
            {{QStringLiteral("p"), paciente}, {QStringLiteral("i"), glucosa}, {QStringLiteral("f"), dbDate(dia)}});
    });
    const CareCheck r = NuevaFechaAnalisis(*dm, paciente, dia);
    ASSERT_TRUE(meanwhile.fired());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, QStringLiteral("ERR_OSA_FECHA_ANA_EXISTE"));
    EXPECT_EQ(count(QStringLiteral("OSA_Param_Paci_Result")), 1);
}

TEST_F(CareListingsTest, EliminarPrmIsAllOrNothing)
{
    const int diag = diagnostico(paciente, QStringLiteral("I10"), QDate(2024, 1, 1));
    Prm p;
    p.idPaciente = paciente;
    p.inicio = QDate(2024, 2, 1);
    p.texto = QStringLiteral("Interacción entre medicamentos");
    const int idPrm = GuardarPrm(*dm, p);
    VincularMedicamentoPrm(*dm, idPrm, 1000001, 0, paciente);
    VincularDiagnosticoPrm(*dm, idPrm, diag);
    Intervencion i;
    i.idPrm = idPrm;
    i.fecha = QDate(2024, 2, 2);
    i.texto = QStringLiteral("Derivación al médico");
    GuardarIntervencion(*dm, i);
    const QStringList tablas{QStringLiteral("Osa_PRM"), QStringLiteral("Osa_PRM_Inter"), QStringLiteral("Osa_PRM_Medi"),
                             QStringLiteral("Osa_PRM_Diag")};
    for (const QString& t : tablas)
        ASSERT_EQ(count(t), 1) << t.toStdString();
    EXPECT_EQ(PrmDiagnostico(*dm, diag).rowCount(), 1);

    refuse(QStringLiteral("Osa_PRM_Diag"), QStringLiteral("DELETE"));
    EXPECT_ANY_THROW(EliminarPRM(*dm, idPrm));
    for (const QString& t : tablas)
        EXPECT_EQ(count(t), 1) << t.toStdString() << " kept after the failure";
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER refuse_Osa_PRM_Diag_DELETE"));
    EXPECT_TRUE(EliminarPRM(*dm, idPrm));
    for (const QString& t : tablas)
        EXPECT_EQ(count(t), 0) << t.toStdString();
    EXPECT_EQ(PrmDiagnostico(*dm, diag).rowCount(), 0);
    EXPECT_FALSE(EliminarPRM(*dm, idPrm));
}

TEST_F(CareListingsTest, EveryListReadsItsOwnPatientAndKeepsOrphans)
{
    // The data module's current patient is the other one.
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(otro)));
    for (int who : {paciente, otro}) {
        Prm p;
        p.idPaciente = who;
        p.inicio = QDate(2024, 2, 1);
        p.texto = QStringLiteral("PRM %1").arg(who);
        p.estado = who == paciente ? 0 : 1;
        GuardarPrm(*dm, p);
        incidencia(who, 1000001, QDate(2024, 2, 3), QStringLiteral("INCI %1").arg(who));
    }
    // A medicine that left the catalogue.
    addMedication(1000099, QStringLiteral("RETIRADO"), QStringLiteral("X"));
    incidencia(paciente, 1000099, QDate(2024, 2, 4), QStringLiteral("huérfana"));
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = 1000099"));

    const MemTable prm = PrmPaciente(*dm, paciente);
    ASSERT_EQ(prm.rowCount(), 1);
    EXPECT_EQ(prm.value(0, QStringLiteral("TextoInci")).toString(), QStringLiteral("PRM %1").arg(paciente));
    EXPECT_EQ(prm.value(0, QStringLiteral("LEstado")).toString(), QStringLiteral("NO RESUELTO"));

    const MemTable inci = IncidenciasPaciente(*dm, paciente);
    ASSERT_EQ(inci.rowCount(), 2);
    EXPECT_EQ(inci.value(0, QStringLiteral("Texto")).toString(), QStringLiteral("huérfana"));
    EXPECT_EQ(inci.value(0, QStringLiteral("DescMedi")).toString(), QString());
    EXPECT_EQ(inci.value(1, QStringLiteral("DescMedi")).toString(), QStringLiteral("ASPIRINA 100 MG 30 COMP"));
    EXPECT_TRUE(EliminarIncidencia(*dm, inci.value(0, QStringLiteral("IDInci")).toInt()));
    EXPECT_EQ(IncidenciasPaciente(*dm, paciente).rowCount(), 1);

    AsegurarMaestrosSeguimiento(*dm);
    const int recurso = CargarRecursosSanitarios(*dm).front().CODIGO;
    const int diagVivo = diagnostico(paciente, QStringLiteral("I10"), QDate(2024, 1, 1));
    const int diagBorrado = diagnostico(paciente, QStringLiteral("E11"), QDate(2024, 1, 2));
    for (int d : {diagVivo, diagBorrado}) {
        UsoRecurso u;
        u.idPaciente = paciente;
        u.inicio = QDate(2024, 3, d == diagVivo ? 1 : 2);
        u.idRecurso = recurso;
        u.idDiag = d;
        TextosDiagnostico(*dm, d, u.codigo, u.descripcion);
        GuardarUsoRecurso(*dm, u);
    }
    UsoRecurso ajeno;
    ajeno.idPaciente = otro;
    ajeno.inicio = QDate(2024, 3, 3);
    ajeno.idRecurso = recurso;
    ajeno.idDiag = diagVivo;
    GuardarUsoRecurso(*dm, ajeno);
    BorrarDiagnostico(*dm, diagBorrado);
    // A changed diagnosis text shows at once.
    auto d = *LeerDiagnostico(*dm, diagVivo);
    d.descripcion = QStringLiteral("HIPERTENSION ESENCIAL");
    GuardarDiagnostico(*dm, d);

    const MemTable uso = UsoRecursosPaciente(*dm, paciente);
    ASSERT_EQ(uso.rowCount(), 2);
    EXPECT_EQ(uso.value(0, QStringLiteral("DescDiag")).toString(), QStringLiteral("DIAGNOSTICO E11"))
        << "the episode's own copy";
    EXPECT_EQ(uso.value(1, QStringLiteral("DescDiag")).toString(), QStringLiteral("HIPERTENSION ESENCIAL"));
    EXPECT_FALSE(uso.value(1, QStringLiteral("DescRecurso")).toString().isEmpty());
    EXPECT_TRUE(uso.value(0, QStringLiteral("Fecfin")).isNull());
    EXPECT_EQ(UsoRecursosPaciente(*dm, paciente, diagVivo).rowCount(), 1);
    EXPECT_TRUE(EliminarUsoRecurso(*dm, uso.value(0, QStringLiteral("IDUsoRecurso")).toInt()));
    EXPECT_EQ(UsoRecursosPaciente(*dm, paciente).rowCount(), 1);
    EXPECT_EQ(UsoRecursosPaciente(*dm, otro).rowCount(), 1);
}

class InventoryTest : public CareListingsTest {
protected:
    void SetUp() override
    {
        CareListingsTest::SetUp();
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), 1},
                {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA A")}});
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), 2},
                {QStringLiteral("Descripcion"), QStringLiteral("DOMICILIO")}});
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET CodCategoria = 1 WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), paciente}});
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET CodCategoria = 2 WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), otro}});
        addMedication(1000003, QStringLiteral("PARACETAMOL"), QStringLiteral("1 G"),
                      {{QStringLiteral("DescUsuario"), QStringLiteral("Paracetamol del paciente")}});
        stock(paciente, 1000001, 1000003, QStringLiteral("L1"), 10);
        stock(paciente, 1000002, QVariant(), QStringLiteral("L2"), 5);
        stock(otro, 1000001, 1000001, QStringLiteral("L3"), 7.5);
    }
    void stock(int who, int med, const QVariant& real, const QString& lote, double cantidad)
    {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), who},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("IdMedicamentoReal"), real},
                {QStringLiteral("Lote"), lote},
                {QStringLiteral("CantidadRestante"), cantidad},
                {QStringLiteral("Caducidad"), QDate(2026, 1, 31)},
                {QStringLiteral("NSerie"), QStringLiteral("S-") + lote}});
    }
    QStringList lotes(const FiltroInventario& f)
    {
        const MemTable t = ConsultarInventario(*dm, f);
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << t.value(i, QStringLiteral("Lote")).toString();
        return out;
    }
};

TEST_F(InventoryTest, FiltersAndMedicineTexts)
{
    const auto f = [](auto set) {
        FiltroInventario x;
        set(x);
        return x;
    };
    struct {
        const char* nombre;
        FiltroInventario filtro;
        QStringList lotes;
    } casos[] = {
        {"none", {}, {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")}},
        {"category", f([](FiltroInventario& x) { x.codCategoria = 2; }), {QStringLiteral("L3")}},
        {"reference",
         f([](FiltroInventario& x) { x.refPaciente = QStringLiteral("R1"); }),
         {QStringLiteral("L1"), QStringLiteral("L2")}},
        {"reference with a quote", f([](FiltroInventario& x) { x.refPaciente = QStringLiteral("R1' OR '1'='1"); }), {}},
        {"part of the name",
         f([](FiltroInventario& x) { x.nombre = QStringLiteral("tro pac"); }),
         {QStringLiteral("L3")}},
        {"code",
         f([](FiltroInventario& x) { x.codigo = QStringLiteral("1000001"); }),
         {QStringLiteral("L1"), QStringLiteral("L3")}},
        {"real code",
         f([](FiltroInventario& x) {
             x.codigo = QStringLiteral("1000003");
             x.verMedicamentos = true;
         }),
         {QStringLiteral("L1")}},
        {"description",
         f([](FiltroInventario& x) { x.descripcion = QStringLiteral("omeprazol 20"); }),
         {QStringLiteral("L2")}},
        {"real description",
         f([](FiltroInventario& x) {
             x.descripcion = QStringLiteral("DEL PACIENTE");
             x.verMedicamentos = true;
         }),
         {QStringLiteral("L1")}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(lotes(c.filtro), c.lotes) << c.nombre;

    const MemTable principios = ConsultarInventario(*dm, {});
    EXPECT_EQ(principios.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("ASPIRINA 100 MG 30 COMP"));
    EXPECT_EQ(principios.value(0, QStringLiteral("Categoria")).toString(), QStringLiteral("RESIDENCIA A"));
    FiltroInventario reales;
    reales.verMedicamentos = true;
    const MemTable m = ConsultarInventario(*dm, reales);
    const int sinReal = m.locate({QStringLiteral("Lote")}, {QStringLiteral("L2")});
    EXPECT_EQ(m.value(sinReal, QStringLiteral("IdMedicamento")).toInt(), 0);
    EXPECT_EQ(m.value(sinReal, QStringLiteral("Medicamento")).toString(), QStringLiteral(" "));
    const int conReal = m.locate({QStringLiteral("Lote")}, {QStringLiteral("L1")});
    EXPECT_EQ(m.value(conReal, QStringLiteral("IdMedicamento")).toInt(), 1000003);
    EXPECT_EQ(m.value(conReal, QStringLiteral("Medicamento")).toString(), QStringLiteral("Paracetamol del paciente"));

    EXPECT_FALSE(ComprobarCodigoInventario(QString()));
    EXPECT_FALSE(ComprobarCodigoInventario(QStringLiteral("1000001")));
    ASSERT_TRUE(ComprobarCodigoInventario(QStringLiteral("10A")));
    EXPECT_EQ(ComprobarCodigoInventario(QStringLiteral("10A"))->key, QStringLiteral("ERR_CODIGO_NUMERICO"));
}

// A pack read by its seven-digit national code finds the stock of the
// catalogue's six-digit medicine, and six digits the stock held under seven;
// a seventh digit that is not the check digit names another medicine.
TEST_F(InventoryTest, AMedicineIsFoundByEitherFormOfItsCode)
{
    addMedication(712345, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"));
    stock(paciente, 712345, 712345, QStringLiteral("L6"), 14);
    const auto por = [](const char* codigo, bool reales) {
        FiltroInventario x;
        x.codigo = QLatin1String(codigo);
        x.verMedicamentos = reales;
        return x;
    };
    for (const bool reales : {false, true}) {
        SCOPED_TRACE(reales);
        EXPECT_EQ(lotes(por("7123453", reales)), QStringList{QStringLiteral("L6")});
        EXPECT_EQ(lotes(por("712345", reales)), QStringList{QStringLiteral("L6")});
        EXPECT_EQ(lotes(por("7123454", reales)), QStringList());
    }
}

TEST_F(InventoryTest, TitleSortsAscendingDescendingAscending)
{
    MemTable t = ConsultarInventario(*dm, {});
    OrdenInventario orden;
    const auto cantidades = [&] {
        QList<double> out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << t.value(i, QStringLiteral("Cantidad")).toDouble();
        return out;
    };
    ASSERT_TRUE(orden.ordenar(t, QStringLiteral("Cantidad")));
    EXPECT_EQ(cantidades(), (QList<double>{5, 7.5, 10}));
    orden.ordenar(t, QStringLiteral("Cantidad"));
    EXPECT_EQ(cantidades(), (QList<double>{10, 7.5, 5}));
    orden.ordenar(t, QStringLiteral("Cantidad"));
    EXPECT_EQ(cantidades(), (QList<double>{5, 7.5, 10}));
    orden.ordenar(t, QStringLiteral("Lote"));
    EXPECT_FALSE(orden.descendente()) << "another column starts ascending";
    EXPECT_FALSE(orden.ordenar(t, QStringLiteral("NoSuchField")));
}

TEST_F(InventoryTest, ReportGroupsByPatientAndCountsPages)
{
    // Two patients of one name, and enough rows for three pages.
    const int tocayo = addPatient(QStringLiteral("PACIENTE PRUEBA"),
                                  {{QStringLiteral("refPaciente"), QStringLiteral("R3")}});
    for (int i = 0; i < 80; ++i)
        stock(i % 2 ? paciente : tocayo, 1000002, QVariant(), QStringLiteral("X%1").arg(i, 2, 10, QLatin1Char('0')), 1);
    const MemTable t = ConsultarInventario(*dm, {});
    TextosInventario textos;
    textos.opcion = QStringLiteral("Ver principios activos");
    const labels::Document doc = PrintQRCategoriaStock(t, textos, labels::LabelSettings{}, QDate(2024, 5, 1));
    ASSERT_EQ(doc.pages.size(), 3u);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("inventario.pdf"));
    QString error;
    ASSERT_TRUE(labels::writePdf(doc, pdf, &error)) << error.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("INVENTARIO DE MEDICAMENTOS")));
    EXPECT_EQ(text.count(QStringLiteral("PACIENTE R1")), 1);
    EXPECT_EQ(text.count(QStringLiteral("PACIENTE R2")), 1);
    EXPECT_EQ(text.count(QStringLiteral("PACIENTE R3")), 1) << "a namesake keeps its own header";
    const QString first = text.section(QChar(u'\f'), 0, 0);
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("1\\s*/\\s*3")))) << first.toStdString();
}

// The inventory and incidents reports' fixed captions are translatable
// form texts.
TEST_F(InventoryTest, ReportCaptionsFollowTheLanguageFile)
{
    const MemTable t = ConsultarInventario(*dm, {});
    ASSERT_GT(t.rowCount(), 0);
    expectReportCaptionsTranslate(
        [&] { return PrintQRCategoriaStock(t, TextosInventario{}, labels::LabelSettings{}); },
        {
            {"QRCategoria_L", "FQRCategoriaStock.QRCategoria_L.text", "CATEGORIA :", "GROUP:"},
            {"QRMedicamento_L", "FQRCategoriaStock.QRMedicamento_L.text", "MEDICAMENTO :", "MEDICINE:"},
            {"H_CADUCIDAD", "FQRCategoriaStock.H_CADUCIDAD.text", "CADUCIDAD", "EXPIRY"},
            {"QRLabel5", "FQRCategoriaStock.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
        });

    MemTable incidents;
    for (const char* f : {"Fecha", "IDMedicamento", "DescMedi", "Texto"})
        incidents.addField(QLatin1String(f), FieldType::WideText, 100);
    incidents.createDataSet();
    incidents.append(
        {{QStringLiteral("Fecha"), QStringLiteral("01/05/2024")}, {QStringLiteral("Texto"), QStringLiteral("MAREO")}});
    expectReportCaptionsTranslate(
        [&] { return ImprimirIncidenciasPaciente(incidents, QStringLiteral("R1 ANA"), {}); },
        {
            {"H_Fecha", "QRIncidenciasForm.H_Fecha.text", "Fecha", "Date"},
            {"H_Texto", "QRIncidenciasForm.H_Texto.text", "Incidencia", "Incident"},
            {"QRLabel6", "QRIncidenciasForm.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
        });
}

} // namespace
} // namespace qorv::test
