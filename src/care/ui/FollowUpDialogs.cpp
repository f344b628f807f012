/*
 * Builds the dialogs that edit a patient's follow-up records, and the list window for the surveys.
 * The free functions at the end of each part prepare or read a record, run the dialog on a copy of
 * it and return true when it was accepted. On accepting, the controls are copied into the record,
 * a check may refuse it with a message, and guardarEdicion gets two callbacks: one stores, the
 * other reads the stored row back into the controls. The problem editor must store its own row
 * before medicines, diagnoses or interventions can be attached to its id.
 */
#include "care/ui/FollowUpDialogs.h"

#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "care/ui/CareUi.h"
#include "care/ui/DiagnosisDialogs.h"
#include "care/ui/SignatureDialogs.h"
#include "data/DataModule.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorv {
namespace {

// The caller decides what counts as new: the resource, survey and incident dialogs test their id
// against 0, while the problem editor is told by a flag.
QString captionDe(bool nuevo)
{
    return nuevo ? osaTxt("CAPTION_NUEVO", "NUEVO") : osaTxt("CAPTION_EDITAR", "EDITAR");
}

// The captions are literals of this source, read as UTF-8 so that accented letters come out right.
QLabel* rotulo(QWidget* parent, const char* name, const char* text)
{
    return namedWidget<QLabel>(parent, name, QString::fromUtf8(text));
}

// Takes the answers in question order. The constructor, the result button and the reload after a
// save go through here, so a survey shows the same result in all three.
int resultadoEncuesta(const Encuesta& e)
{
    return CalcularResultadoEncuesta(e.respuestas[0], e.respuestas[1], e.respuestas[2], e.respuestas[3]);
}

} // namespace

// --- Health-resource use -------------------------------------------------------------

