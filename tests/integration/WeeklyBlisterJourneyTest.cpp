// One patient's weekly blister the whole way through the libraries: planned
// from the treatment and the stock in a database built from the real schema,
// cut into blisters, filled on the simulated dispenser over loopback (cell
// labels, start, one charge per machine dose, init), the lots the machine
// scanned recorded, saved, rewritten by the lots used, read back as label
// input and deleted again. The load screen does not exist yet; the small
// driver below does what it will do with the machine's events.
#include "data/LoadSaveTestSupport.h"

#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/LoadDelete.h"
#include "data/LoadPlanning.h"
#include "data/LoadRead.h"
#include "data/LotsUsed.h"
#include "data/PatientStock.h"
#include "machine/DispenserOrders.h"
#include "machine/DispenserTcp.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/RulesFakes.h"
#include "rules/RulesTestPrint.h"
#include "rules/SharedUtils.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QLocale>
#include <QSqlQuery>

#include <map>
#include <ostream>

namespace qorv {
inline void PrintTo(const Fraction& f, std::ostream* os)
{
    *os << f.numerator() << '/' << f.denominator();
}
} // namespace qorv

namespace qorv::test {
namespace {

const QString kGS = QString(QChar(0x1D));

// A Spanish national code: six digits and the check digit of its EAN-13
// "847000" + code, which is also the medication's id in the catalogue.
int codigoNacional(int seis)
{
    const QString ean12 = QStringLiteral("847000") + QString::number(seis);
    int suma = 0;
    for (int i = 0; i < 12; ++i)
        suma += (ean12.at(i).digitValue()) * (i % 2 ? 3 : 1);
    return seis * 10 + (10 - suma % 10) % 10;
}

// The GS1 DataMatrix of a Spanish pack: GTIN, expiry, lot.
QString envase(int cn, const QDate& caducidad, const QString& lote)
{
    return QStringLiteral("010847000") + QString::number(cn) + QStringLiteral("17")
        + caducidad.toString(QStringLiteral("yyMMdd")) + QStringLiteral("10") + lote + kGS;
}

const int kEnalapril = codigoNacional(654321); // whole tablet at breakfast, two lots
const int kSintrom = codigoNacional(712345); // half a tablet at breakfast and dinner
const int kAtorva = codigoNacional(698765); // Monday, Wednesday, Friday at dinner
const int kVentolin = codigoNacional(600001); // inhaler, outside the blister
const int kCalcio = codigoNacional(611111); // fifth take, the blister's centre space
const int kOtro = codigoNacional(765432); // another medication, not a substitute

const QDate kCadL1(2027, 6, 30), kCadL2(2028, 1, 31), kCadS1(2027, 9, 30), kCadW1(2027, 11, 30);

QString texto(const Fraction& f)
{
    return QStringLiteral("%1/%2").arg(f.numerator()).arg(f.denominator());
}

// Cell index of a day (0 = Monday) and take (0 breakfast .. 3 night).
constexpr int celda(int dia, int toma)
{
    return dia * 4 + toma;
}

// What the patient load screen does with the machine's events while one
// blister is filled, reduced to what decides the data: which dose is being
// charged, the pack last accepted, the tablets charged per pack, cancel and
// close.
class Llenado {
public:
    Llenado(TDispenserTCP& tcp, TRecarga& recarga, const PackRules& reglas)
        : m_tcp(tcp)
        , m_recarga(recarga)
        , m_reglas(reglas)
    {
        CreatePastillasUsadasCDS(usadas);
        tcp.OnChangeState = [this](QObject*, const TArrayPastillas& celdas, int, int current, enum_DispenserMode mode,
                                   const QString& producto) { estado(celdas, current, mode, producto); };
        tcp.OnValBarcode = [this](QObject*, const QString& esperado, const QString& codigo) {
            envaseLeido(esperado, codigo);
        };
        tcp.OnClose = [this](QObject*, int) { finalizado = true; };
        tcp.OnCancel = [](QObject*) {};
    }
    ~Llenado()
    {
        m_tcp.OnChangeState = nullptr;
        m_tcp.OnValBarcode = nullptr;
        m_tcp.OnClose = nullptr;
        m_tcp.OnCancel = nullptr;
    }

