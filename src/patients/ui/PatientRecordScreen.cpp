/*
 * Builds the patient record form and carries its values between the widgets and the PatientRecord
 * controller. abrirNuevo and abrirPaciente make a controller, showEntries fills the widgets from a
 * FichaEntries, and entries() reads them back for checking, saving and comparing. After each fill
 * the controller takes the widgets' values as its reference, so later comparisons find only what
 * was changed since. m_loading is raised during the fill to keep signal handlers from taking it
 * for typing. Saving goes through ValidarYGuardar, and leaving through decidirSalida, which the
 * exit button and the program's end share.
 */
#include "patients/ui/PatientRecordScreen.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/WheelGuard.h"
#include "base/DateText.h"
#include "base/Language.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/LoadSaveSettings.h"
#include "data/PatientRemoved.h"
#include "interfaces/cloud/CloudAsync.h"
#include "labels/LabelDispatch.h"
#include "machine/TomasPaciente.h"
#include "patients/DoctorsList.h"
#include "patients/PatientFolder.h"
#include "patients/ui/DoctorsDialog.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientUi.h"
#include "patients/ui/TakeTimesGrid.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {
namespace {

// Reads the three kinds of widget the text columns use. A null pointer or another kind gives an
// empty string, because qobject_cast returns null for both; a column whose control is not found
// therefore reads as empty.
QString textOf(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

// Counterpart of textOf. In a combo that is not editable, setCurrentText selects a matching item,
// and a text that is not in the list leaves the selection as it was.
void setTextOf(QWidget* w, const QString& t)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(t);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentText(t);
}

// Turns the position in a combo into its code, so item i of the combo must be entry i of the list,
// as loadCombos fills them. With codes 10, 20 and 30, index 1 gives 20, and index -1 gives an
// invalid QVariant, meaning none chosen.
QVariant codeOf(const QComboBox* c, const QList<TCodigos>& list)
{
    const int i = c->currentIndex();
    return i >= 0 && i < list.size() ? QVariant(list.at(i).CODIGO) : QVariant();
}

// Inverse of codeOf. An invalid or null code clears the selection at once; passed on to toInt it
// would become 0 and be looked up as if it were a code.
void selectCode(QComboBox* c, const QList<TCodigos>& list, const QVariant& code)
{
    c->setCurrentIndex(code.isValid() && !code.isNull() ? IndiceObjetoLista(list, code.toInt()) : -1);
}

} // namespace

// The form is built without a patient: m_ctrl stays null until abrirNuevo or abrirPaciente makes
// one, which is why handlers connected in build() test it.
TFormPacienteFicha::TFormPacienteFicha(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("FormPacienteFicha"));
    // Its title names a new patient or the record shown: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    setWindowTitle(Lng(QStringLiteral("CAPTION_FICHA_PACIENTE"), QStringLiteral("FICHA PACIENTE")));
    build();
    formCreated();
    // The program's exit asks about what was typed as SALIR does; a record
    // behind another patient's tab comes to the front to be asked about.
    guardProgramEnd(this, [this] {
        if (!hayCambiosSinGuardar())
            return true;
        // Climbs from the form towards the window. A QTabWidget keeps its pages in an inner
        // QStackedWidget, so a parent of that type with a tab widget above it means that w is a
        // page, and it is brought forward. The climb goes on afterwards, so tabs inside tabs are
        // all turned.
        for (QWidget* w = this; w && w->parentWidget(); w = w->parentWidget()) {
            if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
                if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                    tabs->setCurrentWidget(w);
        }
        // Only Seguir holds the program back; a record saved or discarded lets it end.
        return decidirSalida() != Salida::Seguir;
    });
}

TFormPacienteFicha::~TFormPacienteFicha() = default;

QWidget* TFormPacienteFicha::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