TDlgOsa_Uso_RecursoSanitario::TDlgOsa_Uso_RecursoSanitario(const UsoRecurso& u, bool diagnosticoFijo, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_u(u)
{
    setObjectName(QStringLiteral("DlgOsa_Uso_RecursoSanitario"));
    // Id 0 marks a record not stored yet. Guardar puts the stored id into m_u, but the title is
    // not set again.
    setWindowTitle(captionDe(u.idUsoRecurso == 0));
    // NUEVO or EDITAR by what it edits: the dialog's own title, kept out of
    // the language file (a harvested one would be put back over it).
    markDataField(this);
    IDRecurso = namedWidget<QComboBox>(this, "IDRecurso");
    markDataField(IDRecurso);
    // The call that sees to the master tables comes before the read of the resources, so the list
    // is read from tables already attended to.
    enBaseDeDatos([this](TDM& dm) {
        AsegurarMaestrosSeguimiento(dm);
        recursos = CargarRecursosSanitarios(dm);
    });
    for (const TCodigos& r : recursos)
        IDRecurso->addItem(r.DESCRIPCION);
    // The combo is filled in the order of recursos, so one index serves both. Guardar turns the
    // index back into a code the same way; sorting or filtering one of them alone would store the
    // wrong resource.
    IDRecurso->setCurrentIndex(IndiceObjetoLista(recursos, u.idRecurso));
    CodDiag = namedWidget<QLineEdit>(this, "CodDiag", u.codigo);
    DescDiag = namedWidget<QLineEdit>(this, "DescDiag", u.descripcion);
    CodDiag->setReadOnly(true);
    DescDiag->setReadOnly(true);
    // A QLineEdit has no double-click signal, so the dialog watches the field's events itself, in
    // eventFilter.
    CodDiag->installEventFilter(this);
    btnBuscar = namedWidget<QPushButton>(this, "btnBuscar", QStringLiteral("BUSCAR"));
    Notas = namedWidget<QPlainTextEdit>(this, "Notas");
    Notas->setPlainText(u.notas);
    FECINI = namedWidget<DateField>(this, "FECINI");
    FECFIN = namedWidget<DateField>(this, "FECFIN");
    FECINI->setDate(u.inicio);
    FECFIN->setDate(u.fin);
    btnBlanquearFin = namedWidget<QPushButton>(this, "btnBlanquearFin", QStringLiteral("X"));
    btnBlanquearFin->setFixedWidth(28);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    // Opened from a given diagnosis, the record stays tied to it: the search button, which is the
    // way to choose another, is hidden.
    if (diagnosticoFijo) {
        CodDiag->setEnabled(false);
        DescDiag->setEnabled(false);
        btnBuscar->setVisible(false);
    }
    auto* g = new QGridLayout;
    g->addWidget(rotulo(this, "LRecurso", "RECURSO SANITARIO"), 0, 0);
    g->addWidget(IDRecurso, 0, 1, 1, 3);
    g->addWidget(rotulo(this, "LDiag", "DIAGNOSTICO CIE_10"), 1, 0);
    g->addWidget(CodDiag, 1, 1);
    g->addWidget(DescDiag, 1, 2);
    g->addWidget(btnBuscar, 1, 3);
    g->addWidget(rotulo(this, "LFecIni", "FECHA INICIO"), 2, 0);
    g->addWidget(FECINI, 2, 1);
    g->addWidget(rotulo(this, "LFecFin", "FECHA FIN"), 3, 0);
    auto* fin = new QHBoxLayout;
    fin->addWidget(FECFIN);
    fin->addWidget(btnBlanquearFin);
    g->addLayout(fin, 3, 1);
    g->addWidget(rotulo(this, "LNotas", "NOTAS"), 4, 0);
    g->addWidget(Notas, 4, 1, 1, 3);
    g->setColumnStretch(2, 1);
    layOutForm(g, {btnAceptar, btnCancelar});
    resize(760, 380);
    // A null date stands for no end date; the button is the quick way back to it.
    connect(btnBlanquearFin, &QPushButton::clicked, this, [this] { FECFIN->setDate(QDate()); });
    connect(btnBuscar, &QPushButton::clicked, this, &TDlgOsa_Uso_RecursoSanitario::Buscar);
    // A refused or failed save returns false, and the dialog stays open with what was typed.
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (Guardar())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

// Double clicking the code opens the diagnosis itself, provided one is set (id above 0). Returning
// true consumes the event, so the line edit does not also react by selecting a word; other events
// go on to the base form.
bool TDlgOsa_Uso_RecursoSanitario::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CodDiag && event->type() == QEvent::MouseButtonDblClick && m_u.idDiag > 0) {
        DlgOsaDiagnosticoEditar(m_u.idDiag, this);
        return true;
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// An empty id means nothing was chosen, and the record keeps its diagnosis. Otherwise the id is
// set first, because the lookup reads it from m_u and fills the code and description there, from
// where the fields are refreshed.
void TDlgOsa_Uso_RecursoSanitario::Buscar()
{
    const QString id = SeleccionarDiagnostico(m_u.idPaciente, true, this);
    if (id.isEmpty())
        return;
    m_u.idDiag = id.toInt();
    enBaseDeDatos([this](TDM& dm) { TextosDiagnostico(dm, m_u.idDiag, m_u.codigo, m_u.descripcion); });
    CodDiag->setText(m_u.codigo);
    DescDiag->setText(m_u.descripcion);
}

// Copies the controls into m_u before checking, so a refused attempt leaves m_u holding the typed
// values. idDiag is not read here: Buscar has already set it.
bool TDlgOsa_Uso_RecursoSanitario::Guardar()
{
    m_u.inicio = FECINI->date();
    m_u.fin = FECFIN->date();
    const int i = IDRecurso->currentIndex();
    // The combo's index is turned into the resource's code. With three resources, index 1 gives
    // the code of recursos[1]; index -1, nothing chosen, gives 0, which is then left to the check.
    m_u.idRecurso = i >= 0 && i < recursos.size() ? recursos[i].CODIGO : 0;
    m_u.codigo = CodDiag->text();
    m_u.descripcion = DescDiag->text();
    m_u.notas = Notas->toPlainText();
    if (const CareCheck c = ComprobarUsoRecurso(m_u)) {
        mostrarProblema(this, *c);
        return false;
    }
    // The id returned by the save is kept in m_u, so a record that began with id 0 goes by its
    // stored id from then on.
    return guardarEdicion(
        this, [this](TDM& dm) { m_u.idUsoRecurso = GuardarUsoRecurso(dm, m_u); },
        [this](TDM& dm) {
            // The second callback replaces the whole record and then the controls, so both show
            // the stored row. It returns false, touching nothing, when the row cannot be found.
            const std::optional<UsoRecurso> ahora = LeerUsoRecurso(dm, m_u.idUsoRecurso);
            if (!ahora)
                return false;
            m_u = *ahora;
            IDRecurso->setCurrentIndex(IndiceObjetoLista(recursos, m_u.idRecurso));
            CodDiag->setText(m_u.codigo);
            DescDiag->setText(m_u.descripcion);
            Notas->setPlainText(m_u.notas);
            FECINI->setDate(m_u.inicio);
            FECFIN->setDate(m_u.fin);
            return true;
        });
}

// With idDiag above 0 the record starts on that diagnosis and the dialog keeps it fixed. With 0 or
// less, cod and desc are ignored and the user searches for a diagnosis.
bool ShowOsaUsoRecursoNuevo(int idPaciente, int idDiag, const QString& cod, const QString& desc, QWidget* parent)
{
    UsoRecurso u;
    u.idPaciente = idPaciente;
    const bool fijo = idDiag > 0;
    if (fijo) {
        u.idDiag = idDiag;
        u.codigo = cod;
        u.descripcion = desc;
    }
    TDlgOsa_Uso_RecursoSanitario dlg(u, fijo, parent);
    return dlg.exec() == QDialog::Accepted;
}

// Returns false without opening a dialog when the read fails or there is no such row. The
// diagnosis can be changed here, even if the record was created from a fixed one.
bool ShowOsaUsoRecursoEditar(int idUsoRecurso, QWidget* parent)
{
    std::optional<UsoRecurso> u;
    if (!enBaseDeDatos([&](TDM& dm) { u = LeerUsoRecurso(dm, idUsoRecurso); }) || !u)
        return false;
    TDlgOsa_Uso_RecursoSanitario dlg(*u, false, parent);
    return dlg.exec() == QDialog::Accepted;
}

// --- Adherence survey --------------------------------------------------------------------

TDGLOsaEncuesta::TDGLOsaEncuesta(const Encuesta& e, QWidget* parent)
    : TQorvDlgForm(parent)
    , vfirma(e.firma)
    , m_e(e)
{
    // vfirma is the signature as it stands in the dialog, m_e.firma the one last read from the
    // record. Guardar compares the two to see whether there is a new signature to store.
    setObjectName(QStringLiteral("DGLOsaEncuesta"));
    setWindowTitle(captionDe(e.idEncuesta == 0));
    // NUEVO or EDITAR by what it edits: the dialog's own title, kept out of
    // the language file (a harvested one would be put back over it).
    markDataField(this);
    // Date, answers, result and notes are children of Panel, while the signature and closing
    // buttons belong to the dialog. Disabling Panel thus locks the survey and still leaves the
    // signature within reach.
    Panel = namedWidget<QWidget>(this, "Panel");
    auto* g = new QGridLayout(Panel);
    Fecha = namedWidget<DateField>(Panel, "Fecha");
    Fecha->setDate(e.fecha);
    g->addWidget(rotulo(Panel, "LTitulo", "Test de Morisky Green"), 0, 0, 1, 2);
    g->addWidget(rotulo(Panel, "LFecha", "FECHA"), 1, 0);
    g->addWidget(Fecha, 1, 1);
    const QStringList preguntas = PreguntasEncuesta();
    // Question i goes on grid row 2 + i under the names LP and RP with i + 1: the first is RP1 on
    // row 2, the last RP4 on row 5. The result row follows at 6, so a further question would need
    // the rows below moved.
    for (int i = 0; i < 4; ++i) {
        auto* l = namedWidget<QLabel>(Panel, QStringLiteral("LP%1").arg(i + 1).toLatin1().constData(), preguntas[i]);
        RP[i] = namedWidget<QComboBox>(Panel, QStringLiteral("RP%1").arg(i + 1).toLatin1().constData());
        // The index is what gets stored: 0 for NO, 1 for SI, so the order of the two texts must
        // not change. The items go in before the index is set, since an empty combo has no index
        // to select.
        RP[i]->addItems({QStringLiteral("NO"), QStringLiteral("SI")});
        RP[i]->setCurrentIndex(e.respuestas[i]);
        g->addWidget(l, 2 + i, 0);
        g->addWidget(RP[i], 2 + i, 1);
    }
    btnVerResultado = namedWidget<QPushButton>(Panel, "btnVerResultado", QStringLiteral("Ver resultado"));
    LResultado = namedWidget<QLabel>(Panel, "LResultado");
    QFont f = LResultado->font();
    f.setBold(true);
    LResultado->setFont(f);
    // A stored survey shows its result at once; a new one has none until the answers are complete
    // and the button is pressed.
    if (e.idEncuesta > 0)
        LResultado->setText(TextoResultadoEncuesta(resultadoEncuesta(e)));
    g->addWidget(btnVerResultado, 6, 0);
    g->addWidget(LResultado, 6, 1);
    Notas = namedWidget<QPlainTextEdit>(Panel, "Notas");
    Notas->setPlainText(e.notas);
    g->addWidget(rotulo(Panel, "LNotas", "NOTAS"), 7, 0);
    g->addWidget(Notas, 7, 1);
    btnFirma = namedWidget<QPushButton>(this, "btnFirma", QStringLiteral("Firma Paciente"));
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(Panel, 1);
    auto* b = new QHBoxLayout;
    b->addWidget(btnFirma);
    b->addStretch();
    b->addWidget(btnAceptar);
    b->addWidget(btnCancelar);
    l->addLayout(b);
    resize(720, 440);
    // A survey that arrives with a signature opens locked.
    Panel->setEnabled(vfirma.isEmpty());
    connect(btnVerResultado, &QPushButton::clicked, this, &TDGLOsaEncuesta::VerResultado);
    connect(btnFirma, &QPushButton::clicked, this, &TDGLOsaEncuesta::Firmar);
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (Guardar())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

// Starts from m_e, so the ids and whatever has no control here are carried along, then overlays
// the controls and the current signature. m_e itself is not changed, which lets the signing and
// the result work on unsaved input.
Encuesta TDGLOsaEncuesta::encuesta() const
{
    Encuesta e = m_e;
    e.fecha = Fecha->date();
    for (int i = 0; i < 4; ++i)
        e.respuestas[i] = RP[i]->currentIndex();
    e.notas = Notas->toPlainText();
    e.firma = vfirma;
    return e;
}

// Also serves Firmar as its test of completeness: false means the check found a problem and the
// user has been told. The result label then keeps its previous text.
bool TDGLOsaEncuesta::VerResultado()
{
    const Encuesta e = encuesta();
    if (const CareCheck c = ComprobarEncuesta(e)) {
        mostrarProblema(this, *c);
        return false;
    }
    LResultado->setText(TextoResultadoEncuesta(resultadoEncuesta(e)));
    return true;
}

// Signs an unsigned survey or shows the signature of a signed one. A new signature is just held in
// vfirma here; Guardar writes it together with the survey, so cancelling the dialog after signing
// does not save it.
void TDGLOsaEncuesta::Firmar()
{
    const bool firmada = !vfirma.isEmpty();
    // The signature binds what is signed: the answers must be complete.
    if (!firmada && !VerResultado())
        return;
    QString nombre;
    enBaseDeDatos([&](TDM& dm) { nombre = dm.PacienteName(m_e.idPaciente); });
    // The qorv:: prefix is needed: inside the class, plain Firmar would find this method and hide
    // the free function. The text to be signed is built from the controls as they are now, not
    // from the last stored survey.
    const QString firma = qorv::Firmar(vfirma, osaTxt("CAPTION_FIRMA_ADHERENCIA", "Firma Encuesta Adherencia"), nombre,
                                       RegistroFirmaEncuesta(encuesta()), false, firmada, this);
    // An empty result means that no signature was given, and the survey stays open to changes. A
    // signature that was already there is not replaced.
    if (!firmada && !firma.isEmpty()) {
        vfirma = firma;
        Panel->setEnabled(false); // what was signed stays as it was signed
    }
}

bool TDGLOsaEncuesta::Guardar()
{
    // All three conditions are needed. A new survey signed just now is locked too, but its id is
    // 0, so it must be stored; a stored one signed just now has a vfirma that differs from the
    // empty m_e.firma, so it is stored as well. One that came signed is skipped, and true lets the
    // dialog close.
    if (!Panel->isEnabled() && m_e.idEncuesta > 0 && vfirma == m_e.firma)
        return true; // a signed survey is read only: nothing to store
    const Encuesta e = encuesta();
    if (const CareCheck c = ComprobarEncuesta(e)) {
        mostrarProblema(this, *c);
        return false;
    }
    // The save works on the snapshot e that was checked, not on a fresh read of the controls; m_e
    // takes just the id from it.
    return guardarEdicion(
        this, [&](TDM& dm) { m_e.idEncuesta = GuardarEncuesta(dm, e); },
        [this](TDM& dm) {
            const std::optional<Encuesta> ahora = LeerEncuesta(dm, m_e.idEncuesta);
            if (!ahora)
                return false;
            // The signature is taken from the stored row as well, and the panel is locked or
            // opened by it, so vfirma and m_e.firma are equal again after a reload.
            m_e = *ahora;
            vfirma = m_e.firma;
            Fecha->setDate(m_e.fecha);
            for (int i = 0; i < 4; ++i)
                RP[i]->setCurrentIndex(m_e.respuestas[i]);
            Notas->setPlainText(m_e.notas);
            LResultado->setText(TextoResultadoEncuesta(resultadoEncuesta(m_e)));
            Panel->setEnabled(vfirma.isEmpty());
            return true;
        });
}

// A new survey is dated today; the date can still be changed in the dialog.
bool NewDGLOsaEncuesta(int idPaciente, QWidget* parent)
{
    Encuesta e;
    e.idPaciente = idPaciente;
    e.fecha = QDate::currentDate();
    TDGLOsaEncuesta dlg(e, parent);
    return dlg.exec() == QDialog::Accepted;
}

// A signed survey opens through here too; the dialog then locks itself by its signature.
bool EditDGLOsaEncuesta(int idEncuesta, QWidget* parent)
{
    std::optional<Encuesta> e;
    if (!enBaseDeDatos([&](TDM& dm) { e = LeerEncuesta(dm, idEncuesta); }) || !e)
        return false;
    TDGLOsaEncuesta dlg(*e, parent);
    return dlg.exec() == QDialog::Accepted;
}

// The shared patient list does the work; this class hands it the title, the key column, the
// columns to show and the functions that list, create, edit and delete surveys. The condition on
// deleting reads the Firma column of the current row, so the query behind the list has to keep
// delivering it although it is not among the shown columns.
TPaciente_Osa_Encuestas::TPaciente_Osa_Encuestas(const ScreenContext& context, const QString& idPaciCode,
                                                 QWidget* parent)
    : ListaSeguimientoPaciente(
        context,
        {QStringLiteral("Paciente_Osa_Encuestas"),
         osaTxt("CAPTION_MENU_PACI_ENCUESTA", "Encuesta Adherencia"),
         153,
         QStringLiteral("IDEncuesta"),
         {{QStringLiteral("Fecha"), QStringLiteral("Fecha")},
          {QStringLiteral("LResultado"), QStringLiteral("Resultado de la encuesta")}},
         EncuestasPaciente,
         NewDGLOsaEncuesta,
         EditDGLOsaEncuesta,
         BorrarEncuesta,
         // A signed survey stays, without a word.
         [](const CareGrid& grid) { return grid.valorActual(QStringLiteral("Firma")).toString().isEmpty(); },
         QStringLiteral("Encuesta ")},
        idPaciCode, parent)
{
    iniciar();
}

// --- Medication incident -----------------------------------------------------------------

TdlgOsa_MEDI_INCI::TdlgOsa_MEDI_INCI(const Incidencia& i, bool soloLectura, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_i(i)
{
    setObjectName(QStringLiteral("dlgOsa_MEDI_INCI"));
    setWindowTitle(captionDe(i.idInci == 0));
    // NUEVO or EDITAR by what it edits: the dialog's own title, kept out of
    // the language file (a harvested one would be put back over it).
    markDataField(this);
    Fecha = namedWidget<DateField>(this, "Fecha");
    Fecha->setDate(i.fecha);
    // No medicine is shown as an empty field rather than 0. Guardar reads the field back with
    // toInt, which gives 0 for empty text, so both directions agree: 57 becomes "57" and 57 again,
    // 0 becomes empty and 0 again.
    IdMedicamento = namedWidget<QLineEdit>(this, "IdMedicamento",
                                           i.idMedicamento > 0 ? QString::number(i.idMedicamento) : QString());
    IdMedicamento->setReadOnly(true);
    IdMedicamento->setToolTip(osaTxt("HINT_OSA_ELEGIR_MEDICAMENTO", "Doble clic: elegir del tratamiento del paciente"));
    // The field is read only for typing; the medicine is chosen by double click, caught in
    // eventFilter.
    IdMedicamento->installEventFilter(this);
    QString desc;
    enBaseDeDatos([&](TDM& dm) { desc = DescripcionMedicamentoIncidencia(dm, i.idMedicamento); });
    DescMedi = namedWidget<QLabel>(this, "DescMedi", desc);
    markDataField(DescMedi);
    texto = namedWidget<QPlainTextEdit>(this, "texto");
    texto->setPlainText(i.texto);
    btnAceptar = formButton("btnAceptar", soloLectura ? QStringLiteral("CERRAR") : QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    auto* g = new QGridLayout;
    g->addWidget(rotulo(this, "LFecha", "FECHA "), 0, 0);
    g->addWidget(Fecha, 0, 1);
    g->addWidget(rotulo(this, "LMedicamento", "MEDICAMENTO"), 1, 0);
    g->addWidget(IdMedicamento, 1, 1);
    g->addWidget(DescMedi, 1, 2);
    g->addWidget(rotulo(this, "LNotas", "NOTAS"), 2, 0);
    g->addWidget(texto, 2, 1, 1, 2);
    g->setColumnStretch(2, 1);
    layOutForm(g, {btnAceptar, btnCancelar});
    resize(720, 340);
    setProperty("helpContext", 162);
    // For looking only, the remaining button closes through reject and Guardar is not connected at
    // all. The opening function then returns false, so its caller sees no change.
    if (soloLectura) {
        Fecha->setEnabled(false);
        IdMedicamento->setEnabled(false);
        texto->setReadOnly(true);
        btnCancelar->setVisible(false);
        connect(btnAceptar, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        connect(btnAceptar, &QPushButton::clicked, this, [this] {
            if (Guardar())
                accept();
        });
    }
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

bool TdlgOsa_MEDI_INCI::eventFilter(QObject* watched, QEvent* event)
{
    // The enabled test matters: an event filter sees the double click before the field can drop it
    // for being disabled, so without the test the medicine could be changed in the read-only
    // dialog.
    if (watched == IdMedicamento && event->type() == QEvent::MouseButtonDblClick && IdMedicamento->isEnabled()) {
        ElegirMedicamento();
        return true;
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// Picks a line from the patient's treatment. Nothing changes when the choice is abandoned or the
// line has no medicine id; otherwise record, field and description are updated together, and the
// row is written later by Guardar.
void TdlgOsa_MEDI_INCI::ElegirMedicamento()
{
    LineaElegida l;
    if (!elegirLineaTratamiento(m_i.idPaciente, QString(), &l) || l.idMedicamento <= 0)
        return;
    m_i.idMedicamento = l.idMedicamento;
    IdMedicamento->setText(QString::number(l.idMedicamento));
    enBaseDeDatos([this](TDM& dm) { DescMedi->setText(DescripcionMedicamentoIncidencia(dm, m_i.idMedicamento)); });
}

bool TdlgOsa_MEDI_INCI::Guardar()
{
    m_i.fecha = Fecha->date();
    m_i.idMedicamento = IdMedicamento->text().toInt();
    m_i.texto = texto->toPlainText();
    // This check needs the database, unlike those of the other dialogs. A failed access has to
    // return before c is looked at, because an empty c means no problem and the incident would go
    // on to be stored unchecked.
    CareCheck c;
    if (!enBaseDeDatos([&](TDM& dm) { c = ComprobarIncidencia(dm, m_i); }))
        return false;
    if (c) {
        mostrarProblema(this, *c);
        return false;
    }
    // Stores the incident and keeps its id. On the way back the description is looked up again, as
    // the stored row may name another medicine than the one on screen.
    return guardarEdicion(
        this, [this](TDM& dm) { m_i.idInci = GuardarIncidencia(dm, m_i); },
        [this](TDM& dm) {
            const std::optional<Incidencia> ahora = LeerIncidencia(dm, m_i.idInci);
            if (!ahora)
                return false;
            m_i = *ahora;
            Fecha->setDate(m_i.fecha);
            IdMedicamento->setText(m_i.idMedicamento > 0 ? QString::number(m_i.idMedicamento) : QString());
            DescMedi->setText(DescripcionMedicamentoIncidencia(dm, m_i.idMedicamento));
            texto->setPlainText(m_i.texto);
            return true;
        });
}

bool NewDlgOsa_MEDI_INCI(int idPaciente, int idMedicamento, QWidget* parent)
{
    Incidencia i;
    i.idPaciente = idPaciente;
    // Zero or a negative id both mean that no medicine is given: -1 becomes 0, and the field opens
    // empty.
    i.idMedicamento = idMedicamento > 0 ? idMedicamento : 0;
    TdlgOsa_MEDI_INCI dlg(i, false, parent);
    return dlg.exec() == QDialog::Accepted;
}

// With soloLectura the dialog's buttons end in reject, so the result is false even though the
// incident was shown.
bool EditDlgOsa_MEDI_INCI(int idInci, bool soloLectura, QWidget* parent)
{
    std::optional<Incidencia> i;
    if (!enBaseDeDatos([&](TDM& dm) { i = LeerIncidencia(dm, idInci); }) || !i)
        return false;
    TdlgOsa_MEDI_INCI dlg(*i, soloLectura, parent);
    return dlg.exec() == QDialog::Accepted;
}

// --- Interventions -------------------------------------------------------------------

TdlgOsa_PRM_Inter::TdlgOsa_PRM_Inter(const Intervencion& i, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_i(i)
{
    setObjectName(QStringLiteral("dlgOsa_PRM_Inter"));
    setWindowTitle(osaTxt("CAPTION_INTERVENCION", "Intervención"));
    Fecha = namedWidget<DateField>(this, "Fecha");
    Fecha->setDate(i.fecha);
    TextoResu = namedWidget<QComboBox>(this, "TextoResu");
    markDataField(TextoResu);
    enBaseDeDatos([this](TDM& dm) {
        AsegurarMaestrosSeguimiento(dm);
        // List 2 holds the intervention texts; the problem editor fills its own combo from list 1.
        TextoResu->addItems(TextosMaestros(dm, 2));
    });
    // The record holds the text itself, not a code. findText gives -1 for a text that is not in
    // the list, which clears the choice; without this line a new intervention would open with the
    // first text already selected.
    TextoResu->setCurrentIndex(TextoResu->findText(i.texto));
    Notas = namedWidget<QPlainTextEdit>(this, "Notas");
    Notas->setPlainText(i.nota);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    auto* g = new QGridLayout;
    g->addWidget(rotulo(this, "LFecha", "FECHA "), 0, 0);
    g->addWidget(Fecha, 0, 1);
    g->addWidget(rotulo(this, "LTexto", "INTERVENCION"), 1, 0);
    g->addWidget(TextoResu, 1, 1);
    g->addWidget(rotulo(this, "LNotas", "NOTAS"), 2, 0);
    g->addWidget(Notas, 2, 1);
    layOutForm(g, {btnAceptar, btnCancelar});
    resize(620, 320);
    setProperty("helpContext", 164);
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (Guardar())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

// With nothing selected an empty text goes to the check, which decides whether the intervention
// may be stored. idPrm has no control here: it comes with the record and must be set by whoever
// opens the dialog.
bool TdlgOsa_PRM_Inter::Guardar()
{
    m_i.fecha = Fecha->date();
    m_i.texto = TextoResu->currentIndex() >= 0 ? TextoResu->currentText() : QString();
    m_i.nota = Notas->toPlainText();
    if (const CareCheck c = ComprobarIntervencion(m_i)) {
        mostrarProblema(this, *c);
        return false;
    }
    return guardarEdicion(
        this, [this](TDM& dm) { m_i.idInter = GuardarIntervencion(dm, m_i); },
        [this](TDM& dm) {
            const std::optional<Intervencion> ahora = LeerIntervencion(dm, m_i.idInter);
            if (!ahora)
                return false;
            m_i = *ahora;
            Fecha->setDate(m_i.fecha);
            TextoResu->setCurrentIndex(TextoResu->findText(m_i.texto));
            Notas->setPlainText(m_i.nota);
            return true;
        });
}

// --- The problem editor --------------------------------------------------------------

TDlgOsa_PRM::TDlgOsa_PRM(const Prm& p, bool nuevo, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_p(p)
{
    setObjectName(QStringLiteral("DlgOsa_PRM"));
    // The flag comes from the caller and not from the id, because NewDlgOsa_PRMFrom opens a
    // problem that is already stored and still titles it as new.
    setWindowTitle(captionDe(nuevo));
    // NUEVO or EDITAR by what it edits: the dialog's own title, kept out of
    // the language file (a harvested one would be put back over it).
    markDataField(this);
    TextoInci = namedWidget<QComboBox>(this, "TextoInci");
    markDataField(TextoInci);
    enBaseDeDatos([this](TDM& dm) {
        AsegurarMaestrosSeguimiento(dm);
        TextoInci->addItems(TextosMaestros(dm, 1));
    });
    Textoinci2 = namedWidget<QLineEdit>(this, "Textoinci2");
    Notas = namedWidget<QPlainTextEdit>(this, "Notas");
    Notas->setMaximumHeight(70);
    FECINI = namedWidget<DateField>(this, "FECINI");
    FECFIN = namedWidget<DateField>(this, "FECFIN");
    btnBlanquearFin = namedWidget<QPushButton>(this, "btnBlanquearFin", QStringLiteral("X"));
    btnBlanquearFin->setFixedWidth(28);
    ESTADO = namedWidget<QComboBox>(this, "ESTADO");
    // The index is the stored state: 0 for unresolved, 1 for resolved. The order of the texts must
    // stay.
    ESTADO->addItems({QStringLiteral("NO RESUELTO"), QStringLiteral("RESUELTO")});
    // Has to come after the controls it fills and after the texts of TextoInci are loaded, or the
    // problem's text would not be found in the combo.
    mostrar();
    Paginas = namedWidget<QTabWidget>(this, "Paginas");
    auto* pm = namedWidget<QWidget>(Paginas, "TMedicamentos");
    auto* pi = namedWidget<QWidget>(Paginas, "TIntervenciones");
    Paginas->addTab(pm, QStringLiteral("Medicamentos"));
    Paginas->addTab(pi, QStringLiteral("Intervenciones"));
    // The grids are given the addresses of the member data sets. CargarListas assigns new contents
    // to those same members, so the grids need not be built again.
    GridMedicamentos = new CareGrid(pm, "GridMedicamentos", &cdsDPrm);
    // Orig tells the rows of this mixed list apart: 1 is a medicine, drawn in green; the others,
    // the diagnoses with 2, are blue.
    GridMedicamentos->setRowForeground([this](int row) {
        return cdsDPrm.value(row, QStringLiteral("Orig")).toInt() == 1 ? QBrush(QColor(0, 128, 0)) : QBrush(Qt::blue);
    });
    GridIntervenciones = new CareGrid(pi, "GridIntervenciones", &cdsInter);
    const auto boton = [](QWidget* w, const char* name, const char* text) {
        return namedWidget<QPushButton>(w, name, QString::fromUtf8(text));
    };
    btnAnadirMedicamento = boton(pm, "AnadirMedicamento", "Añadir Medicamento");
    btnAnadirDiagnostico = boton(pm, "AnadirDiagnostico", "Añadir Diagnóstico");
    btnBorrarMedicamento = boton(pm, "BorrarMedicamento", "Borrar Medicamento");
    btnBorrarDiagnostico = boton(pm, "BorrarDiagnostico", "Borrar Diagnóntico");
    btnVerTratamiento = boton(pm, "VerTratamiento", "Ver Tratamiento del paciente");
    btnAnadirIntervencion = boton(pi, "AnadirIntervencion", "Añadir");
    btnEditarIntervencion = boton(pi, "EditarIntervencion", "Editar");
    btnBorrarIntervencion = boton(pi, "BorrarIntervencion", "Borrar");
    auto* lm = new QVBoxLayout(pm);
    auto* rm = new QHBoxLayout;
    for (QPushButton* b :
         {btnAnadirMedicamento, btnAnadirDiagnostico, btnBorrarMedicamento, btnBorrarDiagnostico, btnVerTratamiento})
        rm->addWidget(b);
    rm->addStretch();
    lm->addLayout(rm);
    lm->addWidget(GridMedicamentos, 1);
    auto* li = new QVBoxLayout(pi);
    auto* ri = new QHBoxLayout;
    for (QPushButton* b : {btnAnadirIntervencion, btnEditarIntervencion, btnBorrarIntervencion})
        ri->addWidget(b);
    ri->addStretch();
    li->addLayout(ri);
    li->addWidget(GridIntervenciones, 1);
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));

    auto* g = new QGridLayout;
    g->addWidget(rotulo(this, "LTexto", "PRM"), 0, 0);
    g->addWidget(TextoInci, 0, 1, 1, 3);
    g->addWidget(rotulo(this, "LExplicacion", "EXPLICACION"), 1, 0);
    g->addWidget(Textoinci2, 1, 1, 1, 3);
    g->addWidget(rotulo(this, "LFecIni", "FECHA INICIO"), 2, 0);
    g->addWidget(FECINI, 2, 1);
    g->addWidget(rotulo(this, "LFecFin", "FECHA FIN"), 2, 2);
    auto* fin = new QHBoxLayout;
    fin->addWidget(FECFIN);
    fin->addWidget(btnBlanquearFin);
    g->addLayout(fin, 2, 3);
    g->addWidget(rotulo(this, "LEstado", "ESTADO"), 3, 0);
    g->addWidget(ESTADO, 3, 1);
    g->addWidget(rotulo(this, "LNotas", "NOTAS"), 4, 0);
    g->addWidget(Notas, 4, 1, 1, 3);
    g->setColumnStretch(3, 1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(g);
    l->addWidget(Paginas, 1);
    l->addLayout(buttonRow({btnAceptar, btnCancelar}));
    resize(960, 640);

    setProperty("helpContext", 163);

    connect(btnBlanquearFin, &QPushButton::clicked, this, [this] { FECFIN->setDate(QDate()); });
    connect(btnAnadirMedicamento, &QPushButton::clicked, this, &TDlgOsa_PRM::AnadirMedicamento);
    connect(btnAnadirDiagnostico, &QPushButton::clicked, this, &TDlgOsa_PRM::AnadirDiagnostico);
    connect(btnBorrarMedicamento, &QPushButton::clicked, this, &TDlgOsa_PRM::BorrarMedicamento);
    connect(btnBorrarDiagnostico, &QPushButton::clicked, this, &TDlgOsa_PRM::BorrarDiagnostico);
    connect(btnVerTratamiento, &QPushButton::clicked, this, &TDlgOsa_PRM::VerTratamiento);
    // A double click is connected for all rows, but EditarDiagnostico returns at once unless the
    // row is a diagnosis.
    connect(GridMedicamentos, &QAbstractItemView::doubleClicked, this, &TDlgOsa_PRM::EditarDiagnostico);
    connect(GridMedicamentos, &QAbstractItemView::clicked, this, &TDlgOsa_PRM::filaElegida);
    connect(btnAnadirIntervencion, &QPushButton::clicked, this, &TDlgOsa_PRM::AnadirIntervencion);
    connect(btnEditarIntervencion, &QPushButton::clicked, this, &TDlgOsa_PRM::EditarIntervencion);
    connect(GridIntervenciones, &QAbstractItemView::doubleClicked, this, &TDlgOsa_PRM::EditarIntervencion);
    connect(btnBorrarIntervencion, &QPushButton::clicked, this, &TDlgOsa_PRM::BorrarIntervencion);
    // The grids' pop-ups run the same actions; the medicines' offers only
    // what fits the row's origin.
    PopupMedicamentos = popupRegistros(
        GridMedicamentos, "PopupMedicamentos", "PMedi",
        {{"BorrarMedicamento", "Borrar Medicamento", [this] { BorrarMedicamento(); }},
         {"BorrarDiagnostico", "Borrar Diagnóntico", [this] { BorrarDiagnostico(); }},
         {"VerTratamiento", "Ver Tratamiento del paciente", [this] { VerTratamiento(); }}});
    {
        QMenu* anadir = new QMenu(QStringLiteral("Añadir"), PopupMedicamentos);
        anadir->setObjectName(QStringLiteral("PMediAnadir"));
        connect(namedAction(anadir, "PMediAnadirMedicamento", QStringLiteral("Medicamento")), &QAction::triggered, this,
                &TDlgOsa_PRM::AnadirMedicamento);
        connect(namedAction(anadir, "PMediAnadirDiagnostico", QStringLiteral("Diagnóstico")), &QAction::triggered, this,
                &TDlgOsa_PRM::AnadirDiagnostico);
        // Puts the submenu ahead of the existing entries. On an empty menu value(0) would give a
        // null action, and insertMenu then appends.
        PopupMedicamentos->insertMenu(PopupMedicamentos->actions().value(0), anadir);
    }
    // The entries are adjusted just before the menu opens, so they match the row that is current
    // at that moment.
    connect(PopupMedicamentos, &QMenu::aboutToShow, this, &TDlgOsa_PRM::filaElegida);
    PopupIntervenciones = popupRegistros(GridIntervenciones, "PopupIntervenciones", "PInter",
                                         {{"Anadir", "Añadir", [this] { AnadirIntervencion(); }},
                                          {"Editar", "Editar", [this] { EditarIntervencion(); }},
                                          {"Borrar", "Borrar", [this] { BorrarIntervencion(); }}});
    connect(PopupIntervenciones, &QMenu::aboutToShow, this, &TDlgOsa_PRM::filaElegida);
    // Aceptar closes the dialog itself, since saving is not enough here: it also wants a medicine.
    connect(btnAceptar, &QPushButton::clicked, this, &TDlgOsa_PRM::Aceptar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
    // Must stay after the creation of both pop-ups: it ends in filaElegida, which searches them
    // for their actions.
    CargarListas();
}

// The counterpart of mostrar; a field added to one belongs in the other. The ids are left alone,
// and no selected text gives an empty string.
void TDlgOsa_PRM::leerCampos()
{
    m_p.texto = TextoInci->currentIndex() >= 0 ? TextoInci->currentText() : QString();
    m_p.explicacion = Textoinci2->text();
    m_p.notas = Notas->toPlainText();
    m_p.inicio = FECINI->date();
    m_p.fin = FECFIN->date();
    m_p.estado = ESTADO->currentIndex();
}

// Runs on accepting and also before adding anything or editing a linked row, so those actions work
// on a stored problem and stop when its fields are refused. It does not reload the lists, so the
// current grid rows remain valid afterwards.
bool TDlgOsa_PRM::Guardar()
{
    leerCampos();
    if (const CareCheck c = ComprobarPrm(m_p, Idioma())) {
        mostrarProblema(this, *c);
        return false;
    }
    return guardarEdicion(
        this,
        [this](TDM& dm) {
            // The new id is set before the row is read back, so even if that read finds nothing,
            // m_p keeps the id that the linked rows need.
            m_p.idPrm = GuardarPrm(dm, m_p);
            // From now on the dialog edits the stored row.
            if (auto stored = LeerPrm(dm, m_p.idPrm))
                m_p = *stored;
        },
        [this](TDM& dm) {
            const std::optional<Prm> ahora = LeerPrm(dm, m_p.idPrm);
            if (!ahora)
                return false;
            m_p = *ahora;
            mostrar();
            return true;
        });
}

void TDlgOsa_PRM::mostrar()
{
    TextoInci->setCurrentIndex(TextoInci->findText(m_p.texto));
    Textoinci2->setText(m_p.explicacion);
    Notas->setPlainText(m_p.notas);
    FECINI->setDate(m_p.inicio);
    FECFIN->setDate(m_p.fin);
    ESTADO->setCurrentIndex(m_p.estado);
}

// Saves first, because the medicines are counted by the problem's id. With none linked the dialog
// stays open, but the problem itself is already stored by then and cancelling does not undo that.
void TDlgOsa_PRM::Aceptar()
{
    if (!Guardar())
        return;
    int n = 0;
    // A failed count returns here on its own; otherwise n would still be 0 and the user would be
    // told that a medicine is missing.
    if (!enBaseDeDatos([&](TDM& dm) { n = MedicamentosDePrm(dm, m_p.idPrm); }))
        return;
    if (n > 0) {
        accept();
        return;
    }
    MensajeError(osaTxt("ERR_OSA_PRM_MEDI_OBLIGATORIO", "Introducir al menos un medicamento"));
    // Page 0 is the medicines tab, where the missing entry can be added.
    Paginas->setCurrentIndex(0);
    GridMedicamentos->setFocus();
}

// Reads both lists again by the problem's id and sets up the columns anew. The closing call to
// filaElegida is needed because the current row may have changed or gone.
void TDlgOsa_PRM::CargarListas()
{
    enBaseDeDatos([this](TDM& dm) {
        cdsDPrm = MedicamentosDiagnosticosPrm(dm, m_p.idPrm);
        cdsInter = IntervencionesPrm(dm, m_p.idPrm);
    });
    GridMedicamentos->mostrarColumnas({{QStringLiteral("Cod"), QStringLiteral("Código")},
                                       {QStringLiteral("IDVersion"), QStringLiteral("Versión")},
                                       {QStringLiteral("desc"), QStringLiteral("Descripción")}});
    GridIntervenciones->mostrarColumnas({{QStringLiteral("Fecha"), QStringLiteral("Fecha")},
                                         {QStringLiteral("TextoResu"), QStringLiteral("Intervención")},
                                         {QStringLiteral("Nota"), QStringLiteral("Nota")}});
    filaElegida();
}

// Fits the buttons and pop-up entries to the current rows. On a diagnosis, Orig 2, deleting a
// diagnosis is offered and the two medicine actions are not; an empty value reads as 0 and leaves
// all three off. Buttons are greyed, while the pop-up entries are hidden.
void TDlgOsa_PRM::filaElegida()
{
    const int orig = GridMedicamentos->valorActual(QStringLiteral("Orig")).toInt();
    btnBorrarMedicamento->setEnabled(orig == 1);
    btnVerTratamiento->setEnabled(orig == 1);
    btnBorrarDiagnostico->setEnabled(orig == 2);
    // These names are the prefix PMedi given to popupRegistros followed by the action's own name.
    // A renamed action would not be found here and would simply stay visible.
    for (const auto& [name, shown] :
         {std::pair{"PMediBorrarMedicamento", orig == 1}, std::pair{"PMediVerTratamiento", orig == 1},
          std::pair{"PMediBorrarDiagnostico", orig == 2}})
        if (QAction* a = PopupMedicamentos->findChild<QAction*>(QLatin1String(name)))
            a->setVisible(shown);
    // Without an intervention there is none to edit or delete.
    const bool intervencion = GridIntervenciones->valorActual(QStringLiteral("IDPRMINTER")).toInt() > 0;
    for (const char* name : {"PInterEditar", "PInterBorrar"})
        if (QAction* a = PopupIntervenciones->findChild<QAction*>(QLatin1String(name)))
            a->setEnabled(intervencion);
}

// The problem is saved before the choice, as a new one has no id to link to until then. Abandoning
// the choice leaves the problem saved.
void TDlgOsa_PRM::AnadirMedicamento()
{
    if (!Guardar())
        return;
    LineaElegida l;
    if (!elegirLineaTratamiento(m_p.idPaciente, QString(), &l) || l.idMedicamento <= 0)
        return;
    bool nuevo = false;
    // The call reports whether the link is new; when it is not, the list has nothing to show
    // differently and is not read again.
    enBaseDeDatos(
        [&](TDM& dm) { nuevo = VincularMedicamentoPrm(dm, m_p.idPrm, l.idMedicamento, l.idSPD, m_p.idPaciente); });
    if (nuevo)
        CargarListas();
}

// The same order as for medicines: save, choose, link. An empty id means that nothing was chosen.
void TDlgOsa_PRM::AnadirDiagnostico()
{
    if (!Guardar())
        return;
    const QString id = SeleccionarDiagnostico(m_p.idPaciente, true, this);
    if (id.isEmpty())
        return;
    enBaseDeDatos([&](TDM& dm) { VincularDiagnosticoPrm(dm, m_p.idPrm, id.toInt()); });
    CargarListas();
}

void TDlgOsa_PRM::BorrarMedicamento()
{
    // The origin is tested before the question, so a row of the other kind never brings up the
    // confirmation. The test is repeated here although the button is disabled, as the method does
    // not depend on filaElegida having run.
    if (GridMedicamentos->valorActual(QStringLiteral("Orig")).toInt() != 1 || !confirmarBorrado())
        return;
    // On a medicine row Cod is the medicine's id, and the link is identified by problem and
    // medicine together.
    const int idMed = GridMedicamentos->valorActual(QStringLiteral("Cod")).toInt();
    enBaseDeDatos([&](TDM& dm) { DesvincularMedicamentoPrm(dm, m_p.idPrm, idMed); });
    CargarListas();
}

void TDlgOsa_PRM::BorrarDiagnostico()
{
    if (GridMedicamentos->valorActual(QStringLiteral("Orig")).toInt() != 2 || !confirmarBorrado())
        return;
    // A diagnosis is unlinked by the id of the link row itself, IDPRMDIAG, and not by that of the
    // diagnosis, IDDiag.
    const int idPrmDiag = GridMedicamentos->valorActual(QStringLiteral("IDPRMDIAG")).toInt();
    enBaseDeDatos([&](TDM& dm) { DesvincularDiagnosticoPrm(dm, idPrmDiag); });
    CargarListas();
}

// Opens the treatment at the version named by the row; rows that are not medicines are ignored.
void TDlgOsa_PRM::VerTratamiento()
{
    if (GridMedicamentos->valorActual(QStringLiteral("Orig")).toInt() == 1)
        verTratamientoPaciente(m_p.idPaciente, GridMedicamentos->valorActual(QStringLiteral("IDVersion")).toString());
}

// The problem's own fields are saved before the diagnosis opens, and a refusal there keeps it
// closed. The list is read again afterwards because the description may have been edited.
void TDlgOsa_PRM::EditarDiagnostico()
{
    if (GridMedicamentos->valorActual(QStringLiteral("Orig")).toInt() != 2 || !Guardar())
        return;
    DlgOsaDiagnosticoEditar(GridMedicamentos->valorActual(QStringLiteral("IDDiag")).toInt(), this);
    CargarListas();
}

void TDlgOsa_PRM::AnadirIntervencion()
{
    if (!Guardar())
        return;
    Intervencion i;
    // Set after the save, when the id is certain to be that of the stored problem. The
    // intervention dialog stores its own row, so the result of exec is not needed and the list is
    // just read again.
    i.idPrm = m_p.idPrm;
    TdlgOsa_PRM_Inter dlg(i, this);
    // Replaces the general title given by the intervention's constructor with the one for new or
    // edited records.
    dlg.setWindowTitle(captionDe(true));
    dlg.exec();
    CargarListas();
}

void TDlgOsa_PRM::EditarIntervencion()
{
    const int id = GridIntervenciones->valorActual(QStringLiteral("IDPRMINTER")).toInt();
    if (id <= 0 || !Guardar())
        return;
    std::optional<Intervencion> i;
    // The row is read afresh instead of being taken from the grid, and it must still exist and
    // belong to this problem; otherwise nothing opens.
    if (!enBaseDeDatos([&](TDM& dm) { i = LeerIntervencion(dm, id); }) || !i || i->idPrm != m_p.idPrm)
        return;
    TdlgOsa_PRM_Inter dlg(*i, this);
    dlg.setWindowTitle(captionDe(false));
    dlg.exec();
    CargarListas();
}

void TDlgOsa_PRM::BorrarIntervencion()
{
    const int id = GridIntervenciones->valorActual(QStringLiteral("IDPRMINTER")).toInt();
    if (id <= 0 || !confirmarBorrado())
        return;
    // The qorv:: prefix reaches the free function, which this method of the same name hides.
    enBaseDeDatos([id](TDM& dm) { qorv::BorrarIntervencion(dm, id); });
    CargarListas();
}

// Nothing is written until the first save, which may come from ACEPTAR or from one of the add
// actions.
bool NewDlgOsa_PRM(int idPaciente, QWidget* parent)
{
    Prm p;
    p.idPaciente = idPaciente;
    TDlgOsa_PRM dlg(p, true, parent);
    return dlg.exec() == QDialog::Accepted;
}

bool EditDlgOsa_PRM(int idPrm, QWidget* parent)
{
    std::optional<Prm> p;
    if (!enBaseDeDatos([&](TDM& dm) { p = LeerPrm(dm, idPrm); }) || !p)
        return false;
    TDlgOsa_PRM dlg(*p, false, parent);
    return dlg.exec() == QDialog::Accepted;
}

// Here the problem is created in the database first and then read back by its new id, so the
// dialog opens on a stored row with what was built from ids. The row is there whether or not the
// dialog is accepted.
bool NewDlgOsa_PRMFrom(int idPaciente, const QString& ids, QWidget* parent)
{
    std::optional<Prm> p;
    if (!enBaseDeDatos([&](TDM& dm) { p = LeerPrm(dm, NuevoPrmDesde(dm, idPaciente, ids)); }) || !p)
        return false;
    TDlgOsa_PRM dlg(*p, true, parent);
    return dlg.exec() == QDialog::Accepted;
}

} // namespace qorv

#include "moc_FollowUpDialogs.cpp"
