// The treatment screen's drug-information parts and its import buttons:
// the interaction bar, the interaction list, the excipients of mandatory
// declaration, the blisterable medications of the same group, and the
// stock marks fed by answers fetched off the screen's thread.
#include "patients/ui/FormPacienteTratamiento.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvScreen.h"
#include "app/ui/ScreenNames.h"
#include "base/net/BackgroundCall.h"
#include "data/DataModule.h"
#include "data/DataRoutines.h"
#include "data/Layouts.h"
#include "data/MemTable.h"
#include "patients/CachedDrugInfo.h"
#include "patients/DrugInfoTables.h"
#include "patients/InteractionAnalysis.h"
#include "patients/ui/DispensationImportUi.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

// One name for the four background calls made here: the analysis, the excipients, the same-group
// search and the stock answers.
const QString kTreatmentDrugInfoCalls = QStringLiteral("druginfo-call");
// Bar background when no colour is given; pintarBarra pairs it with white text.
const QString kBarNormal = QStringLiteral("#4E689A");

// The list screen receives only these string keys, so a key renamed here has to be renamed where
// the map is read.
QVariantMap interaccionMap(const Interaccion& i)
{
    return {{QStringLiteral("SIGNIF"), i.signif},         {QStringLiteral("VALORSIGNIF"), i.valorSignif},
            {QStringLiteral("CODMEDI1"), i.codMedi1},     {QStringLiteral("NOMMEDI1"), i.nomMedi1},
            {QStringLiteral("CODPRIACT1"), i.codPriAct1}, {QStringLiteral("NOMPRIACT1"), i.nomPriAct1},
            {QStringLiteral("CODMEDI2"), i.codMedi2},     {QStringLiteral("NOMMEDI2"), i.nomMedi2},
            {QStringLiteral("CODPRIACT2"), i.codPriAct2}, {QStringLiteral("NOMPRIACT2"), i.nomPriAct2},
            {QStringLiteral("SEMAFORO"), i.semaforo}};
}

// A missing service counts as switched off, so callers may use the service pointer once this has
// answered true.
bool servicioActivo()
{
    DrugInteractionService* s = programDrugInfo();
    return s && s->habilitado();
}

// The text and the red are set on every call, and only the visibility follows disponible(). With
// no service, or one that is off, the label is left as it was.
void avisoConexion(QLabel* lavisos)
{
    DrugInteractionService* s = programDrugInfo();
    if (!s || !s->habilitado())
        return;
    lavisos->setText(QStringLiteral("ATENCION !!! En este momento no hay conexión con el Serrvidor BOTPLUS"));
    lavisos->setStyleSheet(QStringLiteral("color:red"));
    lavisos->setVisible(!s->disponible());
}

} // namespace

void TFormPacienteTratamiento::setUpDrugInfo(QVBoxLayout* root)
{
    Sintera = namedWidget<QFrame>(this, "Sintera");
    Sintera->setFixedHeight(22);
    Sintera->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(Sintera);
    bar->setContentsMargins(6, 0, 6, 0);
    Label7 = namedWidget<QLabel>(Sintera, "Label7", QStringLiteral("TRATAMIENTO"));
    bar->addWidget(Label7);
    bar->addStretch();
    root->addWidget(Sintera);
    // Paints the normal state; this comes last because pintarBarra styles both the frame and
    // Label7.
    pintarBarra(std::nullopt);
}

// Without a colour the bar goes back to normal. A given colour is read as RGB and its alpha
// dropped, so 0xFF0000 becomes #ff0000, and the title turns black to stay readable on it.
void TFormPacienteTratamiento::pintarBarra(const std::optional<quint32>& colour)
{
    const QString back = colour ? QColor(QRgb(*colour)).name() : kBarNormal;
    Sintera->setProperty("colour", back);
    // The selector names the frame, so the background does not spread to the label inside it.
    Sintera->setStyleSheet(QStringLiteral("QFrame#Sintera{background:%1}").arg(back));
    Label7->setStyleSheet(
        QStringLiteral("color:%1;font-weight:bold").arg(colour ? QStringLiteral("black") : QStringLiteral("white")));
}

// Shows or hides the analysis action together with its separator. The action is used without a
// null check, so wireDrugInfo has to create it first; the separator is found by object name and
// may be absent.
void TFormPacienteTratamiento::mostrarAnalisis()
{
    // With the analysis run by itself at every change there is nothing to ask for.
    const bool shown = servicioActivo() && !(Preferences && Preferences->IValTrataAuto == 1);
    AnalizarElTratamiento->setVisible(shown);
    if (QAction* separator = findChild<QAction*>(QStringLiteral("SepAnalizar")))
        separator->setVisible(shown);
}