    // Cell labels, start, the charges of the machine doses, init.
    void iniciar(const QString& refPaciente, const QString& nombre, const QDate& inicio, const QDate& fin)
    {
        QString v;
        ASSERT_TRUE(m_tcp.Getversion(v));
        m_tcp.setSoftVersion(QLocale::c().toDouble(v));
        m_tcp.Set_Blister_Label(HorarioSemanalTexto(m_recarga.toma, inicio, fin));
        m_tcp.Start(refPaciente, nombre, QString(), QString(), inicio.toString(QStringLiteral("dd/MM/yyyy")),
                    refPaciente.left(15) + QStringLiteral("-1"), QStringLiteral("1"), QStringLiteral("0"));
        m_tcp.NumMedicar = 0;
        for (const TDosisPtr& d : m_recarga.Doses()) {
            if (!d->SPD || d->toma5 || d->TipoCarga != 0)
                continue;
            EXPECT_TRUE(m_tcp.InitChargeFromDosis(*d)) << d->ProductName.toStdString();
        }
        m_tcp.SendINIT(QString::number(m_tcp.NumMedicar));
    }

    // The dose of a product name the machine reports (blanks ignored).
    TDosisPtr dosisDe(const QString& producto) const
    {
        QString buscado = producto;
        buscado.remove(u' ');
        for (const TDosisPtr& d : m_recarga.Doses()) {
            QString n = d->ProductName_R;
            n.remove(u' ');
            if (d->SPD && !d->toma5 && n == buscado)
                return d;
        }
        return nullptr;
    }

    MemTable usadas; // CDSPastillasUsadas
    std::map<QString, TArrayPastillas> informado; // last counts per product
    std::vector<std::pair<bool, QString>> veredictos;
    bool finalizado = false;
    bool cancelado = false;

private:
    void estado(const TArrayPastillas& celdas, int current, enum_DispenserMode mode, const QString& producto)
    {
        if (mode == dm_cancel) {
            if (!cancelado && !finalizado) {
                cancelado = true;
                m_tcp.Cancel();
                m_recarga.Cancel();
                m_tcp.DosisClear();
            }
            return;
        }
        const TDosisPtr d = dosisDe(producto);
        if (!d)
            return;
        informado[producto] = celdas;
        d->Mode = mode;
        d->ChargedPills = current;
        d->SetDosis(celdas);
        if (mode == dm_Charging && current > 0 && !m_gtinId.isEmpty()) {
            const QVariantList clave{
                QString::number(d->idMedicamento), m_gtinId, m_gtinLote, m_gtinCad, m_gtinSerie, d->Porcion.toDouble()};
            const int r = usadas.locate(QStringLiteral("IdMedicamento;IDMedicamentoR;Lote;Caducidad;Nserie;Porcion"),
                                        clave);
            if (r >= 0) {
                usadas.setValue(r, QStringLiteral("Cantidad"), usadas.value(r, QStringLiteral("Cantidad")).toInt() + 1);
            } else {
                usadas.append({{QStringLiteral("IdMedicamento"), clave[0]},
                               {QStringLiteral("IDMedicamentoR"), clave[1]},
                               {QStringLiteral("Lote"), clave[2]},
                               {QStringLiteral("Caducidad"), clave[3]},
                               {QStringLiteral("Nserie"), clave[4]},
                               {QStringLiteral("Porcion"), clave[5]},
                               {QStringLiteral("Cantidad"), 1}});
            }
        }
    }

    // The pack check of a load with stock control, not by lot.
    void envaseLeido(const QString& esperado, const QString& codigo)
    {
        const PackVerification v = VerificarCodigoMedicamento(esperado, codigo, m_reglas);
        if (v.correcto) {
            m_gtinId = v.codigoNacional;
            m_gtinLote = v.lote;
            m_gtinCad = v.caducidad;
            m_gtinSerie = v.serie;
        } else {
            m_gtinId.clear();
        }
        veredictos.emplace_back(v.correcto, v.mensaje);
        m_tcp.ANS_ValBarcode(v.correcto, v.mensaje, 0);
    }