// Makes the widgets once, before a record is loaded. The order counts: the loop over
// FichaTextColumns near the end looks its controls up by name, so the pages that hold them must
// exist by then, and construirWeb relies on the device page before it.
void TFormPacienteFicha::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 6, 12, 8);
    MainMenu1 = namedWidget<QMenuBar>(this, "MainMenu1");
    MainMenu1->setNativeMenuBar(false);
    QMenu* archivo = MainMenu1->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QAction* guardar = archivo->addAction(QStringLiteral("Guardar"));
    guardar->setObjectName(QStringLiteral("Guardar1"));
    QAction* cerrar = archivo->addAction(QStringLiteral("Cerrar"));
    cerrar->setObjectName(QStringLiteral("Cerrar1"));
    connect(guardar, &QAction::triggered, this, [this] { ValidarYGuardar(); });
    connect(cerrar, &QAction::triggered, this, &TFormPacienteFicha::salir);
    QMenu* imprimir = MainMenu1->addMenu(QStringLiteral("Imprimir"));
    imprimir->setObjectName(QStringLiteral("Imprimir1"));
    QAction* ficha = imprimir->addAction(QStringLiteral("Ficha del Paciente"));
    ficha->setObjectName(QStringLiteral("FichadelPaciente1"));
    connect(ficha, &QAction::triggered, this, &TFormPacienteFicha::imprimirFicha);
    // The pharmaceutical-care follow-up: a new entry for this patient in
    // each dialog the program has, while the follow-up is switched on.
    QMenu* seguimiento = MainMenu1->addMenu(QStringLiteral("Seguimiento"));
    seguimiento->setObjectName(QStringLiteral("Seguimiento1"));
    const struct {
        const char* name;
        const char* caption;
        const QString& screen;
        QVariantMap extra;
    } followUps[] = {
        {"EncuestaAdherencia1", "Encuesta de adherencia", screenname::SurveyNew, {}},
        {"Diagnosticos1", "Diagnosticos", screenname::SelectDiagnosis, {}},
        {"UsoRecursoSanitario1", "Uso de Recurso Sanitario", screenname::ResourceUseNew, {}},
        {"IncidenciaMedicamento1",
         "Incidencia con medicamento",
         screenname::IncidentNew,
         {{QStringLiteral("idMedicamento"), -1}}},
        {"PRM1", "PRM", screenname::PrmNew, {}},
    };
    bool anyFollowUp = false;
    for (const auto& f : followUps) {
        QAction* a = seguimiento->addAction(QLatin1String(f.caption));
        a->setObjectName(QLatin1String(f.name));
        a->setVisible(screenAvailable(f.screen));
        anyFollowUp = anyFollowUp || a->isVisible();
        // These are copies because followUps is local to build(), while the lambda runs on later
        // clicks.
        const QString screen = f.screen;
        const QVariantMap extra = f.extra;
        connect(a, &QAction::triggered, this, [this, screen, extra] {
            // A follow-up is tied to idPaciente, and a record in new mode has not been stored yet,
            // so nothing opens for it.
            if (!m_ctrl || m_ctrl->modeNew())
                return;
            QVariantMap args = extra;
            args.insert(QStringLiteral("idPaciente"), m_ctrl->idPaciente());
            openScreenWith(screen, args);
        });
    }
    // An empty menu is not offered: it needs at least one entry whose screen is available, besides
    // the follow-up being switched on.
    seguimiento->menuAction()->setVisible(anyFollowUp && SeguimientoActivo());

    auto* head = new QHBoxLayout;
    LTitulo = namedWidget<QLabel>(this, "LTitulo");
    QFont tf = LTitulo->font();
    tf.setPixelSize(20);
    tf.setBold(true);
    LTitulo->setFont(tf);
    // A long name goes on to a second line rather than being cut. The two
    // lines are there from the start: the form below never moves while a
    // name is typed (a click meant for DNI would land in NOMBRE).
    LTitulo->setWordWrap(true);
    // Takes the larger of two measures, twice the line spacing and the real box of a two-line
    // text, and adds the margins. With a spacing of 24 the label is at least 48 high.
    LTitulo->setMinimumHeight(
        std::max(2 * LTitulo->fontMetrics().lineSpacing(),
                 LTitulo->fontMetrics()
                     .boundingRect(QRect(0, 0, 4000, 4000), Qt::TextWordWrap, QStringLiteral("X\nX"))
                     .height())
        + LTitulo->contentsMargins().top() + LTitulo->contentsMargins().bottom());
    edtPacienteRef = namedWidget<QLineEdit>(this, "edtPacienteRef");
    edtPacienteRef->setPlaceholderText(QStringLiteral("REFERENCIA"));
    edtPacienteRef->setMaximumWidth(220);
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
    btnSalir = namedWidget<QToolButton>(this, "btnSalir");
    btnSalir->setText(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    connect(btnSalir, &QToolButton::clicked, this, &TFormPacienteFicha::salir);
    btnSalir->installEventFilter(this);
    head->addWidget(LTitulo, 1);
    head->addWidget(namedWidget<QLabel>(this, "LRef", QStringLiteral("REFERENCIA")));
    head->addWidget(edtPacienteRef);
    head->addSpacing(12);
    head->addWidget(LabelAlta);
    head->addWidget(LabelBaja);
    head->addWidget(btnSalir);
    root->addWidget(MainMenu1);
    root->addLayout(head);

    PageControl = namedWidget<QTabWidget>(this, "PageControl");
    root->addWidget(PageControl, 1);
    const auto memo = [this](QFormLayout* f, const char* name, const QString& caption) {
        auto* e = namedWidget<QPlainTextEdit>(this, name);
        f->addRow(caption, e);
        return e;
    };
    const auto combo = [this](QFormLayout* f, const char* name, const QString& caption, const QStringList& items = {}) {
        auto* c = namedWidget<QComboBox>(this, name);
        c->addItems(items);
        f->addRow(caption, c);
        return c;
    };
    const auto check = [this](const char* name, const QString& caption) {
        return namedWidget<QCheckBox>(this, name, caption);
    };

    QFormLayout* datos = pagina("TSDatos", QStringLiteral("DATOS"));
    lineas(datos,
           {{"edtPacienteNombre", "NOMBRE"},
            {"edtPacienteDNI", "DNI"},
            {"edtPacienteDireccion", "DIRECCION"},
            {"edtPacienteTelefono", "TELEFONO"},
            {"edtPacienteEmail", "EMAIL"},
            {"EdtNSS", "NSS"},
            {"EdtOtro1", "TSI"},
            {"EdtTISS", "TARJETA SANITARIA"}});
    edtFecha = namedWidget<DateField>(this, "edtFecha");
    datos->addRow(rowCaption(this, edtFecha, QStringLiteral("FECHA NACIMIENTO")), edtFecha);
    Varon = check("Varon", QStringLiteral("HOMBRE"));
    Mujer = check("Mujer", QStringLiteral("MUJER"));
    fila(datos, {Varon, Mujer});
    // setChecked does not emit clicked, so the two boxes can set each other without a loop.
    // Clicking the box that is already ticked unticks it and ticks the other, so after a click
    // exactly one is ticked.
    connect(Varon, &QCheckBox::clicked, this, [this](bool on) { Mujer->setChecked(!on); });
    connect(Mujer, &QCheckBox::clicked, this, [this](bool on) { Varon->setChecked(!on); });
    CodCategoria = combo(datos, "CodCategoria", QStringLiteral("CATEGORIA"));
    IActivo = check("IActivo", QStringLiteral("ACTIVO EN APLICACION"));
    IfotoBlis = check("IfotoBlis", QStringLiteral("IMPRIMIR FOTO EN BLISTER"));
    iControlInventario = check("iControlInventario", QStringLiteral("CONTROL INVENTARIO"));
    datos->addRow(QString(), IActivo);
    datos->addRow(QString(), IfotoBlis);
    // The patient's photo, taken with the webcam where the photo dialog is
    // installed.
    auto* foto = new QHBoxLayout;
    ImgFoto = namedWidget<QLabel>(this, "ImgFoto");
    ImgFoto->setFixedSize(100, 100);
    ImgFoto->setFrameShape(QFrame::Box);
    ImgFoto->setAlignment(Qt::AlignCenter);
    Label47 = namedWidget<QPushButton>(this, "Label47", QStringLiteral("CAPTURAR"));
    Label47->setVisible(screenAvailable(screenname::PatientPhoto));
    LabelEditarFoto = namedWidget<QPushButton>(this, "LabelEditarFoto", QStringLiteral("EDITAR"));
    LabelBorrarFoto = namedWidget<QPushButton>(this, "LabelBorrarFoto", QStringLiteral("BORRAR"));
    foto->addWidget(ImgFoto);
    foto->addWidget(LabelEditarFoto, 0, Qt::AlignBottom);
    foto->addWidget(Label47, 0, Qt::AlignBottom);
    foto->addWidget(LabelBorrarFoto, 0, Qt::AlignBottom);
    connect(LabelEditarFoto, &QPushButton::clicked, this, &TFormPacienteFicha::editarFoto);
    connect(LabelBorrarFoto, &QPushButton::clicked, this, &TFormPacienteFicha::borrarFoto);
    foto->addStretch(1);
    datos->addRow(QString(), foto);
    connect(Label47, &QPushButton::clicked, this, &TFormPacienteFicha::capturarFoto);
    datos->addRow(QString(), iControlInventario);

    QFormLayout* contacto = pagina("TSContacto", QStringLiteral("CONTACTO"));
    const auto seccion = [contacto](const char* name, const QString& caption) {
        auto* l = namedWidget<QLabel>(contacto->parentWidget(), name, caption);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        contacto->addRow(l);
    };
    seccion("LContactoMedico", QStringLiteral("CONTACTO MÉDICO"));
    edtMedicoNombre = combo(contacto, "edtMedicoNombre", QStringLiteral("MEDICO"));
    edtMedicoNombre->setEditable(true);
    edtMedicoNombre->setInsertPolicy(QComboBox::NoInsert);
    // Both the combo and its inner line edit are watched: eventFilter looks for the double click
    // on the line edit and passes events of either to DejaCampoMedico.
    edtMedicoNombre->installEventFilter(this);
    edtMedicoNombre->lineEdit()->installEventFilter(this);
    lineas(contacto,
           {{"edtMedicoDireccion", "DIRECCION MEDICO"},
            {"edtMedicoTelefono", "TELEFONO MEDICO"},
            {"edtMedicoEmail", "EMAIL MEDICO"},
            {"CentroSalud", "CENTRO DE SALUD"}});
    seccion("LContactoFamiliar", QStringLiteral("CONTACTO FAMILIAR ó CUIDADOR/A"));
    lineas(contacto,
           {{"edtContactoNombre", "NOMBRE"},
            {"edtContactoDireccion", "DIRECCION"},
            {"edtContactoTelefono", "TELEFONO"},
            {"edtContactoEmail", "EMAIL"}});

    QFormLayout* medicos = pagina("TSMedicos", QStringLiteral("MEDICOS"));
    memo(medicos, "MemoProblemasMedicos", QStringLiteral("PROBLEMAS MEDICACION"));
    memo(medicos, "MemoEnfermedadesCronicas", QStringLiteral("ENFERMEDADES CRONICAS"));
    memo(medicos, "MemoAlergias", QStringLiteral("ALERGIAS"));
    memo(medicos, "MemoNotas", QStringLiteral("NOTAS"));

    QFormLayout* resp = pagina("TSResponsable", QStringLiteral("RESPONSABLE MEDICACIÓN"));
    lineas(resp,
           {{"RespMediNombre", "NOMBRE"},
            {"RespMediDireccion", "DIRECCION"},
            {"RespMediTelefono", "TELEFONO"},
            {"RespMediEmail", "EMAIL"},
            {"RespMediDni", "DNI"}});

    construirDocumentos(pagina("TSDocumentacion", QStringLiteral("DOCUMENTACION")));

    QFormLayout* cargas = pagina("TSCargas", QStringLiteral("CARGAS"));
    CBPEtiquetas = combo(cargas, "CBPEtiquetas", QStringLiteral("PLANTILLA ETIQUETAS"));
    CBPEtiquetas->setEditable(true);
    // The index in this list is the number itself: entry 0 is Ilimitado and entry 5 reads 5.
    // entries() stores the index, so nothing may be inserted in between.
    QStringList maxMedi{QStringLiteral("Ilimitado")};
    for (int i = 1; i <= 20; ++i)
        maxMedi << QString::number(i);
    NumMediporBlister = combo(cargas, "NumMediporBlister", QStringLiteral("MAX. MEDICAMENTOS POR BLISTER :"), maxMedi);
    ICarporToma = combo(cargas, "ICarporToma", QStringLiteral("PERMITIR CARGAS INDIVIDUALES:"),
                        {QStringLiteral("NO"), QStringLiteral("SI")});
    PLTomas = namedWidget<QFrame>(this, "PLTomas");
    auto* pl = new QHBoxLayout(PLTomas);
    pl->setContentsMargins(0, 0, 0, 0);
    const char* tomaNames[] = {"LT1", "LT2", "LT3", "LT4"};
    const char* tomaCaptions[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
    for (int i = 0; i < 4; ++i) {
        LT[i] = namedWidget<QLineEdit>(PLTomas, tomaNames[i]);
        LT[i]->setPlaceholderText(QLatin1String(tomaCaptions[i]));
        pl->addWidget(LT[i]);
    }
    cargas->addRow(QString(), PLTomas);
    connect(ICarporToma, &QComboBox::currentIndexChanged, this, [this](int i) { PLTomas->setVisible(i == 1); });
    linea(cargas, "NombreET", QStringLiteral("NOMBRE CORTO ETIQUETA"));
    linea(cargas, "CodRelPaci", QStringLiteral("CODIGO ENLACE Qorv  :"));
    ITieneTrata = combo(cargas, "ITieneTrata", QStringLiteral("GESTIÓN DE TRATAMIENTOS"),
                        {QStringLiteral("NO"), QStringLiteral("SI")});
    DeviceToma = combo(cargas, "DeviceToma", QStringLiteral("DISPOSITIVO TOMA MEDICACION :"),
                       {QStringLiteral("BLISTER"), QStringLiteral("Dosarion-DeVICE")});
    TTomasVal = linea(cargas, "TTomasVal", QStringLiteral("TIEMPO VIGENCIA TOMA (Minutos) :"));
    PorCumpliblister = linea(cargas, "PorCumpliblister", QStringLiteral("% CUMPLIMIENTO BLISTER : "));
    // The blister the takes make ("7 x 4"), from the take table.
    TBlister = namedWidget<QLabel>(this, "TBlister");
    cargas->addRow(QString(), TBlister);
    HorasDosis = namedWidget<TakeTimesGrid>(this, "DBGrid6");
    cargas->addRow(namedWidget<QLabel>(this, "LDBGrid6", QStringLiteral("HORAS TOMA MEDICACIÓN")), HorasDosis);
    PrimeraToma = combo(cargas, "PrimeraToma", QStringLiteral("PRIMERA TOMA DEL DIA"));
    markDataField(PrimeraToma);
    connect(HorasDosis, &TakeTimesGrid::takesChanged, this, [this] { tomasEditadas(HorasDosis, DBGrid1); });
    prepararTomas(HorasDosis);

    QFormLayout* device = pagina("TSDevice", QStringLiteral("Dosarion DEVICE"));
    linea(device, "DeviceSerial1", QStringLiteral("Nº SERIE DEL DISPOSITIVO"));
    TAlarma = linea(device, "TAlarma", QStringLiteral("TIEMPO ALARMA (Minutos)"));

    construirWeb(pagina("TSWeb", QStringLiteral("WEB")));

    QFormLayout* inter = pagina("TSInterfaces", QStringLiteral("INTERFACES"));
    FinterFaceter = linea(inter, "FinterFaceter", QStringLiteral("INTERFACE FECHA ULTIMA VENTA "));
    // The underscore marks a blank position. text() drops the blanks but keeps the separators, so
    // entries() looks for a digit before it takes the field as a date.
    FinterFaceter->setInputMask(QStringLiteral("99/99/9999 99:99:99;_"));
    linea(inter, "IDPaciResi", QStringLiteral("INTERFACE ID PACIENTE RESIDENCIA"));

    QFormLayout* cofg = pagina("TSCofg", QStringLiteral("COFG"));
    INInummedi = linea(cofg, "INInummedi", QStringLiteral("MEDICAMENTOS"));
    PRM = combo(cofg, "PRM", QStringLiteral("PRM INICIAL"), PrmItems());
    PRM->setEditable(true);
    Intervencion = combo(cofg, "Intervencion", QStringLiteral("INTERVENCION"),
                         {QString(), QStringLiteral("MEDICO"), QStringLiteral("PACIENTE"), QStringLiteral("AMBOS")});
    FEvaluacion = linea(cofg, "FEvaluacion", QStringLiteral("FECHA"));

    QFormLayout* fact = pagina("TSFacturacion", QStringLiteral("FACTURACION"));
    TCOFGU = namedWidget<QFrame>(this, "TCOFGU");
    CodAgruEsp = namedWidget<QComboBox>(TCOFGU, "CodAgruEsp");
    Button1 = namedWidget<QPushButton>(TCOFGU, "Button1", QStringLiteral("CONSENTIMIENTO"));
    Button1->setVisible(false);
    auto* plan = new QHBoxLayout(TCOFGU);
    plan->setContentsMargins(0, 0, 0, 0);
    plan->addWidget(CodAgruEsp, 1);
    plan->addWidget(Button1);
    fact->addRow(namedWidget<QLabel>(this, "LTCOFGU", QStringLiteral("PLAN COFGU")), TCOFGU);
    connect(Button1, &QPushButton::clicked, this, &TFormPacienteFicha::cartaConsentimiento);
    connect(CodAgruEsp, &QComboBox::currentIndexChanged, this, [this](int i) { Button1->setVisible(i >= 0); });
    CodGruFac = combo(fact, "CodGruFac", QStringLiteral("AGRUPACIÓN"));
    // Long category, group and template names show whole when the list opens.
    for (QComboBox* c : {CodCategoria, CodAgruEsp, CodGruFac, CBPEtiquetas})
        c->view()->setMinimumWidth(300);
    // Choosing a plan also picks the billing group that belongs to it, found by
    // grupoFacturacionDe. This is skipped during a load, so that the record's own group is shown
    // even if it differs from the derived one.
    connect(CodAgruEsp, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading)
            return;
        selectCode(CodGruFac, m_gruFac, PatientRecord::grupoFacturacionDe(codeOf(CodAgruEsp, m_agruEsp), m_gruFac));
    });
    connect(CodCategoria, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading || !m_ctrl)
            return;
        // The controller fills in a copy of the screen's values from the category. Just the four
        // columns named below go back into the widgets; anything else changed in the copy is not
        // shown.
        FichaEntries e = entries();
        m_ctrl->rellenarDesdeCategoria(e);
        for (const char* c : {"Direccion", "Email", "Telefono", "MedicoNombre"})
            for (const FichaTextColumn& t : FichaTextColumns())
                if (qstrcmp(t.column, c) == 0)
                    setTextOf(control(QLatin1String(t.control)), e.text(QLatin1String(c)));
    });
    connect(DeviceToma, &QComboBox::currentIndexChanged, this, [this](int i) { mostrarPagina("TSDevice", i == 1); });

    // Edits set the record's flags; the name follows in the title of a window.
    for (const FichaTextColumn& t : FichaTextColumns()) {
        QWidget* w = control(QLatin1String(t.control));
        const QString column = QLatin1String(t.column);
        // Tells the record which column was typed into. Line edits and editable combos report
        // through textEdited, which setText does not emit, so filling them needs no m_loading
        // test.
        const auto editado = [this, column] {
            if (m_ctrl)
                m_ctrl->textoEditado(column);
        };
        if (auto* e = qobject_cast<QLineEdit*>(w))
            connect(e, &QLineEdit::textEdited, this, editado);
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            // A memo tells every change, the record's own filling included.
            connect(m, &QPlainTextEdit::textChanged, this, [this, editado] {
                if (!m_loading)
                    editado();
            });
        else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
            connect(c->lineEdit(), &QLineEdit::textEdited, this, editado);
    }
    connect(qobject_cast<QLineEdit*>(control(QStringLiteral("edtPacienteNombre"))), &QLineEdit::textEdited, this,
            [this](const QString& t) {
                // An embedded form has ModalOpen off, and there the title does not follow the
                // typing.
                if (ModalOpen)
                    LTitulo->setText(t);
            });

    PModal = namedWidget<QFrame>(this, "PModal");
    auto* ml = new QHBoxLayout(PModal);
    ml->setContentsMargins(0, 6, 0, 0);
    btnGuardar = namedWidget<QPushButton>(PModal, "btnGuardar", QStringLiteral("GUARDAR"));
    btnAceptar = namedWidget<QPushButton>(PModal, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(PModal, "btnCancelar", QStringLiteral("CANCELAR"));
    ml->addStretch(1);
    ml->addWidget(btnGuardar);
    ml->addWidget(btnAceptar);
    ml->addWidget(btnCancelar);
    root->addWidget(PModal);
    btnGuardar->setVisible(false);
    connect(btnGuardar, &QPushButton::clicked, this, [this] { ValidarYGuardar(); });
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        // Accepting saves once: one row, one access-log entry.
        if (ValidarYGuardar() && onAccepted)
            onAccepted();
    });
    connect(btnCancelar, &QPushButton::clicked, this, [this] {
        if (onCancelled)
            onCancelled();
    });
    // The pages scroll: their lists take the wheel only once clicked into.
    WheelOnlyWithFocus(PageControl);
    resize(980, 700);
}