void TFormPacienteTratamiento::wireDrugInfo()
{
    const bool on = servicioActivo();
    // Takes the first menu found, whatever its name; one is created only when the bar has none.
    QMenu* archivo = MainMenu->findChild<QMenu*>();
    QMenu* menu = archivo;
    if (!menu) {
        menu = MainMenu->addMenu(QStringLiteral("Archivo"));
        menu->setObjectName(QStringLiteral("Archivo1"));
    }
    // mostrarAnalisis looks the separator up by this name.
    menu->addSeparator()->setObjectName(QStringLiteral("SepAnalizar"));
    AnalizarElTratamiento = menu->addAction(QStringLiteral("Analizar el tratamiento"));
    AnalizarElTratamiento->setObjectName(QStringLiteral("Analizareltratamiento1"));
    Verexcipientes = menu->addAction(QStringLiteral("Relación de Excipientes de declaración Obligatoria"));
    Verexcipientes->setObjectName(QStringLiteral("Verexcipientes"));
    PopUpVerexcipientes = PopupMenu->addAction(QStringLiteral("Relación de Excipientes de declaración Obligatoria"));
    PopUpVerexcipientes->setObjectName(QStringLiteral("PopUpVerexcipientes"));
    Buscarmedicamentosmismogrupohomogeneoemblistables1 = PopupInventario->addAction(
        QStringLiteral("Buscar medicamentos mismo grupo homogeneo emblistables"));
    Buscarmedicamentosmismogrupohomogeneoemblistables1->setObjectName(
        QStringLiteral("Buscarmedicamentosmismogrupohomogeneoemblistables1"));
    // Visibility is settled here, once, from the state of the service at wiring time;
    // VerExcipientes asks again when it runs.
    for (QAction* a : {Verexcipientes, PopUpVerexcipientes})
        a->setVisible(on);
    mostrarAnalisis();
    Buscarmedicamentosmismogrupohomogeneoemblistables1->setVisible(on && Preferences
                                                                   && Preferences->ishowBorplusSPD == 1);
    connect(AnalizarElTratamiento, &QAction::triggered, this, [this] {
        AnalizarTratamiento();
        // pedirRespuestasStock asks for nothing while this flag is off, so it is raised for the
        // reload that was requested by hand and then put back to its earlier value.
        if (m_stock) {
            const bool check = m_stock->IValTrataAuto;
            m_stock->IValTrataAuto = true;
            CargarInventario(true);
            m_stock->IValTrataAuto = check;
        }
    });
    connect(Verexcipientes, &QAction::triggered, this, &TFormPacienteTratamiento::VerExcipientes);
    connect(PopUpVerexcipientes, &QAction::triggered, this, &TFormPacienteTratamiento::VerExcipientes);
    connect(Buscarmedicamentosmismogrupohomogeneoemblistables1, &QAction::triggered, this,
            &TFormPacienteTratamiento::BuscarMismoGrupoEmblistables);
    connect(Label3, &QPushButton::clicked, this, &TFormPacienteTratamiento::MostrarInteracciones);
    connect(ldescarga, &QPushButton::clicked, this, &TFormPacienteTratamiento::ImportarDispensaciones);
    connect(LVerImpor, &QPushButton::clicked, this, &TFormPacienteTratamiento::VerImportaciones);
    // Without a service no cache is made, and pedirRespuestasStock then returns false.
    if (DrugInteractionService* s = programDrugInfo())
        m_drugCache = std::make_unique<CachedDrugInfo>(s);
}