    TDispenserTCP& m_tcp;
    TRecarga& m_recarga;
    const PackRules& m_reglas;
    QString m_gtinId, m_gtinLote, m_gtinCad, m_gtinSerie;
};

class WeeklyBlisterJourneyTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        addMedication(kEnalapril, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(kSintrom, QStringLiteral("SINTROM"), QStringLiteral("4 MG 20 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(kAtorva, QStringLiteral("ATORVASTATINA"), QStringLiteral("40 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(kVentolin, QStringLiteral("VENTOLIN"), QStringLiteral("INHALADOR"), {{QStringLiteral("SPD"), 0}});
        addMedication(kCalcio, QStringLiteral("CALCIO"), QStringLiteral("500 MG 60 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(kOtro, QStringLiteral("LORAZEPAM"), QStringLiteral("1 MG 30 COMP"), {{QStringLiteral("SPD"), 1}});

        pac = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-17")}, {QStringLiteral("IConInven"), 1}});
        dm->setIdPacienteActivo(pac);
        auto linea = [&](int med, double cantidad, const QString& dosis, QVariantMap more = {}) {
            more.insert(QStringLiteral("Dosis"), dosis);
            more.insert(QStringLiteral("DosisS1"), dosis);
            more.insert(QStringLiteral("Inicio"), QDate(2026, 1, 1));
            return lineaSpd(pac, med, cantidad, more);
        };
        spdEnalapril = linea(kEnalapril, 23, QStringLiteral("1-0-0-0:D:D:1"));
        spdSintrom = linea(kSintrom, 10, QStringLiteral("0,5-0-0,5-0:D:D:1"));
        spdAtorva = linea(kAtorva, 10, QStringLiteral("0-0-1-0:S:1:1010100"));
        spdVentolin = linea(kVentolin, 1, QStringLiteral("2 INHALACIONES SI AHOGO"),
                            {{QStringLiteral("DosisS1"), QStringLiteral("0-0-0-0:0")}});
        spdCalcio = linea(kCalcio, 20, QStringLiteral("1-0-0-0:D:D:1"), {{QStringLiteral("Toma5"), 1}});
        // The first lot of the whole-tablet line runs out on Wednesday.
        stock(pac, kEnalapril, 3, QStringLiteral("L1"), kCadL1, {{QStringLiteral("IdMedicamentoReal"), kEnalapril}});
        stock(pac, kEnalapril, 20, QStringLiteral("L2"), kCadL2, {{QStringLiteral("IdMedicamentoReal"), kEnalapril}});
        stock(pac, kSintrom, 10, QStringLiteral("S1"), kCadS1, {{QStringLiteral("IdMedicamentoReal"), kSintrom}});
        stock(pac, kAtorva, 10, QStringLiteral("W1"), kCadW1, {{QStringLiteral("IdMedicamentoReal"), kAtorva}});
        stock(pac, kCalcio, 20, QStringLiteral("C1"), kCadW1, {{QStringLiteral("IdMedicamentoReal"), kCalcio}});
        stock(pac, kVentolin, 1, QStringLiteral("V1"), kCadW1, {{QStringLiteral("IdMedicamentoReal"), kVentolin}});

        // The load week: the next Monday from today on.
        inicio = QDate::currentDate();
        while (inicio.dayOfWeek() != 1)
            inicio = inicio.addDays(1);
        fin = inicio.addDays(6);

        catalogo.grupo = {{QString::number(kEnalapril), QStringLiteral("G1")},
                          {QString::number(kOtro), QStringLiteral("G2")},
                          {QString::number(kSintrom), QStringLiteral("G3")},
                          {QString::number(kAtorva), QStringLiteral("G4")}};
        reglas.pais = int(Pais::Espana);
        reglas.catalogo = &catalogo;

        sim.reportEachPill = true;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        ASSERT_TRUE(tcp->isListening()) << tcp->listenErrorText().toStdString();
        // The machine finds the program through the discovery datagram.
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected && sim.isConnected(); }));
        ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
        EXPECT_EQ(tcp->DispenserIpAdress(), QStringLiteral("127.0.0.1"));
    }

    // Plans the week with the machine settings and takes blister 1.
    void planificar(TRecarga& blister)
    {
        LoadSettings s;
        s.TipoCarga = 0;
        TRecarga plan;
        const PlanOutcome o = PlanificarRecarga(plan, LeerDatosPlanificacion(*dm, pac), inicio, fin, 0, s);
        ASSERT_TRUE(o.problems.empty()) << o.problems.front().reason.toStdString();
        ASSERT_EQ(o.blisters, 1);
        TRecarga guardado;
        plan.CopyTo(guardado);
        ASSERT_EQ(guardado.NumerarBlisters(9999), 1);
        guardado.CopyBlisterCarga(blister, 1);
        blister.idPaciente = pac;
        blister.FechaInicio = inicio;
        blister.FechaFin = fin;
    }

    // Every stock row of the patient and every treatment line's counter.
    QString existencias()
    {
        QString out;
        QSqlQuery q = runQuery(
            dm->mainDb(),
            QStringLiteral("SELECT idInventario, idMedicamento, Lote, CantidadRestante FROM Inventario "
                           "WHERE idPaciente = :p ORDER BY idInventario"),
            {{QStringLiteral("p"), pac}});
        while (q.next())
            out += QStringLiteral("%1/%2/%3:%4 ")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            texto(unidadesExactas(q.value(3).toDouble())));
        QSqlQuery s = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT id, Cantidad FROM SPD WHERE idPaciente = :p ORDER BY id"),
                               {{QStringLiteral("p"), pac}});
        while (s.next())
            out +=
                QStringLiteral("SPD%1:%2 ").arg(s.value(0).toString(), texto(unidadesExactas(s.value(1).toDouble())));
        return out;
    }