// Adds a tab and returns the form layout its fields go into. The object name is put on the scroll
// area, since that is the widget the tab holds: mostrarPagina and ValidarYGuardar find it by name
// and pass it to PageControl.
QFormLayout* TFormPacienteFicha::pagina(const char* name, const QString& caption)
{
    // Each page scrolls when the screen is too low for it (a 1366 x 768
    // laptop): its fields are never squeezed over one another.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QLatin1String(name));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* w = new QWidget;
    auto* f = new QFormLayout(w);
    f->setLabelAlignment(Qt::AlignRight);
    scroll->setWidget(w);
    PageControl->addTab(scroll, caption);
    return f;
}

void TFormPacienteFicha::lineas(QFormLayout* f, std::initializer_list<std::pair<const char*, const char*>> campos)
{
    for (const auto& [name, caption] : campos)
        linea(f, name, QString::fromUtf8(caption));
}

void TFormPacienteFicha::fila(QFormLayout* f, std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch(1);
    f->addRow(QString(), row);
}

// The label is named L plus the field's name, so EdtNSS gets LEdtNSS. showEntries and mostrarWeb
// hide a field and its label by these names, so renaming one side would leave the other showing.
QLineEdit* TFormPacienteFicha::linea(QFormLayout* f, const char* name, const QString& caption)
{
    auto* e = namedWidget<QLineEdit>(this, name);
    f->addRow(namedWidget<QLabel>(this, (QByteArray("L") + name).constData(), caption), e);
    return e;
}