// The codes are read from the database before the background call starts, and only the service
// query runs in it. The handler then updates the stored interactions, the connection notice, the
// bar and the button that opens the list.
void TFormPacienteTratamiento::AnalizarTratamiento()
{
    if (!servicioActivo() || !m_ctrl || !DM)
        return;
    // Numbers this analysis so that late answers can be told apart: if run 1 answers after run 2
    // has started, the counter holds 2 and the answer is dropped. As it is raised before the codes
    // are read, a failed read also discards the run still under way.
    const int run = ++m_analysisRun;
    QStringList codes;
    try {
        codes = CodigosInteraccion(*DM, m_ctrl->idPaciente(),
                                   FilasAnalisisTratamiento(*DM, m_ctrl->idPaciente(), m_ctrl->view));
    } catch (const std::exception& e) {
        DM->AppException(QString::fromUtf8(e.what()));
        return;
    }
    DrugInteractionService* service = programDrugInfo();
    // The codes are captured by value, as this method has returned by the time they are used; the
    // service is captured as a bare pointer and has to outlive the call.
    inBackground<QList<Interaccion>>(
        kTreatmentDrugInfoCalls, this, [service, codes] { return service->interacciones(codes); },
        [this, run](QList<Interaccion> result, QString error) {
            if (run != m_analysisRun)
                return; // a later analysis decides
            // An error does not end the handler: the result that came with it still replaces the
            // previous interactions and repaints the bar.
            if (!error.isEmpty())
                MensajeError(error);
            m_interacciones = OrdenarInteracciones(result);
            avisoConexion(Lavisos);
            pintarBarra(ColorInteracciones(m_interacciones));
            // The button leads to MostrarInteracciones, so it is offered only when there is
            // something to list.
            Label3->setVisible(!m_interacciones.isEmpty());
        });
}

// Shows what the last accepted analysis stored; it asks the service for nothing.
void TFormPacienteTratamiento::MostrarInteracciones()
{
    QVariantList list;
    for (const Interaccion& i : m_interacciones)
        list.append(interaccionMap(i));
    openScreenWith(screenname::ListaInteracciones, {{QStringLiteral("interacciones"), list}});
}

// Collects the codes the same way as AnalizarTratamiento, then has both tables filled in the
// background and opens the dialog from the handler.
void TFormPacienteTratamiento::VerExcipientes()
{
    if (!servicioActivo() || !m_ctrl || !DM)
        return;
    QStringList codes;
    try {
        codes = CodigosInteraccion(*DM, m_ctrl->idPaciente(),
                                   FilasAnalisisTratamiento(*DM, m_ctrl->idPaciente(), m_ctrl->view));
    } catch (const std::exception& e) {
        DM->AppException(QString::fromUtf8(e.what()));
        return;
    }
    // Shared pointers let the two filled tables travel to the handler without copying their rows.
    struct Excipients {
        std::shared_ptr<MemTable> meds, det;
    };
    DrugInteractionService* service = programDrugInfo();
    // Qt stacks override cursors, so this needs exactly one restore; the handler does it first,
    // before any of its early returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    inBackground<Excipients>(
        kTreatmentDrugInfoCalls, this,
        [service, codes] {
            Excipients e{std::make_shared<MemTable>(), std::make_shared<MemTable>()};
            // The fields have to be defined before BotPlus_MensajesPorMedicamento fills the
            // tables.
            BotPlus_DefMedicamentosFields(*e.meds);
            BotPlus_DefMedMensajesFields(*e.det);
            BotPlus_MensajesPorMedicamento(*service, codes, *e.meds, *e.det);
            return e;
        },
        [this](Excipients e, QString error) {
            QApplication::restoreOverrideCursor();
            avisoConexion(Lavisos);
            if (!error.isEmpty()) {
                MensajeError(error);
                return;
            }
            // The pointers are null in a default-made result, hence the test before isEmpty().
            if (!e.meds || e.meds->isEmpty()) {
                MensajeAviso(
                    QStringLiteral("NO se han encontrado excipientes de declaración obligatoria en los medicamentos "
                                   "del paciente"));
                return;
            }
            TDlgListaMedicamentos dlg(this);
            dlg.setWindowTitle(
                QStringLiteral("Excipientes de declaración obligatoria en los medicamentos del tratamiento").toUpper());
            dlg.LProveedor->setVisible(true);
            dlg.vver = 2;
            dlg.cdsListaMedi = e.meds->clone();
            // The detail table is built anew because the dialog also gets the medicine's name,
            // which is looked up here through DM for each row.
            dlg.cdsMedExcip = MemTable();
            dlg.cdsMedExcip.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
            dlg.cdsMedExcip.addField(QStringLiteral("NombreMed"), FieldType::WideText, 150);
            dlg.cdsMedExcip.addField(QStringLiteral("CODMES"), FieldType::WideText, 10);
            dlg.cdsMedExcip.createDataSet();
            for (int r = 0; r < e.det->rowCount(); ++r) {
                const QVariant id = e.det->value(r, QStringLiteral("IDMedicamento"));
                dlg.cdsMedExcip.append({{QStringLiteral("IDMedicamento"), id},
                                        {QStringLiteral("NombreMed"), DM->GetMedicamentoByRef(id.toInt())},
                                        {QStringLiteral("CODMES"), e.det->value(r, QStringLiteral("CODMES"))}});
            }
            // Both tables have to be in place before the dialog fills itself from them.
            dlg.refill();
            dlg.exec();
        });
}