    Fraction stockDe(int med, const QString& lote = {})
    {
        Fraction t(0);
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT Lote, CantidadRestante FROM Inventario WHERE idPaciente = :p AND "
                                              "idMedicamento = :m"),
                               {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med}});
        while (q.next())
            if (lote.isEmpty() || q.value(0).toString() == lote)
                t += unidadesExactas(q.value(1).toDouble());
        return t;
    }

    // The machine scans a pack before the first pill of each charge, and a
    // pack of the second lot when the first runs out.
    void escaneos(const std::map<std::pair<int, int>, QString>& packs)
    {
        sim.beforePill = [this, packs](int charge, int pill) {
            const auto it = packs.find({charge, pill});
            if (it == packs.end())
                return;
            const auto& c = sim.charges();
            sim.emitBarcode(c.at(std::size_t(charge)).medicationId, it->second);
        };
    }

    int pac = 0;
    int spdEnalapril = 0, spdSintrom = 0, spdAtorva = 0, spdVentolin = 0, spdCalcio = 0;
    QDate inicio, fin;
    FakeCatalogo catalogo;
    PackRules reglas;
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
};

TEST_F(WeeklyBlisterJourneyTest, TheBlisterHoldsTheTreatmentWithTheLotsTheMachineUsedAndDeletingGivesTheStockBack)
{
    TRecarga blister;
    planificar(blister);
    const QString antes = existencias();

    // Charges in the order of the load: enalapril, sintrom, atorvastatin.
    escaneos({{{0, 0}, envase(kEnalapril, kCadL1, QStringLiteral("L1"))},
              {{0, 3}, envase(kEnalapril, kCadL2, QStringLiteral("L2"))},
              {{1, 0}, envase(kSintrom, kCadS1, QStringLiteral("S1"))},
              {{2, 0}, envase(kAtorva, kCadW1, QStringLiteral("W1"))}});
    Llenado llenado(*tcp, blister, reglas);
    llenado.iniciar(QStringLiteral("P-17"), QStringLiteral("Maria Lopez"), inicio, fin);
    ASSERT_TRUE(waitUntil([&] { return llenado.finalizado; })) << sim.received().join(u'\n').toStdString();

    // The orders in their order: labels, start, three charges, init.
    QStringList nombres;
    for (const QString& m : sim.received()) {
        const QString n = m.section(u';', 0, 0).toUpper();
        if (n.startsWith(QLatin1String("SET_BLISTER_LABEL")) || n.startsWith(QLatin1String("START"))
            || n.startsWith(QLatin1String("CHARGE")) || n == QLatin1String("INIT"))
            nombres << n.chopped(n.endsWith(u'U') && n != QLatin1String("INIT") ? 1 : 0);
    }
    EXPECT_EQ(nombres,
              (QStringList{QStringLiteral("SET_BLISTER_LABEL"), QStringLiteral("START"), QStringLiteral("CHARGE"),
                           QStringLiteral("CHARGE"), QStringLiteral("CHARGE"), QStringLiteral("INIT")}));
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("INIT")).value(0), QStringLiteral("INIT;3;|"));
    EXPECT_EQ(sim.patientId(), QStringLiteral("P-17"));

    // What each cell of the machine's charges holds, in tablets.
    std::vector<Fraction> celdas(28, Fraction(0));
    std::map<QString, Fraction> porcionDe;
    for (const TDosisPtr& d : blister.Doses())
        porcionDe[QString::number(d->IDMedicamento_R)] = d->Porcion;
    const auto cargas = sim.charges();
    ASSERT_EQ(cargas.size(), 3u);
    for (const auto& c : cargas) {
        EXPECT_NE(c.medicationId, QString::number(kCalcio)) << "the fifth take is placed by hand";
        EXPECT_NE(c.medicationId, QString::number(kVentolin)) << "the inhaler is not blistered";
        ASSERT_EQ(c.counts.size(), 28u);
        for (int i = 0; i < 28; ++i)
            celdas[std::size_t(i)] += Fraction(c.counts[std::size_t(i)]) * porcionDe[c.medicationId];
    }
    EXPECT_EQ(cargas[0].medicationId, QString::number(kEnalapril));
    EXPECT_EQ(cargas[1].medicationId, QString::number(kSintrom));
    EXPECT_TRUE(cargas[1].name.startsWith(QStringLiteral("(1/2)"))) << cargas[1].name.toStdString();
    EXPECT_EQ(cargas[2].medicationId, QString::number(kAtorva));
    for (int dia = 0; dia < 7; ++dia) {
        SCOPED_TRACE(dia);
        const bool atorva = dia == 0 || dia == 2 || dia == 4;
        EXPECT_EQ(celdas[celda(dia, 0)], Fraction(3, 2)); // 1 enalapril + ½ sintrom
        EXPECT_EQ(celdas[celda(dia, 1)], Fraction(0));
        EXPECT_EQ(celdas[celda(dia, 2)], atorva ? Fraction(3, 2) : Fraction(1, 2)); // ½ sintrom (+ 1 atorvastatin)
        EXPECT_EQ(celdas[celda(dia, 3)], Fraction(0));
    }
    // The machine's last report of each medication is its planned cells.
    for (const TDosisPtr& d : blister.Doses()) {
        if (!d->SPD || d->toma5)
            continue;
        EXPECT_EQ(llenado.informado[d->ProductName_R], d->FDosisOriginal) << d->ProductName.toStdString();
    }
    ASSERT_EQ(llenado.veredictos.size(), 4u);
    for (const auto& [ok, msg] : llenado.veredictos)
        EXPECT_TRUE(ok) << msg.toStdString();
    // The machine may report the blister closed before it has read the last
    // answer off the wire.
    auto answers = [&] {
        return sim.receivedNamed(QStringLiteral("ANS_VALBARCODE")).size()
            + sim.receivedNamed(QStringLiteral("ANS_VALBARCODEU")).size();
    };
    EXPECT_TRUE(waitUntil([&] { return answers() >= 4; }));
    EXPECT_EQ(answers(), 4);

    // Finishing: the close order, the save, the lots used.
    tcp->Close();
    QString error;
    const int id = guardar(blister, inicio, &error);
    ASSERT_GT(id, 0) << error.toStdString();
    ASSERT_TRUE(ActRecargaLoteReal(*dm, id, llenado.usadas, true, &error)) << error.toStdString();

    // The lots recorded are those the machine scanned, cell by cell.
    const StoredLoad g = LeerCargaGuardada(*dm, id);
    std::map<QString, Fraction> porLote;
    for (const QVariantMap& l : g.lineas) {
        if (!l.value(QStringLiteral("SPD")).toBool() || l.value(QStringLiteral("TOMA5")).toBool())
            continue;
        const QString lote = l.value(QStringLiteral("LOTE")).toString();
        porLote[lote] += PastillasLinea(l);
    }
    EXPECT_EQ(porLote,
              (std::map<QString, Fraction>{{QStringLiteral("L1"), Fraction(3)},
                                           {QStringLiteral("L2"), Fraction(4)},
                                           {QStringLiteral("S1"), Fraction(7)},
                                           {QStringLiteral("W1"), Fraction(3)}}));

    // The stock is what it was less what went into the blister.
    EXPECT_EQ(stockDe(kEnalapril, QStringLiteral("L1")), Fraction(0));
    EXPECT_EQ(stockDe(kEnalapril, QStringLiteral("L2")), Fraction(16));
    EXPECT_EQ(stockDe(kSintrom), Fraction(3)); // half a tablet twice a day
    EXPECT_EQ(stockDe(kAtorva), Fraction(7));
    EXPECT_EQ(stockDe(kVentolin), Fraction(1));

    // The label input names the right lot in every cell.
    MemTable recargaEti, otros, inventario;
    CreateRECARGACDS(recargaEti);
    CreateRECARGACDS(otros);
    CreateinventarioCDS(inventario);
    LoadRecargasETI(*dm, id, recargaEti, otros, inventario, false, ajustes);
    std::vector<MemTable> det(28);
    for (MemTable& t : det)
        CreateRecargacDSDet(t);
    LoadRecargasETIDet(*dm, id, det, inventario, false, true, ajustes);
    for (int dia = 0; dia < 7; ++dia) {
        for (int toma = 0; toma < 4; ++toma) {
            SCOPED_TRACE(QStringLiteral("day %1 take %2").arg(dia).arg(toma).toStdString());
            std::map<QString, Fraction> enCelda; // medication/lot -> tablets
            const MemTable& t = det[std::size_t(celda(dia, toma))];
            for (int r = 0; r < t.rowCount(); ++r)
                enCelda[t.value(r, QStringLiteral("Idmedicamento")).toString() + u'/'
                        + t.value(r, QStringLiteral("lote")).toString()] +=
                    unidadesExactas(t.value(r, QStringLiteral("Cantidad")).toDouble());
            std::map<QString, Fraction> esperado;
            if (toma == 0) {
                esperado[QString::number(kEnalapril) + (dia < 3 ? QStringLiteral("/L1") : QStringLiteral("/L2"))] =
                    Fraction(1);
                esperado[QString::number(kSintrom) + QStringLiteral("/S1")] = Fraction(1, 2);
            } else if (toma == 2) {
                esperado[QString::number(kSintrom) + QStringLiteral("/S1")] = Fraction(1, 2);
                if (dia == 0 || dia == 2 || dia == 4)
                    esperado[QString::number(kAtorva) + QStringLiteral("/W1")] = Fraction(1);
            }
            EXPECT_EQ(enCelda, esperado);
        }
    }
    // The inhaler is in the list outside the blister, the fifth take in the centre space.
    bool inhalador = false;
    for (int r = 0; r < otros.rowCount(); ++r)
        inhalador = inhalador || otros.value(r, QStringLiteral("idmedicamento")).toInt() == kVentolin;
    EXPECT_TRUE(inhalador);
    MemTable quinta;
    CreateRecargacDSDet(quinta);
    LoadRecargasETIDetToma5(*dm, id, quinta, inventario, true, ajustes);
    ASSERT_EQ(quinta.rowCount(), 1);
    EXPECT_EQ(quinta.value(0, QStringLiteral("Idmedicamento")).toInt(), kCalcio);

    // Deleting the load gives every tablet back to its lot.
    ASSERT_TRUE(BorrarCarga(*dm, id, &error)) << error.toStdString();
    EXPECT_EQ(existencias(), antes);
}