// Hiding a tab leaves its widgets in place, so entries() still reads the fields of a hidden page
// and they are saved as loaded.
void TFormPacienteFicha::mostrarPagina(const char* name, bool visible)
{
    PageControl->setTabVisible(PageControl->indexOf(findChild<QWidget*>(QLatin1String(name))), visible);
}

// Sets the form up for use without its modal buttons. With hosted set, the exit button goes too
// and salir closes the form; without it, salir opens the patient menu.
void TFormPacienteFicha::embed(bool hosted)
{
    m_hosted = hosted;
    ModalOpen = false;
    // Embedded: no modal buttons; "GUARDAR" saves and the exit goes back.
    btnAceptar->setVisible(false);
    btnCancelar->setVisible(false);
    btnGuardar->setVisible(true);
    btnSalir->setVisible(!hosted);
}

// Reads the lists again for each record opened. The three code lists are kept in members because
// codeOf and selectCode translate positions through them, so a combo and its list have to be
// filled together. Without DM the combos stay as they are.
void TFormPacienteFicha::loadCombos()
{
    if (!DM)
        return;
    m_categorias = DM->Categorias_Carga();
    m_agruEsp = DM->AgruEsp_Carga();
    m_gruFac = DM->AgruFac_Carga();
    const auto fill = [](QComboBox* c, const QList<TCodigos>& list) {
        markDataField(c);
        c->clear();
        for (const TCodigos& t : list)
            c->addItem(t.DESCRIPCION);
        // Adding to an empty combo selects its first item; -1 brings back none chosen.
        c->setCurrentIndex(-1);
    };
    fill(CodCategoria, m_categorias);
    fill(CodAgruEsp, m_agruEsp);
    fill(CodGruFac, m_gruFac);
    cargarMedicos();
    // The same templates as the settings offer, each saying what it prints:
    // a design listed by its bare code would never be found by the labels.
    markDataField(CBPEtiquetas);
    CBPEtiquetas->clear();
    const QStringList plantillas = labels::ListaPlantillasEtiquetas(DM, EsModoTodo());
    CBPEtiquetas->addItems(plantillas);
    for (int i = 0; i < plantillas.size(); ++i)
        CBPEtiquetas->setItemData(i, labels::descripcionPlantilla(plantillas[i]), Qt::ToolTipRole);
}