// Looks for blisterable medicines of the same group as the one in the current stock row. A
// negative row means that no row is current.
void TFormPacienteTratamiento::BuscarMismoGrupoEmblistables()
{
    const int row = currentStockRow();
    if (!m_stock || row < 0 || !DM || !programDrugInfo())
        return;
    // The medicine and the group are read now and passed by value, so the search does not depend
    // on the stock rows or the preferences changing meanwhile. Without preferences the group is 0.
    const int med = m_stock->rows()[size_t(row)].idMedicamentoP;
    const int grupo = Preferences ? Preferences->IGrupoHomogeneo : 0;
    DrugInteractionService* service = programDrugInfo();
    TDM* dm = DM;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    inBackground<std::shared_ptr<MemTable>>(
        kTreatmentDrugInfoCalls, this,
        [dm, med, grupo, service] {
            auto list = std::make_shared<MemTable>();
            CreateCDSListaMedicamentos(*list);
            GenListaMedEmblis(*dm, med, *list, service, grupo);
            return list;
        },
        [](std::shared_ptr<MemTable> list, QString error) {
            // Restored before the error and empty-list returns, so that no path leaves the wait
            // cursor on.
            QApplication::restoreOverrideCursor();
            if (!error.isEmpty()) {
                MensajeError(error);
                return;
            }
            if (!list || list->isEmpty()) {
                MensajeAviso(
                    QStringLiteral("NO se han encontrado medicamentos del mismo grupo homogeneo emblistables"));
                return;
            }
            ShowDlgListaMedicamentos(QStringLiteral("Medicamentos del mismo grupo homogeneo emblistables"), *list);
        });
}

// True means that a fetch is under way and its handler will reload the stock, so the marks come
// later. False means that there is nothing to wait for: checking is off, the cache is absent or
// disabled, or it already holds all the answers.
bool TFormPacienteTratamiento::pedirRespuestasStock(bool warn)
{
    if (!m_stock || !m_drugCache || !m_drugCache->habilitado() || !m_stock->IValTrataAuto || !m_stock->ishowBorplusSPD)
        return false;
    // From here on the stock panel asks the cache instead of the service itself.
    m_stock->service = m_drugCache.get();
    // One fetch at a time: a second request starts nothing and relies on the reload of the first,
    // which uses the `warn` of the first call.
    if (m_stockFetchRunning)
        return true;
    // The rows first, unchecked, to learn which answers are needed.
    m_stock->CargarInventario(false, false);
    QStringList codes;
    for (const StockPanelRow& r : m_stock->rows())
        codes << QString::number(r.idMedicamentoReal);
    // Only codes the cache has no answer for are fetched; when none is left, no call is started.
    codes = m_drugCache->missing(codes);
    if (codes.isEmpty())
        return false;
    // Puts the unchecked rows on screen while the answers are being fetched.
    refillStock(-1);
    m_stockFetchRunning = true;
    CachedDrugInfo* cache = m_drugCache.get();
    // The background part only fetches; the answers are stored in the cache by the handler, just
    // before the reload that needs them.
    inBackground<QHash<QString, QList<DrugInfoService::Message>>>(
        kTreatmentDrugInfoCalls, this, [cache, codes] { return cache->fetch(codes); },
        [this, warn](QHash<QString, QList<DrugInfoService::Message>> answers, QString error) {
            // Cleared before the error test, since a failed fetch would otherwise block every
            // later one, and before the reload, which may need to fetch again.
            m_stockFetchRunning = false;
            if (!error.isEmpty()) {
                MensajeError(error);
                return;
            }
            m_drugCache->store(answers);
            avisoConexion(Lavisos);
            CargarInventario(warn);
        });
    return true;
}

void TFormPacienteTratamiento::recargarTrasImportar()
{
    UILoadFromDS();
}

void TFormPacienteTratamiento::ImportarDispensaciones()
{
    if (!m_ctrl)
        return;
    // The reload is handed over as a callback, for the import to run when it is due.
    ImportarDispensacionesPantalla(this, m_ctrl->idPaciente(), [this] { recargarTrasImportar(); });
}

void TFormPacienteTratamiento::VerImportaciones()
{
    if (!m_ctrl)
        return;
    VerInterfacesPaciente(m_ctrl->idPaciente());
    // Reloads as soon as the call returns, without asking whether anything changed.
    recargarTrasImportar();
}

} // namespace qorv