TEST_F(WeeklyBlisterJourneyTest, AMachineThatCancelsMidFillSavesNothingAndLeavesTheStock)
{
    TRecarga blister;
    planificar(blister);
    const QString antes = existencias();
    const int cargas = count(QStringLiteral("Recarga"));

    escaneos({{{0, 0}, envase(kEnalapril, kCadL1, QStringLiteral("L1"))}});
    sim.beforePill = [this, inner = sim.beforePill](int charge, int pill) {
        inner(charge, pill);
        if (charge == 1 && pill == 2)
            sim.cancelFilling();
    };
    Llenado llenado(*tcp, blister, reglas);
    llenado.iniciar(QStringLiteral("P-17"), QStringLiteral("Maria Lopez"), inicio, fin);
    ASSERT_TRUE(waitUntil([&] { return llenado.cancelado; }));
    // The machine has the cancel, and answered all it had to: nothing
    // finishes the blister after it.
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    ASSERT_NO_FATAL_FAILURE(exchangeSettled(sim, *tcp));
    EXPECT_FALSE(llenado.finalizado);
    EXPECT_EQ(sim.charges().size(), 3u);
    EXPECT_FALSE(sim.receivedNamed(QStringLiteral("CANCEL")).isEmpty());
    EXPECT_EQ(blister.Mode, dm_cancel);
    // The screen saves only a finished blister; planning and filling wrote nothing.
    EXPECT_EQ(count(QStringLiteral("Recarga")), cargas);
    EXPECT_EQ(count(QStringLiteral("RecargaLinea")), 0);
    EXPECT_EQ(existencias(), antes);
    // The period is planned again from scratch: the same doses, untouched
    // by the cells the machine had reported before it cancelled.
    TRecarga otra;
    planificar(otra);
    ASSERT_EQ(otra.DosisCount(), blister.DosisCount());
    for (int i = 0; i < otra.DosisCount(); ++i) {
        EXPECT_EQ(otra.GetDosis(i)->ProductName, blister.GetDosis(i)->ProductName);
        EXPECT_EQ(otra.GetDosis(i)->strDosis, blister.GetDosis(i)->strDosis);
        EXPECT_EQ(otra.GetDosis(i)->FDosisOriginal, blister.GetDosis(i)->FDosisOriginal);
        EXPECT_TRUE(TDosis::isEmpty(otra.GetDosis(i)->FDosis)) << "nothing charged yet";
    }
}