// Rebuilds PrimeraToma and the blister text from the take times; an empty horas stands for the
// default takes. Without anterior, selected is an index into horas itself. With it, selected
// belongs to the old table, and the same take is looked up in the new one by hour and type. With
// takes at 8, 13 and 20 and index 1 chosen, a new table of 8, 10, 13 and 20 gives index 2, and one
// without 13 gives -1.
void TFormPacienteFicha::fillTakes(const QString& horas, int selected, const QString* anterior)
{
    TTomasPaciente tomas(0, horas.isEmpty() ? kTomasPacientePorDefecto : horas);
    int keep = selected;
    if (anterior) {
        // The device's first cell follows the take, not its place in a
        // list that has changed.
        keep = -1;
        const TTomasPaciente old(0, anterior->isEmpty() ? kTomasPacientePorDefecto : *anterior);
        if (selected >= 0 && selected < int(old.Tomas().size())) {
            const TTomasPaciente::Toma& chosen = old.Tomas()[size_t(selected)];
            for (int i = 0; i < int(tomas.Tomas().size()); ++i)
                if (tomas.Tomas()[size_t(i)].HoraToma == chosen.HoraToma
                    && tomas.Tomas()[size_t(i)].tipo == chosen.tipo)
                    keep = i;
        }
    }
    PrimeraToma->clear();
    for (int i = 0; i < int(tomas.Tomas().size()); ++i)
        PrimeraToma->addItem(tomas.Literal(i));
    // An index past the end, such as 5 with four takes, leaves nothing chosen instead of pointing
    // at another take.
    PrimeraToma->setCurrentIndex(keep < PrimeraToma->count() ? keep : -1);
    m_tomasMostradas = horas;
    TBlister->setText(tomas.LiteralTipoBlister());
}

// Gives a grid its question before deleting and its way of reporting a refusal. The right is
// tested first, so a user without it gets that message and is not asked to confirm.
void TFormPacienteFicha::prepararTomas(TakeTimesGrid* grid)
{
    grid->mayDelete = [this] {
        return permisoAdministrador()
            && Confirmar(Lng(QStringLiteral("QST_DYNA_ELIMINAR_TOMA"),
                             QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR LA TOMA?")))
            == kAnswerYes;
    };
    grid->refused = [](const QString& message) { MensajeError(message); };
}

// Copies the edited table into the other grid, and only if the texts differ, so that two grids
// already in step do not go on answering each other. After that HorasDosis holds the new takes
// whichever grid was edited, and the combo can be filled from it.
void TFormPacienteFicha::tomasEditadas(TakeTimesGrid* editada, TakeTimesGrid* otra)
{
    if (otra && otra->text() != editada->text())
        otra->setText(editada->text());
    // The combo's index still refers to the takes it was last filled from, while the grids already
    // hold the edited ones, so the old text is needed to tell which take was chosen.
    const QString anterior = m_tomasMostradas;
    fillTakes(HorasDosis->text(), PrimeraToma->currentIndex(), &anterior);
}

// Each record opened gets a controller of its own, so no edit flags or reference of the previous
// patient remain. The lists are loaded here because showEntries selects codes in them afterwards.
void TFormPacienteFicha::nuevoControlador()
{
    m_ctrl = std::make_unique<PatientRecord>(patientsDm(), FichaSettings::current());
    m_ctrl->mostrarError = [](const QString& m) { MensajeError(m); };
    loadCombos();
}

void TFormPacienteFicha::abrirNuevo()
{
    nuevoControlador();
    showEntries(m_ctrl->nuevo());
    // The reference is read back from the widgets instead of taken from what nuevo() returned. A
    // widget may hold a value in another form, for example a number brought into range, and that
    // must not count as a change by the user.
    m_ctrl->tomarReferencia(entries());
    setWindowTitle(Lng(QStringLiteral("CAPTION_NUEVO_PACIENTE"), QStringLiteral("NUEVO PACIENTE")));
    LTitulo->clear();
}

bool TFormPacienteFicha::abrirPaciente(int idPaciente)
{
    nuevoControlador();
    FichaEntries e;
    QStringList warnings;
    if (!m_ctrl->cargar(idPaciente, e, &warnings))
        return false;
    showEntries(e);
    m_ctrl->tomarReferencia(entries());
    // Keeps the screen as it was just after loading; decidirSalida puts it back when the changes
    // are discarded.
    m_guardada = entries();
    for (const QString& w : warnings)
        MensajeError(w);
    return true;
}

// Fills the widgets from e and shows the pages and fields that the settings allow. It needs
// m_ctrl, which supplies the stored row and the folder. It does not set the reference: the caller
// has to call tomarReferencia(entries()) afterwards, or the fill itself could be taken for unsaved
// changes.
void TFormPacienteFicha::showEntries(const FichaEntries& e)
{
    m_loading = true;
    const FichaSettings settings = FichaSettings::current();
    const bool spain = settings.pais == QLatin1String("0");
    const FichaVisibilidad visible = VisibilidadFicha(settings, EsModoTodo());
    const auto show = [this](std::initializer_list<const char*> names, bool on) {
        for (const char* n : names)
            if (QWidget* w = control(QLatin1String(n)))
                w->setVisible(on);
    };
    show({"EdtNSS", "LEdtNSS"}, spain);
    show({"EdtOtro1", "LEdtOtro1"}, spain && visible.tsi);
    show({"iControlInventario"}, visible.controlInventario);
    show({"TCOFGU", "LTCOFGU"}, visible.planCofgu);
    show({"FinterFaceter", "LFinterFaceter"}, visible.interfazVentas);
    show({"IDPaciResi", "LIDPaciResi"}, visible.idPaciResi);
    mostrarPagina("TSCofg", visible.cofg);
    mostrarPagina("TSInterfaces", visible.interfaces);
    for (const FichaTextColumn& t : FichaTextColumns())
        setTextOf(control(QLatin1String(t.control)), e.text(QLatin1String(t.column)));
    const QVariantMap row = m_ctrl->storedRow();
    LabelAlta->setText(QStringLiteral("ALTA: ") + TextoFecha(dbToDate(rowValue(row, QStringLiteral("FechaAlta")))));
    LabelBaja->setText(QStringLiteral("BAJA: ") + TextoFecha(dbToDate(rowValue(row, QStringLiteral("FechaBaja")))));
    edtFecha->setDate(e.fechaNacimiento);
    Mujer->setChecked(e.mujer);
    // A new patient starts with neither box ticked unless e.mujer is set, so HOMBRE is not shown
    // as already chosen.
    Varon->setChecked(!e.mujer && !m_ctrl->modeNew());
    IActivo->setChecked(e.activo);
    IfotoBlis->setChecked(e.fotoBlis);
    // A photo that is there but unreadable would print on no label: the
    // pharmacist is told, and the rest of the record still loads.
    if (!mostrarFoto(FotoPaciente(m_ctrl->carpeta())))
        MensajeAviso(Lng(QStringLiteral("CAPTION_ATENCION"), QStringLiteral("ATENCION !!!!!!!!!")) + u'\n'
                     + Lng(QStringLiteral("WRN_CARGA_FOTOGRAFIA"),
                           QStringLiteral("PROBLEMAS AL CARGAR LA FOTOGRAFIA DEL PACIENTE")));
    iControlInventario->setChecked(e.controlInventario);
    selectCode(CodCategoria, m_categorias, e.codCategoria);
    selectCode(CodAgruEsp, m_agruEsp, e.codAgruEsp);
    selectCode(CodGruFac, m_gruFac, e.codGruFac);
    DeviceToma->setCurrentIndex(e.deviceToma);
    mostrarPagina("TSDevice", e.deviceToma == 1);
    // A stored value outside the list is brought to its nearest end: 35 shows as 20 and -1 as
    // Ilimitado.
    NumMediporBlister->setCurrentIndex(qBound(0, e.numMediporBlister, 20));
    ICarporToma->setCurrentIndex(e.icarporToma == 1 ? 1 : 0);
    // Set here as well, because currentIndexChanged is not emitted when the index stays the same,
    // and the frame could then remain visible.
    PLTomas->setVisible(e.icarporToma == 1);
    // Any value but 0 counts as SI, and entries() likewise reads a combo with nothing selected as
    // 1.
    ITieneTrata->setCurrentIndex(e.itieneTrata == 0 ? 0 : 1);
    for (int i = 0; i < 4; ++i)
        LT[i]->setText(e.lt[i]);
    TTomasVal->setText(e.tTomasVal);
    PorCumpliblister->setText(e.jCumpliBlister);
    TAlarma->setText(e.talarma);
    // Both fields are set by hand, since the link between them follows typing and not setText.
    Edit1->setText(e.talarma);
    HorasDosis->setText(e.horasDosis);
    DBGrid1->setText(e.horasDosis);
    // No old table is passed: the stored index already refers to these takes.
    fillTakes(e.horasDosis, e.primeraToma);
    m_webTocado = false;
    // The cloud section: shown and ticked only where the pharmacy uses the
    // cloud (WEB tab hidden while oFarmaciaWeb is "0").
    const QString web = Preferences ? Preferences->oFarmaciaWeb : QStringLiteral("0");
    const bool webVisible = EsWebActiva() && web != QLatin1String("0");
    mostrarPagina("TSWeb", webVisible);
    // Showing and ticking have different conditions: any setting but "0" shows the page, while a
    // tick needs "1". The box may therefore be empty for a patient whose stored value is on, and
    // m_webTocado tells the record whether the user has clicked it.
    CheckPacienteWeb->setChecked(e.pacienteWeb && EsWebActiva() && web == QLatin1String("1"));
    // Called directly because toggled is not emitted when the box keeps its state.
    mostrarWeb(CheckPacienteWeb->isChecked());
    Button1->setVisible(CodAgruEsp->currentIndex() >= 0);
    cargarDocumentos();
    cargarPlantillas();
    // The stored phones at once; the cloud's subscriptions when they come.
    QList<SeguimientoPaciente> locales;
    for (const QString& t : e.numerosTelefono) {
        SeguimientoPaciente s;
        s.numeroTelefono = t;
        locales << s;
    }
    mostrarTelefonos(locales);
    // Each fill takes a new number, and inviting or deleting a phone moves it on. If read 7 is
    // under way and a phone is deleted, the counter becomes 8 and answer 7 is dropped. This also
    // discards an answer for a record shown earlier. After an error the stored phones stay in the
    // table.
    const int lectura = ++m_lecturaTelefonos;
    if (CheckPacienteWeb->isChecked() && m_ctrl) {
        QPointer<TFormPacienteFicha> self(this);
        LeerSeguimientosPacienteAsync(this, m_ctrl->idPaciente(), e.numerosTelefono.join(u';'), false,
                                      [self, lectura](QList<SeguimientoPaciente> lista, QString error) {
                                          // A list edited meanwhile keeps the edit.
                                          if (self && error.isEmpty() && lectura == self->m_lecturaTelefonos)
                                              self->mostrarTelefonos(lista);
                                      });
    }
    FinterFaceter->setText(e.fInterfaceTer);
    INInummedi->setText(e.numMediIni);
    PRM->setCurrentText(e.prm);
    FEvaluacion->setText(e.fEvaluacion);
    if (ModalOpen)
        LTitulo->setText(e.text(QStringLiteral("Nombre")));
    m_loading = false;
}

// Takes one snapshot of the widgets, used for checking, saving and comparing alike. A new field
// has to be read here and filled in showEntries, or it would be lost at the save or never count as
// a change.
FichaEntries TFormPacienteFicha::entries() const
{
    FichaEntries e;
    for (const FichaTextColumn& t : FichaTextColumns())
        e.setText(QLatin1String(t.column), textOf(control(QLatin1String(t.control))));
    e.fechaNacimiento = edtFecha->date();
    e.mujer = Mujer->isChecked();
    e.activo = IActivo->isChecked();
    e.fotoBlis = IfotoBlis->isChecked();
    e.controlInventario = iControlInventario->isChecked();
    e.pacienteWeb = CheckPacienteWeb->isChecked();
    e.pacienteWebTocado = m_webTocado;
    e.codCategoria = codeOf(CodCategoria, m_categorias);
    e.codAgruEsp = codeOf(CodAgruEsp, m_agruEsp);
    e.codGruFac = codeOf(CodGruFac, m_gruFac);
    // With nothing selected the index is -1, which qMax turns into 0, the first entry.
    e.deviceToma = qMax(0, DeviceToma->currentIndex());
    e.numMediporBlister = qMax(0, NumMediporBlister->currentIndex());
    e.icarporToma = qMax(0, ICarporToma->currentIndex());
    e.itieneTrata = ITieneTrata->currentIndex() < 0 ? 1 : ITieneTrata->currentIndex();
    // Here -1 is kept: it says that no first take is chosen.
    e.primeraToma = PrimeraToma->currentIndex();
    for (int i = 0; i < 4; ++i)
        e.lt[i] = LT[i]->text();
    e.tTomasVal = TTomasVal->text();
    e.jCumpliBlister = PorCumpliblister->text();
    e.talarma = Edit1->text();
    e.horasDosis = HorasDosis->text();
    e.numerosTelefono = telefonosSuscritos();
    // An empty masked field reads as its separators ("// ::"): no date.
    e.fInterfaceTer = FinterFaceter->text().contains(QRegularExpression(QStringLiteral("\\d"))) ? FinterFaceter->text()
                                                                                                : QString();
    e.numMediIni = INInummedi->text();
    e.prm = PRM->currentText();
    e.fEvaluacion = FEvaluacion->text();
    return e;
}

// Looks in the database at each call, since another workstation may delete the patient at any
// moment. A new record has no stored row to lose and is not looked up.
bool TFormPacienteFicha::eliminadoFuera() const
{
    return m_ctrl && !m_ctrl->modeNew() && PacienteEliminado(patientsDm().mainDb(), m_ctrl->idPaciente());
}

// Returns true only when the record has been stored. The deletion is tested first, then the
// fields, then the save is made. Afterwards the screen is filled again and both the reference and
// m_guardada are renewed, so nothing counts as unsaved and a later discard returns to this state.
bool TFormPacienteFicha::ValidarYGuardar()
{
    if (!m_ctrl)
        return false;
    // Nothing of it may be saved: the fields (a pseudonymised row's among
    // them) are not checked, the deletion is said.
    if (eliminadoFuera()) {
        MensajeError(TextoPacienteEliminado(m_ctrl->idPaciente()));
        return false;
    }
    FichaEntries e = entries();
    const FichaCheck check = m_ctrl->ValidarFicha(e);
    if (!check.ok()) {
        MensajeError(check.message);
        // The page is brought forward before its field gets the focus, since a field on another
        // tab would not be seen.
        if (QWidget* tab = findChild<QWidget*>(check.tab))
            PageControl->setCurrentWidget(tab);
        if (QWidget* w = control(check.control))
            w->setFocus();
        return false;
    }
    // A refused save has two outcomes. If the row was changed elsewhere it is loaded again and the
    // typed values give way to it; otherwise the fields stay as typed. abrirPaciente replaces
    // m_ctrl, so nothing after it may hold on to the old controller.
    if (!m_ctrl->GuardarFicha(e, windowTitle())) {
        // Changed elsewhere since it was read: shown as it now stands.
        if (m_ctrl->cambiadaFuera() && !m_ctrl->modeNew())
            abrirPaciente(m_ctrl->idPaciente());
        return false;
    }
    // Shown as stored, as a record refused for a change elsewhere is.
    showEntries(e);
    m_ctrl->tomarReferencia(entries());
    m_guardada = entries();
    return true;
}

bool TFormPacienteFicha::hayCambiosSinGuardar() const
{
    return m_ctrl && m_ctrl->hayCambiosSinGuardar(entries());
}

// Decides how the record may be left, without closing anything itself. Guardada means it was
// saved, Descartada that it can go without saving, and Seguir that the form stays open, because a
// save failed or the user chose neither yes nor no.
TFormPacienteFicha::Salida TFormPacienteFicha::decidirSalida()
{
    if (!m_ctrl)
        return Salida::Descartada;
    if (eliminadoFuera()) {
        MensajeError(TextoPacienteEliminado(m_ctrl->idPaciente()));
        return Salida::Descartada;
    }
    if (!hayCambiosSinGuardar()) {
        // Nothing typed: a new record has nothing to keep; an existing one
        // is checked and saved as before, which logs the consultation.
        if (m_ctrl->modeNew())
            return Salida::Descartada;
        return ValidarYGuardar() ? Salida::Guardada : Salida::Seguir;
    }
    switch (PreguntarGuardarCambios(
        Lng(QStringLiteral("QST_GUARDAR_CAMBIOS_FICHA"),
            QStringLiteral("HAY CAMBIOS SIN GUARDAR EN LA FICHA DEL PACIENTE. ¿QUIERE GUARDARLOS?")))) {
    case kAnswerYes:
        // A check that fails keeps the record open with its field focused.
        return ValidarYGuardar() ? Salida::Guardada : Salida::Seguir;
    case kAnswerNo:
        // What was typed is gone: the screen shows the record as stored
        // again, so nothing later (the program's exit, GUARDAR) takes the
        // discarded values for changes still to be saved.
        if (!m_ctrl->modeNew()) {
            showEntries(m_guardada);
            m_ctrl->tomarReferencia(entries());
        }
        return Salida::Descartada;
    // Any answer other than yes or no keeps the record open with what was typed.
    default:
        return Salida::Seguir;
    }
}

// Leaves in the way the form is being shown. A hosted form closes itself, a modal one calls
// onAccepted after a save and onCancelled otherwise, and the remaining case goes back to the
// patient menu. hosted is tested first, and embed turns ModalOpen off.
void TFormPacienteFicha::salir()
{
    const Salida salida = decidirSalida();
    if (salida == Salida::Seguir)
        return;
    if (m_hosted) {
        close();
        return;
    }
    if (ModalOpen) {
        const auto& done = salida == Salida::Guardada ? onAccepted : onCancelled;
        if (done)
            done();
        return;
    }
    AbrirMenuPacienteActual();
}

// Runs when the doctor's field is left. The name is trimmed and put in capitals, so " abc "
// becomes "ABC", and an unknown one is offered for the list. It stays in the field even if the
// user declines or it is too long for the list; a length equal to AnchoMedico() still fits.
void TFormPacienteFicha::medicoSalido()
{
    const QString name = edtMedicoNombre->currentText().trimmed().toUpper();
    edtMedicoNombre->setCurrentText(name);
    if (name.isEmpty())
        return;
    QStringList items;
    for (int i = 0; i < edtMedicoNombre->count(); ++i)
        items << edtMedicoNombre->itemText(i);
    if (MedicoEnLista(items, name))
        return;
    // The list offers its names to treatment lines too: one they cannot
    // store never goes into it.
    if (name.size() > AnchoMedico()) {
        MensajeAviso(MedicoDemasiadoLargo(name));
        return;
    }
    if (Confirmar(Lng(QStringLiteral("QST_ANADIR_MEDICO_LISTA"),
                      QStringLiteral("¿DESEA AÑADIR ESTE MEDICO A LA LISTA DE MEDICOS?")))
        != kAnswerYes)
        return;
    // The combo gets the name at its end for now, and the saved list gets it too; the next
    // cargarMedicos puts it in its sorted place.
    edtMedicoNombre->addItem(name);
    QStringList list = ListaMedicosPreferencias();
    list.append(name);
    GuardarListaMedicos(list);
}

// Clearing an editable combo also empties its text, and adding items selects the first one. A
// caller that needs the name shown has to set it again, as editarMedicos does.
void TFormPacienteFicha::cargarMedicos()
{
    markDataField(edtMedicoNombre);
    edtMedicoNombre->clear();
    edtMedicoNombre->addItems(MedicosOrdenados(ListaMedicosPreferencias()));
}

// Shows the reason itself when it refuses, so callers just return. A missing DM counts as no
// right.
bool TFormPacienteFicha::permisoAdministrador()
{
    if (DM && DM->Usuario_isAdmin())
        return true;
    // With nobody logged in, what is missing is a login.
    if (!PerfilActual(DM))
        MensajeAviso(
            Lng(QStringLiteral("WRN_SIN_USUARIO_FARMACEUTICO"),
                QStringLiteral("NO HAY NINGUN USUARIO IDENTIFICADO: INICIE SESION (LOGIN) COMO FARMACEUTICO")));
    else
        MensajeAviso(Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"),
                         QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")));
    return false;
}

void TFormPacienteFicha::editarMedicos()
{
    const QString text = edtMedicoNombre->currentText();
    ShowDlgMedicos(this);
    cargarMedicos();
    edtMedicoNombre->setCurrentText(text);
}

// Watches the exit button and the doctor's field. Just the double click on the doctor's name is
// consumed, as it opens the list of doctors; other events go on to the base class.
bool TFormPacienteFicha::eventFilter(QObject* watched, QEvent* event)
{
    // The exit button names what it leaves: the title follows the name typed.
    if (watched == btnSalir && event->type() == QEvent::Enter)
        btnSalir->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + u' ' + LTitulo->text());
    // A focus change caused by a load must not bring up the question about adding a doctor. The
    // event is not swallowed here, so the field still loses its focus normally.
    if (DejaCampoMedico(edtMedicoNombre, watched, event) && !m_loading)
        medicoSalido();
    if (watched == edtMedicoNombre->lineEdit() && event->type() == QEvent::MouseButtonDblClick) {
        editarMedicos();
        return true;
    }
    return TQorvForm::eventFilter(watched, event);
}

// ActivationChange comes both when the window gains and when it loses activation, so
// isActiveWindow() keeps just the gain. The data module's current patient may have moved on to
// another record meanwhile, and selecting by IDPaciCode brings it back to this one; an empty code
// selects nothing.
void TFormPacienteFicha::changeEvent(QEvent* event)
{
    TQorvForm::changeEvent(event);
    // The hosted record follows its patient when its window becomes active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !IDPaciCode.isEmpty() && DM)
        DM->Paciente_SelByID(IDPaciCode);
}

} // namespace qorv

#include "moc_PatientRecordScreen.cpp"