TEST_F(WeeklyBlisterJourneyTest, APackOfAnotherMedicationIsRefusedAndItsTabletsAreNotRecorded)
{
    TRecarga blister;
    planificar(blister);
    escaneos({{{0, 0}, envase(kOtro, kCadL1, QStringLiteral("X9"))}});
    Llenado llenado(*tcp, blister, reglas);
    llenado.iniciar(QStringLiteral("P-17"), QStringLiteral("Maria Lopez"), inicio, fin);
    ASSERT_TRUE(waitUntil([&] { return llenado.finalizado; }));

    ASSERT_EQ(llenado.veredictos.size(), 1u);
    EXPECT_FALSE(llenado.veredictos[0].first);
    EXPECT_EQ(llenado.veredictos[0].second, QStringLiteral("MEDICAMENTO INCORRECTO"));
    // The machine got the refusal.
    QStringList respuestas = sim.receivedNamed(QStringLiteral("ANS_VALBARCODE"));
    respuestas += sim.receivedNamed(QStringLiteral("ANS_VALBARCODEU"));
    ASSERT_EQ(respuestas.size(), 1);
    const QStringList campos = respuestas[0].split(u';');
    const QString veredicto = campos.value(0).endsWith(u'U') ? dispenserFromBase64(campos.value(1)) : campos.value(1);
    EXPECT_EQ(veredicto, QStringLiteral("0"));
    // No tablet is recorded under the refused pack.
    for (int r = 0; r < llenado.usadas.rowCount(); ++r)
        EXPECT_NE(llenado.usadas.value(r, QStringLiteral("IDMedicamentoR")).toString(), QString::number(kOtro));
    EXPECT_TRUE(llenado.usadas.isEmpty());
}

} // namespace
} // namespace qorv::test
